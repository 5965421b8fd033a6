/*
 * Turns an output path into the name of a GStreamer muxer element, then builds the launch text of
 * the pipeline that encodes through it. An empty muxer name means no container is known for the
 * path, so callers check it first.
 */
#include "compose/recording_plan.h"

#include <algorithm>
#include <cctype>

namespace tandemreel {

std::string muxerForPath(const std::string& path) {
    const auto slash = path.find_last_of('/');
    const auto dot = path.find_last_of('.');
    // A dot before the last slash belongs to a folder: "/tmp/run.1/out" has no extension and
    // yields the empty name.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return "";
    }
    std::string extension = path.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension == "avi") {
        return "avimux";
    }
    if (extension == "mkv") {
        return "matroskamux";
    }
    if (extension == "mov" || extension == "mp4") {
        return "qtmux";
    }
    return "";
}

// The encoder and muxer texts go in verbatim, so either may carry its own properties. Each queue
// starts a new thread, separating conversion from encoding.
std::string recordingPipeline(const std::string& encoder, const std::string& muxer, int fd,
                              int threads) {
    // JPEG wants full-range YUV; the default limited range shifts every colour.
    return "appsrc ! queue max-size-buffers=2 ! videoconvert n-threads=" + std::to_string(threads) +
           " ! video/x-raw,format=I420,colorimetry=1:4:0:0 ! queue max-size-buffers=2 ! " +
           encoder + " ! " + muxer + " ! fdsink fd=" + std::to_string(fd);
}

}  // namespace tandemreel
