#include "compose/recording/recording_plan.h"

#include <algorithm>
#include <cctype>

namespace tandemreel {

std::string extensionOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    const auto dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return "";
    }
    return path.substr(dot);
}

std::vector<std::string> muxersForPath(const std::string& path) {
    std::string extension = extensionOf(path);
    if (extension.empty()) {
        return {};
    }
    extension.erase(0, 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // libav's muxers come second: they take sizes the native ones refuse (QuickTime below 16
    // pixels); libav's AVI muxer takes no Motion-JPEG.
    if (extension == "avi") {
        return {"avimux"};
    }
    if (extension == "mkv") {
        return {"matroskamux"};
    }
    if (extension == "mov") {
        return {"qtmux", "avmux_mov"};
    }
    if (extension == "mp4") {
        return {"qtmux", "avmux_mp4"};
    }
    return {};
}

std::string recordingPipeline(const std::string& encoder, const std::string& muxer, int fd,
                              const PipelineShape& shape) {
    const std::string claim =
        shape.claimedWidth > 0
            ? "capssetter caps=\"image/jpeg,width=" + std::to_string(shape.claimedWidth) +
                  ",height=" + std::to_string(shape.claimedHeight) + "\" ! "
            : "";
    // The encoder works on the source's thread; the queue lets the file be written meanwhile.
    return "appsrc name=canvas ! " + encoder + " ! queue max-size-buffers=2 ! " + claim + muxer +
           " ! fdsink sync=false fd=" + std::to_string(fd);
}

}  // namespace tandemreel

namespace tandemreel {

long long recordingHeadroom(int width, int height, int framesHeld, long framesWritten) {
    const long long rawFrame = static_cast<long long>(width) * height * 3 / 2;
    // The headers take a few kilobytes; an index entry is 16 bytes in AVI, about as much in
    // the other containers: room for 64 a frame.
    return framesHeld * rawFrame + (64LL << 10) + 64LL * framesWritten;
}

}  // namespace tandemreel
