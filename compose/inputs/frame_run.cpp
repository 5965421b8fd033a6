/*
 * Wraps decoded frames as counted references and keeps them in a row under consecutive numbers.
 * The byte figure measured on wrapping is the one added and later subtracted, so a run's total
 * matches what it holds.
 */
#include "compose/inputs/frame_run.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace tandemreel {

bool keepPicture(const DecodedPicture& picture, double time, KeptFrame& kept) {
    kept = KeptFrame{};
    if (picture.frame != nullptr) {
        kept.frame = referenceTo(*picture.frame);
        if (kept.frame == nullptr) {
            // Only a failed reference is an error; a picture without a frame succeeds with 0
            // bytes.
            return false;
        }
        kept.bytes = bytesOf(*kept.frame);
    }
    kept.orientation = picture.orientation;
    kept.time = time;
    return true;
}

long long bytesOf(const AVFrame& frame) {
    long long bytes = 0;
    for (const AVBufferRef* buffer : frame.buf) {
        bytes += buffer != nullptr ? static_cast<long long>(buffer->size) : 0;
    }
    return bytes;
}

const KeptFrame* FrameRun::at(long number) const {
    if (number < first_ || number >= first_ + static_cast<long>(kept_.size())) {
        return nullptr;
    }
    const KeptFrame& kept = kept_[static_cast<std::size_t>(number - first_)];
    // An entry without a frame still takes up its number, but reads as not kept.
    return kept.frame != nullptr ? &kept : nullptr;
}

void FrameRun::add(long number, KeptFrame kept) {
    // With first 5 and three kept, only 8 continues the run.
    if (kept_.empty() || number != first_ + static_cast<long>(kept_.size())) {
        clear();
        first_ = number;
    }
    bytes_ += kept.bytes;
    kept_.push_back(std::move(kept));
}

// The run must not be empty.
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
