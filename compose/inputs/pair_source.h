#pragma once

#include "common/decoded_picture.h"
#include "compose/inputs/sources.h"

#include <deque>
#include <memory>

namespace tandemreel {

/// The decoder's frame, held by a reference of its own.
struct FrameRelease {
    void operator()(AVFrame* frame) const;
};
using HeldFrame = std::unique_ptr<AVFrame, FrameRelease>;

/// Keeps the two inputs in step: pass after pass, the next picture of each, first the pictures
/// they took at the start. It counts the passes: the one count of the run. The pairs made are
/// kept, newest last, as the decoders' own frames (references, not copies), within a budget of
/// bytes: any of them can be shown again, bit for bit as it was made.
class PairSource {
public:
    PairSource(Inputs& inputs, long long budget);

    /// A new pass at the newest pair made; false when either input has no next picture.
    bool next();

    /// The passes made: the newest pair's number.
    long passes() const { return passes_; }

    /// Whether the pair shown is the newest made.
    bool atNewest() const { return history_.empty() || shown_ + 1 == history_.size(); }
    /// The pair before the one shown, where it is kept; false where it is not.
    bool back();
    /// The pair after the one shown, of those made; false at the newest.
    bool forward();

    /// The number of the pair shown (the pass that made it).
    long shownPass() const;
    /// Input k's picture of the pair shown, and its time in seconds (negative where unknown).
    DecodedPicture picture(int k) const;
    double time(int k) const;

    /// Input k's reader, holding the newest pass's picture.
    VideoReader& reader(int k) { return *inputs_[k].reader; }
    const VideoReader& reader(int k) const { return *inputs_[k].reader; }

    /// Bytes the pairs kept take.
    long long bytesKept() const { return bytes_; }

private:
    struct Pair {
        HeldFrame frames[2];
        Orientation orientations[2];
        double times[2];
        long pass = 0;
        long long bytes = 0;
    };

    void keep();

    Inputs& inputs_;
    long long budget_;
    long passes_ = 0;
    std::deque<Pair> history_;  // oldest first
    std::size_t shown_ = 0;     // which of them is shown
    long long bytes_ = 0;
};

/// The bytes the pairs made may take in a window: an eighth of the machine's memory, from 768 MB
/// (two seconds of a 1080p pair at 60 fps) to 4 GB; 3 GB on a 24 GB machine, some eight seconds
/// of such a pair.
long long historyBudget(long long physicalMemory);

/// The machine's memory, in bytes; 0 where it cannot be told.
long long physicalMemory();

}  // namespace tandemreel
