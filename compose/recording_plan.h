#pragma once

#include <string>

namespace tandemreel {

/// The container muxer for an output path by its extension, or "" for one we do not stream.
std::string muxerForPath(const std::string& path);

/// The encoding pipeline: the canvas in, Motion-JPEG in the muxer out into descriptor fd.
std::string recordingPipeline(const std::string& encoder, const std::string& muxer, int fd,
                              int threads);

}  // namespace tandemreel
