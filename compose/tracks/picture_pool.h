#pragma once

#include "common/av_handles.h"

#include <atomic>
#include <mutex>

struct AVBufferPool;
struct AVCodecContext;
struct AVFrame;

namespace tandemreel {

/// Picture buffers for one decoder and all its threads, laid out as FFmpeg's own but not
/// zeroed when first made. FFmpeg's pools clear each new buffer where a decoder thread asks for
/// it, in the part of a frame's start that frame threads take one after the other: at 2160p
/// some 9 ms a picture while the first pictures are made, and memory first touched is time.
/// The decoders it serves write every byte they read (memcheck shows it), so no byte of a
/// picture depends on what the buffer held.
class PicturePool {
public:
    PicturePool() = default;
    PicturePool(const PicturePool&) = delete;
    PicturePool& operator=(const PicturePool&) = delete;
    /// Buffers still held elsewhere stay valid; each is freed as it comes back.
    ~PicturePool();

    /// Has the decoder take its pictures from this pool, which must outlive it, and tell it of
    /// damage; what the pool does not serve (decoders not known to write every byte they read, no direct rendering,
    /// palettes, hardware frames) keeps FFmpeg's buffers.
    void serve(AVCodecContext& decoder);

    /// Whether a picture was refused for want of memory since the last ask. Some decoders pass
    /// over a picture they had no buffer for and say nothing: every frame after it would be
    /// paired one off.
    bool refusedForMemory() const { return refused_.load(); }
    void forgetRefusals() { refused_ = false; }

    /// The decoder said it met damage (from any of its threads); whether it did since the last ask.
    void noteDamage() { damage_ = true; }
    bool damageSince() { return damage_.exchange(false); }

private:
    static int getBuffer(AVCodecContext* decoder, AVFrame* frame, int flags);
    int get(AVCodecContext& decoder, AVFrame& frame);
    /// Pools for pictures of the frame's format and size, in place of the ones before; 0, or
    /// FFmpeg's error (no memory, or a shape it has no sizes for).
    int shape(AVCodecContext& decoder, const AVFrame& frame);
    void drop();

    std::mutex lock_;  // the decoder's threads ask at once
    BufferPoolHandle planes_[4];
    int linesize_[4] = {};
    int format_ = -1;
    int width_ = 0;
    int height_ = 0;
    std::atomic<bool> refused_{false};
    std::atomic<bool> damage_{false};
};

}  // namespace tandemreel
