#include "compose/recording/jpeg_planes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace tandemreel {
namespace {

// JPEG's (JFIF's) own conversion, the one players undo.
cv::Vec3d jfif(const cv::Vec3b& bgr) {
    const double b = bgr[0];
    const double g = bgr[1];
    const double r = bgr[2];
    const double y = 0.299 * r + 0.587 * g + 0.114 * b;
    return {y, 128 + (b - y) / 1.772, 128 + (r - y) / 1.402};
}

TEST(JpegYuv, FlatColoursGetJpegsFullRangeValues) {
    const cv::Vec3b colours[] = {{0, 0, 0},     {255, 255, 255}, {0, 0, 255},    {0, 255, 0},
                                 {255, 0, 0},   {128, 128, 128}, {30, 200, 120}, {250, 5, 60}};
    for (const cv::Vec3b& colour : colours) {
        SCOPED_TRACE(::testing::PrintToString(colour));
        const cv::Mat bgr(4, 6, CV_8UC3, cv::Scalar(colour[0], colour[1], colour[2]));
        cv::Mat planes(6, 6, CV_8UC1);
        const uchar* before = planes.data;
        bgrToJpegYuv(bgr, planes);
        ASSERT_EQ(planes.data, before);  // written where it was given
        const cv::Vec3d expected = jfif(colour);
        // Rows 0-3 luma, row 4 the 3x2 Cb samples, row 5 the Cr ones.
        EXPECT_NEAR(planes.at<uchar>(3, 5), std::min(expected[0], 255.0), 1.5);
        EXPECT_NEAR(planes.at<uchar>(4, 0), std::min(expected[1], 255.0), 1.5);
        EXPECT_NEAR(planes.at<uchar>(5, 5), std::min(expected[2], 255.0), 1.5);
    }
}

// Every byte value, in a row long enough for the vector loop and its tail and starting off the
// row's alignment, read from a plane in studio range: the value the exact scaling rounds to.
TEST(JpegPlanes, StudioRangeStretchesOntoJpegsForEveryByte) {
    struct Case {
        int plane;
        double scale;
        double shift;
    };
    const Case cases[] = {{0, 255.0 / 219.0, -16.0 * 255.0 / 219.0},
                          {1, 255.0 / 224.0, 128.0 - 128.0 * 255.0 / 224.0},
                          {2, 255.0 / 224.0, 128.0 - 128.0 * 255.0 / 224.0}};
    cv::Mat bytes(2, 1 + 256 + 21, CV_8UC1);
    for (int i = 0; i < bytes.cols; ++i) {
        bytes.at<uchar>(0, i) = static_cast<uchar>((i - 1) & 255);
        bytes.at<uchar>(1, i) = static_cast<uchar>(255 - ((i - 1) & 255));
    }
    const cv::Mat from = bytes.colRange(1, bytes.cols);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plane);
        cv::Mat stretched(from.size(), CV_8UC1, cv::Scalar(7));
        videoToJpegPlane(from, stretched, c.plane);
        for (int row = 0; row < from.rows; ++row) {
            for (int i = 0; i < from.cols; ++i) {
                const int x = from.at<uchar>(row, i);
                const double exact = std::nearbyint(x * c.scale + c.shift);
                ASSERT_EQ(stretched.at<uchar>(row, i), std::clamp(exact, 0.0, 255.0)) << "byte " << x;
            }
        }
    }
}

}  // namespace
}  // namespace tandemreel
