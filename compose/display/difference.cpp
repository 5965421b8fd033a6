/*
 * Compares two pictures of one size, by eye and by number. The drawn view turns each pair of bytes
 * into an amplified offset from mid grey, by vectors where the build has them and byte by byte for
 * the rest of the row, and both ways must agree. The number comes from luma views of decoded
 * frames: squared errors summed over two halves of the rows, then turned into decibels and text.
 */
#include "compose/display/difference.h"

#include <opencv2/core/hal/intrin.hpp>

#include <cmath>
#include <cstdio>
#include <limits>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

namespace tandemreel {

namespace {

// Past this many levels either way the difference is all black or all white.
constexpr int kDifferenceReach = 256 / kDifferenceGain / 2;
// 256 / 16 / 2 is 8 levels and 16 * 8 is 128, so a difference cut to the reach still gets to 0
// and, saturated, to 255.
static_assert(kDifferenceGain * kDifferenceReach == kNoDifference, "the gain reaches black from mid grey");

uchar differenceOf(int first, int second) {
    return cv::saturate_cast<uchar>(kNoDifference + kDifferenceGain * (second - first));
}

}  // namespace

// In one go a row, in bytes: the window's thread waits for it each pass.
void drawDifference(const cv::Mat& first, const cv::Mat& second, cv::Mat& into) {
    CV_Assert(first.type() == CV_8UC3 && second.type() == CV_8UC3 && first.size() == second.size());
    into.create(first.size(), CV_8UC3);
    const int bytes = first.cols * 3;
    for (int y = 0; y < first.rows; ++y) {
        const uchar* a = first.ptr<uchar>(y);
        const uchar* b = second.ptr<uchar>(y);
        uchar* out = into.ptr<uchar>(y);
        int x = 0;
#if CV_SIMD
        const cv::v_uint8 reach = cv::vx_setall_u8(kDifferenceReach);
        const cv::v_uint8 grey = cv::vx_setall_u8(kNoDifference);
        for (; x + cv::v_uint8::nlanes <= bytes; x += cv::v_uint8::nlanes) {
            const cv::v_uint8 va = cv::vx_load(a + x);
            const cv::v_uint8 vb = cv::vx_load(b + x);
            // Saturating: each is the difference one way, or 0; times the gain by doubling.
            cv::v_uint8 up = cv::v_min(vb - va, reach);
            cv::v_uint8 down = cv::v_min(va - vb, reach);
            // Runs for 1, 2, 4 and 8: four doublings make 16. Only a power of two gives the same
            // gain here as in differenceOf.
            for (int gain = 1; gain < kDifferenceGain; gain *= 2) {
                up += up;
                down += down;
            }
            // At most one of the two is non-zero. A second picture 3 levels lower gives 128 - 48 =
            // 80.
            cv::v_store(out + x, (grey - down) + up);
        }
#endif
        for (; x < bytes; ++x) {
            out[x] = differenceOf(a[x], b[x]);
        }
    }
}

cv::Range halfOfRows(int rows, int half) {
    return half == 0 ? cv::Range(0, rows / 2) : cv::Range(rows / 2, rows);
}

double planePsnr(const cv::Mat& first, const cv::Mat& second, BothAtOnce& both) {
    double squares[2] = {0, 0};
    both.run([&](int half) {
        const cv::Range rows = halfOfRows(first.rows, half);
        // A plane of one row leaves half 0 without rows. Each half writes its own sum, so they
        // need no lock.
        if (!rows.empty()) {
            squares[half] = cv::norm(first.rowRange(rows), second.rowRange(rows), cv::NORM_L2SQR);
        }
    });
    const double samples = static_cast<double>(first.rows) * first.cols * first.channels();
    const double sum = squares[0] + squares[1];
    // Also keeps the division below from a zero error or an empty plane.
    if (sum == 0 || samples <= 0) {
        return std::numeric_limits<double>::infinity();
    }
    // A mean squared error of 1 gives 48.13 dB.
    return 10 * std::log10(255.0 * 255.0 / (sum / samples));
}

cv::Mat lumaOf(const AVFrame& frame) {
    const AVPixFmtDescriptor* format = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame.format));
    // A step of 1 rules out packed formats, where luma shares its plane with chroma.
    if (format == nullptr || (format->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL |
                                               AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BITSTREAM)) != 0 ||
        format->nb_components < 1 || format->comp[0].plane != 0 || format->comp[0].depth != 8 ||
        format->comp[0].step != 1 || frame.data[0] == nullptr || frame.linesize[0] <= 0) {
        return {};
    }
    // The view borrows the frame's buffer, so the frame must outlive it.
    return cv::Mat(frame.height, frame.width, CV_8UC1, frame.data[0], static_cast<size_t>(frame.linesize[0]));
}

std::string psnrText(double psnr, bool known) {
    if (!known) {
        return "PSNR y -";
    }
    if (std::isinf(psnr)) {
        return "PSNR y inf";
    }
    char text[48];
    std::snprintf(text, sizeof text, "PSNR y %.2f dB", psnr);
    return text;
}

}  // namespace tandemreel
