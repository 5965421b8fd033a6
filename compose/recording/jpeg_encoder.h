#pragma once

#include <opencv2/core.hpp>

#include <memory>
#include <string>
#include <vector>

struct AVFrame;
struct AVPacket;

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

    /// The frame's planes as a packet of its own; null when the library failed. The library
    /// reads each row up to its next multiple of 8 (16 for luma) and 64 bytes past the last.
    AVPacket* encode(const AVFrame& frame);

    /// Bytes past a plane's last row the encoder may read.
    static constexpr int kReadsPast = 64;

private:
    struct State;
    std::unique_ptr<State> state_;
    cv::Size size_;
};

}  // namespace tandemreel
