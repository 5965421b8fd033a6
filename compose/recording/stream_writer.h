#pragma once

#include "compose/canvas/yuv.h"

#include <opencv2/core.hpp>

#include <condition_variable>
#include <mutex>
#include <string>

typedef struct _GstElement GstElement;
typedef struct _GstBufferPool GstBufferPool;

namespace tandemreel {

/// The streaming recording: each canvas converted to the encoder's 4:2:0 by the caller's thread
/// straight into a buffer the pipeline takes over, encoded and written on the library's threads.
class StreamWriter {
public:
    StreamWriter() = default;
    StreamWriter(const StreamWriter&) = delete;
    StreamWriter& operator=(const StreamWriter&) = delete;
    ~StreamWriter() { release(); }

    /// Starts the pipeline described (its source named "canvas") for canvases of that size kept
    /// in an even-sized storage; false (and nothing held) when it does not take them.
    bool open(const std::string& description, cv::Size canvas, cv::Size storage, int fps);
    bool isOpened() const { return pipeline_ != nullptr; }

    /// Hands over the next canvas, given as its whole storage; false once the pipeline failed.
    bool write(const cv::Mat& storage);

    using PlacedFrame = PlacedPlanes;

    /// Whether the frames lie within the canvas on the chroma planes' grid.
    bool fits(const PlacedFrame (&frames)[2]) const;

    /// Hands over the next canvas as these fitting frames on black make it, from the decoders'
    /// own planes rather than the canvas's colours; false once the pipeline failed.
    bool write(const PlacedFrame (&frames)[2]);

    /// Ends the stream and waits for the file to be finished; false when it was not.
    bool release();

    /// What the pipeline's threads report back, shared with their callbacks.
    struct Flow {
        std::mutex lock;
        std::condition_variable changed;
        long handedOver = 0;  // buffers given to the pipeline's source
        long taken = 0;       // buffers its thread has taken on to the encoder
        bool failed = false;  // an element stopped with an error
    };

private:
    template <typename Fill>
    bool handOver(const Fill& fill);

    GstElement* pipeline_ = nullptr;
    GstElement* source_ = nullptr;
    GstBufferPool* pool_ = nullptr;
    bool running_ = false;
    cv::Size canvas_;
    cv::Size storage_;
    int fps_ = 0;
    long frames_ = 0;
    Flow flow_;
};

}  // namespace tandemreel
