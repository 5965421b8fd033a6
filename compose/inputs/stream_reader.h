#pragma once

#include <opencv2/core.hpp>

typedef struct _GstElement GstElement;
typedef struct _GstSample GstSample;
typedef struct _GstVideoFrame GstVideoFrame;

namespace tandemreel {

/// An input decoded by GStreamer on the library's own threads, a few frames ahead, each frame
/// converted onto the canvas by the caller. Taken only for frames the video library's capture
/// would give alike: 8-bit 4:2:0 in studio range, of the size it reports.
class StreamReader {
public:
    StreamReader();
    StreamReader(const StreamReader&) = delete;
    StreamReader& operator=(const StreamReader&) = delete;
    ~StreamReader();

    /// Opens the file for frames of that size, its decoder on that many threads; false (and
    /// nothing held) when the library is missing or the frames are of another kind.
    bool open(const char* path, cv::Size size, int decoderThreads);

    /// The first half of opening, on a descriptor of the file it takes over: the decoding
    /// starts; several inputs can start at once.
    bool start(int fd, cv::Size size, int decoderThreads);

    /// The second half: waits for the first frame and looks at its kind; false (and released)
    /// when the stream does not take over.
    bool finishOpening(cv::Size size);
    bool isOpened() const { return pipeline_ != nullptr && !starting_; }

    /// The next frame as BGR into frame, in place when it has the size and type already; false
    /// at the end of the input or on a library error.
    bool read(cv::Mat& frame);

    /// The last frame read as the decoder gave it: its luma and two chroma planes, views valid
    /// until the next read; false when there is none.
    bool planes(cv::Mat (&planes)[3]) const;

    void release();

private:
    bool prerolled(cv::Size size);
    cv::Mat packed();
    void letGoOfFrame();

    GstElement* pipeline_ = nullptr;
    GstElement* sink_ = nullptr;
    int fd_ = -1;
    int decoderThreads_ = 1;
    bool starting_ = false;
    GstSample* current_ = nullptr;  // the last frame read, mapped into frame_
    GstVideoFrame* frame_;
    cv::Mat planes_[3];
    cv::Mat packedCopy_;  // a frame whose rows the decoder padded, packed for the conversion
};

}  // namespace tandemreel
