#pragma once

#include "common/av_handles.h"
#include "common/recording_codec.h"
#include "compose/recording/descriptor_io.h"

#include <atomic>
#include <memory>
#include <string>

extern "C" {
#include <libavutil/rational.h>
}

struct AVDictionary;
struct AVPacket;
struct AVFormatContext;
struct AVOutputFormat;

namespace tandemreel {

class CustomIo;

/// FFmpeg's muxer for the container the path's extension names, where it can write Motion-JPEG
/// into a descriptor of ours (muxers that open files of their own are not taken); else null.
const AVOutputFormat* motionJpegContainer(const std::string& path);

/// Whether FFmpeg's muxers can write Motion-JPEG into the container the path's extension names,
/// into a descriptor of ours.
bool containerTakesMotionJpeg(const std::string& path);

/// Why FFmpeg cannot write Motion-JPEG into the container the path's extension names; "" when
/// it can.
std::string whyNoMotionJpegContainer(const std::string& path);

/// FFmpeg's muxer for a recording of that codec into the container the path's extension names:
/// Motion-JPEG's as motionJpegContainer gives it, H.264 in MP4, Matroska or QuickTime, FFV1 in
/// Matroska or AVI; else null, and `why` says why.
const AVOutputFormat* recordingContainer(RecordingCodec codec, const std::string& path, std::string& why);

/// The recording's container: FFmpeg's muxer writing into a descriptor of ours, in the layout
/// that stays readable while it is written, each frame to the file as it is muxed.
class ContainerOutput {
public:
    /// The muxer for that format, for frames at that rate, `reordered` where they come out of
    /// order (B-frames); why it could not, or "".
    std::string open(const AVOutputFormat& format, int fps, bool reordered = false);

    /// Writes the header into fd (a regular file there is emptied first, only now), in the
    /// layout streamingLayout gives. Why it could not, or "".
    std::string start(int fd);

    /// Bytes of encoded frames a fragment or cluster may gather before it goes to the file, for
    /// frames that may take that many each.
    long long bytesGathered(long long frameBytes) const;

    /// The packet, its times in that time base, muxed into the one stream; 0, or the error
    /// (the muxer's, or the file's).
    int write(AVPacket& packet, AVRational timeBase);

    /// The container's end (its index, sizes and counts), what is buffered sent to the file, and
    /// everything let go: whether all of it got there and nothing had failed before. True where
    /// it never started.
    bool finish(bool failedBefore);

    AVFormatContext* muxer() const { return muxer_.get(); }
    const AVOutputFormat* format() const { return format_; }
    /// Whether its header is written: its end must follow.
    bool started() const { return started_; }

private:
    DescriptorIo output_;  // the descriptor the muxer writes into
    std::unique_ptr<CustomIo> io_;
    const AVOutputFormat* format_ = nullptr;
    MuxerHandle muxer_;
    int gathered_ = 0;  // frames a fragment or cluster gathers before it is written
    bool reordered_ = false;
    bool started_ = false;
};

/// The largest packet so far, with this one's size, from whichever thread made it.
void keepLargest(std::atomic<long long>& largest, long long size);

/// FFmpeg's words for an error code.
std::string errorText(int error);

}  // namespace tandemreel
