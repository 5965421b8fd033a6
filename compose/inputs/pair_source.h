#pragma once

#include "common/decoded_picture.h"
#include "compose/inputs/sources.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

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
/// made, and the inputs lined up anew from the pair shown. Pairs older than the frames kept
/// are decoded again, from the key frame before them, by a second reader of the input, where
/// the input can be read again (a file, not a pipe).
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
    /// The pair that many before the one shown, or the first made; where the input cannot be
    /// read again, the oldest of them whose frames are kept. False where none is to be had.
    bool back(long count = 1);
    /// The pair after the one shown, of those made; false at the newest.
    bool forward();
    /// The second input one frame later (+1) or earlier (-1) against the first, from the pair
    /// shown on: the pairs made after it are let go, and the next pass follows it. False where
    /// that frame is not to be had.
    bool lineUp(int step);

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
    /// Frames in a row: numbers first to first + size - 1.
    struct Run {
        std::deque<Kept> kept;
        long first = 0;
        long long bytes = 0;
        const Kept* at(long number) const;
        void add(long number, Kept held);
        void dropOldest();
        void clear();
    };
    /// One input's frames read and kept; the reader holds `read`. Each frame's time in its
    /// stream's ticks tells it apart when it is decoded again.
    struct Frames {
        Run run;
        long read = -1;
        std::vector<std::int64_t> stamps;  // by frame number
        bool stampsApart = true;           // each later than the one before
    };
    /// A second reader of one input, for frames older than those kept, and what it decoded
    /// last; `at` is the number of its picture, -1 where not known.
    struct Sought {
        std::unique_ptr<VideoReader> reader;
        bool failed = false;
        long at = -1;
        Run run;
    };
    struct Pair {
        long numbers[2] = {0, 0};
        long id = 0;
    };

    const Kept* kept(int k, long number) const;
    bool have(int k, long number);
    bool reach(int k, long number);
    bool seekTo(int k, long number);
    bool decodeOnTo(int k, long number);
    bool canBeSought(int k, long number) const;
    void keepRead(int k);
    void letGoOfOldest();
    /// Shows pairs_[index] where both its frames are to be had.
    bool showPair(std::size_t index);

    Inputs& inputs_;
    long long budget_;
    long passes_ = 0;
    long ids_ = 0;
    Frames frames_[2];
    Sought sought_[2];
    long firstNumbers_[2] = {0, 0};
    std::deque<Pair> pairs_;  // oldest first
    std::size_t shown_ = 0;   // which of them is shown
    Kept shownFrames_[2];     // its frames, held whichever run lets them go
    long long bytes_ = 0;     // the frames read and kept
};

/// The bytes the pairs made may take in a window: a thirty-second of the machine's memory, from
/// 768 MB (two seconds of a 1080p pair at 60 fps) to 2 GB. Until they are all taken, every frame
/// decoded is memory the system hands out anew, which slowed 60 fps pacing by 7%: the budget is
/// filled within seconds.
long long historyBudget(long long physicalMemory);

/// A budget set in megabytes, in bytes: a whole number from 1 to a million; 0 for anything else.
long long historyBudgetSet(const char* megabytes);

/// The machine's memory, in bytes; 0 where it cannot be told.
long long physicalMemory();

}  // namespace tandemreel
