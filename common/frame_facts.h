#pragma once

#include <cmath>
#include <string>

namespace tandemreel {

/// What a decoded frame says of how it was coded: its picture type, whether it is a key frame,
/// its packet's size in bytes (as ffprobe's pkt_size), and its mean quantiser where the decoder
/// exports the blocks' (H.264, VP9 and others: NaN where it does not).
struct FrameFacts {
    char type = '?';  // the decoder's picture type: I, P, B (S, i, p, b for the others)
    bool key = false;
    long long size = -1;  // -1 where the container does not say
    double qp = NAN;

    /// As the file and the title give it: K for a key frame, else its picture type.
    std::string typeText() const { return key ? "K" : std::string(1, type); }
};

}  // namespace tandemreel
