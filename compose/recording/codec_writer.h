#pragma once

#include "common/av_handles.h"
#include "common/ordered_pool.h"
#include "common/recording_codec.h"
#include "compose/recording/canvas_writer.h"
#include "compose/recording/descriptor_io.h"

#include <atomic>
#include <memory>
#include <string>

struct AVOutputFormat;

namespace tandemreel {

class CustomIo;

/// The recording in one of libavcodec's encoders: H.264 by libx264 (4:2:0 in the studio range,
/// BT.601's matrix, said so in the stream) or FFV1 (the canvas's colours as they are, as RGB:
/// lossless). Each canvas is converted on the caller's thread; one thread of the writer's
/// hands the frames to the encoder, whose own threads encode them, and muxes the packets in
/// the order they come, in a layout that stays readable as it is written.
class CodecWriter : public CanvasWriter {
public:
    explicit CodecWriter(RecordingCodec codec);
    CodecWriter(const CodecWriter&) = delete;
    CodecWriter& operator=(const CodecWriter&) = delete;
    ~CodecWriter() override;

    std::string prepare(const std::string& path, cv::Size canvas, cv::Size storage, int fps, int threads) override;
    std::string start(int fd) override;
    bool isOpened() const override { return started_; }
    long frames() const override { return frames_; }
    int framesHeld() const override;
    long long frameBytes() const override;
    long long bytesGathered() const override;
    bool write(const cv::Mat& storage) override;
    /// Never: every canvas comes as its colours.
    bool fits(const PlacedPictures&) const override { return false; }
    bool write(const PlacedPictures&) override { return false; }
    bool finish() override;
    bool ranOutOfMemory() const override { return noMemory_; }

private:
    struct Job {
        FrameHandle frame;  // null: the encoder's last frames are asked for
    };

    std::string openEncoder(int threads);
    std::string addStream();
    /// The canvas in the encoder's format, into a frame of its own.
    FrameHandle converted(const cv::Mat& storage);
    /// On the writer's thread: the frame to the encoder and what packets it gives to the muxer.
    bool encode(const Job& job);
    void failWith(int error);

    RecordingCodec codec_;
    DescriptorIo output_;
    std::unique_ptr<CustomIo> io_;
    const AVOutputFormat* format_ = nullptr;
    MuxerHandle muxer_;
    CodecHandle encoder_;
    ScalerHandle scaler_;  // to H.264's 4:2:0
    PacketHandle packet_;  // the writer thread's
    cv::Size canvas_;
    cv::Size coded_;  // the encoder's frame size: H.264's 4:2:0 takes even sides
    int fps_ = 0;
    int gathered_ = 0;
    int delayed_ = 0;  // frames the encoder may hold before it gives their packets
    long frames_ = 0;
    bool started_ = false;
    std::atomic<long long> largestPacket_{0};
    std::atomic<bool> failed_{false};
    std::atomic<bool> noMemory_{false};
    std::unique_ptr<OrderedPool<Job, bool>> encoding_;  // last: it goes first
};

}  // namespace tandemreel
