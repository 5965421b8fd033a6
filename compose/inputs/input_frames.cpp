/*
 * Brings the two frames of a requested pair to hand and holds them as the pair shown. Each number
 * is sought in turn by reading the input forward, among the frames held, and through a second
 * reader that decodes it again. Only when both are found does the pair shown change, and the
 * history is then trimmed around it. The numbers last read and last shown steer both the search
 * and the trimming.
 */
#include "compose/inputs/input_frames.h"

#include <algorithm>

namespace tandemreel {

InputFrames::InputFrames(Inputs& inputs, long long budget) : inputs_(inputs), history_(budget) {
    for (int k = 0; k < 2; ++k) {
        // A quarter of the budget for the frames a second reader decodes on the way.
        second_[k] = std::make_unique<SecondReader>(inputs_[k].path, inputs_[k].reader->fileOpened(), k + 1, budget / 4);
    }
    // The pictures taken at the start are frame 0: kept as the first read.
    for (int k = 0; k < 2; ++k) {
        // keepRead stands first so that the second input is kept even if the first failed; show
        // reports the failure.
        startFailed_ = keepRead(k) == Fetch::Failed || startFailed_;
    }
}

void InputFrames::checkWhileDecodingAgain(const std::function<bool()>& goOn) {
    for (const auto& second : second_) {
        second->checkBetweenFrames(goOn);
    }
}

const KeptFrame* InputFrames::kept(int k, long number) const {
    // The shown frame has its own reference, so it is found even after the history or the second
    // reader dropped it.
    if (number == shownNumbers_[k] && shown_[k].frame != nullptr) {
        return &shown_[k];
    }
    const KeptFrame* held = history_.at(k, number);
    return held != nullptr ? held : second_[k]->at(number);
}

Fetch InputFrames::keepRead(int k) {
    const VideoReader& reader = *inputs_[k].reader;
    const DecodedPicture picture = reader.picture();
    const double time = picture.frame != nullptr ? reader.timeOf(*picture.frame) : -1;
    return history_.keep(k, read_[k], picture, time) ? Fetch::Shown : Fetch::Failed;
}

Fetch InputFrames::readOnTo(int k, long number) {
    while (read_[k] < number) {
        if (!inputs_[k].reader->next()) {
            return Fetch::Ended;
        }
        // Counted only once the reader has moved on, so the number matches the picture it holds.
        ++read_[k];
        if (keepRead(k) == Fetch::Failed) {
            return Fetch::Failed;
        }
        trim();
    }
    // Trimming leaves the newest frame, so Gone here means the reader gave a picture without a
    // frame.
    return kept(k, number) != nullptr ? Fetch::Shown : Fetch::Gone;
}

Fetch InputFrames::have(int k, long number) {
    if (number > read_[k]) {
        return readOnTo(k, number);
    }
    if (kept(k, number) != nullptr) {
        return Fetch::Shown;
    }
    // The times are recorded only with a budget, and must rise strictly to identify a frame.
    const bool seekable = showsAgain() && history_.stampsApart(k) && inputs_[k].reader->canSeek();
    return seekable ? second_[k]->find(number, history_.stamps(k)) : Fetch::Gone;
}

Fetch InputFrames::show(const long (&numbers)[2]) {
    if (startFailed_) {
        return Fetch::Failed;  // the first pictures could not be held
    }
    for (int k = 0; k < 2; ++k) {
        const Fetch fetched = have(k, numbers[k]);
        if (fetched != Fetch::Shown) {
            return fetched;
        }
    }
    // Both references are made here first, so a failure on the second input leaves the earlier
    // pair whole.
    KeptFrame shown[2];
    for (int k = 0; k < 2; ++k) {
        const KeptFrame* held = kept(k, numbers[k]);
        if (held == nullptr) {
            return Fetch::Gone;  // decoding the one let the other go
        }
        if (!keepPicture({held->frame.get(), held->orientation}, held->time, shown[k])) {
            return Fetch::Failed;
        }
    }
    for (int k = 0; k < 2; ++k) {
        shown_[k] = std::move(shown[k]);
        shownNumbers_[k] = numbers[k];
    }
    // The numbers shown have moved, so frames before the new pair may now go.
    trim();
    return Fetch::Shown;
}

bool InputFrames::atHand(const long (&numbers)[2]) const {
    return kept(0, numbers[0]) != nullptr && kept(1, numbers[1]) != nullptr;
}

// Never a frame of the pair shown or one after it; before the first, none read.
void InputFrames::trim() {
    long needed[2];
    for (int k = 0; k < 2; ++k) {
        // With frame 40 shown and 90 read, frames from 40 on stay; with none shown and 3 read,
        // only 0 to 2 may go.
        needed[k] = shownNumbers_[k] < 0 ? read_[k] : std::min(shownNumbers_[k], read_[k]);
    }
    history_.trim(needed);
}

// The frame pointer is lent: it holds until a later show replaces the pair.
DecodedPicture InputFrames::picture(int k) const {
    const KeptFrame& shown = shown_[k];
    return shown.frame != nullptr ? DecodedPicture{shown.frame.get(), shown.orientation} : DecodedPicture{};
}

ShownFrames InputFrames::shown() const {
    ShownFrames pair;
    for (int k = 0; k < 2; ++k) {
        pair.pictures[k] = picture(k);
        if (shown_[k].frame != nullptr) {
            pair.times[k] = shown_[k].time;
        }
    }
    return pair;
}

}  // namespace tandemreel
