#pragma once

#include <string>
#include <vector>

namespace tandemreel {

/// The muxers that write the container an output path names by its extension, best first;
/// none for a container we do not stream.
std::vector<std::string> muxersForPath(const std::string& path);

/// The encoding pipeline: the canvas in (cropRight columns of padding cut off first),
/// Motion-JPEG in the muxer out into descriptor fd.
std::string recordingPipeline(const std::string& encoder, const std::string& muxer, int fd,
                              int threads, int cropRight = 0);

}  // namespace tandemreel

namespace tandemreel {

/// Bytes a writer may still write beyond what the last pass saw: the frames it holds (each
/// within the size of the raw 4:2:0 canvas it encodes) and the index it writes at the end.
long long recordingHeadroom(int width, int height, int framesHeld, long framesWritten);

}  // namespace tandemreel
