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
    if (kept_.empty() || number != first_ + static_cast<long>(kept_.size())) {
        clear();
        first_ = number;
    }
    bytes_ += kept.bytes;
    kept_.push_back(std::move(kept));
}

void FrameRun::dropOldest() {
    bytes_ -= kept_.front().bytes;
    kept_.pop_front();
    ++first_;
}

void FrameRun::clear() {
    kept_.clear();
    bytes_ = 0;
}

}  // namespace tandemreel
