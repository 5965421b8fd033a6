/*
 * Measures how far each row's time difference moves from the first noted row's, and records the
 * earliest drifting frame, the largest shift and the runs.
 */
#include "compose/player/drift.h"

#include <cmath>

namespace tandemreel {

void DriftWatch::note(long referenceFrame, double reference, double other) {
    if (reference < 0 || other < 0) {
        return;
    }
    if (!started_) {
        started_ = true;
        first_ = other - reference;
        last_ = reference;
        return;
    }
    const double step = reference - last_;
    // Rows skipped over give longer steps, so the shortest forward one stands for a frame.
    if (step > 0 && (period_ <= 0 || step < period_)) {
        period_ = step;
    }
    last_ = reference;
    const double off = std::fabs(apart(reference, other));
    if (drifts(reference, other)) {
        from_ = from_ < 0 || referenceFrame < from_ ? referenceFrame : from_;
        most_ = off > most_ ? off : most_;
        // After a run 10 to 12, frame 13 extends it, 11 changes nothing and 20 opens another.
        if (!spans_.empty() && spans_.back().second + 1 == referenceFrame) {
            spans_.back().second = referenceFrame;
        } else if (spans_.empty() || referenceFrame < spans_.back().first || referenceFrame > spans_.back().second) {
            spans_.emplace_back(referenceFrame, referenceFrame);
        }
    }
}

double DriftWatch::apart(double reference, double other) const {
    return started_ && reference >= 0 && other >= 0 ? other - reference - first_ : 0;
}

// False until a forward step has set the period; at 0.04 s, a shift of 0.03 s drifts.
bool DriftWatch::drifts(double reference, double other) const {
    // A millionth of a second over half a frame: the containers' rounding of times is no drift.
    return period_ > 0 && std::fabs(apart(reference, other)) > period_ / 2 + 1e-6;
}

}  // namespace tandemreel
