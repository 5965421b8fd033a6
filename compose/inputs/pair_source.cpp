#include "compose/inputs/pair_source.h"

#include <algorithm>
#include <unistd.h>

extern "C" {
#include <libavutil/frame.h>
}

namespace tandemreel {

void FrameRelease::operator()(AVFrame* frame) const { av_frame_free(&frame); }

namespace {

// The bytes a frame's buffers take.
long long bytesOf(const AVFrame& frame) {
    long long bytes = 0;
    for (const AVBufferRef* buffer : frame.buf) {
        bytes += buffer != nullptr ? static_cast<long long>(buffer->size) : 0;
    }
    return bytes;
}

}  // namespace

PairSource::PairSource(Inputs& inputs, long long budget) : inputs_(inputs), budget_(budget) {}

bool PairSource::next() {
    // The first pictures were taken at the start (none where an offset passed an input's end).
    if (passes_ == 0 ? reader(0).picture().frame == nullptr || reader(1).picture().frame == nullptr
                     : !reader(0).next() || !reader(1).next()) {
        return false;
    }
    ++passes_;
    keep();
    return true;
}

// The newest pair joins those kept, which lose their oldest while they take more than the budget.
void PairSource::keep() {
    Pair pair;
    pair.pass = passes_;
    for (int k = 0; k < 2; ++k) {
        const DecodedPicture picture = reader(k).picture();
        pair.frames[k].reset(av_frame_clone(picture.frame));
        pair.orientations[k] = picture.orientation;
        pair.times[k] = reader(k).pictureTime();
        pair.bytes += pair.frames[k] != nullptr ? bytesOf(*pair.frames[k]) : 0;
    }
    bytes_ += pair.bytes;
    history_.push_back(std::move(pair));
    while (history_.size() > 1 && bytes_ > budget_) {
        bytes_ -= history_.front().bytes;
        history_.pop_front();
    }
    shown_ = history_.size() - 1;
}

bool PairSource::back() {
    if (shown_ == 0 || history_.empty() || history_[shown_ - 1].frames[0] == nullptr) {
        return false;
    }
    --shown_;
    return true;
}

bool PairSource::forward() {
    if (atNewest()) {
        return false;
    }
    ++shown_;
    return true;
}

long PairSource::shownPass() const { return history_.empty() ? 0 : history_[shown_].pass; }

DecodedPicture PairSource::picture(int k) const {
    if (history_.empty()) {
        return {};
    }
    const Pair& pair = history_[shown_];
    return {pair.frames[k].get(), pair.orientations[k]};
}

double PairSource::time(int k) const { return history_.empty() ? -1 : history_[shown_].times[k]; }

long long historyBudget(long long memory) {
    constexpr long long kLeast = 768LL << 20;
    constexpr long long kMost = 4LL << 30;
    return std::clamp(memory / 8, kLeast, kMost);
}

long long physicalMemory() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long size = sysconf(_SC_PAGE_SIZE);
    return pages > 0 && size > 0 ? static_cast<long long>(pages) * size : 0;
}

}  // namespace tandemreel
