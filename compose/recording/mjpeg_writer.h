#pragma once

#include "compose/canvas/yuv.h"

#include <opencv2/core.hpp>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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
/// pooled frame, encoded by libavcodec's Motion-JPEG encoder, muxed by libavformat into a
/// descriptor we opened, in a layout that stays readable as it is written. The writer's own
/// threads each take the next canvas handed over, stretch its decoded planes onto JPEG's range
/// and encode it with an encoder of their own; the packets go to the file in the canvases'
/// order. The caller's thread (the window's) only hands canvases over.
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

    /// Canvases handed over that may not be in the file yet: the caller waits for the writer
    /// beyond these.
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
    void work(std::size_t own);
    AVFrame* fromPlanes(const Job& job);
    AVPacket* encode(AVCodecContext* encoder, AVFrame* frame);
    void writeInOrder(std::unique_lock<std::mutex>& hold);
    bool mux(AVPacket* packet);

    std::unique_ptr<Output> output_;
    AVFormatContext* muxer_ = nullptr;
    std::vector<AVCodecContext*> encoders_;  // one a thread: Motion-JPEG frames stand alone
    AVBufferPool* pool_ = nullptr;
    cv::Size canvas_;
    cv::Size storage_;
    int threads_ = 1;
    int gathered_ = 0;  // frames a fragment or cluster gathers before it is written
    std::atomic<long long> largestPacket_{0};
    long frames_ = 0;
    bool started_ = false;  // the container's header is written: its end must follow
    std::atomic<bool> failed_{false};

    // Between the caller and the writer's threads.
    std::vector<std::thread> workers_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<Job> jobs_;                 // handed over, not taken by a thread yet
    std::map<long, AVPacket*> encoded_;  // by canvas, waiting for those before it
    long written_ = 0;                     // canvases in the file, or let go after a failure
    bool writing_ = false;                 // a thread is muxing: the others leave it to that one
    bool closing_ = false;
};

}  // namespace tandemreel
