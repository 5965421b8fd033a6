#pragma once

#include <string>
#include <vector>

namespace tandemreel {

/// The extension of a path's last component with its dot, as written; "" when it has none.
std::string extensionOf(const std::string& path);

/// The muxers that write the container an output path names by its extension, best first;
/// none for a container we do not stream.
std::vector<std::string> muxersForPath(const std::string& path);

/// How the pipeline is put together beyond its encoder and muxer.
struct PipelineShape {
    int claimedWidth = 0;   // a size within the muxer's limits it is told instead of the real
    int claimedHeight = 0;  // one (0: the real one), put right in the file's header afterwards
};

/// The encoding pipeline: the canvas's 4:2:0 frames in through the source named "canvas",
/// Motion-JPEG in the muxer out into descriptor fd.
std::string recordingPipeline(const std::string& encoder, const std::string& muxer, int fd,
                              const PipelineShape& shape = {});

}  // namespace tandemreel

namespace tandemreel {

/// Bytes a writer may still write beyond what the last pass saw: the frames it holds (each
/// within the size of the raw 4:2:0 canvas it encodes) and the index it writes at the end.
long long recordingHeadroom(int width, int height, int framesHeld, long framesWritten);

}  // namespace tandemreel
