#pragma once

#include "common/av_handles.h"

#include <opencv2/core.hpp>

#include <functional>
#include <memory>
#include <string>

struct AVFrame;

namespace tandemreel {

/// One thread's JPEG encoder, libjpeg-turbo's: a frame's 4:2:0 planes, already in JPEG's full
/// range, to one baseline JPEG image with the standard Huffman tables and the quantization table
/// FFmpeg's Motion-JPEG encoder writes at a fixed quantizer of 2, for all three planes. Frames
/// stand alone, so each of the writer's threads has one and nothing passes between them.
class JpegEncoder {
public:
    JpegEncoder();
    JpegEncoder(const JpegEncoder&) = delete;
    JpegEncoder& operator=(const JpegEncoder&) = delete;
    ~JpegEncoder();

    /// Why frames of that size cannot be encoded, or "".
    std::string open(cv::Size size);

    /// Sixteen rows of luma and eight of each chroma plane, which the encoder takes at a time.
    struct Strip {
        cv::Mat planes[3];
    };

    /// The image that fill gives, a strip at a time: fill(top, strip) writes luma rows top to
    /// top + 15 and chroma rows top / 2 to top / 2 + 7 into the strip (wider than the image:
    /// black, or anything, past its right edge). The strip stays in the cache while it is
    /// encoded. Null when the library failed.
    PacketHandle encode(const std::function<void(int top, Strip& strip)>& fill);

    /// The frame's planes as a packet of its own; null when the library failed. The library
    /// reads each row up to its next multiple of 8 (16 for luma) and 64 bytes past the last.
    PacketHandle encode(const AVFrame& frame);

    /// Whether an image was given up for want of memory, rather than by the library's failure.
    bool ranOutOfMemory() const;

    /// Bytes past a plane's last row the encoder may read.
    static constexpr int kReadsPast = 64;

private:
    struct State;
    // The library's rows for the strip at top (16 luma rows, 8 of each chroma plane).
    using Rows = unsigned char**;
    PacketHandle compress(const std::function<void(int top, Rows (&planes)[3])>& rowsAt);
    std::unique_ptr<State> state_;
    cv::Size size_;
};

}  // namespace tandemreel
