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
    FrameHandle frame;  // made when first needed
};

Meter::Meter() = default;

Meter::~Meter() = default;

// The other picture as it is where it matches the reference's size and format, else converted.
const AVFrame* Meter::broughtToReference(const AVFrame& first, const AVFrame& second, int input, Converted& to,
                                         std::string& why) {
    if (second.width == first.width && second.height == first.height && second.format == first.format) {
        return &second;
    }
    // The library frees the scaler it was given where it makes another.
    to.scaler.reset(sws_getCachedContext(to.scaler.release(), second.width, second.height,
                                         static_cast<AVPixelFormat>(second.format), first.width, first.height,
                                         static_cast<AVPixelFormat>(first.format), SWS_BICUBIC, nullptr, nullptr,
                                         nullptr));
    if (to.scaler == nullptr) {
        // A conversion the scaler has that it could not set up is memory it had none of.
        const bool converts = sws_isSupportedInput(static_cast<AVPixelFormat>(second.format)) > 0 &&
                              sws_isSupportedOutput(static_cast<AVPixelFormat>(first.format)) > 0;
        why = converts ? "no memory to bring " + inputsPictures(input) + " to the first's" : cannotBeBrought(input);
        return nullptr;
    }
    if (to.frame == nullptr) {
        to.frame.reset(av_frame_alloc());
    }
    if (to.frame == nullptr) {
        why = "no memory to bring " + inputsPictures(input) + " to the first's";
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

Figures Meter::measure(const AVFrame& reference, const AVFrame& other, int input, std::string& why) {
    std::vector<Figures> figures = measure(reference, {&other}, {input}, why);
    return figures.empty() ? Figures{} : figures.front();
}

std::vector<Figures> Meter::measure(const AVFrame& first, const std::vector<const AVFrame*>& others,
                                    const std::vector<int>& inputs, std::string& why) {
    std::vector<Figures> figures(others.size());
    const AVPixFmtDescriptor* format = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(first.format));
    if (!measurable(format)) {
        why = "the first input's pictures are not planar YUV or grey";
        return figures;
    }
    while (converted_.size() < others.size()) {
        converted_.push_back(std::make_unique<Converted>());
    }
    // Those that cannot be brought to the reference have no figures; the rest are measured.
    std::vector<const AVFrame*> brought;
    std::vector<std::size_t> measured;
    for (std::size_t k = 0; k < others.size(); ++k) {
        const int input = k < inputs.size() ? inputs[k] : static_cast<int>(k) + 2;
        if (const AVFrame* other = broughtToReference(first, *others[k], input, *converted_[k], why)) {
            brought.push_back(other);
            measured.push_back(k);
        }
    }
    const int planes = format->nb_components >= 3 ? 3 : 1;
    double total = 0;
    double sizes[3] = {0, 0, 0};
    for (int c = 0; c < planes; ++c) {
        const SamplePlane a = planeOf(first, *format, c);
        sizes[c] = static_cast<double>(a.width) * a.height;
        total += sizes[c];
    }
    double maximumAverage = 0;
    for (std::size_t m = 0; m < measured.size(); ++m) {
        Figures& f = figures[measured[m]];
        f.planes = planes;
        f.lumaMaximum = (1 << format->comp[0].depth) - 1;
    }
    for (int c = 0; c < planes; ++c) {
        const SamplePlane a = planeOf(first, *format, c);
        std::vector<SamplePlane> bs;
        for (const AVFrame* other : brought) {
            bs.push_back(planeOf(*other, *format, c));
        }
        const int maximum = (1 << format->comp[c].depth) - 1;
        const double weight = sizes[c] / total;
        const std::vector<PlaneFigures> plane = planeFiguresAgainst(a, bs, format->comp[c].depth);
        for (std::size_t m = 0; m < measured.size(); ++m) {
            Figures& f = figures[measured[m]];
            f.mse[c] = plane[m].squaredDifferences / sizes[c];
            f.psnr[c] = psnrOf(f.mse[c], maximum);
            f.ssim[c] = plane[m].ssim;
            f.mseAverage += f.mse[c] * weight;
            f.ssimAll += f.ssim[c] * weight;
        }
        maximumAverage += maximum * weight;
    }
    for (const std::size_t k : measured) {
        figures[k].psnrAverage = psnrOf(figures[k].mseAverage, static_cast<int>(std::lround(maximumAverage)));
        figures[k].known = true;
    }
    return figures;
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
