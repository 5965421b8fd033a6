#pragma once

#include "compose/canvas/yuv.h"

#include <opencv2/core.hpp>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

struct AVBufferPool;
struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;

namespace tandemreel {

/// Whether FFmpeg's muxers can write Motion-JPEG into the container the path's extension names,
/// into a descriptor of ours (muxers that open files of their own are not taken).
bool containerTakesMotionJpeg(const std::string& path);

/// The frames a finished file recorded at that rate holds, as its container states them, or
/// its duration implies them (to within the last one), or counted; 0 when it cannot be read.
long framesRecordedIn(const std::string& path, int fps);

/// The recording through FFmpeg's libraries: each canvas converted to JPEG's 4:2:0 into a
/// pooled frame, encoded by libavcodec's Motion-JPEG encoder with whole frames in flight on
/// several threads, muxed by libavformat into a descriptor we opened, in a layout that stays
/// readable as it is written. A thread of the writer's own takes each frame from the caller:
/// it stretches decoded planes onto JPEG's range, feeds the encoder and writes the file, so
/// that the caller's thread (the window's) only hands frames over.
class MjpegWriter {
public:
    MjpegWriter();
    MjpegWriter(const MjpegWriter&) = delete;
    MjpegWriter& operator=(const MjpegWriter&) = delete;
    ~MjpegWriter();

    /// Starts the container the path's extension names on descriptor fd, for canvases of that
    /// size kept in an even-sized storage, encoding on that many threads; false (and nothing
    /// held, fd left open) when FFmpeg cannot write them there.
    bool open(int fd, const std::string& path, cv::Size canvas, cv::Size storage, int fps,
              int threads);
    bool isOpened() const { return started_; }

    /// Frames the encoder may hold before they reach the muxer.
    int framesHeld() const;

    /// Bytes of encoded frames a fragment or cluster may gather before it goes to the file.
    long long bytesGathered() const;

    /// Hands over the next canvas, given as its whole storage, converted before this returns;
    /// false once writing failed.
    bool write(const cv::Mat& storage);

    /// Whether the frames lie within the canvas on the chroma planes' grid.
    bool fits(const PlacedPlanes (&frames)[2]) const;

    /// Hands over the next canvas as these fitting frames on black make it, from the decoders'
    /// own planes rather than the canvas's colours, read later while the frames hold them;
    /// false once writing failed.
    bool write(const PlacedPlanes (&frames)[2]);

    /// Encodes what is held and finishes the file; false when not all of it was written.
    bool release();

private:
    struct Output;

    /// A canvas handed over: converted already, or the planes that make it.
    struct Job {
        AVFrame* frame = nullptr;
        PlacedPlanes planes[2];
        long index = 0;
    };

    AVFrame* nextFrame(long index);
    bool hand(Job job);
    void work();
    AVFrame* fromPlanes(const Job& job);
    bool encode(AVFrame* frame);

    std::unique_ptr<Output> output_;
    AVFormatContext* muxer_ = nullptr;
    AVCodecContext* encoder_ = nullptr;
    AVBufferPool* pool_ = nullptr;
    AVPacket* packet_ = nullptr;
    cv::Size canvas_;
    cv::Size storage_;
    int threads_ = 1;
    int gathered_ = 0;  // frames a fragment or cluster gathers before it is written
    std::atomic<long long> largestPacket_{0};
    long frames_ = 0;
    bool started_ = false;  // the container's header is written: its end must follow
    std::atomic<bool> failed_{false};

    // Between the caller and the writer's thread, which alone encodes and muxes while it runs.
    std::thread worker_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<Job> jobs_;  // the first is being written
    bool closing_ = false;
};

}  // namespace tandemreel
