#pragma once

#include "common/decoded_picture.h"
#include "compose/tracks/frame_run.h"

#include <cstdint>
#include <vector>

namespace tandemreel {

/// Every track's frames read, kept newest last as the decoders' own frames (references, not
/// copies) within one budget of bytes that the tracks share, and each frame's time in its
/// stream's ticks, which tells it apart when it is decoded again.
class FrameHistory {
public:
    /// For that many tracks. Without a budget, only the newest frame of each is kept, and no
    /// times.
    FrameHistory(int tracks, long long budget);

    long long budget() const { return budget_; }

    /// Keeps track k's frame of that number, the one read after those kept; false where there is
    /// no memory to hold it.
    bool keep(int k, long number, const DecodedPicture& picture, double time);

    const KeptFrame* at(int k, long number) const { return tracks_[static_cast<std::size_t>(k)].run.at(number); }

    /// While the frames kept take more than the budget, the oldest row's frames go (of the
    /// track whose oldest is furthest behind), never a frame of the row `needed` or after it.
    void trim(const std::vector<long>& needed);

    /// Bytes the frames kept take.
    long long bytes() const;

    /// Track k's frames' times by frame number, and whether each is later than the one before:
    /// only then can a frame decoded again be told.
    const std::vector<std::int64_t>& stamps(int k) const { return tracks_[static_cast<std::size_t>(k)].stamps; }
    bool stampsApart(int k) const { return tracks_[static_cast<std::size_t>(k)].stampsApart; }

private:
    struct Kept {
        FrameRun run;
        std::vector<std::int64_t> stamps;
        bool stampsApart = true;
    };
    long long budget_;
    std::vector<Kept> tracks_;
};

/// The bytes the pairs made may take in a window: a thirty-second of the machine's memory, from
/// 768 MB (two seconds of a 1080p pair at 60 fps) to 2 GB.
long long historyBudget(long long physicalMemory);

/// A budget set in megabytes, in bytes: a whole number from 1 to a million; 0 for anything else.
long long historyBudgetSet(const char* megabytes);

/// The budget wanted, held to half of what the process may still take (0: not known), so that
/// the decoders, the pictures and the recording keep room.
long long budgetWithin(long long wanted, long long left);

}  // namespace tandemreel
