#include "compose/canvas/yuv.h"

#include <opencv2/imgproc.hpp>

namespace tandemreel {

void videoYuvToBgr(const cv::Mat& i420, cv::Mat& bgr) {
    cv::cvtColor(i420, bgr, cv::COLOR_YUV2BGR_I420);
}

namespace {

// Studio range (luma 16..235, chroma 16..240 about 128) stretched onto 0..255.
cv::Mat makeLumaTable() {
    cv::Mat table(1, 256, CV_8U);
    for (int level = 0; level < 256; ++level) {
        table.at<uchar>(level) = cv::saturate_cast<uchar>((level - 16) * 255.0 / 219.0);
    }
    return table;
}

cv::Mat makeChromaTable() {
    cv::Mat table(1, 256, CV_8U);
    for (int level = 0; level < 256; ++level) {
        table.at<uchar>(level) = cv::saturate_cast<uchar>(128.0 + (level - 128) * 255.0 / 224.0);
    }
    return table;
}

const cv::Mat& lumaTable() {
    static const cv::Mat table = makeLumaTable();
    return table;
}

const cv::Mat& chromaTable() {
    static const cv::Mat table = makeChromaTable();
    return table;
}

}  // namespace

void bgrToJpegYuv(const cv::Mat& bgr, cv::Mat& i420) {
    // The library converts to studio range only; its tables are vectorised and threaded, and
    // stretching the planes afterwards costs less than converting by hand.
    cv::cvtColor(bgr, i420, cv::COLOR_BGR2YUV_I420);
    cv::Mat lumaPlane = i420.rowRange(0, bgr.rows);
    cv::Mat chromaPlanes = i420.rowRange(bgr.rows, i420.rows);
    cv::LUT(lumaPlane, lumaTable(), lumaPlane);
    cv::LUT(chromaPlanes, chromaTable(), chromaPlanes);
}

void videoToJpegPlanes(const cv::Mat (&from)[3], cv::Mat (&to)[3]) {
    cv::LUT(from[0], lumaTable(), to[0]);
    cv::LUT(from[1], chromaTable(), to[1]);
    cv::LUT(from[2], chromaTable(), to[2]);
}

}  // namespace tandemreel
