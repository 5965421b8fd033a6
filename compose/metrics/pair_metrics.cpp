#include "compose/metrics/pair_metrics.h"

#include <opencv2/core.hpp>

#include <array>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <limits>
#include <utility>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace tandemreel {

namespace {

using Sums = std::array<std::int64_t, 4>;  // of the first's samples, the second's, both's squares, their products

// The sums of each 4x4 block of row `z` of blocks, `blocks` of them, for samples of type T.
template <typename T>
void blockSumsOf(const SamplePlane& a, const SamplePlane& b, int z, int blocks, std::vector<Sums>& sums) {
    const T* rowsA[4];
    const T* rowsB[4];
    for (int y = 0; y < 4; ++y) {
        rowsA[y] = reinterpret_cast<const T*>(a.data + (4 * z + y) * a.stride);
        rowsB[y] = reinterpret_cast<const T*>(b.data + (4 * z + y) * b.stride);
    }
    for (int block = 0; block < blocks; ++block) {
        std::int64_t s1 = 0;
        std::int64_t s2 = 0;
        std::int64_t ss = 0;
        std::int64_t s12 = 0;
        for (int y = 0; y < 4; ++y) {
            const T* p = rowsA[y] + 4 * block;
            const T* q = rowsB[y] + 4 * block;
            for (int x = 0; x < 4; ++x) {
                const std::int64_t u = p[x];
                const std::int64_t v = q[x];
                s1 += u;
                s2 += v;
                ss += u * u + v * v;
                s12 += u * v;
            }
        }
        sums[static_cast<std::size_t>(block)] = {s1, s2, ss, s12};
    }
}

void blockSums(const SamplePlane& a, const SamplePlane& b, int z, int blocks, std::vector<Sums>& sums) {
    if (a.bytes == 1) {
        blockSumsOf<std::uint8_t>(a, b, z, blocks, sums);
    } else {
        blockSumsOf<std::uint16_t>(a, b, z, blocks, sums);
    }
}

// A plane as an image header over its samples.
cv::Mat matOf(const SamplePlane& plane) {
    return cv::Mat(plane.height, plane.width, plane.bytes == 1 ? CV_8UC1 : CV_16UC1, const_cast<std::uint8_t*>(plane.data),
                   static_cast<std::size_t>(plane.stride));
}

// The filter's constants for samples of at most `maximum`, as whole numbers.
struct SsimConstants {
    std::int64_t c1;
    std::int64_t c2;
    explicit SsimConstants(int maximum)
        : c1(static_cast<std::int64_t>(.01 * .01 * maximum * maximum * 64 + .5)),
          c2(static_cast<std::int64_t>(.03 * .03 * maximum * maximum * 64 * 63 + .5)) {}
};

// One 8x8 window's SSIM from its sums, as the filter works it out, in single precision.
inline float windowSsim(std::int64_t s1, std::int64_t s2, std::int64_t ss, std::int64_t s12, const SsimConstants& k) {
    const std::int64_t c1 = k.c1;
    const std::int64_t c2 = k.c2;
    const std::int64_t vars = ss * 64 - s1 * s1 - s2 * s2;
    const std::int64_t covar = s12 * 64 - s1 * s2;
    return static_cast<float>(2 * s1 * s2 + c1) * static_cast<float>(2 * covar + c2) /
           (static_cast<float>(s1 * s1 + s2 * s2 + c1) * static_cast<float>(vars + c2));
}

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

double sumOfSquaredDifferences(const SamplePlane& first, const SamplePlane& second) {
    // A pair at a time on each of the measuring threads: their planes are not shared out further.
    return cv::norm(matOf(first), matOf(second), cv::NORM_L2SQR);
}

double planeSsim(const SamplePlane& first, const SamplePlane& second, int maximum) {
    const int width = first.width >> 2;
    const int height = first.height >> 2;
    if (width < 2 || height < 2) {
        return std::numeric_limits<double>::quiet_NaN();  // no 8x8 window: as the filter's 0 / 0
    }
    // Two rows of block sums: the windows' rows above and below.
    std::vector<Sums> above(static_cast<std::size_t>(width));
    std::vector<Sums> below(static_cast<std::size_t>(width));
    blockSums(first, second, 0, width, below);
    const SsimConstants constants(maximum);
    double ssim = 0;
    for (int y = 1; y < height; ++y) {
        std::swap(above, below);
        blockSums(first, second, y, width, below);
        float row = 0;  // a row's sum in single precision, as the filter sums it
        for (std::size_t i = 0; i + 1 < static_cast<std::size_t>(width); ++i) {
            row += windowSsim(above[i][0] + above[i + 1][0] + below[i][0] + below[i + 1][0],
                              above[i][1] + above[i + 1][1] + below[i][1] + below[i + 1][1],
                              above[i][2] + above[i + 1][2] + below[i][2] + below[i + 1][2],
                              above[i][3] + above[i + 1][3] + below[i][3] + below[i + 1][3], constants);
        }
        ssim += row;
    }
    return ssim / ((height - 1.0) * (width - 1.0));
}

double psnrOf(double mse, int maximum) {
    return mse <= 0 ? std::numeric_limits<double>::infinity()
                    : 10.0 * std::log10(static_cast<double>(maximum) * maximum / mse);
}

/// The second picture in the first's size and format, by FFmpeg's bicubic scaler.
struct PairMeter::Converted {
    SwsContext* scaler = nullptr;
    AVFrame* frame = av_frame_alloc();
    ~Converted() {
        sws_freeContext(scaler);
        av_frame_free(&frame);
    }
};

PairMeter::PairMeter() : converted_(std::make_unique<Converted>()) {}

PairMeter::~PairMeter() = default;

PairMetrics PairMeter::measure(const AVFrame& first, const AVFrame& second, std::string& why) {
    PairMetrics metrics;
    const AVPixFmtDescriptor* format = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(first.format));
    if (!measurable(format)) {
        why = "the first input's pictures are not planar YUV or grey";
        return metrics;
    }
    const AVFrame* other = &second;
    if (second.width != first.width || second.height != first.height || second.format != first.format) {
        Converted& to = *converted_;
        to.scaler = sws_getCachedContext(to.scaler, second.width, second.height, static_cast<AVPixelFormat>(second.format),
                                         first.width, first.height, static_cast<AVPixelFormat>(first.format),
                                         SWS_BICUBIC, nullptr, nullptr, nullptr);
        if (to.frame == nullptr || to.scaler == nullptr) {
            why = "the second input's pictures cannot be brought to the first's";
            return metrics;
        }
        if (to.frame->width != first.width || to.frame->height != first.height || to.frame->format != first.format) {
            av_frame_unref(to.frame);
            to.frame->width = first.width;
            to.frame->height = first.height;
            to.frame->format = first.format;
            if (av_frame_get_buffer(to.frame, 0) < 0) {
                why = "no memory to bring the second input's pictures to the first's";
                return metrics;
            }
        }
        if (sws_scale(to.scaler, second.data, second.linesize, 0, second.height, to.frame->data,
                      to.frame->linesize) != first.height) {
            why = "the second input's pictures cannot be brought to the first's";
            return metrics;
        }
        other = to.frame;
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
        metrics.mse[c] = sumOfSquaredDifferences(a, b) / sizes[c];
        metrics.psnr[c] = psnrOf(metrics.mse[c], maximum);
        metrics.ssim[c] = planeSsim(a, b, maximum);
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
