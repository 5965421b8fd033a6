#include "compose/metrics/plane_figures.h"

#include "common/cpus.h"

#include <cstdint>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace tandemreel {

namespace {

// One row of 4x4 blocks' sums, each figure in a row of its own so that neighbours load together:
// of the first's samples, the second's, both's squares and their products.
template <typename S>
struct BlockRow {
    std::vector<S> s1, s2, ss, s12;
    explicit BlockRow(int blocks)
        : s1(static_cast<std::size_t>(blocks)), s2(s1.size()), ss(s1.size()), s12(s1.size()) {}
};

// The filter's constants for samples of at most `maximum`, as whole numbers.
struct SsimConstants {
    std::int64_t c1;
    std::int64_t c2;
    explicit SsimConstants(int maximum)
        : c1(static_cast<std::int64_t>(.01 * .01 * maximum * maximum * 64 + .5)),
          c2(static_cast<std::int64_t>(.03 * .03 * maximum * maximum * 64 * 63 + .5)) {}
};

template <typename T>
const T* rowOf(const SamplePlane& plane, int y) {
    return reinterpret_cast<const T*>(plane.data + y * plane.stride);
}

// The sums of blocks [from, blocks) of row `z` of blocks; gives their squared differences, which
// within a block are its squares less twice its products.
template <typename T, typename S>
std::int64_t plainBlockSums(const SamplePlane& a, const SamplePlane& b, int z, int from, int blocks, BlockRow<S>& row) {
    std::int64_t differences = 0;
    for (int block = from; block < blocks; ++block) {
        S s1 = 0, s2 = 0, ss = 0, s12 = 0;
        for (int y = 4 * z; y < 4 * z + 4; ++y) {
            const T* p = rowOf<T>(a, y) + 4 * block;
            const T* q = rowOf<T>(b, y) + 4 * block;
            for (int x = 0; x < 4; ++x) {
                const S u = p[x];
                const S v = q[x];
                s1 += u;
                s2 += v;
                ss += u * u + v * v;
                s12 += u * v;
            }
        }
        const auto i = static_cast<std::size_t>(block);
        row.s1[i] = s1;
        row.s2[i] = s2;
        row.ss[i] = ss;
        row.s12[i] = s12;
        differences += static_cast<std::int64_t>(ss) - 2 * static_cast<std::int64_t>(s12);
    }
    return differences;
}

// One 8x8 window's SSIM from its sums, as the filter works it out, in single precision.
inline float windowSsim(std::int64_t s1, std::int64_t s2, std::int64_t ss, std::int64_t s12, const SsimConstants& k) {
    const std::int64_t vars = ss * 64 - s1 * s1 - s2 * s2;
    const std::int64_t covar = s12 * 64 - s1 * s2;
    return static_cast<float>(2 * s1 * s2 + k.c1) * static_cast<float>(2 * covar + k.c2) /
           (static_cast<float>(s1 * s1 + s2 * s2 + k.c1) * static_cast<float>(vars + k.c2));
}

// Windows [from, windows) of the row between two rows of blocks, added to `sum` one by one.
template <typename S>
void plainWindows(const BlockRow<S>& above, const BlockRow<S>& below, int from, int windows, const SsimConstants& k,
                  float& sum) {
    const auto of = [&](const std::vector<S>& up, const std::vector<S>& down, std::size_t i) {
        return static_cast<std::int64_t>(up[i]) + up[i + 1] + down[i] + down[i + 1];
    };
    for (auto i = static_cast<std::size_t>(from); i < static_cast<std::size_t>(windows); ++i) {
        sum += windowSsim(of(above.s1, below.s1, i), of(above.s2, below.s2, i), of(above.ss, below.ss, i),
                          of(above.s12, below.s12, i), k);
    }
}

#if defined(__x86_64__)
// Four blocks' sums from the pairs of columns' sums in eight lanes, stored in the blocks' order;
// their squared differences added to four 64-bit lanes.
__attribute__((target("avx2"))) inline void storeBlocks(__m256i s1, __m256i s2, __m256i ss, __m256i s12,
                                                        BlockRow<std::int32_t>& row, int block, __m256i& differences) {
    // Adding neighbours keeps to each half: the first's blocks 0-1, the second's 0-1 | 2-3, 2-3.
    const __m256i samples = _mm256_permute4x64_epi64(_mm256_hadd_epi32(s1, s2), _MM_SHUFFLE(3, 1, 2, 0));
    const __m256i products = _mm256_permute4x64_epi64(_mm256_hadd_epi32(ss, s12), _MM_SHUFFLE(3, 1, 2, 0));
    const auto i = static_cast<std::size_t>(block);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row.s1.data() + i), _mm256_castsi256_si128(samples));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row.s2.data() + i), _mm256_extracti128_si256(samples, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row.ss.data() + i), _mm256_castsi256_si128(products));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row.s12.data() + i), _mm256_extracti128_si256(products, 1));
    const __m128i squares = _mm256_castsi256_si128(products);
    const __m128i twice = _mm_slli_epi32(_mm256_extracti128_si256(products, 1), 1);
    differences = _mm256_add_epi64(differences, _mm256_cvtepi32_epi64(_mm_sub_epi32(squares, twice)));
}

// Sixteen samples of a row as 16-bit lanes.
__attribute__((target("avx2"))) inline __m256i sixteenOf(const std::uint8_t* samples) {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(samples)));
}
__attribute__((target("avx2"))) inline __m256i sixteenOf(const std::uint16_t* samples) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(samples));
}

// Four blocks at a time, for samples of up to 12 bits: a column's four samples then add up in
// 16 bits and a pair's products in 32. Gives how far it got; adds the blocks' squared
// differences to `differences`.
template <typename T>
__attribute__((target("avx2"))) int wideBlockSums(const SamplePlane& a, const SamplePlane& b, int z, int blocks,
                                                  BlockRow<std::int32_t>& row, std::int64_t& differences) {
    const __m256i ones = _mm256_set1_epi16(1);
    __m256i lanes = _mm256_setzero_si256();
    const T* p = rowOf<T>(a, 4 * z);
    const T* q = rowOf<T>(b, 4 * z);
    const std::ptrdiff_t strideA = a.stride / static_cast<std::ptrdiff_t>(sizeof(T));
    const std::ptrdiff_t strideB = b.stride / static_cast<std::ptrdiff_t>(sizeof(T));
    int block = 0;
    for (; block + 4 <= blocks; block += 4, p += 16, q += 16) {
        __m256i columnsA = _mm256_setzero_si256();
        __m256i columnsB = columnsA, ss = columnsA, s12 = columnsA;
#pragma GCC unroll 4
        for (int y = 0; y < 4; ++y) {
            const __m256i u = sixteenOf(p + y * strideA);
            const __m256i v = sixteenOf(q + y * strideB);
            columnsA = _mm256_add_epi16(columnsA, u);
            columnsB = _mm256_add_epi16(columnsB, v);
            ss = _mm256_add_epi32(ss, _mm256_add_epi32(_mm256_madd_epi16(u, u), _mm256_madd_epi16(v, v)));
            s12 = _mm256_add_epi32(s12, _mm256_madd_epi16(u, v));
        }
        storeBlocks(_mm256_madd_epi16(columnsA, ones), _mm256_madd_epi16(columnsB, ones), ss, s12, row, block, lanes);
    }
    alignas(32) std::int64_t each[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(each), lanes);
    differences += each[0] + each[1] + each[2] + each[3];
    return block;
}

__attribute__((target("avx2"))) inline __m256i eightAt(const std::vector<std::int32_t>& sums, std::size_t i) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sums.data() + i));
}

// Eight windows' sums: of the blocks at i and i + 1 above and below.
__attribute__((target("avx2"))) inline __m256i windowSumsOf(const std::vector<std::int32_t>& up,
                                                            const std::vector<std::int32_t>& down, std::size_t i) {
    return _mm256_add_epi32(_mm256_add_epi32(eightAt(up, i), eightAt(up, i + 1)),
                            _mm256_add_epi32(eightAt(down, i), eightAt(down, i + 1)));
}

// Eight windows at a time for 8-bit samples, whose every term fits 32 bits: the same whole
// numbers and single-precision steps as one window at a time, the sum kept in eight lanes.
// Gives how far it got.
__attribute__((target("avx2"))) int wideWindows(const BlockRow<std::int32_t>& above, const BlockRow<std::int32_t>& below,
                                                int windows, const SsimConstants& k, float& sum) {
    const __m256i c1 = _mm256_set1_epi32(static_cast<std::int32_t>(k.c1));
    const __m256i c2 = _mm256_set1_epi32(static_cast<std::int32_t>(k.c2));
    __m256 lanes = _mm256_setzero_ps();
    int i = 0;
    for (; i + 8 <= windows; i += 8) {
        const auto at = static_cast<std::size_t>(i);
        const __m256i s1 = windowSumsOf(above.s1, below.s1, at);
        const __m256i s2 = windowSumsOf(above.s2, below.s2, at);
        const __m256i ss = windowSumsOf(above.ss, below.ss, at);
        const __m256i s12 = windowSumsOf(above.s12, below.s12, at);
        const __m256i s1s2 = _mm256_mullo_epi32(s1, s2);
        const __m256i squares = _mm256_add_epi32(_mm256_mullo_epi32(s1, s1), _mm256_mullo_epi32(s2, s2));
        const __m256i vars = _mm256_sub_epi32(_mm256_slli_epi32(ss, 6), squares);
        const __m256i covar = _mm256_sub_epi32(_mm256_slli_epi32(s12, 6), s1s2);
        const __m256 numerator = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_slli_epi32(s1s2, 1), c1)),
                                               _mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_slli_epi32(covar, 1), c2)));
        const __m256 denominator = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_add_epi32(squares, c1)),
                                                 _mm256_cvtepi32_ps(_mm256_add_epi32(vars, c2)));
        lanes = _mm256_add_ps(lanes, _mm256_div_ps(numerator, denominator));
    }
    alignas(32) float each[8];
    _mm256_store_ps(each, lanes);
    sum += ((each[0] + each[1]) + (each[2] + each[3])) + ((each[4] + each[5]) + (each[6] + each[7]));
    return i;
}

__attribute__((target("avx2"))) inline __m256d fourAt(const std::vector<std::int32_t>& sums, std::size_t i) {
    return _mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sums.data() + i)));
}

// Four windows' sums in double precision, exact as whole numbers are below 2^53.
__attribute__((target("avx2"))) inline __m256d deepWindowSumsOf(const std::vector<std::int32_t>& up,
                                                                const std::vector<std::int32_t>& down, std::size_t i) {
    return _mm256_add_pd(_mm256_add_pd(fourAt(up, i), fourAt(up, i + 1)),
                         _mm256_add_pd(fourAt(down, i), fourAt(down, i + 1)));
}

// Four windows at a time for samples of 9 to 12 bits, whose terms pass 32 bits: the whole numbers
// in double precision, where every one of them is exact (below 2^53), so each rounds to single
// precision as the 64-bit one does. Gives how far it got.
__attribute__((target("avx2"))) int deepWideWindows(const BlockRow<std::int32_t>& above,
                                                    const BlockRow<std::int32_t>& below, int windows,
                                                    const SsimConstants& k, float& sum) {
    const __m256d c1 = _mm256_set1_pd(static_cast<double>(k.c1));
    const __m256d c2 = _mm256_set1_pd(static_cast<double>(k.c2));
    const __m256d two = _mm256_set1_pd(2);
    const __m256d area = _mm256_set1_pd(64);
    __m128 lanes = _mm_setzero_ps();
    int i = 0;
    for (; i + 4 <= windows; i += 4) {
        const auto at = static_cast<std::size_t>(i);
        const __m256d s1 = deepWindowSumsOf(above.s1, below.s1, at);
        const __m256d s2 = deepWindowSumsOf(above.s2, below.s2, at);
        const __m256d ss = deepWindowSumsOf(above.ss, below.ss, at);
        const __m256d s12 = deepWindowSumsOf(above.s12, below.s12, at);
        const __m256d s1s2 = _mm256_mul_pd(s1, s2);
        const __m256d squares = _mm256_add_pd(_mm256_mul_pd(s1, s1), _mm256_mul_pd(s2, s2));
        const __m256d vars = _mm256_sub_pd(_mm256_mul_pd(ss, area), squares);
        const __m256d covar = _mm256_sub_pd(_mm256_mul_pd(s12, area), s1s2);
        const __m128 numerator = _mm_mul_ps(_mm256_cvtpd_ps(_mm256_add_pd(_mm256_mul_pd(s1s2, two), c1)),
                                            _mm256_cvtpd_ps(_mm256_add_pd(_mm256_mul_pd(covar, two), c2)));
        const __m128 denominator = _mm_mul_ps(_mm256_cvtpd_ps(_mm256_add_pd(squares, c1)),
                                              _mm256_cvtpd_ps(_mm256_add_pd(vars, c2)));
        lanes = _mm_add_ps(lanes, _mm_div_ps(numerator, denominator));
    }
    alignas(16) float each[4];
    _mm_store_ps(each, lanes);
    sum += (each[0] + each[1]) + (each[2] + each[3]);
    return i;
}
#endif

// A row of blocks' sums; gives their squared differences.
template <typename T, typename S>
std::int64_t blockSums(const SamplePlane& a, const SamplePlane& b, int z, int blocks, BlockRow<S>& row, bool wide) {
    int done = 0;
    std::int64_t differences = 0;
#if defined(__x86_64__)
    if constexpr (std::is_same_v<S, std::int32_t>) {
        if (wide) {
            done = wideBlockSums<T>(a, b, z, blocks, row, differences);
        }
    }
#endif
    (void)wide;
    return differences + plainBlockSums<T, S>(a, b, z, done, blocks, row);
}

// The SSIM summed over the windows between two rows of blocks, in single precision as the
// filter sums a row.
template <typename T, typename S>
float windowRow(const BlockRow<S>& above, const BlockRow<S>& below, int windows, const SsimConstants& k, bool wide) {
    float sum = 0;
    int done = 0;
#if defined(__x86_64__)
    if constexpr (std::is_same_v<S, std::int32_t>) {
        if (wide) {
            done = std::is_same_v<T, std::uint8_t> ? wideWindows(above, below, windows, k, sum)
                                                   : deepWideWindows(above, below, windows, k, sum);
        }
    }
#endif
    (void)wide;
    plainWindows(above, below, done, windows, k, sum);
    return sum;
}

// The squared differences of the samples in columns [x0, x1) of rows [y0, y1).
template <typename T>
std::int64_t squaredDifferencesIn(const SamplePlane& a, const SamplePlane& b, int x0, int x1, int y0, int y1) {
    std::int64_t sum = 0;
    for (int y = y0; y < y1; ++y) {
        const T* p = rowOf<T>(a, y);
        const T* q = rowOf<T>(b, y);
        for (int x = x0; x < x1; ++x) {
            const std::int64_t d = static_cast<std::int64_t>(p[x]) - q[x];
            sum += d * d;
        }
    }
    return sum;
}

// What one of the others has summed so far against the first.
template <typename S>
struct Against {
    BlockRow<S> above;
    BlockRow<S> below;
    std::int64_t differences = 0;
    double ssim = 0;
    explicit Against(int blocks) : above(blocks), below(blocks) {}
};

template <typename T, typename S>
std::vector<PlaneFigures> figuresOf(const SamplePlane& a, const std::vector<SamplePlane>& others, int depth,
                                    bool wide) {
    const int blocksWide = a.width >> 2;
    const int blocksHigh = a.height >> 2;
    const SsimConstants constants((1 << depth) - 1);
    std::vector<Against<S>> sums;
    for (const SamplePlane& b : others) {
        sums.emplace_back(blocksWide);
        // The samples right of the blocks and below them.
        sums.back().differences = squaredDifferencesIn<T>(a, b, 4 * blocksWide, a.width, 0, a.height) +
                                  squaredDifferencesIn<T>(a, b, 0, 4 * blocksWide, 4 * blocksHigh, a.height);
    }
    // A row of blocks of the first for every other in turn, while its rows are in the cache.
    for (int z = 0; z < blocksHigh; ++z) {
        for (std::size_t k = 0; k < others.size(); ++k) {
            Against<S>& against = sums[k];
            std::swap(against.above, against.below);
            against.differences += blockSums<T>(a, others[k], z, blocksWide, against.below, wide);
            if (z > 0) {
                against.ssim += windowRow<T>(against.above, against.below, blocksWide - 1, constants, wide);
            }
        }
    }
    std::vector<PlaneFigures> figures(others.size());
    for (std::size_t k = 0; k < others.size(); ++k) {
        figures[k].squaredDifferences = static_cast<double>(sums[k].differences);
        // As the filter divides: 0 for a plane with no block, 0 / 0 for one with a row or a
        // column of blocks only.
        figures[k].ssim = sums[k].ssim / ((blocksHigh - 1.0) * (blocksWide - 1.0));
    }
    return figures;
}

}  // namespace

std::vector<PlaneFigures> planeFiguresAgainst(const SamplePlane& first, const std::vector<SamplePlane>& others,
                                              int depth, Kernels kernels) {
    const bool wide = kernels == Kernels::Fastest && hasAvx2();
    if (first.bytes == 1) {
        return figuresOf<std::uint8_t, std::int32_t>(first, others, depth, wide);
    }
    // Up to 12 bits a block's sums fit 32 bits; deeper samples take 64.
    if (depth <= 12) {
        return figuresOf<std::uint16_t, std::int32_t>(first, others, depth, wide);
    }
    return figuresOf<std::uint16_t, std::int64_t>(first, others, depth, wide);
}

PlaneFigures planeFigures(const SamplePlane& first, const SamplePlane& second, int depth, Kernels kernels) {
    return planeFiguresAgainst(first, {second}, depth, kernels).front();
}

}  // namespace tandemreel
