/*
 * Works out, by arithmetic alone, what a recording may take: an estimate of one frame's bytes
 * limits how many canvases are held, and scales the headroom kept ahead of the file.
 */
#include "compose/recording/recording_plan.h"

#include <algorithm>
#include <climits>

namespace tandemreel {

std::string extensionOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    const auto dot = path.find_last_of('.');
    // A dot before the last slash belongs to a directory: "a.b/clip" gives "".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return "";
    }
    return path.substr(dot);
}

bool encoderTakes(int width, int height) {
    if (width < 1 || height < 1 || width > kLargestSide || height > kLargestSide) {
        return false;
    }
    // 8LL makes the product 64-bit, so large sides cannot overflow before the comparison.
    const long long area = 8LL * (width + 128) * (height + 128);
    return area < INT_MAX;
}

long long frameBytesEstimate(int width, int height, long long largestPacket) {
    if (largestPacket > 0) {
        return 2 * largestPacket + 1024;
    }
    const long long raw = static_cast<long long>(width) * height * 3 / 2;
    return raw / 4 + 1024;
}

int framesHeldWithin(long long frameEstimate, int most) {
    const long long within = kSpaceAheadCap / std::max(1LL, frameEstimate);
    // Both inner maxima matter: one prevents division by zero, the other keeps clamp's upper bound
    // from falling below 1.
    return static_cast<int>(std::clamp<long long>(within, 1, std::max(1, most)));
}

long long recordingHeadroom(long long frameEstimate, int framesHeld, long long gathered,
                            long framesWritten) {
    const long long frames = std::min(framesHeld * frameEstimate + gathered, kSpaceAheadCap);
    // The headers take a few kilobytes; an index entry is 16 bytes in AVI, about as much in
    // the other containers: room for 64 a frame.
    return frames + (64LL << 10) + 64LL * framesWritten;
}

}  // namespace tandemreel
