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

/// Keeps the two inputs in step: pass after pass, frame k of the first with frame k + offset of
/// the second, first the pictures they took at the start. It counts the passes: the one count
/// of the run. The frames read are kept, newest last, as the decoders' own frames (references,
/// not copies), within a budget of bytes: a pair made can be shown again, bit for bit as it was
/// made, and the inputs lined up anew from the pair shown.
class PairSource {
public:
    /// For inputs that hold their first pictures: the first pair is frame 0 of one input and frame
    /// |offset| of the other (the second where the offset is positive), whose frames before are
    /// passed over.
    PairSource(Inputs& inputs, int offset, long long budget);

    /// Input k's frame number in the first pair: the frames an offset leaves unpaired.
    long firstFrame(int k) const { return firstNumbers_[k]; }

    /// A new pass after the pair shown; false when either input has no next picture.
    bool next();

    /// The passes made.
    long passes() const { return passes_; }

    /// Whether the pair shown is the newest made.
    bool atNewest() const { return pairs_.empty() || shown_ + 1 == pairs_.size(); }
    /// The pair before the one shown, where its frames are kept; false where they are not.
    bool back();
    /// The pair after the one shown, of those made; false at the newest.
    bool forward();
    /// The second input one frame later (+1) or earlier (-1) against the first, from the pair
    /// shown on: the pairs made after it are let go, and the next pass follows it. False where
    /// that frame is not to be had.
    bool lineUp(int step);

    /// The pass that made the pair shown.
    long shownPass() const { return pairs_.empty() ? 0 : pairs_[shown_].pass; }
    /// Tells the pictures shown apart: another for each pair made or lined up anew (from 1).
    long shownId() const { return pairs_.empty() ? 0 : pairs_[shown_].id; }
    /// Input k's frame number of the pair shown, counted from 0 as ffmpeg counts them.
    long frameNumber(int k) const { return pairs_.empty() ? 0 : pairs_[shown_].numbers[k]; }
    /// The second input's frame number less the first's in the newest pair: the pairing the
    /// next new pass follows.
    int offset() const {
        return pairs_.empty() ? static_cast<int>(firstNumbers_[1] - firstNumbers_[0])
                              : static_cast<int>(pairs_.back().numbers[1] - pairs_.back().numbers[0]);
    }
    /// Input k's picture of the pair shown, and its time in seconds (negative where unknown).
    DecodedPicture picture(int k) const;
    double time(int k) const;

    /// Input k's reader.
    const VideoReader& reader(int k) const { return *inputs_[k].reader; }

    /// Bytes the frames kept take.
    long long bytesKept() const { return bytes_; }

private:
    struct Kept {
        HeldFrame frame;
        Orientation orientation = Orientation::AsStored;
        double time = -1;
        long long bytes = 0;
    };
    /// One input's frames kept: numbers first to first + size - 1; the reader holds `read`.
    struct Frames {
        std::deque<Kept> kept;
        long first = 0;
        long read = -1;
    };
    struct Pair {
        long numbers[2] = {0, 0};
        long pass = 0;
        long id = 0;
    };

    const Kept* kept(int k, long number) const;
    bool reach(int k, long number);
    void keepRead(int k);
    void letGoOfOldest();

    Inputs& inputs_;
    long long budget_;
    long passes_ = 0;
    long ids_ = 0;
    Frames frames_[2];
    long firstNumbers_[2] = {0, 0};
    std::deque<Pair> pairs_;  // oldest first
    std::size_t shown_ = 0;   // which of them is shown
    long long bytes_ = 0;
};

/// The bytes the pairs made may take in a window: a thirty-second of the machine's memory, from
/// 768 MB (two seconds of a 1080p pair at 60 fps) to 2 GB. Until they are all taken, every frame
/// decoded is memory the system hands out anew, which slowed 60 fps pacing by 7%: the budget is
/// filled within seconds.
long long historyBudget(long long physicalMemory);

/// The machine's memory, in bytes; 0 where it cannot be told.
long long physicalMemory();

}  // namespace tandemreel
