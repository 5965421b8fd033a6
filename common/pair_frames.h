#pragma once

namespace tandemreel {

/// How getting a pair's frames went.
enum class Fetch {
    Shown,   // both frames are the ones shown now
    Ended,   // an input has no such frame: it ended before it
    Gone,    // one is no longer kept and cannot be decoded again
    Failed,  // no memory to hold them: the run cannot go on
    Stopped, // the user asked for something else meanwhile: the pair shown stays
};

/// Where the player's pairs get their frames: the inputs read on, the frames kept, or decoded
/// again. What the player asks of the inputs, and all it asks.
class PairFrames {
public:
    virtual ~PairFrames() = default;

    /// Makes frame numbers[k] of each input k the one shown; what it shows is left as it was
    /// where that is not Shown.
    virtual Fetch show(const long (&numbers)[2]) = 0;

    /// Whether both frames are at hand without decoding anything.
    virtual bool atHand(const long (&numbers)[2]) const = 0;

    /// Whether a pair made before can be shown again at all: a run without a window keeps none.
    virtual bool showsAgain() const = 0;
};

}  // namespace tandemreel
