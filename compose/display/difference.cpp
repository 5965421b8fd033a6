#include "compose/display/difference.h"

#include <cmath>
#include <cstdio>
#include <limits>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

namespace tandemreel {

void drawDifference(const cv::Mat& first, const cv::Mat& second, cv::Mat& into) {
    cv::Mat signedDifference;
    cv::subtract(second, first, signedDifference, cv::noArray(), CV_16S);
    signedDifference.convertTo(into, CV_8U, kDifferenceGain, kNoDifference);
}

double planePsnr(const cv::Mat& first, const cv::Mat& second) {
    return psnrOf(cv::norm(first, second, cv::NORM_L2SQR),
                  static_cast<double>(first.rows) * first.cols * first.channels());
}

double psnrOf(double squares, double samples) {
    if (squares == 0 || samples <= 0) {
        return std::numeric_limits<double>::infinity();
    }
    return 10 * std::log10(255.0 * 255.0 / (squares / samples));
}

cv::Mat lumaOf(const AVFrame& frame) {
    const AVPixFmtDescriptor* format = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame.format));
    if (format == nullptr || (format->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL |
                                               AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BITSTREAM)) != 0 ||
        format->nb_components < 1 || format->comp[0].plane != 0 || format->comp[0].depth != 8 ||
        format->comp[0].step != 1 || frame.data[0] == nullptr || frame.linesize[0] <= 0) {
        return {};
    }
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
