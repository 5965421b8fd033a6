#include "compose/metrics/vif.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>

namespace tandemreel {

namespace {

// The filter's Gaussian kernels, one a scale, and their widths: its own single-precision values,
// which every sum must take to come out as its sums do.
constexpr int kTaps[4] = {17, 9, 5, 3};
constexpr float kKernels[4][17] = {
    {0.00745626912f, 0.0142655009f, 0.0250313189f, 0.0402820669f, 0.0594526194f, 0.0804751068f, 0.0999041125f,
     0.113746084f, 0.118773937f, 0.113746084f, 0.0999041125f, 0.0804751068f, 0.0594526194f, 0.0402820669f,
     0.0250313189f, 0.0142655009f, 0.00745626912f},
    {0.0189780835f, 0.0558981746f, 0.120920904f, 0.192116052f, 0.224173605f, 0.192116052f, 0.120920904f,
     0.0558981746f, 0.0189780835f},
    {0.054488685f, 0.244201347f, 0.402619958f, 0.244201347f, 0.054488685f},
    {0.166378498f, 0.667243004f, 0.166378498f},
};

constexpr float kNoiseVariance = 2;
constexpr float kEpsilon = 1.0e-10f;
constexpr float kGainLimit = 100;

// The information a variance of the reference holds, over the noise the model assumes.
float information(float variance) { return std::log2(1.0f + variance / kNoiseVariance); }

// A picture of floats, row after row.
struct Image {
    std::vector<float> samples;
    int width = 0;
    int height = 0;
    void shape(int w, int h) {
        width = w;
        height = h;
        samples.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0.f);
    }
    float* row(int y) { return samples.data() + static_cast<std::ptrdiff_t>(y) * width; }
    const float* row(int y) const { return samples.data() + static_cast<std::ptrdiff_t>(y) * width; }
};

// The filter's edges: mirrored about the first sample and beside the last; kept inside a plane
// narrower than the kernel.
int mirrored(int i, int n) {
    i = i < 0 ? -i : (i >= n ? 2 * n - i - 1 : i);
    return std::clamp(i, 0, n - 1);
}

// The vertical pass of one row: each tap's row weighted in turn, the sum of each column kept in
// the taps' order. The products of two rows are formed as the filter forms them before
// weighting: `second` null filters `first` itself.
__attribute__((target_clones("avx2", "default"))) void weighRows(const float* const* first,
                                                                  const float* const* second, const float* kernel,
                                                                  int taps, int width, float* __restrict out) {
    for (int j = 0; j < width; ++j) {
        out[j] = 0.f;
    }
    for (int t = 0; t < taps; ++t) {
        const float c = kernel[t];
        const float* __restrict a = first[t];
        if (second == nullptr) {
            for (int j = 0; j < width; ++j) {
                out[j] += c * a[j];
            }
        } else {
            const float* __restrict b = second[t];
            for (int j = 0; j < width; ++j) {
                out[j] += c * (a[j] * b[j]);
            }
        }
    }
}

// The horizontal pass of one row.
__attribute__((target_clones("avx2", "default"))) void weighAcross(const float* __restrict in, const float* kernel,
                                                                    int taps, int width, float* __restrict out) {
    const int half = taps / 2;
    const int from = std::min(half, width);
    const int to = std::max(from, width - half);
    for (int j = from; j < to; ++j) {
        out[j] = 0.f;
    }
    for (int t = 0; t < taps; ++t) {
        const float c = kernel[t];
        const float* __restrict shifted = in + t - half;
        for (int j = from; j < to; ++j) {
            out[j] += c * shifted[j];
        }
    }
    const auto edge = [&](int j) {
        float sum = 0.f;
        for (int t = 0; t < taps; ++t) {
            sum += kernel[t] * in[mirrored(j - half + t, width)];
        }
        out[j] = sum;
    };
    for (int j = 0; j < from; ++j) {
        edge(j);
    }
    for (int j = to; j < width; ++j) {
        edge(j);
    }
}

// Row `i` of a picture (of the product of two where `second` is given) filtered by a scale's
// kernel, into `out`; `across` is the vertical pass's room.
void filteredRow(const Image& first, const Image* second, int scale, int i, std::vector<float>& across, float* out) {
    const int taps = kTaps[scale];
    const float* a[17];
    const float* b[17];
    for (int t = 0; t < taps; ++t) {
        const int ii = mirrored(i - taps / 2 + t, first.height);
        a[t] = first.row(ii);
        b[t] = second != nullptr ? second->row(ii) : nullptr;
    }
    weighRows(a, second != nullptr ? b : nullptr, kKernels[scale], taps, first.width, across.data());
    weighAcross(across.data(), kKernels[scale], taps, first.width, out);
}

// The picture filtered by the next scale's kernel and every other sample of every other row
// taken, as the filter goes down a scale.
void halved(const Image& from, int scale, Image& to, std::vector<float>& across, std::vector<float>& row) {
    to.shape(from.width / 2, from.height / 2);
    for (int i = 0; i < to.height; ++i) {
        filteredRow(from, nullptr, scale, 2 * i, across, row.data());
        float* out = to.row(i);
        for (int j = 0; j < to.width; ++j) {
            out[j] = row[static_cast<std::size_t>(2 * j)];
        }
    }
}

// The plane's samples brought to 8 bits' scale, less 128, as the filter takes them.
void offset(const SamplePlane& plane, int depth, Image& to) {
    const float factor = 1.f / static_cast<float>(1 << (depth - 8));
    to.shape(plane.width, plane.height);
    for (int y = 0; y < plane.height; ++y) {
        const std::uint8_t* in = plane.data + static_cast<std::ptrdiff_t>(y) * plane.stride;
        float* out = to.row(y);
        for (int x = 0; x < plane.width; ++x) {
            const int sample = plane.bytes == 2 ? reinterpret_cast<const std::uint16_t*>(in)[x] : in[x];
            out[x] = static_cast<float>(sample) * factor - 128.f;
        }
    }
}

// What a scale of the reference gives every compared plane: its filtered picture, its variance
// (never below 0) and the sum of the information it holds (the score's denominator).
struct ReferenceScale {
    Image mean;
    Image variance;
    float information = 0;
};

void measureReference(const Image& picture, int scale, ReferenceScale& out, std::vector<float>& across,
                      std::vector<float>& squares) {
    out.mean.shape(picture.width, picture.height);
    out.variance.shape(picture.width, picture.height);
    float total = 0.f;
    for (int i = 0; i < picture.height; ++i) {
        float* mean = out.mean.row(i);
        float* variance = out.variance.row(i);
        filteredRow(picture, nullptr, scale, i, across, mean);
        filteredRow(picture, &picture, scale, i, across, squares.data());
        float row = 0.f;
        for (int j = 0; j < picture.width; ++j) {
            variance[j] = std::max(squares[static_cast<std::size_t>(j)] - mean[j] * mean[j], 0.0f);
            const float held = information(variance[j]);
            row += std::isnan(held) ? 1.0f : held;
        }
        total += row;
    }
    out.information = total;
}

// The information of the reference the compared picture keeps at one scale (the numerator).
float keptInformation(const ReferenceScale& reference, const Image& first, const Image& second, int scale,
                      std::vector<float>& across, std::vector<float>& means, std::vector<float>& squares,
                      std::vector<float>& products) {
    float total = 0.f;
    for (int i = 0; i < second.height; ++i) {
        filteredRow(second, nullptr, scale, i, across, means.data());
        filteredRow(second, &second, scale, i, across, squares.data());
        filteredRow(first, &second, scale, i, across, products.data());
        const float* mu1 = reference.mean.row(i);
        const float* variance1 = reference.variance.row(i);
        float row = 0.f;
        for (int j = 0; j < second.width; ++j) {
            const auto at = static_cast<std::size_t>(j);
            const float mu2 = means[at];
            float sigma1 = variance1[j];
            const float sigma2 = std::max(squares[at] - mu2 * mu2, 0.0f);
            const float sigma12 = std::max(products[at] - mu1[j] * mu2, 0.0f);
            float g = sigma12 / (sigma1 + kEpsilon);
            float noise = sigma2 - g * sigma12;
            if (sigma1 < kEpsilon) {
                g = 0.0f;
                noise = sigma2;
                sigma1 = 0.0f;
            }
            if (sigma2 < kEpsilon) {
                g = 0.0f;
                noise = 0.0f;
            }
            noise = std::max(noise, kEpsilon);
            g = std::min(g, kGainLimit);
            row += std::isnan(information(sigma1)) ? 1.0f : std::log2(1.0f + g * g * sigma1 / (noise + kNoiseVariance));
        }
        total += row;
    }
    return total;
}

}  // namespace

std::vector<VifScales> vifAgainst(const SamplePlane& first, const std::vector<SamplePlane>& others, int depth) {
    std::vector<VifScales> scores(others.size());
    if (first.width <= 0 || first.height <= 0) {
        return scores;
    }
    std::vector<float> across(static_cast<std::size_t>(first.width));
    std::vector<float> means(across.size());
    std::vector<float> squares(across.size());
    std::vector<float> products(across.size());
    // The reference at each scale, and what each scale of it gives all the compared planes.
    Image references[4];
    ReferenceScale measured[4];
    offset(first, depth, references[0]);
    for (int scale = 0; scale < 4; ++scale) {
        if (scale > 0) {
            halved(references[scale - 1], scale, references[scale], across, means);
        }
        measureReference(references[scale], scale, measured[scale], across, squares);
    }
    Image compared[2];
    for (std::size_t k = 0; k < others.size(); ++k) {
        offset(others[k], depth, compared[0]);
        for (int scale = 0; scale < 4; ++scale) {
            Image& now = compared[scale % 2];
            if (scale > 0) {
                halved(compared[(scale + 1) % 2], scale, now, across, means);
            }
            const float kept = keptInformation(measured[scale], references[scale], now, scale, across, means, squares,
                                               products);
            const float information = measured[scale].information;
            scores[k][static_cast<std::size_t>(scale)] = information <= FLT_EPSILON ? 1.f : kept / information;
        }
    }
    return scores;
}

}  // namespace tandemreel
