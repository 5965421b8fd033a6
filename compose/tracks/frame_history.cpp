/*
 * Holds the tracks' frames within one shared budget of bytes, and works out that budget. keep()
 * only adds, so the total can pass the budget until trim() is called with the frame each track
 * still needs. The times outlive the frames trimmed.
 */
#include "compose/tracks/frame_history.h"

#include "compose/tracks/video_reader.h"

#include <algorithm>
#include <string>

namespace tandemreel {

FrameHistory::FrameHistory(int tracks, long long budget)
    : budget_(budget), tracks_(static_cast<std::size_t>(std::max(tracks, 0))) {}

long long FrameHistory::bytes() const {
    long long bytes = 0;
    for (const Kept& kept : tracks_) {
        bytes += kept.run.bytes();
    }
    return bytes;
}

bool FrameHistory::keep(int k, long number, const DecodedPicture& picture, double time) {
    KeptFrame kept;
    if (!keepPicture(picture, time, kept)) {
        return false;
    }
    Kept& track = tracks_[static_cast<std::size_t>(k)];
    if (budget_ > 0) {
        const std::int64_t stamp =
            picture.frame != nullptr ? VideoReader::stampOf(*picture.frame) : VideoReader::kNoStamp;
        // One missing or repeated time clears this for good: 0, 512, 512 leaves it false whatever
        // follows.
        track.stampsApart = track.stampsApart && stamp != VideoReader::kNoStamp &&
                            (track.stamps.empty() || stamp > track.stamps.back());
        track.stamps.push_back(stamp);
    }
    track.run.add(number, std::move(kept));
    return true;
}

void FrameHistory::trim(const std::vector<long>& needed) {
    while (bytes() > budget_) {
        std::size_t oldest = tracks_.size();
        long behind = 0;
        for (std::size_t k = 0; k < tracks_.size() && k < needed.size(); ++k) {
            const FrameRun& run = tracks_[k].run;
            // A run's last frame stays, as does anything from the needed frame on. With oldest
            // frames 10 and 40 and needed frames 100 and 120, the distances are -90 and -80, so
            // the first track loses one.
            if (run.size() > 1 && run.first() < needed[k] &&
                (oldest == tracks_.size() || run.first() - needed[k] < behind)) {
                oldest = k;
                behind = run.first() - needed[k];
            }
        }
        // Nothing more may go, so the total stays over the budget.
        if (oldest == tracks_.size()) {
            return;
        }
        tracks_[oldest].run.dropOldest();
    }
}

// 16 GB would give 512 MB and is raised to 768 MB; 32 GB gives 1 GB; from 64 GB on it stays at 2
// GB.
long long historyBudget(long long memory) {
    constexpr long long kLeast = 768LL << 20;
    constexpr long long kMost = 2LL << 30;
    return std::clamp(memory / 32, kLeast, kMost);
}

long long historyBudgetSet(const char* megabytes) {
    constexpr long long kMostMegabytes = 1000000;
    if (megabytes == nullptr || *megabytes == '\0') {
        return 0;
    }
    long long value = 0;
    for (const char* c = megabytes; *c != '\0'; ++c) {
        // The size is checked before another digit is taken in, so the value cannot pass
        // 10,000,009 and a long string cannot overflow it.
        if (*c < '0' || *c > '9' || value > kMostMegabytes) {
            return 0;
        }
        value = value * 10 + (*c - '0');
    }
    return value >= 1 && value <= kMostMegabytes ? value << 20 : 0;
}

// With 2 GB wanted and 3 GB left, the result is 1.5 GB.
long long budgetWithin(long long wanted, long long left) {
    return left > 0 ? std::min(wanted, left / 2) : wanted;
}

}  // namespace tandemreel
