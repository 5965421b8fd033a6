#pragma once

#include <memory>

struct AVBufferPool;
struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVIOContext;
struct AVPacket;
struct SwsContext;

namespace tandemreel {

/// Every FFmpeg object the program owns is held one way: a std::unique_ptr whose deleter is the
/// library's own free function for that kind, named here.
struct LibraryFree {
    void operator()(AVFrame* frame) const;
    void operator()(AVPacket* packet) const;
    void operator()(AVCodecContext* codec) const;
    void operator()(SwsContext* scaler) const;
    void operator()(AVBufferPool* pool) const;
    /// With the buffer it reads and writes through, which the library may have replaced.
    void operator()(AVIOContext* io) const;
};
/// A demuxer's context is closed with its input; a muxer's only freed (its file is ours).
struct InputClose {
    void operator()(AVFormatContext* format) const;
};
struct MuxerFree {
    void operator()(AVFormatContext* muxer) const;
};

using FrameHandle = std::unique_ptr<AVFrame, LibraryFree>;
using PacketHandle = std::unique_ptr<AVPacket, LibraryFree>;
using CodecHandle = std::unique_ptr<AVCodecContext, LibraryFree>;
using ScalerHandle = std::unique_ptr<SwsContext, LibraryFree>;
using BufferPoolHandle = std::unique_ptr<AVBufferPool, LibraryFree>;
using IoHandle = std::unique_ptr<AVIOContext, LibraryFree>;
using InputHandle = std::unique_ptr<AVFormatContext, InputClose>;
using MuxerHandle = std::unique_ptr<AVFormatContext, MuxerFree>;

/// Another reference to a frame's buffers; none where there is no memory for it.
FrameHandle referenceTo(const AVFrame& frame);

}  // namespace tandemreel
