#pragma once

#include "common/av_handles.h"
#include "common/ordered_pool.h"
#include "compose/recording/canvas_writer.h"
#include "compose/recording/container.h"
#include "compose/recording/jpeg_encoder.h"
#include "compose/recording/jpeg_planes.h"

#include <opencv2/core.hpp>

#include <atomic>
#include <exception>
#include <memory>
#include <string>
#include <vector>

struct AVBufferPool;
struct AVFrame;
struct AVPacket;

namespace tandemreel {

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

    std::string prepare(const std::string& path, cv::Size canvas, cv::Size storage, int fps,
                        int threads) override;
    std::string start(int fd) override;
    bool isOpened() const override { return container_.started(); }
    long frames() const override { return frames_; }
    int framesHeld() const override;
    long long frameBytes() const override;
    long long bytesGathered() const override;
    /// The canvas's colours, converted into a pooled frame before this returns.
    bool write(const cv::Mat& storage) override;
    /// Whether the frames lie within the canvas on the chroma planes' grid.
    bool fits(const PlacedPictures& placed) const override;
    /// From the decoders' own planes rather than the canvas's colours, read later while the
    /// frames hold them.
    bool write(const PlacedPictures& placed) override;
    bool finish() override;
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
    std::string startWorkers();

    FrameHandle nextFrame(long index);
    bool hand(Job job);
    PacketHandle encode(JpegEncoder& encoder, const Job& job);
    void fillStrip(const Job& job, int top, JpegEncoder::Strip& strip);
    void stamp(AVPacket& packet, long index) const;
    /// Muxes the next packet in the canvases' order: none after a failure.
    void mux(PacketHandle& packet, std::exception_ptr failure);

    ContainerOutput container_;
    size_t lumaBytes_ = 0;  // of the storage: where a pooled frame's chroma begins
    std::vector<std::unique_ptr<JpegEncoder>> encoders_;  // one a thread: JPEG frames stand alone
    BufferPoolHandle pool_;
    cv::Size canvas_;
    cv::Size storage_;
    int threads_ = 1;
    int fps_ = 0;
    std::atomic<long long> largestPacket_{0};
    long frames_ = 0;
    std::atomic<bool> failed_{false};
    std::atomic<bool> noMemory_{false};

    // The encoders' threads: each canvas encoded on one, the packets muxed in order.
    std::unique_ptr<OrderedPool<Job, PacketHandle>> encoding_;
};

}  // namespace tandemreel
