/*
 * Draws the difference of two pictures in one of three ways: signed channels, signed luma, or a
 * heat map of its size. The signed channels, the default look, have a vectorised loop of their
 * own, while the other two are built from library calls. The rest picks the gain and words the
 * labels, and both the drawing and the stepping of the gain are held to the same limits.
 */
#include "compose/display/difference.h"

#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

namespace tandemreel {

namespace {

// Each channel, second less first, times a power-of-two gain about mid grey, in one go a row.
void drawSignedChannels(const cv::Mat& first, const cv::Mat& second, cv::Mat& into, int gain) {
    const int bytes = first.cols * 3;
    // Past this many levels either way the difference is all black or all white.
    const int reach = std::max(1, kNoDifference / gain);
    for (int y = 0; y < first.rows; ++y) {
        const uchar* a = first.ptr<uchar>(y);
        const uchar* b = second.ptr<uchar>(y);
        uchar* out = into.ptr<uchar>(y);
        int x = 0;
#if CV_SIMD
        // Capping the difference before the doublings loses nothing: at gain 16 the reach is 128 /
        // 16 = 8 levels, and 8 * 16 already covers the 128 from grey to black.
        const cv::v_uint8 most = cv::vx_setall_u8(static_cast<uchar>(std::min(reach, 255)));
        const cv::v_uint8 grey = cv::vx_setall_u8(kNoDifference);
        for (; x + cv::v_uint8::nlanes <= bytes; x += cv::v_uint8::nlanes) {
            const cv::v_uint8 va = cv::vx_load(a + x);
            const cv::v_uint8 vb = cv::vx_load(b + x);
            // Saturating: each is the difference one way, or 0; times the gain by doubling.
            cv::v_uint8 up = cv::v_min(vb - va, most);
            cv::v_uint8 down = cv::v_min(va - vb, most);
            // Needs a power-of-two gain: 16 takes four doublings, but 3 would end at 4 while the
            // scalar loop below multiplies by 3.
            for (int times = 1; times < gain; times *= 2) {
                up += up;
                down += down;
            }
            // At most one of up and down is above 0 in each byte. Both steps saturate, so the
            // result stays within 0 to 255 as in the scalar loop.
            cv::v_store(out + x, (grey - down) + up);
        }
#endif
        for (; x < bytes; ++x) {
            // Finishes the bytes that do not fill a vector, or the whole row without SIMD. At gain
            // 16, 3 levels more give 128 + 48 = 176, and 9 less give -16, stored as 0.
            out[x] = cv::saturate_cast<uchar>(kNoDifference + gain * (b[x] - a[x]));
        }
    }
}

// A BGR picture's luma, by BT.601's weights.
cv::Mat lumaOfBgr(const cv::Mat& bgr) {
    cv::Mat luma;
    cv::cvtColor(bgr, luma, cv::COLOR_BGR2GRAY);
    return luma;
}

}  // namespace

// The window's thread waits for it each pass: the plain view in one go a row.
void drawDifference(const cv::Mat& first, const cv::Mat& second, cv::Mat& into, const DifferenceLook& look) {
    CV_Assert(first.type() == CV_8UC3 && second.type() == CV_8UC3 && first.size() == second.size());
    const int gain = std::clamp(look.gain, kLeastDifferenceGain, kMostDifferenceGain);
    if (!look.luma && !look.heat) {
        // Where into is second, its size and type already match, so create() keeps the buffer and
        // the pixels are still there to read.
        into.create(first.size(), CV_8UC3);
        drawSignedChannels(first, second, into, gain);
        return;
    }
    if (look.luma && !look.heat) {
        cv::Mat a;
        cv::Mat b;
        // Signed 16-bit, because subtracting 8-bit pictures would turn every negative difference
        // into 0.
        lumaOfBgr(first).convertTo(a, CV_16S);
        lumaOfBgr(second).convertTo(b, CV_16S);
        cv::Mat levels;
        cv::Mat(b - a).convertTo(levels, CV_8U, gain, kNoDifference);
        cv::cvtColor(levels, into, cv::COLOR_GRAY2BGR);
        return;
    }
    // The heat map: how far apart, black where alike.
    cv::Mat size;
    if (look.luma) {
        cv::absdiff(lumaOfBgr(first), lumaOfBgr(second), size);
    } else {
        cv::Mat channels;
        cv::absdiff(first, second, channels);
        cv::Mat planes[3];
        cv::split(channels, planes);
        // One size per pixel, the largest of its channels: differences of 2, 5 and 1 give 5, which
        // gain 16 makes 80.
        size = cv::max(cv::max(planes[0], planes[1]), planes[2]);
    }
    size.convertTo(size, CV_8U, gain);
    cv::applyColorMap(size, into, cv::COLORMAP_HOT);
}

int nextGain(int gain, int step) {
    // The clamp stops both ends: 1 / 2 is 0 and goes back to 1, and 128 goes back to 64.
    const int next = step > 0 ? gain * 2 : gain / 2;
    return std::clamp(next, kLeastDifferenceGain, kMostDifferenceGain);
}

int gainFitting(double lumaPsnr) {
    if (std::isnan(lumaPsnr)) {
        return kDifferenceGain;
    }
    if (std::isinf(lumaPsnr)) {
        return kMostDifferenceGain;
    }
    // Undoes the PSNR formula for a peak of 255: 40 dB gives an error of 2.55 levels.
    const double rms = 255.0 * std::pow(10.0, -lumaPsnr / 20.0);
    constexpr double kQuarter = kNoDifference / 4.0;
    int gain = kLeastDifferenceGain;
    // Doubles only while the next gain still fits into the quarter, 32 levels. For 2.55, gain 8
    // gives 20.4 and 16 would give 40.8, so it stops at 8. A large error keeps gain 1 even where
    // that does not fit.
    while (gain < kMostDifferenceGain && rms * gain * 2 <= kQuarter) {
        gain *= 2;
    }
    return gain;
}

std::vector<std::string> differenceLabel(const DifferenceLook& look, bool swapped, int compared) {
    const std::string other = std::to_string(compared);
    const std::string which = swapped ? "1 less " + other : other + " less 1";
    const std::string planes = look.luma ? ", luma" : "";
    if (look.heat) {
        return {"difference |" + which + "|" + planes, "black: none, x" + std::to_string(look.gain)};
    }
    return {"difference, " + which + planes, "grey: none, x" + std::to_string(look.gain)};
}

std::string differenceTitle(const DifferenceLook& look) {
    return std::string("difference x") + std::to_string(look.gain) + (look.luma ? " luma" : "") +
           (look.heat ? " heat" : "");
}

// With an odd count the second half takes the extra row: 5 rows split into 0 to 2 and 2 to 5, ends
// excluded.
cv::Range halfOfRows(int rows, int half) {
    return half == 0 ? cv::Range(0, rows / 2) : cv::Range(rows / 2, rows);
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
