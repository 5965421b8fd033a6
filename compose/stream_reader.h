#pragma once

#include <opencv2/core.hpp>

typedef struct _GstElement GstElement;
typedef struct _GstVideoFrame GstVideoFrame;

namespace tandemreel {

/// An input decoded by GStreamer on the library's own threads, a few frames ahead, each frame
/// converted onto the canvas by the caller. Taken only for frames the video library's capture
/// would give alike: 8-bit 4:2:0 in studio range, of the size it reports.
class StreamReader {
public:
    StreamReader() = default;
    StreamReader(const StreamReader&) = delete;
    StreamReader& operator=(const StreamReader&) = delete;
    ~StreamReader() { release(); }

    /// Opens the file for frames of that size, its decoder on that many threads; false (and
    /// nothing held) when the library is missing or the frames are of another kind.
    bool open(const char* path, cv::Size size, int decoderThreads);
    bool isOpened() const { return pipeline_ != nullptr; }

    /// The next frame as BGR into frame, in place when it has the size and type already; false
    /// at the end of the input or on a library error.
    bool read(cv::Mat& frame);

    void release();

private:
    bool prerolled(cv::Size size);
    cv::Mat packed(const GstVideoFrame& planes);

    GstElement* pipeline_ = nullptr;
    GstElement* sink_ = nullptr;
    int fd_ = -1;
    int decoderThreads_ = 1;
    cv::Mat packedCopy_;  // a frame whose rows the decoder padded, packed for the conversion
};

}  // namespace tandemreel
