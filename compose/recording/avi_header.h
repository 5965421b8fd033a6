#pragma once

#include <cstddef>

namespace tandemreel {

/// Puts the real frame size into the header of an AVI file whose muxer was told another one
/// (GStreamer's AVI muxer refuses frames above 4096 pixels a side; the format has no such
/// limit). head holds the file's first bytes; false when they are not such a header.
bool patchAviFrameSize(unsigned char* head, size_t length, int claimedWidth, int claimedHeight,
                       int width, int height);

}  // namespace tandemreel
