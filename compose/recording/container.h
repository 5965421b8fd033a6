#pragma once

#include "common/av_handles.h"
#include "common/recording_codec.h"
#include "compose/recording/descriptor_io.h"

#include <memory>
#include <string>

struct AVDictionary;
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

/// Whether the container gathers frames into fragments or clusters (QuickTime's and Matroska's)
/// before they go to the file.
bool gathersFrames(const AVOutputFormat& format);

/// The muxer's options for a layout that stays readable while it is written, gathering at most
/// the bytes given; the caller frees them. Frames `reordered` (B-frames) go into QuickTime's
/// fragments from key frame to key frame, behind a header written once the first is cut, which
/// knows the reordering's delay and keeps the first frame's time at 0.
bool streamingLayout(const AVOutputFormat& format, long long gatheredBytes, AVDictionary** options,
                     bool reordered = false);

/// The recording's container: FFmpeg's muxer writing into a descriptor of ours, in the layout
/// that stays readable while it is written, each frame to the file as it is muxed.
class ContainerOutput {
public:
    /// The muxer for that format; why it could not, or "".
    std::string open(const AVOutputFormat& format);

    /// Writes the header into fd (a regular file there is emptied first, only now). Fragments
    /// and clusters gather at most the bytes given; `reordered` frames (B-frames) as
    /// streamingLayout lays them. Why it could not, or "".
    std::string start(int fd, long long gatheredBytes, bool reordered = false);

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
    bool started_ = false;
};

/// FFmpeg's words for an error code.
std::string errorText(int error);

}  // namespace tandemreel
