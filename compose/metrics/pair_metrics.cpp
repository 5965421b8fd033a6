#include "compose/metrics/pair_metrics.h"

#include "common/av_handles.h"
#include "common/picture_converter.h"
#include "compose/metrics/vif.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace tandemreel {

namespace {

const AVPixFmtDescriptor* descriptorOf(int format) { return av_pix_fmt_desc_get(static_cast<AVPixelFormat>(format)); }

bool hasAlpha(const AVPixFmtDescriptor& format) { return (format.flags & AV_PIX_FMT_FLAG_ALPHA) != 0; }

bool isRgb(const AVPixFmtDescriptor& format) { return (format.flags & AV_PIX_FMT_FLAG_RGB) != 0; }

// Planar, each component a plane of its own of 8 to 16 bits in the machine's order, one sample
// a step: what both filters read.
bool planarSamples(const AVPixFmtDescriptor& format) {
    if ((format.flags & (AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BITSTREAM |
                         AV_PIX_FMT_FLAG_FLOAT | AV_PIX_FMT_FLAG_BE | AV_PIX_FMT_FLAG_BAYER)) != 0 ||
        (format.nb_components != 1 && format.nb_components != 3 && format.nb_components != 4) ||
        (format.nb_components > 1 && (format.flags & AV_PIX_FMT_FLAG_PLANAR) == 0)) {
        return false;
    }
    int planesSeen = 0;
    for (int c = 0; c < format.nb_components; ++c) {
        const AVComponentDescriptor& component = format.comp[c];
        if (component.shift != 0 || component.offset != 0 || component.depth < 8 || component.depth > 16 ||
            component.step != (component.depth > 8 ? 2 : 1) || component.depth != format.comp[0].depth) {
            return false;
        }
        planesSeen |= 1 << component.plane;
    }
    return planesSeen == (1 << format.nb_components) - 1;
}

// How an input's pictures are named in the figures' messages: the two inputs' own words, and a
// number for more.
std::string inputsPictures(int input) {
    return input == 2 ? "the second input's pictures" : "input " + std::to_string(input) + "'s pictures";
}

std::string cannotBeBrought(int input) { return inputsPictures(input) + " cannot be brought to the first's"; }

SamplePlane planeOf(const AVFrame& frame, const AVPixFmtDescriptor& format, int plane) {
    const bool chroma = !isRgb(format) && (plane == 1 || plane == 2);
    SamplePlane samples;
    samples.data = frame.data[plane];
    samples.stride = frame.linesize[plane];
    samples.width = chroma ? AV_CEIL_RSHIFT(frame.width, format.log2_chroma_w) : frame.width;
    samples.height = chroma ? AV_CEIL_RSHIFT(frame.height, format.log2_chroma_h) : frame.height;
    samples.bytes = format.comp[0].depth > 8 ? 2 : 1;
    return samples;
}

// The alpha planes' squared differences: a picture without one is opaque, as the scaler makes
// it where it adds one.
double alphaSquaredDifferences(const AVFrame& first, const AVFrame& second, const AVPixFmtDescriptor& format) {
    const int plane = format.comp[3].plane;
    const bool wide = format.comp[3].depth > 8;
    double sum = 0;
    for (int y = 0; y < first.height; ++y) {
        const std::uint8_t* a = first.data[plane] + static_cast<std::ptrdiff_t>(y) * first.linesize[plane];
        const std::uint8_t* b = second.data[plane] + static_cast<std::ptrdiff_t>(y) * second.linesize[plane];
        std::int64_t row = 0;
        for (int x = 0; x < first.width; ++x) {
            const int p = wide ? reinterpret_cast<const std::uint16_t*>(a)[x] : a[x];
            const int q = wide ? reinterpret_cast<const std::uint16_t*>(b)[x] : b[x];
            row += static_cast<std::int64_t>(p - q) * (p - q);
        }
        sum += static_cast<double>(row);
    }
    return sum;
}

// The coefficients ffmpeg's scale filter takes for a frame's matrix ("auto"): its own, or
// BT.601's where it names none the scaler has.
const int* coefficientsOf(const AVFrame& frame) {
    int space = frame.colorspace;
    if (space < 1 || space > 10 || space == 8) {
        space = AVCOL_SPC_BT470BG;
    }
    return sws_getCoefficients(space);
}

// The number of the k-th compared input, where the caller names them (else from 2 on).
int inputNumber(const std::vector<int>& inputs, std::size_t k) {
    return k < inputs.size() ? inputs[k] : static_cast<int>(k) + 2;
}

// The reference's size as shown, turned upright: the size every picture is measured at.
cv::Size shownSize(const DecodedPicture& reference) {
    const AVFrame& raw = *reference.frame;
    return swapsSides(reference.orientation) ? cv::Size(raw.height, raw.width) : cv::Size(raw.width, raw.height);
}

// A scaler and what it was made for.
struct Scaler {
    ScalerHandle context;
    int from[4] = {0, 0, -1, -1};  // width, height, format, range
    int to[3] = {0, 0, -1};
};

}  // namespace

bool filterTakes(Filter filter, int format) {
    const AVPixFmtDescriptor* descriptor = descriptorOf(format);
    if (descriptor == nullptr || !planarSamples(*descriptor)) {
        return false;
    }
    if (filter == Filter::Vif) {
        static const AVPixelFormat taken[] = {
            AV_PIX_FMT_GRAY8,     AV_PIX_FMT_GRAY9,     AV_PIX_FMT_GRAY10,    AV_PIX_FMT_GRAY12,    AV_PIX_FMT_GRAY14,
            AV_PIX_FMT_GRAY16,    AV_PIX_FMT_YUV420P,   AV_PIX_FMT_YUV422P,   AV_PIX_FMT_YUV444P,   AV_PIX_FMT_YUV440P,
            AV_PIX_FMT_YUV411P,   AV_PIX_FMT_YUV410P,   AV_PIX_FMT_YUVJ411P,  AV_PIX_FMT_YUVJ420P,  AV_PIX_FMT_YUVJ422P,
            AV_PIX_FMT_YUVJ440P,  AV_PIX_FMT_YUVJ444P,  AV_PIX_FMT_YUV420P9,  AV_PIX_FMT_YUV422P9,  AV_PIX_FMT_YUV444P9,
            AV_PIX_FMT_YUV420P10, AV_PIX_FMT_YUV422P10, AV_PIX_FMT_YUV444P10, AV_PIX_FMT_YUV420P12, AV_PIX_FMT_YUV422P12,
            AV_PIX_FMT_YUV444P12, AV_PIX_FMT_YUV420P14, AV_PIX_FMT_YUV422P14, AV_PIX_FMT_YUV444P14, AV_PIX_FMT_YUV420P16,
            AV_PIX_FMT_YUV422P16, AV_PIX_FMT_YUV444P16,
        };
        return std::find(std::begin(taken), std::end(taken), format) != std::end(taken);
    }
    // Only the psnr filter takes an alpha plane; grey with alpha neither.
    return !hasAlpha(*descriptor) || (filter == Filter::Psnr && descriptor->nb_components == 4);
}

int measuredFormat(Filter filter, int first, int second) {
    if (filterTakes(filter, first)) {
        return first;
    }
    if (filterTakes(filter, second)) {
        return second;
    }
    // The one the filter takes that loses least of the first, as the negotiation picks it.
    int best = -1;
    for (const AVPixFmtDescriptor* d = av_pix_fmt_desc_next(nullptr); d != nullptr; d = av_pix_fmt_desc_next(d)) {
        const int format = av_pix_fmt_desc_get_id(d);
        if (filterTakes(filter, format)) {
            best = best < 0 ? format
                            : av_find_best_pix_fmt_of_2(static_cast<AVPixelFormat>(best),
                                                        static_cast<AVPixelFormat>(format),
                                                        static_cast<AVPixelFormat>(first), hasAlpha(*descriptorOf(first)),
                                                        nullptr);
        }
    }
    return best;
}

double psnrOf(double mse, int maximum) {
    return mse <= 0 ? std::numeric_limits<double>::infinity()
                    : 10.0 * std::log10(static_cast<double>(maximum) * maximum / mse);
}

/// One picture made from another: turned, or converted by FFmpeg's bicubic scaler.
struct Meter::Stage {
    Scaler scaler;
    FrameHandle frame{av_frame_alloc()};

    // A picture of that shape, its buffers this stage's own (reused while the shape stays).
    bool shaped(int width, int height, int format) {
        if (frame == nullptr) {
            return false;
        }
        if (frame->width != width || frame->height != height || frame->format != format ||
            av_frame_is_writable(frame.get()) == 0) {
            av_frame_unref(frame.get());
            frame->width = width;
            frame->height = height;
            frame->format = format;
            if (av_frame_get_buffer(frame.get(), 0) < 0) {
                return false;
            }
        }
        return true;
    }
};

Meter::Meter() = default;

Meter::~Meter() = default;

Meter::Stage& Meter::nextStage() {
    if (used_ == stages_.size()) {
        stages_.push_back(std::make_unique<Stage>());
    }
    return *stages_[used_++];
}

namespace {

// The picture converted to that size and format as ffmpeg's scale filter converts it: bicubic,
// the range the frame gives set as the scaler is made (else the scaler's own for the format),
// the target's range as the scaler has it for its format, the frame's matrix on both sides.
const AVFrame* converted(const AVFrame& from, int width, int height, int format, Scaler& scaler, AVFrame& to,
                         bool& noMemory) {
    noMemory = false;
    const int made[4] = {from.width, from.height, from.format, from.color_range};
    const int target[3] = {width, height, format};
    if (scaler.context == nullptr || !std::equal(made, made + 4, scaler.from) ||
        !std::equal(target, target + 3, scaler.to)) {
        scaler.context.reset(sws_alloc_context());
        SwsContext* s = scaler.context.get();
        if (s == nullptr) {
            noMemory = true;
            return nullptr;
        }
        av_opt_set_int(s, "srcw", from.width, 0);
        av_opt_set_int(s, "srch", from.height, 0);
        av_opt_set_int(s, "src_format", from.format, 0);
        av_opt_set_int(s, "dstw", width, 0);
        av_opt_set_int(s, "dsth", height, 0);
        av_opt_set_int(s, "dst_format", format, 0);
        av_opt_set_int(s, "sws_flags", SWS_BICUBIC, 0);
        av_opt_set_int(s, "src_range", from.color_range == AVCOL_RANGE_JPEG ? 1 : 0, 0);
        av_opt_set_int(s, "dst_range", 0, 0);
        const int initialised = sws_init_context(s, nullptr, nullptr);
        if (initialised < 0) {
            scaler.context.reset();
            noMemory = initialised == AVERROR(ENOMEM);
            return nullptr;
        }
        std::copy(made, made + 4, scaler.from);
        std::copy(target, target + 3, scaler.to);
    }
    int* inverse = nullptr;
    int* table = nullptr;
    int sourceFull = 0;
    int targetFull = 0;
    int brightness = 0;
    int contrast = 1 << 16;
    int saturation = 1 << 16;
    sws_getColorspaceDetails(scaler.context.get(), &inverse, &sourceFull, &table, &targetFull, &brightness, &contrast,
                             &saturation);
    if (from.color_range != AVCOL_RANGE_UNSPECIFIED) {
        sourceFull = from.color_range == AVCOL_RANGE_JPEG ? 1 : 0;
    }
    const int* coefficients = coefficientsOf(from);
    sws_setColorspaceDetails(scaler.context.get(), coefficients, sourceFull, coefficients, targetFull, brightness,
                             contrast, saturation);
    if (sws_scale(scaler.context.get(), from.data, from.linesize, 0, from.height, to.data, to.linesize) != height) {
        return nullptr;
    }
    return &to;
}

// The format of the same kind without chroma subsampling: a quarter turn of a picture
// subsampled unlike across and down goes through it, as ffmpeg's transpose takes no other.
int unsubsampled(int format) {
    const AVPixFmtDescriptor* d = descriptorOf(format);
    for (const AVPixFmtDescriptor* e = av_pix_fmt_desc_next(nullptr); e != nullptr; e = av_pix_fmt_desc_next(e)) {
        if (e->log2_chroma_w == 0 && e->log2_chroma_h == 0 && e->nb_components == d->nb_components &&
            e->comp[0].depth == d->comp[0].depth && (e->flags & ~AV_PIX_FMT_FLAG_BE) == (d->flags & ~AV_PIX_FMT_FLAG_BE) &&
            (e->flags & AV_PIX_FMT_FLAG_BE) == 0 && std::string(e->name).rfind("yuvj", 0) != 0) {
            return av_pix_fmt_desc_get_id(e);
        }
    }
    return -1;
}

}  // namespace

const AVFrame* Meter::prepared(const DecodedPicture& shown, int format, int width, int height, bool& noMemory) {
    noMemory = false;
    const AVFrame* from = shown.frame;
    const AVPixFmtDescriptor* target = descriptorOf(format);
    if (from == nullptr || target == nullptr) {
        return nullptr;
    }
    // Where it is turned: in the format measured, as ffmpeg converts before it turns; a quarter
    // turn of a format subsampled unlike across and down through the format without
    // subsampling, as its transpose takes no other.
    if (shown.orientation != Orientation::AsStored) {
        const bool swaps = swapsSides(shown.orientation);
        const int turnedIn = swaps && target->log2_chroma_w != target->log2_chroma_h ? unsubsampled(format) : format;
        const AVPixFmtDescriptor* d = descriptorOf(turnedIn);
        if (d == nullptr || !planarSamples(*d)) {
            return nullptr;
        }
        if (from->format != turnedIn) {
            Stage& stage = nextStage();
            if (!stage.shaped(from->width, from->height, turnedIn)) {
                noMemory = true;
                return nullptr;
            }
            from = converted(*from, from->width, from->height, turnedIn, stage.scaler, *stage.frame, noMemory);
            if (from == nullptr) {
                return nullptr;
            }
        }
        Stage& stage = nextStage();
        if (!stage.shaped(swaps ? from->height : from->width, swaps ? from->width : from->height, turnedIn)) {
            noMemory = true;
            return nullptr;
        }
        const int type = d->comp[0].depth > 8 ? CV_16UC1 : CV_8UC1;
        for (int plane = 0; plane < av_pix_fmt_count_planes(static_cast<AVPixelFormat>(turnedIn)); ++plane) {
            const SamplePlane in = planeOf(*from, *d, plane);
            const SamplePlane out = planeOf(*stage.frame, *d, plane);
            const cv::Mat source(in.height, in.width, type, const_cast<std::uint8_t*>(in.data),
                                 static_cast<std::size_t>(in.stride));
            // Into the stage's own planes: of the turned size already, they are written in place.
            cv::Mat turned(out.height, out.width, type, const_cast<std::uint8_t*>(out.data),
                           static_cast<std::size_t>(out.stride));
            turnUpright(source, turned, shown.orientation);
        }
        stage.frame->color_range = from->color_range;
        stage.frame->colorspace = from->colorspace;
        from = stage.frame.get();
    }
    if (from->format == format && from->width == width && from->height == height) {
        return from;
    }
    Stage& stage = nextStage();
    if (!stage.shaped(width, height, format)) {
        noMemory = true;
        return nullptr;
    }
    return converted(*from, width, height, format, stage.scaler, *stage.frame, noMemory);
}

int Meter::formatFor(Filter filter, int first, int second) {
    for (const Negotiated& known : negotiated_) {
        if (known.filter == filter && known.first == first && known.second == second) {
            return known.format;
        }
    }
    const int format = measuredFormat(filter, first, second);
    negotiated_.push_back({filter, first, second, format});
    return format;
}

std::vector<Figures> Meter::measure(const DecodedPicture& reference, const std::vector<DecodedPicture>& others,
                                    const std::vector<int>& inputs, std::string& why, bool vif) {
    used_ = 0;
    std::vector<Figures> figures(others.size());
    const auto inputOf = [&](std::size_t k) { return inputNumber(inputs, k); };
    const AVFrame& raw = *reference.frame;
    const int width = shownSize(reference).width;
    const int height = shownSize(reference).height;
    // The formats each pair is measured in, once a row.
    std::vector<int> formats(others.size());
    std::vector<int> psnrFormats(others.size());
    for (std::size_t k = 0; k < others.size(); ++k) {
        formats[k] = formatFor(Filter::Ssim, raw.format, others[k].frame->format);
        psnrFormats[k] = formatFor(Filter::Psnr, raw.format, others[k].frame->format);
    }
    // Those measured in one format are measured together, in one pass over the first's planes.
    std::vector<bool> done(others.size(), false);
    for (std::size_t lead = 0; lead < others.size(); ++lead) {
        if (done[lead]) {
            continue;
        }
        const int format = formats[lead];
        const int psnrFormat = psnrFormats[lead];
        const AVPixFmtDescriptor* d = format >= 0 ? descriptorOf(format) : nullptr;
        const AVPixFmtDescriptor* pd = psnrFormat >= 0 ? descriptorOf(psnrFormat) : nullptr;
        if (d == nullptr || pd == nullptr) {
            why = cannotBeBrought(inputOf(lead));
            done[lead] = true;
            continue;
        }
        bool noMemory = false;
        const AVFrame* a = prepared(reference, format, width, height, noMemory);
        if (a == nullptr) {
            why = noMemory ? "no memory to bring the first input's pictures to the format both are measured in"
                           : "the first input's pictures cannot be brought to a format both are measured in";
            done[lead] = true;
            continue;
        }
        // The psnr filter counts an alpha plane where it measures in a format with one.
        const bool alpha = hasAlpha(*pd) && pd->nb_components == 4;
        const AVFrame* alphaOfFirst = alpha ? prepared(reference, psnrFormat, width, height, noMemory) : nullptr;
        std::vector<std::size_t> group;
        std::vector<const AVFrame*> bs;
        std::vector<const AVFrame*> alphas;
        for (std::size_t k = lead; k < others.size(); ++k) {
            if (done[k] || formats[k] != format || psnrFormats[k] != psnrFormat) {
                continue;
            }
            done[k] = true;
            const AVFrame* b = prepared(others[k], format, width, height, noMemory);
            const AVFrame* alphaOfSecond = alpha && b != nullptr && alphaOfFirst != nullptr
                                               ? prepared(others[k], psnrFormat, width, height, noMemory)
                                               : nullptr;
            if (b == nullptr || (alpha && alphaOfSecond == nullptr)) {
                why = noMemory ? "no memory to bring " + inputsPictures(inputOf(k)) + " to the first's"
                               : cannotBeBrought(inputOf(k));
                continue;
            }
            group.push_back(k);
            bs.push_back(b);
            alphas.push_back(alphaOfSecond);
        }
        const int planes = std::min<int>(d->nb_components, 3);
        double sizes[4] = {0, 0, 0, 0};
        double total = 0;
        int planeOfComponent[3] = {0, 1, 2};
        for (int c = 0; c < planes; ++c) {
            planeOfComponent[c] = d->comp[c].plane;
            const SamplePlane p = planeOf(*a, *d, planeOfComponent[c]);
            sizes[c] = static_cast<double>(p.width) * p.height;
            total += sizes[c];
        }
        const double ssimTotal = total;
        if (alpha) {
            sizes[3] = static_cast<double>(width) * height;
            total += sizes[3];
        }
        double maximumAverage = 0;
        for (int c = 0; c < planes; ++c) {
            const int maximum = (1 << d->comp[c].depth) - 1;
            maximumAverage += maximum * sizes[c] / total;
            std::vector<SamplePlane> compared;
            for (const AVFrame* b : bs) {
                compared.push_back(planeOf(*b, *d, planeOfComponent[c]));
            }
            const std::vector<PlaneFigures> plane =
                planeFiguresAgainst(planeOf(*a, *d, planeOfComponent[c]), compared, d->comp[c].depth);
            for (std::size_t m = 0; m < group.size(); ++m) {
                Figures& f = figures[group[m]];
                f.mse[c] = plane[m].squaredDifferences / sizes[c];
                f.psnr[c] = psnrOf(f.mse[c], maximum);
                f.ssim[c] = plane[m].ssim;
                f.mseAverage += f.mse[c] * sizes[c] / total;
                f.ssimAll += f.ssim[c] * sizes[c] / ssimTotal;
            }
        }
        if (alpha) {
            maximumAverage += ((1 << pd->comp[3].depth) - 1) * sizes[3] / total;
            for (std::size_t m = 0; m < group.size(); ++m) {
                figures[group[m]].mseAverage += alphaSquaredDifferences(*alphaOfFirst, *alphas[m], *pd) / total;
            }
        }
        for (const std::size_t k : group) {
            Figures& f = figures[k];
            f.planes = planes;
            f.rgb = isRgb(*d);
            f.lumaMaximum = (1 << d->comp[0].depth) - 1;
            f.psnrAverage = psnrOf(f.mseAverage, static_cast<int>(std::lround(maximumAverage)));
            f.known = true;
        }
    }
    if (vif) {
        measureVif(reference, others, inputs, figures, why);
    }
    return figures;
}

void Meter::measureVif(const DecodedPicture& reference, const std::vector<DecodedPicture>& others,
                       const std::vector<int>& inputs, std::vector<Figures>& figures, std::string& why) {
    const auto inputOf = [&](std::size_t k) { return inputNumber(inputs, k); };
    const AVFrame& raw = *reference.frame;
    const int width = shownSize(reference).width;
    const int height = shownSize(reference).height;
    std::vector<int> formats(others.size());
    // The filter's main input is the compared one: its format is negotiated first.
    for (std::size_t k = 0; k < others.size(); ++k) {
        formats[k] = formatFor(Filter::Vif, others[k].frame->format, raw.format);
    }
    // Those measured in one format together: the reference's part is filtered once for them.
    std::vector<bool> done(others.size(), false);
    for (std::size_t lead = 0; lead < others.size(); ++lead) {
        if (done[lead] || !figures[lead].known) {
            continue;
        }
        const int format = formats[lead];
        const AVPixFmtDescriptor* d = format >= 0 ? descriptorOf(format) : nullptr;
        bool noMemory = false;
        const AVFrame* a = d != nullptr ? prepared(reference, format, width, height, noMemory) : nullptr;
        std::vector<std::size_t> group;
        std::vector<SamplePlane> compared;
        for (std::size_t k = lead; k < others.size(); ++k) {
            if (done[k] || formats[k] != format || !figures[k].known) {
                continue;
            }
            done[k] = true;
            const AVFrame* b = a != nullptr ? prepared(others[k], format, width, height, noMemory) : nullptr;
            if (a == nullptr) {
                why = noMemory ? "no memory to bring the first input's pictures to the format both are measured in"
                               : "the first input's pictures cannot be brought to a format both are measured in";
                figures[k].known = false;  // asked for and not given: the line is not written
                continue;
            }
            if (b == nullptr) {
                why = noMemory ? "no memory to bring " + inputsPictures(inputOf(k)) + " to the first's"
                               : cannotBeBrought(inputOf(k));
                figures[k].known = false;  // asked for and not given: the line is not written
                continue;
            }
            group.push_back(k);
            compared.push_back(planeOf(*b, *d, d->comp[0].plane));
        }
        if (group.empty()) {
            continue;
        }
        const std::vector<VifScales> scores = vifAgainst(planeOf(*a, *d, d->comp[0].plane), compared, d->comp[0].depth);
        for (std::size_t m = 0; m < group.size(); ++m) {
            Figures& f = figures[group[m]];
            f.vifKnown = true;
            std::copy(scores[m].begin(), scores[m].end(), f.vif);
        }
    }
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
