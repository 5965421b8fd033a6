#include "compose/tracks/picture_pool.h"

#include <climits>
#include <cstddef>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/buffer.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

namespace tandemreel {

namespace {

// What FFmpeg's own pools add to each plane: room for its vector code to read past the end.
constexpr std::size_t kPlaneSlack = 16 + 64 - 1;

// The decoders memcheck follows through buffers nothing cleared without finding a byte they
// read before writing it. VP9's, for one, decides on bytes past the picture it never wrote.
bool servedCodec(AVCodecID codec) {
    switch (codec) {
    case AV_CODEC_ID_H264:
    case AV_CODEC_ID_HEVC:
    case AV_CODEC_ID_MPEG4:
    case AV_CODEC_ID_MPEG2VIDEO:
    case AV_CODEC_ID_MJPEG:
    case AV_CODEC_ID_FFV1:
        return true;
    default:
        return false;
    }
}

}  // namespace

PicturePool::~PicturePool() { drop(); }

void PicturePool::serve(AVCodecContext& decoder) {
    decoder.opaque = this;  // the decoder's threads' copies too: their errors are told by it
    // Decided once for the decoder; only the picture's format is left to each request.
    if (decoder.codec == nullptr || !servedCodec(decoder.codec_id) ||
        (decoder.codec->capabilities & AV_CODEC_CAP_DR1) == 0) {
        return;
    }
    decoder.opaque = this;
    decoder.get_buffer2 = &PicturePool::getBuffer;
#if LIBAVCODEC_VERSION_MAJOR < 60
    // Else the library hands every request to the thread that feeds the decoder, and waits.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    decoder.thread_safe_callbacks = 1;
#pragma GCC diagnostic pop
#endif
}

int PicturePool::getBuffer(AVCodecContext* decoder, AVFrame* frame, int flags) {
    const AVPixFmtDescriptor* format = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
    constexpr auto kNotServed = AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BITSTREAM;
    const bool served =
        decoder->hw_frames_ctx == nullptr && format != nullptr && (format->flags & kNotServed) == 0;
    if (!served) {
        return avcodec_default_get_buffer2(decoder, frame, flags);
    }
    // Called from the decoder's threads, in the library's frames: nothing thrown may leave it.
    auto& pool = *static_cast<PicturePool*>(decoder->opaque);
    int got = AVERROR(ENOMEM);
    try {
        got = pool.get(*decoder, *frame);
    } catch (...) {
    }
    if (got == AVERROR(ENOMEM)) {
        pool.refused_ = true;
    }
    return got;
}

int PicturePool::get(AVCodecContext& decoder, AVFrame& frame) {
    const std::lock_guard<std::mutex> hold(lock_);
    const bool sameShape = frame.format == format_ && frame.width == width_ && frame.height == height_;
    if (!sameShape) {
        if (const int shaped = shape(decoder, frame); shaped < 0) {
            return shaped;
        }
    }
    for (int k = 0; k < AV_NUM_DATA_POINTERS; ++k) {
        frame.data[k] = nullptr;
        frame.linesize[k] = 0;
    }
    frame.extended_data = frame.data;
    for (int k = 0; k < 4 && planes_[k] != nullptr; ++k) {
        frame.buf[k] = av_buffer_pool_get(planes_[k].get());
        if (frame.buf[k] == nullptr) {
            for (int taken = 0; taken < k; ++taken) {
                av_buffer_unref(&frame.buf[taken]);
            }
            return AVERROR(ENOMEM);
        }
        frame.data[k] = frame.buf[k]->data;
        frame.linesize[k] = linesize_[k];
    }
    return 0;
}

int PicturePool::shape(AVCodecContext& decoder, const AVFrame& frame) {
    drop();
    // The sizes FFmpeg's own pools take: the decoder's alignment of the picture, rows widened
    // until every plane's row is aligned too.
    const auto format = static_cast<AVPixelFormat>(frame.format);
    int width = frame.width;
    int height = frame.height;
    int align[AV_NUM_DATA_POINTERS] = {};
    avcodec_align_dimensions2(&decoder, &width, &height, align);
    int linesize[4] = {};
    for (bool aligned = false; !aligned;) {
        if (av_image_fill_linesizes(linesize, format, width) < 0) {
            return AVERROR(EINVAL);
        }
        width += width & ~(width - 1);
        aligned = true;
        for (int k = 0; k < 4; ++k) {
            aligned = aligned && linesize[k] % align[k] == 0;
        }
    }
    const std::ptrdiff_t rows[4] = {linesize[0], linesize[1], linesize[2], linesize[3]};
    std::size_t sizes[4] = {};
    if (av_image_fill_plane_sizes(sizes, format, height, rows) < 0) {
        return AVERROR(EINVAL);
    }
    for (int k = 0; k < 4; ++k) {
        linesize_[k] = linesize[k];
        if (sizes[k] == 0) {
            continue;
        }
        if (sizes[k] > INT_MAX - kPlaneSlack) {
            return AVERROR(EINVAL);
        }
        planes_[k].reset(av_buffer_pool_init(sizes[k] + kPlaneSlack, &av_buffer_alloc));
        if (planes_[k] == nullptr) {
            // Said as memory, so that the picture is not taken for a damaged one and passed over.
            drop();
            return AVERROR(ENOMEM);
        }
    }
    format_ = frame.format;
    width_ = frame.width;
    height_ = frame.height;
    return 0;
}

void PicturePool::drop() {
    // A pool let go is freed when the last of its buffers comes back.
    for (BufferPoolHandle& pool : planes_) {
        pool.reset();
    }
    format_ = -1;
    width_ = 0;
    height_ = 0;
}

}  // namespace tandemreel
