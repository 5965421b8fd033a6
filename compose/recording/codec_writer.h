#pragma once

#include "common/av_handles.h"
#include "common/ordered_pool.h"
#include "common/recording_codec.h"
#include "compose/recording/canvas_writer.h"
#include "compose/recording/container.h"

#include <atomic>
#include <memory>
#include <string>


namespace tandemreel {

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
    bool isOpened() const override { return container_.started(); }
    long frames() const override { return frames_; }
    int framesHeld() const override;
    long long frameBytes() const override;
    long long bytesGathered() const override;
    bool write(const cv::Mat& storage) override;
    /// H.264's frames are the decoders' own planes where they lie on the chroma planes' grid,
    /// copied onto black on the writer's thread: the colours as the canvas has them, without
    /// its round trip through RGB. FFV1 takes the canvas's colours alone.
    bool fits(const PlacedPictures& placed) const override;
    bool write(const PlacedPictures& placed) override;
    bool finish() override;
    bool ranOutOfMemory() const override { return noMemory_; }

private:
    struct Job {
        FrameHandle frame;       // converted already, or made from the planes
        PlacedPictures planes;
        long index = 0;
        bool last = false;       // the encoder's last frames are asked for
    };

    /// Each encoder on threads of its own choosing: x264's and FFV1's slices a CPU each.
    std::string openEncoder();
    std::string addStream();
    /// A frame of the encoder's format and size for the next canvas.
    FrameHandle nextFrame();
    /// The canvas in the encoder's format, into a frame of its own.
    FrameHandle converted(const cv::Mat& storage);
    /// The planes on black, into a frame of their own.
    FrameHandle composed(const PlacedPictures& placed);
    bool hand(Job job);
    /// On the writer's thread: the frame to the encoder and what packets it gives to the muxer.
    bool encode(Job& job);
    void failWith(int error);

    RecordingCodec codec_;
    ContainerOutput container_;
    CodecHandle encoder_;
    BufferPoolHandle pool_;  // the frames' buffers
    PacketHandle packet_;  // the writer thread's
    cv::Size canvas_;
    cv::Size coded_;  // the encoder's frame size: H.264's 4:2:0 takes even sides
    int fps_ = 0;
    std::atomic<int> delayed_{0};  // frames the encoder may hold before it gives their packets
    int inEncoder_ = 0;            // on the writer's thread: frames sent whose packets have not come
    long frames_ = 0;
    std::atomic<long long> largestPacket_{0};
    std::atomic<bool> failed_{false};
    std::atomic<bool> noMemory_{false};
    std::unique_ptr<OrderedPool<Job, bool>> encoding_;  // last: it goes first
};

}  // namespace tandemreel
