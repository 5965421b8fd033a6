#include "compose/metrics/pair_metrics.h"

#include "common/av_handles.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace tandemreel {

namespace {

// Whether the format is planar YUV or grey of 8 to 16 bits a sample, one sample a plane's step.
bool measurable(const AVPixFmtDescriptor* format) {
    if (format == nullptr || (format->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_HWACCEL |
                                               AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_FLOAT | AV_PIX_FMT_FLAG_BE)) != 0) {
        return false;
    }
    const int planes = format->nb_components >= 3 ? 3 : 1;
    for (int c = 0; c < planes; ++c) {
        const AVComponentDescriptor& component = format->comp[c];
        if (component.plane != c || component.shift != 0 || component.offset != 0 || component.depth < 8 ||
            component.depth > 16 || component.step != (component.depth > 8 ? 2 : 1)) {
            return false;
        }
    }
    return true;
}

// How the figures' messages name an input's pictures: the two inputs' own words, and a number
// for more.
std::string inputsPictures(int input) {
    return input == 2 ? "the second input's pictures" : "input " + std::to_string(input) + "'s pictures";
}

std::string cannotBeBrought(int input) { return inputsPictures(input) + " cannot be brought to the first's"; }

SamplePlane planeOf(const AVFrame& frame, const AVPixFmtDescriptor& format, int c) {
    SamplePlane plane;
    plane.data = frame.data[c];
    plane.stride = frame.linesize[c];
    plane.width = c == 0 ? frame.width : AV_CEIL_RSHIFT(frame.width, format.log2_chroma_w);
    plane.height = c == 0 ? frame.height : AV_CEIL_RSHIFT(frame.height, format.log2_chroma_h);
    plane.bytes = format.comp[c].depth > 8 ? 2 : 1;
    return plane;
}

}  // namespace

double psnrOf(double mse, int maximum) {
    return mse <= 0 ? std::numeric_limits<double>::infinity()
                    : 10.0 * std::log10(static_cast<double>(maximum) * maximum / mse);
}

/// The other picture in the reference's size and format, by FFmpeg's bicubic scaler.
struct Meter::Converted {
    ScalerHandle scaler;
    FrameHandle frame{av_frame_alloc()};
};

Meter::Meter() : converted_(std::make_unique<Converted>()) {}

Meter::~Meter() = default;

// The other picture as it is where it matches the reference's size and format, else converted.
const AVFrame* Meter::broughtToReference(const AVFrame& first, const AVFrame& second, int input, std::string& why) {
    if (second.width == first.width && second.height == first.height && second.format == first.format) {
        return &second;
    }
    Converted& to = *converted_;
    // The library frees the scaler it was given where it makes another.
    to.scaler.reset(sws_getCachedContext(to.scaler.release(), second.width, second.height,
                                         static_cast<AVPixelFormat>(second.format), first.width, first.height,
                                         static_cast<AVPixelFormat>(first.format), SWS_BICUBIC, nullptr, nullptr,
                                         nullptr));
    if (to.frame == nullptr || to.scaler == nullptr) {
        why = cannotBeBrought(input);
        return nullptr;
    }
    if (to.frame->width != first.width || to.frame->height != first.height || to.frame->format != first.format) {
        av_frame_unref(to.frame.get());
        to.frame->width = first.width;
        to.frame->height = first.height;
        to.frame->format = first.format;
        if (av_frame_get_buffer(to.frame.get(), 0) < 0) {
            why = "no memory to bring " + inputsPictures(input) + " to the first's";
            return nullptr;
        }
    }
    if (sws_scale(to.scaler.get(), second.data, second.linesize, 0, second.height, to.frame->data, to.frame->linesize) !=
        first.height) {
        why = cannotBeBrought(input);
        return nullptr;
    }
    return to.frame.get();
}

Figures Meter::measure(const AVFrame& first, const AVFrame& second, int input, std::string& why) {
    Figures metrics;
    const AVPixFmtDescriptor* format = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(first.format));
    if (!measurable(format)) {
        why = "the first input's pictures are not planar YUV or grey";
        return metrics;
    }
    const AVFrame* other = broughtToReference(first, second, input, why);
    if (other == nullptr) {
        return metrics;
    }
    metrics.planes = format->nb_components >= 3 ? 3 : 1;
    metrics.lumaMaximum = (1 << format->comp[0].depth) - 1;
    double total = 0;
    double sizes[3] = {0, 0, 0};
    for (int c = 0; c < metrics.planes; ++c) {
        const SamplePlane a = planeOf(first, *format, c);
        sizes[c] = static_cast<double>(a.width) * a.height;
        total += sizes[c];
    }
    double maximumAverage = 0;
    for (int c = 0; c < metrics.planes; ++c) {
        const SamplePlane a = planeOf(first, *format, c);
        const SamplePlane b = planeOf(*other, *format, c);
        const int maximum = (1 << format->comp[c].depth) - 1;
        const double weight = sizes[c] / total;
        const PlaneFigures figures = planeFigures(a, b, format->comp[c].depth);
        metrics.mse[c] = figures.squaredDifferences / sizes[c];
        metrics.psnr[c] = psnrOf(metrics.mse[c], maximum);
        metrics.ssim[c] = figures.ssim;
        metrics.mseAverage += metrics.mse[c] * weight;
        metrics.ssimAll += metrics.ssim[c] * weight;
        maximumAverage += maximum * weight;
    }
    metrics.psnrAverage = psnrOf(metrics.mseAverage, static_cast<int>(std::lround(maximumAverage)));
    metrics.known = true;
    return metrics;
}

std::string figureText(double value, int decimals) {
    if (std::isinf(value)) {
        return "inf";
    }
    if (std::isnan(value)) {
        return "nan";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

}  // namespace tandemreel
