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

// A frame a little after the one a second reader holds is decoded on to; further, the reader
// seeks, which costs a key frame's distance at most.
constexpr long kDecodeOnAtMost = 120;

// How far before the frame asked for each seek starts, in frames: a container seeks by decoding
// times, and a key frame decoded before that frame may show after it.
constexpr long kSeekLeads[] = {0, 32, 256, 2048, -1};  // -1: from the start

}  // namespace

const PairSource::Kept* PairSource::Run::at(long number) const {
    if (number < first || number >= first + static_cast<long>(kept.size())) {
        return nullptr;
    }
    const Kept& held = kept[static_cast<std::size_t>(number - first)];
    return held.frame != nullptr ? &held : nullptr;
}

void PairSource::Run::add(long number, Kept held) {
    if (kept.empty() || number != first + static_cast<long>(kept.size())) {
        clear();
        first = number;
    }
    bytes += held.bytes;
    kept.push_back(std::move(held));
}

void PairSource::Run::dropOldest() {
    bytes -= kept.front().bytes;
    kept.pop_front();
    ++first;
}

void PairSource::Run::clear() {
    kept.clear();
    bytes = 0;
}

PairSource::PairSource(Inputs& inputs, int offset, long long budget) : inputs_(inputs), budget_(budget) {
    firstNumbers_[0] = offset < 0 ? -static_cast<long>(offset) : 0;
    firstNumbers_[1] = offset > 0 ? offset : 0;
    // The pictures taken at the start are frame 0; the first pass reads on to the first pair's.
    for (int k = 0; k < 2; ++k) {
        frames_[k].read = 0;
        keepRead(k);
    }
}

const PairSource::Kept* PairSource::kept(int k, long number) const {
    const Kept* held = frames_[k].run.at(number);
    return held != nullptr ? held : sought_[k].run.at(number);
}

// Input k's frame `number` kept, read on to or decoded again; false where it is not to be had.
bool PairSource::have(int k, long number) {
    if (number > frames_[k].read) {
        return reach(k, number);
    }
    return kept(k, number) != nullptr || seekTo(k, number);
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
    if (budget_ > 0) {
        // Without times that tell the frames apart a frame decoded again could not be told.
        const std::int64_t stamp =
            picture.frame != nullptr ? VideoReader::stampOf(*picture.frame) : VideoReader::kNoStamp;
        frames.stampsApart = frames.stampsApart && stamp != VideoReader::kNoStamp &&
                             (frames.stamps.empty() || stamp > frames.stamps.back());
        frames.stamps.push_back(stamp);
    }
    bytes_ += held.bytes;
    frames.run.add(frames.read, std::move(held));
    letGoOfOldest();
}

// While the frames kept take more than the budget, the oldest of either input goes, but never a
// frame of the pair shown or one after it.
void PairSource::letGoOfOldest() {
    while (bytes_ > budget_) {
        bool let = false;
        for (int k = 0; k < 2; ++k) {
            Run& run = frames_[k].run;
            const long needed = pairs_.empty() ? frames_[k].read : std::min(frameNumber(k), frames_[k].read);
            if (bytes_ > budget_ && run.kept.size() > 1 && run.first < needed) {
                bytes_ -= run.kept.front().bytes;
                run.dropOldest();
                let = true;
            }
        }
        if (!let) {
            break;
        }
    }
    // Without a history the pairs made before the one shown are of no more use.
    if (budget_ == 0 && pairs_.size() > 1) {
        pairs_.erase(pairs_.begin(), pairs_.begin() + static_cast<std::ptrdiff_t>(shown_));
        shown_ = 0;
    }
}

bool PairSource::canBeSought(int k, long number) const {
    const Frames& frames = frames_[k];
    return budget_ > 0 && frames.stampsApart && number >= 0 && number < static_cast<long>(frames.stamps.size()) &&
           inputs_[k].reader->canSeek() && !sought_[k].failed;
}

// Decodes input k's frame `number` again with a second reader: on from the frame it holds where
// that is a little before, else from the key frame before it. The frames decoded on the way are
// kept within a quarter of the budget, so that stepping back through them is at once.
bool PairSource::seekTo(int k, long number) {
    if (!canBeSought(k, number)) {
        return false;
    }
    Sought& sought = sought_[k];
    if (sought.reader == nullptr) {
        sought.reader = std::make_unique<VideoReader>();
        if (!sought.reader->open(inputs_[k].path.c_str())) {
            sought.reader.reset();
            sought.failed = true;
            return false;
        }
    }
    if (sought.at >= 0 && number > sought.at && number - sought.at <= kDecodeOnAtMost && decodeOnTo(k, number)) {
        return true;
    }
    const std::vector<std::int64_t>& stamps = frames_[k].stamps;
    for (const long lead : kSeekLeads) {
        const long from = lead < 0 ? 0 : std::max(0L, number - lead);
        sought.run.clear();
        sought.at = -1;
        if (!sought.reader->seek(stamps[static_cast<std::size_t>(from)]) || !sought.reader->next()) {
            break;
        }
        // A key frame that shows after the frame asked for: start further back.
        const AVFrame* landed = sought.reader->picture().frame;
        if (landed == nullptr || VideoReader::stampOf(*landed) > stamps[static_cast<std::size_t>(number)]) {
            continue;
        }
        if (decodeOnTo(k, number)) {
            return true;
        }
        break;
    }
    // An input whose frames do not come again as they came is read again no more.
    sought.failed = true;
    sought.run.clear();
    sought.at = -1;
    return false;
}

// Decodes on with the second reader, from the picture it holds, to frame `number`, keeping the
// frames it tells by their times.
bool PairSource::decodeOnTo(int k, long number) {
    Sought& sought = sought_[k];
    const std::vector<std::int64_t>& stamps = frames_[k].stamps;
    const long long budget = std::max(budget_ / 4, 1LL);
    bool first = sought.at < 0;  // the picture it holds is yet to be told
    for (;;) {
        if (!first && !sought.reader->next()) {
            return false;
        }
        first = false;
        const DecodedPicture picture = sought.reader->picture();
        if (picture.frame == nullptr) {
            return false;
        }
        const std::int64_t stamp = VideoReader::stampOf(*picture.frame);
        const auto found = std::lower_bound(stamps.begin(), stamps.end(), stamp);
        if (found == stamps.end() || *found != stamp) {
            continue;  // a frame the first reading did not give
        }
        const long at = static_cast<long>(found - stamps.begin());
        if (at > number) {
            return false;
        }
        Kept held;
        held.frame.reset(av_frame_clone(picture.frame));
        if (held.frame == nullptr) {
            return false;
        }
        held.orientation = picture.orientation;
        held.time = sought.reader->timeOf(*picture.frame);
        held.bytes = bytesOf(*held.frame);
        sought.run.add(at, std::move(held));
        while (sought.run.bytes > budget && sought.run.kept.size() > 1) {
            sought.run.dropOldest();
        }
        sought.at = at;
        if (at == number) {
            return true;
        }
    }
}

bool PairSource::showPair(std::size_t index) {
    const Pair& pair = pairs_[index];
    if (!have(0, pair.numbers[0]) || !have(1, pair.numbers[1])) {
        return false;
    }
    for (int k = 0; k < 2; ++k) {
        const Kept* held = kept(k, pair.numbers[k]);
        if (held == nullptr) {
            return false;  // decoding the one let the other go
        }
        Kept& shown = shownFrames_[k];
        shown.frame.reset(av_frame_clone(held->frame.get()));
        shown.orientation = held->orientation;
        shown.time = held->time;
    }
    shown_ = index;
    return true;
}

bool PairSource::next() {
    long numbers[2] = {firstNumbers_[0], firstNumbers_[1]};
    if (!pairs_.empty()) {
        numbers[0] = pairs_[shown_].numbers[0] + 1;
        numbers[1] = pairs_[shown_].numbers[1] + 1;
    }
    if (!have(0, numbers[0]) || !have(1, numbers[1])) {
        return false;
    }
    if (!pairs_.empty()) {
        pairs_.erase(pairs_.begin() + static_cast<std::ptrdiff_t>(shown_) + 1, pairs_.end());
    }
    Pair pair;
    pair.numbers[0] = numbers[0];
    pair.numbers[1] = numbers[1];
    ++passes_;
    pair.id = ++ids_;
    pairs_.push_back(pair);
    if (!showPair(pairs_.size() - 1)) {
        pairs_.pop_back();
        return false;
    }
    letGoOfOldest();
    return true;
}

bool PairSource::back(long count) {
    if (pairs_.empty() || shown_ == 0 || count <= 0) {
        return false;
    }
    const std::size_t wanted = shown_ - std::min(shown_, static_cast<std::size_t>(count));
    if (showPair(wanted)) {
        return true;
    }
    // Not to be decoded again: as far back as the frames kept go.
    for (std::size_t index = wanted + 1; index < shown_; ++index) {
        const Pair& pair = pairs_[index];
        if (kept(0, pair.numbers[0]) != nullptr && kept(1, pair.numbers[1]) != nullptr) {
            return showPair(index);
        }
    }
    return false;
}

bool PairSource::forward() {
    return !atNewest() && showPair(shown_ + 1);
}

bool PairSource::lineUp(int step) {
    if (pairs_.empty()) {
        return false;
    }
    const long number = pairs_[shown_].numbers[1] + step;
    if (number < 0 || !have(1, number)) {
        return false;
    }
    // The pair shown now pairs the inputs the new way; those made after it the old way go.
    pairs_.erase(pairs_.begin() + static_cast<std::ptrdiff_t>(shown_) + 1, pairs_.end());
    const long before = pairs_[shown_].numbers[1];
    pairs_[shown_].numbers[1] = number;
    if (!showPair(shown_)) {
        pairs_[shown_].numbers[1] = before;
        return false;
    }
    pairs_[shown_].id = ++ids_;
    return true;
}

DecodedPicture PairSource::picture(int k) const {
    const Kept& shown = shownFrames_[k];
    return shown.frame != nullptr ? DecodedPicture{shown.frame.get(), shown.orientation} : DecodedPicture{};
}

double PairSource::time(int k) const { return shownFrames_[k].frame != nullptr ? shownFrames_[k].time : -1; }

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
        if (*c < '0' || *c > '9' || value > kMostMegabytes) {
            return 0;
        }
        value = value * 10 + (*c - '0');
    }
    return value >= 1 && value <= kMostMegabytes ? value << 20 : 0;
}

long long physicalMemory() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long size = sysconf(_SC_PAGE_SIZE);
    return pages > 0 && size > 0 ? static_cast<long long>(pages) * size : 0;
}

}  // namespace tandemreel
