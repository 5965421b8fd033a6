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

PairSource::PairSource(Inputs& inputs, int offset, long long budget) : inputs_(inputs), budget_(budget) {
    firstNumbers_[0] = offset < 0 ? -static_cast<long>(offset) : 0;
    firstNumbers_[1] = offset > 0 ? offset : 0;
    // The pictures taken at the start are frame 0; the first pass reads on to the first pair's.
    for (int k = 0; k < 2; ++k) {
        frames_[k].first = 0;
        frames_[k].read = 0;
        keepRead(k);
    }
}

const PairSource::Kept* PairSource::kept(int k, long number) const {
    const Frames& frames = frames_[k];
    if (number < frames.first || number >= frames.first + static_cast<long>(frames.kept.size())) {
        return nullptr;
    }
    const Kept& held = frames.kept[static_cast<std::size_t>(number - frames.first)];
    return held.frame != nullptr ? &held : nullptr;
}

// Reads input k on to frame `number`, keeping what it reads; false where the input ends first
// or the frame is no longer kept.
bool PairSource::reach(int k, long number) {
    Frames& frames = frames_[k];
    while (frames.read < number) {
        if (!inputs_[k].reader->next()) {
            return false;
        }
        ++frames.read;
        keepRead(k);
    }
    return kept(k, number) != nullptr;
}

void PairSource::keepRead(int k) {
    const VideoReader& reader = *inputs_[k].reader;
    const DecodedPicture picture = reader.picture();
    Kept held;
    held.frame.reset(picture.frame != nullptr ? av_frame_clone(picture.frame) : nullptr);
    held.orientation = picture.orientation;
    held.time = picture.frame != nullptr ? reader.timeOf(*picture.frame) : -1;
    held.bytes = held.frame != nullptr ? bytesOf(*held.frame) : 0;
    Frames& frames = frames_[k];
    if (frames.kept.empty()) {
        frames.first = frames.read;
    }
    bytes_ += held.bytes;
    frames.kept.push_back(std::move(held));
    letGoOfOldest();
}

// While the frames kept take more than the budget, the oldest of either input goes, but never a
// frame of the pair shown or one after it.
void PairSource::letGoOfOldest() {
    while (bytes_ > budget_) {
        bool let = false;
        for (Frames& frames : frames_) {
            const int k = static_cast<int>(&frames - frames_);
            const long needed = pairs_.empty() ? frames.read : std::min(frameNumber(k), frames.read);
            if (bytes_ > budget_ && frames.kept.size() > 1 && frames.first < needed) {
                bytes_ -= frames.kept.front().bytes;
                frames.kept.pop_front();
                ++frames.first;
                let = true;
            }
        }
        if (!let) {
            break;
        }
    }
    // Pairs whose frames are gone can no longer be shown.
    while (pairs_.size() > 1 && shown_ > 0 &&
           (kept(0, pairs_.front().numbers[0]) == nullptr || kept(1, pairs_.front().numbers[1]) == nullptr)) {
        pairs_.pop_front();
        --shown_;
    }
}

bool PairSource::next() {
    long numbers[2] = {firstNumbers_[0], firstNumbers_[1]};
    if (!pairs_.empty()) {
        numbers[0] = pairs_[shown_].numbers[0] + 1;
        numbers[1] = pairs_[shown_].numbers[1] + 1;
    }
    if (!reach(0, numbers[0]) || !reach(1, numbers[1])) {
        return false;
    }
    if (!pairs_.empty()) {
        pairs_.erase(pairs_.begin() + static_cast<std::ptrdiff_t>(shown_) + 1, pairs_.end());
    }
    Pair pair;
    pair.numbers[0] = numbers[0];
    pair.numbers[1] = numbers[1];
    pair.pass = ++passes_;
    pair.id = ++ids_;
    pairs_.push_back(pair);
    shown_ = pairs_.size() - 1;
    letGoOfOldest();
    return true;
}

bool PairSource::back() {
    if (pairs_.empty() || shown_ == 0 || kept(0, pairs_[shown_ - 1].numbers[0]) == nullptr ||
        kept(1, pairs_[shown_ - 1].numbers[1]) == nullptr) {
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

bool PairSource::lineUp(int step) {
    if (pairs_.empty()) {
        return false;
    }
    const long number = pairs_[shown_].numbers[1] + step;
    if (!reach(1, number)) {
        return false;
    }
    // The pair shown now pairs the inputs the new way; those made after it the old way go.
    pairs_.erase(pairs_.begin() + static_cast<std::ptrdiff_t>(shown_) + 1, pairs_.end());
    pairs_[shown_].numbers[1] = number;
    pairs_[shown_].id = ++ids_;
    return true;
}

DecodedPicture PairSource::picture(int k) const {
    const Kept* held = pairs_.empty() ? nullptr : kept(k, pairs_[shown_].numbers[k]);
    return held != nullptr ? DecodedPicture{held->frame.get(), held->orientation} : DecodedPicture{};
}

double PairSource::time(int k) const {
    const Kept* held = pairs_.empty() ? nullptr : kept(k, pairs_[shown_].numbers[k]);
    return held != nullptr ? held->time : -1;
}

long long historyBudget(long long memory) {
    constexpr long long kLeast = 768LL << 20;
    constexpr long long kMost = 2LL << 30;
    return std::clamp(memory / 32, kLeast, kMost);
}

long long physicalMemory() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long size = sysconf(_SC_PAGE_SIZE);
    return pages > 0 && size > 0 ? static_cast<long long>(pages) * size : 0;
}

}  // namespace tandemreel
