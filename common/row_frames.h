#pragma once

#include "common/kept_frame.h"

#include <vector>

namespace tandemreel {

/// How getting a row's frames went.
enum class Fetch {
    Shown,    // every frame is at hand: the row's pictures are given
    Ended,    // an input has no such frame: it ended before it
    Gone,     // one is no longer kept and cannot be decoded again
    Failed,   // no memory to hold them: the run cannot go on
    Stopped,  // the user asked for something else meanwhile: the row shown stays
    Pending,  // not yet: the tracks' threads decode them; asked again, they may be had
};

/// Where the player's rows get their frames: the tracks read on, the frames kept, or decoded
/// again. What the player asks of the tracks, and all it asks.
class RowFrames {
public:
    virtual ~RowFrames() = default;

    /// How many tracks a row has a frame of.
    virtual int tracks() const = 0;

    /// Frame numbers[k] of each track k, as pictures of their own in `pictures` where Shown;
    /// otherwise `pictures` is left as it was. Never waits: where the tracks' threads still
    /// decode a frame, Pending; a row asked for in place of another is the tracks' work from
    /// then on.
    virtual Fetch fetch(const std::vector<long>& numbers, std::vector<KeptFrame>& pictures) = 0;

    /// Whether every frame is at hand without decoding anything.
    virtual bool atHand(const std::vector<long>& numbers) const = 0;

    /// Whether a row made before can be shown again at all: a run without a window keeps none.
    virtual bool showsAgain() const = 0;

    /// The time in seconds of track k's frame `number` as the title gives it, read on to where it
    /// is not read yet: Shown with `seconds`, Ended where the track has no such frame, Pending
    /// while its thread decodes it, Gone where it is no longer kept. Never waits.
    virtual Fetch timeOf(int k, long number, double& seconds) = 0;

    /// How many frames track k has, where that is known (its frames indexed, or all read); -1
    /// where not yet.
    virtual long frameCount(int k) const = 0;
};

}  // namespace tandemreel
