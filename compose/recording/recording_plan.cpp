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

}  // namespace tandemreel

namespace tandemreel {

long long recordingHeadroom(int width, int height, int framesHeld, long framesWritten) {
    const long long rawFrame = static_cast<long long>(width) * height * 3 / 2;
    // The headers take a few kilobytes; an index entry is 16 bytes in AVI, about as much in
    // the other containers: room for 64 a frame.
    return framesHeld * rawFrame + (64LL << 10) + 64LL * framesWritten;
}

}  // namespace tandemreel
