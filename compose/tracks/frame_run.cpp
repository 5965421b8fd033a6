/*
 * Stores consecutive frames in a deque, so a frame's number less the first number is its place.
 * Each change keeps the byte total in step.
 */
#include "compose/tracks/frame_run.h"

namespace tandemreel {

const KeptFrame* FrameRun::at(long number) const {
    if (number < first_ || number >= first_ + static_cast<long>(kept_.size())) {
        return nullptr;
    }
    const KeptFrame& kept = kept_[static_cast<std::size_t>(number - first_)];
    return kept.frame != nullptr ? &kept : nullptr;
}

void FrameRun::add(long number, KeptFrame kept) {
    // A gap or a step back drops the whole run: after 5 to 8, adding 10 leaves only 10.
    if (kept_.empty() || number != first_ + static_cast<long>(kept_.size())) {
        clear();
        first_ = number;
    }
    bytes_ += kept.bytes;
    kept_.push_back(std::move(kept));
}

// The run must not be empty, here and in dropNewest().
void FrameRun::dropOldest() {
    bytes_ -= kept_.front().bytes;
    kept_.pop_front();
    ++first_;
}

void FrameRun::dropNewest() {
    bytes_ -= kept_.back().bytes;
    kept_.pop_back();
}

// Adjacency is not checked here: a non-empty run must be given a non-empty one ending at first_ -
// 1, or the numbers shift.
void FrameRun::putBefore(FrameRun before) {
    if (kept_.empty()) {
        *this = std::move(before);
        return;
    }
    bytes_ += before.bytes_;
    first_ = before.first_;
    kept_.insert(kept_.begin(), std::make_move_iterator(before.kept_.begin()),
                 std::make_move_iterator(before.kept_.end()));
}

void FrameRun::clear() {
    kept_.clear();
    bytes_ = 0;
}

}  // namespace tandemreel
