#pragma once

#include <cstdint>
#include <map>
#include <mutex>

struct AVFrame;

namespace tandemreel {

/// Where an input's decodings met damage: each frame of a damaged interval (from a frame the
/// decoder concealed damage in, or said is corrupt, up to the next key frame) with a digest of
/// its picture as first decoded. A decoder conceals damage differently from one decoding to the
/// next, so a frame decoded again there is told apart from its first decoding, and that is
/// said. Any thread.
class DamageNotes {
public:
    explicit DamageNotes(int input) : input_(input) {}

    /// Frame `number` as a decoding gives it, in its order; `inDamage` is that decoding's own,
    /// false where it starts. False where the frame differs from its first decoding, which is
    /// said the first time for the input.
    bool decoded(long number, const AVFrame& frame, bool& inDamage);

private:
    std::mutex lock_;
    int input_;
    std::map<long, std::uint64_t> digests_;
    bool said_ = false;
};

/// A digest of the picture's visible bytes, plane by plane.
std::uint64_t pictureDigest(const AVFrame& frame);

}  // namespace tandemreel
