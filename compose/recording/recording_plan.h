#pragma once

#include <string>

namespace tandemreel {

/// The extension of a path's last component with its dot, as written; "" when it has none.
std::string extensionOf(const std::string& path);

/// The largest side JPEG's encoder takes (its header holds 16 bits a side, less its own margin).
constexpr int kLargestSide = 65500;

/// Whether FFmpeg's Motion-JPEG encoder takes frames of this size: each side within JPEG's
/// limit, and (width + 128) x (height + 128) x 8 below 2^31, the library's check of any
/// picture's size (about 268 million pixels in all).
bool encoderTakes(int width, int height);

/// Bytes of encoded frames in flight that the space kept ahead of the file covers at most: a
/// killed run leaves at most twice this (and the index's share) allocated past its end.
constexpr long long kSpaceAheadCap = 32LL << 20;

/// What one frame may take in the file: twice the largest packet so far, or, before the first,
/// a quarter of the raw 4:2:0 canvas (JPEG at the recording's quality takes less).
long long frameBytesEstimate(int width, int height, long long largestPacket);

/// Canvases the writer may hold that are not in the file yet: as many as its threads keep busy
/// (most), fewer where their estimated bytes would pass the cap, and at least one.
int framesHeldWithin(long long frameEstimate, int most);

/// Bytes the writer may still write beyond what the file holds: the frames it holds and what a
/// fragment gathers, within the cap, and the index it writes at the end.
long long recordingHeadroom(long long frameEstimate, int framesHeld, long long gathered,
                            long framesWritten);

}  // namespace tandemreel
