/*
 * Tells whether a frame inside a damaged stretch looks the same as when it was first decoded. Each
 * decoding passes its frames in order with a damage flag of its own, while the digests and the
 * said-once mark are shared under the lock. Frames outside such a stretch are neither digested nor
 * noted.
 */
#include "compose/tracks/damage_notes.h"

#include <cstdio>
#include <cstring>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

namespace tandemreel {

namespace {

constexpr std::uint64_t kOffset = 14695981039346656037ULL;
constexpr std::uint64_t kPrime = 1099511628211ULL;

bool damagedFrame(const AVFrame& frame) {
    return frame.decode_error_flags != 0 || (frame.flags & AV_FRAME_FLAG_CORRUPT) != 0;
}

}  // namespace

// Mixes in each row's bytes by xor and multiply, leaving out the padding after them, which may
// differ between equal pictures. An unknown format gives the bare starting value, so such frames
// compare equal.
std::uint64_t pictureDigest(const AVFrame& frame) {
    std::uint64_t digest = kOffset;
    const AVPixFmtDescriptor* format = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame.format));
    if (format == nullptr) {
        return digest;
    }
    for (int plane = 0; plane < 4 && frame.data[plane] != nullptr; ++plane) {
        const int width = av_image_get_linesize(static_cast<AVPixelFormat>(frame.format), frame.width, plane);
        const bool chroma = plane == 1 || plane == 2;
        // Rounded up: a 4:2:0 picture of 1081 rows has 541 chroma rows.
        const int height = chroma ? AV_CEIL_RSHIFT(frame.height, format->log2_chroma_h) : frame.height;
        if (width <= 0) {
            break;
        }
        for (int y = 0; y < height; ++y) {
            const std::uint8_t* row = frame.data[plane] + static_cast<std::ptrdiff_t>(y) * frame.linesize[plane];
            int x = 0;
            // Whole words first, then single bytes: a 1083-byte row takes 135 words and 3 bytes.
            for (; x + 8 <= width; x += 8) {
                std::uint64_t word = 0;
                std::memcpy(&word, row + x, sizeof word);
                digest = (digest ^ word) * kPrime;
            }
            for (; x < width; ++x) {
                digest = (digest ^ row[x]) * kPrime;
            }
        }
    }
    return digest;
}

bool DamageNotes::decoded(long number, const AVFrame& frame, bool& inDamage) {
    const bool damaged = damagedFrame(frame);
    // A clean key frame ends the interval: nothing after it refers to what came before.
    if (frame.key_frame != 0 && !damaged) {
        inDamage = false;
    }
    // A damaged key frame therefore starts an interval or carries one on.
    inDamage = inDamage || damaged;
    if (!inDamage) {
        return true;
    }
    // Worked out before the lock is taken, so other decodings do not wait for it.
    const std::uint64_t digest = pictureDigest(frame);
    const std::lock_guard<std::mutex> hold(lock_);
    // An entry already there is left as it is, so the first digest stays the reference.
    const auto noted = digests_.emplace(number, digest);
    if (noted.second || noted.first->second == digest) {
        return true;
    }
    if (!said_) {
        said_ = true;
        std::fprintf(stderr,
                     "Video file %d decoded again differs from its first decoding at its frame %ld: the clip is "
                     "damaged there, and its decoder hides the damage differently each time.\n",
                     input_, number);
    }
    return false;
}

}  // namespace tandemreel
