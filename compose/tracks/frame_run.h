#pragma once

#include "common/kept_frame.h"

#include <deque>

namespace tandemreel {

/// Frames of one track in a row, numbers first to first + size - 1, and the bytes they take.
class FrameRun {
public:
    /// The frame of that number, where it is kept.
    const KeptFrame* at(long number) const;
    /// Keeps the frame of that number: after the last, or as the first of a new run.
    void add(long number, KeptFrame kept);
    void dropOldest();
    void dropNewest();
    /// The frames of a run that ends just before this one's first, put before them.
    void putBefore(FrameRun before);
    /// The number of the newest, where there is one.
    long last() const { return first_ + static_cast<long>(kept_.size()) - 1; }
    void clear();

    bool empty() const { return kept_.empty(); }
    std::size_t size() const { return kept_.size(); }
    long first() const { return first_; }
    long long bytes() const { return bytes_; }

private:
    std::deque<KeptFrame> kept_;
    long first_ = 0;
    long long bytes_ = 0;
};

}  // namespace tandemreel
