#pragma once

#include "common/av_handles.h"
#include "common/ordered_pool.h"
#include "compose/recording/canvas_writer.h"
#include "compose/recording/jpeg_encoder.h"
#include "compose/recording/jpeg_planes.h"
#include "compose/recording/descriptor_io.h"

#include <opencv2/core.hpp>

#include <atomic>
#include <exception>
#include <memory>
#include <string>
#include <vector>

struct AVBufferPool;
struct AVFormatContext;
struct AVFrame;
struct AVOutputFormat;
struct AVPacket;

namespace tandemreel {

class CustomIo;

/// The recording: each canvas encoded as JPEG's 4:2:0 by libjpeg-turbo and muxed by FFmpeg's
/// libavformat into a descriptor we opened, in a layout that stays readable as it is written. A
/// canvas handed over as its colours is converted into a pooled frame on the caller's thread;
/// one handed over as decoded planes is stretched onto JPEG's range, a strip at a time, by the
/// writer's thread that encodes it. Each of those threads has an encoder of its own; the packets
/// go to the file in the canvases' order.
class MjpegWriter : public CanvasWriter {
public:
    MjpegWriter();
    MjpegWriter(const MjpegWriter&) = delete;
    MjpegWriter& operator=(const MjpegWriter&) = delete;
    ~MjpegWriter() override;

    /// Sets up the container the path's extension names and the encoders, for canvases of that
    /// size kept in an even-sized storage, encoding on that many threads; touches no file.
    /// Why it could not (and nothing held), or "".
    std::string prepare(const std::string& path, cv::Size canvas, cv::Size storage, int fps,
                        int threads) override;

    /// Writes the prepared container's header into fd (a regular file is emptied first, only
    /// now) and starts the threads. Why it could not (and nothing held, fd left open), or "".
    std::string start(int fd) override;

    bool isOpened() const override { return started_; }

    /// Canvases handed over since the writer was prepared: the recording's count of its frames.
    long frames() const override { return frames_; }

    /// Canvases handed over that may not be in the file yet: the caller waits for the writer
    /// beyond these.
    int framesHeld() const override;

    /// What a frame still to come may take in the file.
    long long frameBytes() const override;

    /// Bytes of encoded frames a fragment or cluster may gather before it goes to the file.
    long long bytesGathered() const override;

    /// Hands over the next canvas, given as its whole storage, converted before this returns;
    /// false once writing failed.
    bool write(const cv::Mat& storage) override;

    /// Whether the frames lie within the canvas on the chroma planes' grid.
    bool fits(const PlacedPictures& placed) const override;

    /// Hands over the next canvas as these fitting frames on black make it, from the decoders'
    /// own planes rather than the canvas's colours, read later while the frames hold them;
    /// false once writing failed.
    bool write(const PlacedPictures& placed) override;

    /// Encodes what is held and finishes the file; false when not all of it was written.
    bool finish() override;

    /// Whether writing failed for want of memory, rather than of room or of the file.
    bool ranOutOfMemory() const override { return noMemory_; }

private:
    /// A canvas handed over: converted already, or the planes that make it.
    struct Job {
        FrameHandle frame;
        PlacedPictures planes;
        long index = 0;
    };

    std::string openMuxer(const std::string& path);
    std::string openEncoders();
    std::string addStream();
    std::string writeHeader(int fd);
    std::string startWorkers();

    FrameHandle nextFrame(long index);
    bool hand(Job job);
    PacketHandle encode(JpegEncoder& encoder, const Job& job);
    void fillStrip(const Job& job, int top, JpegEncoder::Strip& strip);
    void stamp(AVPacket& packet, long index) const;
    /// Muxes the next packet in the canvases' order: none after a failure.
    void mux(PacketHandle& packet, std::exception_ptr failure);

    DescriptorIo output_;  // the descriptor the muxer writes into
    std::unique_ptr<CustomIo> io_;
    size_t lumaBytes_ = 0;  // of the storage: where a pooled frame's chroma begins
    const AVOutputFormat* format_ = nullptr;
    MuxerHandle muxer_;
    std::vector<std::unique_ptr<JpegEncoder>> encoders_;  // one a thread: JPEG frames stand alone
    BufferPoolHandle pool_;
    cv::Size canvas_;
    cv::Size storage_;
    int threads_ = 1;
    int fps_ = 0;
    int gathered_ = 0;  // frames a fragment or cluster gathers before it is written
    std::atomic<long long> largestPacket_{0};
    long frames_ = 0;
    bool started_ = false;  // the container's header is written: its end must follow
    std::atomic<bool> failed_{false};
    std::atomic<bool> noMemory_{false};

    // The encoders' threads: each canvas encoded on one, the packets muxed in order.
    std::unique_ptr<OrderedPool<Job, PacketHandle>> encoding_;
};

}  // namespace tandemreel
