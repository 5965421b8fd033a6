#pragma once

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

/// Writes the muxer's header into fd through an output made for it (`io`, writing by `output`):
/// a regular file there is emptied first, only now; the layout is the streaming one, each frame
/// to the file as it is muxed. `started` says whether the header was written (its end must then
/// follow). Why it could not, or "".
std::string writeContainerHeader(AVFormatContext& muxer, const AVOutputFormat& format, int fd, DescriptorIo& output,
                                 std::unique_ptr<CustomIo>& io, long long gatheredBytes, bool& started,
                                 bool reordered = false);

/// FFmpeg's words for an error code.
std::string errorText(int error);

}  // namespace tandemreel
