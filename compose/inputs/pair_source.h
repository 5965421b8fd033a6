#pragma once

#include "compose/inputs/sources.h"

namespace tandemreel {

/// Keeps the two inputs in step: pass after pass, the next picture of each, first the pictures
/// they took at the start. It counts the passes: the one count of the run.
class PairSource {
public:
    explicit PairSource(Inputs& inputs) : inputs_(inputs) {}

    /// The next pair; false when either input has no next picture.
    bool next();

    /// The passes made, this one included: its number.
    long passes() const { return passes_; }

    /// Input k's reader, holding this pass's picture.
    VideoReader& reader(int k) { return *inputs_[k].reader; }
    const VideoReader& reader(int k) const { return *inputs_[k].reader; }

private:
    Inputs& inputs_;
    long passes_ = 0;
};

}  // namespace tandemreel
