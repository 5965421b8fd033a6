#pragma once

#include "common/decoded_picture.h"
#include "compose/inputs/frame_run.h"

#include <cstdint>
#include <vector>

namespace tandemreel {

/// Both inputs' frames read, kept newest last as the decoders' own frames (references, not
/// copies) within one budget of bytes, and each frame's time in its stream's ticks, which tells
/// it apart when it is decoded again.
class FrameHistory {
public:
    /// Without a budget, only the newest frame of each input is kept, and no times.
    explicit FrameHistory(long long budget) : budget_(budget) {}

    long long budget() const { return budget_; }

    /// Keeps input k's frame of that number, the one read after those kept; false where there is
    /// no memory to hold it.
    bool keep(int k, long number, const DecodedPicture& picture, double time);

    const KeptFrame* at(int k, long number) const { return runs_[k].at(number); }

    /// While the frames kept take more than the budget, the oldest pair's frames go (of the
    /// input whose oldest is furthest behind), never a frame of the pair `needed` or after it.
    void trim(const long (&needed)[2]);

    /// Bytes the frames kept take.
    long long bytes() const { return runs_[0].bytes() + runs_[1].bytes(); }

    /// Input k's frames' times by frame number, and whether each is later than the one before:
    /// only then can a frame decoded again be told.
    const std::vector<std::int64_t>& stamps(int k) const { return stamps_[k]; }
    bool stampsApart(int k) const { return stampsApart_[k]; }

private:
    long long budget_;
    FrameRun runs_[2];
    std::vector<std::int64_t> stamps_[2];
    bool stampsApart_[2] = {true, true};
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
