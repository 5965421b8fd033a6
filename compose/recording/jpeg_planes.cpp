#include "compose/recording/jpeg_planes.h"

#include "common/av_handles.h"
#include "common/cpus.h"
#include "common/picture_converter.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdint>
#include <new>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace tandemreel {

namespace {

// Pictures whose planes are the recording's own colours as they are, but for the range: 8-bit
// 4:2:0 in studio range with BT.601's matrix.
bool isPlainVideoYuv(const AVFrame& frame) {
    const int matrix = colourMatrixOf(frame);
    const bool bt601 =
        matrix == AVCOL_SPC_UNSPECIFIED || matrix == AVCOL_SPC_BT470BG || matrix == AVCOL_SPC_SMPTE170M;
    return frame.format == AV_PIX_FMT_YUV420P && frame.color_range != AVCOL_RANGE_JPEG && bt601;
}

// Studio range (luma 16..235, chroma 16..240 about 128) stretched onto 0..255 in 16-bit fixed
// point: ((x * 256 * factor) >> 16, less offset, not below 0) >> 6, saturated. The constants give,
// for every byte, the value the float scaling x * 255/219 - 16 * 255/219 (luma) or
// x * 255/224 + 128 - 128 * 255/224 (chroma) rounds to; the tests check all 256.
struct FixedStretch {
    std::uint16_t factor;
    std::uint16_t offset;
};
constexpr FixedStretch kLuma{19077, 1160};
constexpr FixedStretch kChroma{18652, 1102};
// Rows a thread stretches at a time: a few hundred kilobytes of a large frame.
constexpr int kRowsAPiece = 64;

#if defined(__x86_64__)
// The same in sixteen lanes where the CPU has AVX2, which the build's baseline leaves out: 0.21
// against 0.30 ms a 1920x1088 plane read from the shared cache. Unpacking and packing both keep
// to each 128-bit half, so the bytes come out in their order. Gives how far it got.
__attribute__((target("avx2"))) int stretchRowWide(const std::uint8_t* from, std::uint8_t* to, int length,
                                                   FixedStretch stretch) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i factor = _mm256_set1_epi16(static_cast<short>(stretch.factor));
    const __m256i offset = _mm256_set1_epi16(static_cast<short>(stretch.offset));
    int i = 0;
    for (; i + 32 <= length; i += 32) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + i));
        __m256i low = _mm256_mulhi_epu16(_mm256_unpacklo_epi8(zero, bytes), factor);
        __m256i high = _mm256_mulhi_epu16(_mm256_unpackhi_epi8(zero, bytes), factor);
        low = _mm256_srli_epi16(_mm256_subs_epu16(low, offset), 6);
        high = _mm256_srli_epi16(_mm256_subs_epu16(high, offset), 6);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + i), _mm256_packus_epi16(low, high));
    }
    return i;
}
#endif

void stretchRow(const std::uint8_t* from, std::uint8_t* to, int length, FixedStretch stretch, bool wide) {
    int i = 0;
#if defined(__x86_64__)
    if (wide) {
        i = stretchRowWide(from, to, length, stretch);
    }
#else
    (void)wide;
#endif
#if defined(__SSE2__)
    // Eight lanes of 16 bits rather than OpenCV's widening to floats and back: 0.16 against
    // 0.24 ms a 1920x1088 plane in the cache, 0.31 against 0.39 ms from memory.
    const __m128i zero = _mm_setzero_si128();
    const __m128i factor = _mm_set1_epi16(static_cast<short>(stretch.factor));
    const __m128i offset = _mm_set1_epi16(static_cast<short>(stretch.offset));
    for (; i + 16 <= length; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
        __m128i low = _mm_mulhi_epu16(_mm_unpacklo_epi8(zero, bytes), factor);
        __m128i high = _mm_mulhi_epu16(_mm_unpackhi_epi8(zero, bytes), factor);
        low = _mm_srli_epi16(_mm_subs_epu16(low, offset), 6);
        high = _mm_srli_epi16(_mm_subs_epu16(high, offset), 6);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), _mm_packus_epi16(low, high));
    }
#endif
    for (; i < length; ++i) {
        const int scaled = (from[i] * 256 * stretch.factor) >> 16;
        to[i] = static_cast<std::uint8_t>(
            std::min(255, std::max(0, scaled - static_cast<int>(stretch.offset)) >> 6));
    }
}

void stretchRows(const cv::Mat& from, cv::Mat& to, FixedStretch stretch) {
    const int length = from.cols * static_cast<int>(from.elemSize());
    const bool wide = hasAvx2();
    for (int row = 0; row < from.rows; ++row) {
        stretchRow(from.ptr<std::uint8_t>(row), to.ptr<std::uint8_t>(row), length, stretch, wide);
    }
}

// Pieces of rows, each stretched on a thread of the library's pool.
class Stretch : public cv::ParallelLoopBody {
public:
    Stretch(cv::Mat& planes, FixedStretch stretch) : planes_(planes), stretch_(stretch) {}

    void operator()(const cv::Range& pieces) const override {
        const int first = pieces.start * kRowsAPiece;
        const int last = std::min(planes_.rows, pieces.end * kRowsAPiece);
        cv::Mat part = planes_.rowRange(first, last);
        stretchRows(part, part, stretch_);
    }

private:
    cv::Mat& planes_;
    FixedStretch stretch_;
};

// In place; the rows are shared among threads.
void stretch(cv::Mat& planes, FixedStretch by) {
    cv::parallel_for_(cv::Range(0, (planes.rows + kRowsAPiece - 1) / kRowsAPiece), Stretch(planes, by));
}

}  // namespace

void bgrToJpegYuv(const cv::Mat& bgr, cv::Mat& i420) {
    // The library converts to studio range only; its tables are vectorised and threaded, and
    // stretching the planes afterwards costs less than converting by hand.
    cv::cvtColor(bgr, i420, cv::COLOR_BGR2YUV_I420);
    cv::Mat lumaPlane = i420.rowRange(0, bgr.rows);
    cv::Mat chromaPlanes = i420.rowRange(bgr.rows, i420.rows);
    stretch(lumaPlane, kLuma);
    stretch(chromaPlanes, kChroma);
}

void videoToJpegPlane(const cv::Mat& from, cv::Mat& to, int plane) {
    // On the one thread that calls it: each of the writer's threads stretches its own strips
    // while the others and the decoders keep the other CPUs busy. Sharing the rows out cost
    // more CPU than it saved time.
    stretchRows(from, to, plane == 0 ? kLuma : kChroma);
}

bool studioPlanesOf(const DecodedPicture& picture, cv::Mat (&planes)[3], std::shared_ptr<const void>& keep) {
    keep.reset();
    const AVFrame* frame = picture.frame;
    if (frame == nullptr || picture.orientation != Orientation::AsStored || !isPlainVideoYuv(*frame)) {
        return false;
    }
    // Another reference to the decoder's buffers: the recording may encode them after the
    // picture has gone.
    FrameHandle held = referenceTo(*frame);
    if (held == nullptr) {
        throw std::bad_alloc();
    }
    keep = std::shared_ptr<const void>(std::move(held));
    const int w = frame->width;
    const int h = frame->height;
    const int cw = (w + 1) / 2;
    const int ch = (h + 1) / 2;
    planes[0] = cv::Mat(h, w, CV_8UC1, frame->data[0], static_cast<size_t>(frame->linesize[0]));
    planes[1] = cv::Mat(ch, cw, CV_8UC1, frame->data[1], static_cast<size_t>(frame->linesize[1]));
    planes[2] = cv::Mat(ch, cw, CV_8UC1, frame->data[2], static_cast<size_t>(frame->linesize[2]));
    return true;
}

bool liesOnChromaGrid(const PlacedPictures& placed, cv::Size frame) {
    const cv::Rect whole(cv::Point(0, 0), frame);
    for (const PlacedPlanes& picture : placed.tracks) {
        const cv::Rect place(picture.at, picture.planes[0].size());
        if (picture.at.x % 2 != 0 || picture.at.y % 2 != 0 || place.width % 2 != 0 || place.height % 2 != 0 ||
            (place & whole) != place) {
            return false;
        }
    }
    return true;
}

bool placedPicturesOf(const std::vector<DecodedPicture>& pictures, const std::vector<PixelRect>& places,
                      PlacedPictures& placed) {
    if (pictures.size() != places.size()) {
        return false;
    }
    placed.tracks.resize(places.size());
    for (std::size_t k = 0; k < places.size(); ++k) {
        const PixelRect& place = places[k];
        PlacedPlanes& planes = placed.tracks[k];
        if (!studioPlanesOf(pictures[k], planes.planes, planes.keep) ||
            planes.planes[0].size() != cv::Size(place.width, place.height)) {
            return false;
        }
        planes.at = cv::Point(place.x, place.y);
    }
    return true;
}

}  // namespace tandemreel
