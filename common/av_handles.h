#pragma once

#include <memory>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;

namespace tandemreel {

/// FFmpeg's frames and packets, each freed by the library's own function.
struct FrameFree {
    void operator()(AVFrame* frame) const;
};
struct PacketFree {
    void operator()(AVPacket* packet) const;
};
/// A demuxer's context, closed with its input.
struct InputClose {
    void operator()(AVFormatContext* format) const;
};
struct CodecFree {
    void operator()(AVCodecContext* codec) const;
};
using FrameHandle = std::unique_ptr<AVFrame, FrameFree>;
using PacketHandle = std::unique_ptr<AVPacket, PacketFree>;
using InputHandle = std::unique_ptr<AVFormatContext, InputClose>;
using CodecHandle = std::unique_ptr<AVCodecContext, CodecFree>;

}  // namespace tandemreel
