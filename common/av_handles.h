#pragma once

#include <memory>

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
using FrameHandle = std::unique_ptr<AVFrame, FrameFree>;
using PacketHandle = std::unique_ptr<AVPacket, PacketFree>;

}  // namespace tandemreel
