#pragma once

#include <string>

struct AVDictionary;
struct AVOutputFormat;

namespace tandemreel {

/// FFmpeg's muxer for the container the path's extension names, where it can write Motion-JPEG
/// into a descriptor of ours (muxers that open files of their own are not taken); else null.
const AVOutputFormat* motionJpegContainer(const std::string& path);

/// Whether FFmpeg's muxers can write Motion-JPEG into the container the path's extension names,
/// into a descriptor of ours.
bool containerTakesMotionJpeg(const std::string& path);

/// Why FFmpeg cannot write Motion-JPEG into the container the path's extension names; "" when
/// it can.
std::string whyNoMotionJpegContainer(const std::string& path);

/// Whether the container gathers frames into fragments or clusters (QuickTime's and Matroska's)
/// before they go to the file.
bool gathersFrames(const AVOutputFormat& format);

/// The muxer's options for a layout that stays readable while it is written, gathering at most
/// the bytes given; the caller frees them.
bool streamingLayout(const AVOutputFormat& format, long long gatheredBytes, AVDictionary** options);

}  // namespace tandemreel
