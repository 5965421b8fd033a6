/*
 * Stores the decoded frames of two inputs in runs that share one byte budget, and works out that
 * budget from memory figures. Keeping a frame does not check the budget: the caller trims
 * afterwards and says which frames it still needs. Timestamps stay after trimming, so a dropped
 * frame can still be found by its time.
 */
#include "compose/inputs/frame_history.h"

#include "compose/inputs/video_reader.h"

#include <algorithm>
#include <string>

namespace tandemreel {

bool FrameHistory::keep(int k, long number, const DecodedPicture& picture, double time) {
    KeptFrame kept;
    if (!keepPicture(picture, time, kept)) {
        return false;
    }
    if (budget_ > 0) {
        const std::int64_t stamp =
            picture.frame != nullptr ? VideoReader::stampOf(*picture.frame) : VideoReader::kNoStamp;
        std::vector<std::int64_t>& stamps = stamps_[k];
        // One missing, equal or earlier time clears the flag for good.
        stampsApart_[k] = stampsApart_[k] && stamp != VideoReader::kNoStamp && (stamps.empty() || stamp > stamps.back());
        stamps.push_back(stamp);
    }
    runs_[k].add(number, std::move(kept));
    return true;
}

void FrameHistory::trim(const long (&needed)[2]) {
    while (bytes() > budget_) {
        int oldest = -1;
        long behind = 0;
        for (int k = 0; k < 2; ++k) {
            const FrameRun& run = runs_[k];
            // The difference is negative, and the lowest wins: firsts 10 and 40 with 50 and 60
            // needed give -40 and -20, so input 0 loses a frame.
            if (run.size() > 1 && run.first() < needed[k] && (oldest < 0 || run.first() - needed[k] < behind)) {
                oldest = k;
                behind = run.first() - needed[k];
            }
        }
        // Nothing more may go, so the total can stay above the budget.
        if (oldest < 0) {
            return;
        }
        runs_[oldest].dropOldest();
    }
}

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
        // Testing the value before it grows keeps it below about ten million, so long digit
        // strings cannot overflow.
        if (*c < '0' || *c > '9' || value > kMostMegabytes) {
            return 0;
        }
        value = value * 10 + (*c - '0');
    }
    return value >= 1 && value <= kMostMegabytes ? value << 20 : 0;
}

long long budgetWithin(long long wanted, long long left) {
    return left > 0 ? std::min(wanted, left / 2) : wanted;
}

}  // namespace tandemreel
