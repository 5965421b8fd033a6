#include "compose/tracks/track_frames.h"

#include <algorithm>

namespace tandemreel {

TrackFrames::TrackFrames(Tracks& tracks, long long budget)
    : tracks_(tracks),
      history_(static_cast<int>(tracks.size()), budget),
      read_(tracks.size(), 0),
      shown_(tracks.size(), -1) {
    // Half the budget more for the frames the second readers decode on the way, shared alike.
    const long long secondBudget = budget / (2 * static_cast<long long>(std::max<std::size_t>(tracks.size(), 1)));
    for (std::size_t k = 0; k < tracks.size(); ++k) {
        second_.push_back(std::make_unique<SecondReader>(tracks_[k].path, tracks_[k].reader->fileOpened(),
                                                         static_cast<int>(k) + 1, secondBudget));
    }
    // The pictures taken at the start are frame 0: kept as the first read.
    for (int k = 0; k < this->tracks(); ++k) {
        startFailed_ = keepRead(k) == Fetch::Failed || startFailed_;
    }
}

void TrackFrames::checkWhileDecodingAgain(const std::function<bool()>& goOn) {
    for (const auto& second : second_) {
        second->checkBetweenFrames(goOn);
    }
}

const KeptFrame* TrackFrames::kept(int k, long number) const {
    const KeptFrame* held = history_.at(k, number);
    return held != nullptr ? held : second_[static_cast<std::size_t>(k)]->at(number);
}

Fetch TrackFrames::keepRead(int k) {
    const VideoReader& reader = *tracks_[static_cast<std::size_t>(k)].reader;
    const DecodedPicture picture = reader.picture();
    const double time = picture.frame != nullptr ? reader.timeOf(*picture.frame) : -1;
    return history_.keep(k, read_[static_cast<std::size_t>(k)], picture, time) ? Fetch::Shown : Fetch::Failed;
}

Fetch TrackFrames::readOnTo(int k, long number) {
    long& read = read_[static_cast<std::size_t>(k)];
    while (read < number) {
        if (!tracks_[static_cast<std::size_t>(k)].reader->next()) {
            return Fetch::Ended;
        }
        ++read;
        if (keepRead(k) == Fetch::Failed) {
            return Fetch::Failed;
        }
        trim();
    }
    return kept(k, number) != nullptr ? Fetch::Shown : Fetch::Gone;
}

Fetch TrackFrames::have(int k, long number) {
    if (number > read_[static_cast<std::size_t>(k)]) {
        return readOnTo(k, number);
    }
    if (kept(k, number) != nullptr) {
        return Fetch::Shown;
    }
    const bool seekable =
        showsAgain() && history_.stampsApart(k) && tracks_[static_cast<std::size_t>(k)].reader->canSeek();
    return seekable ? second_[static_cast<std::size_t>(k)]->find(number, history_.stamps(k)) : Fetch::Gone;
}

Fetch TrackFrames::fetch(const std::vector<long>& numbers, std::vector<KeptFrame>& pictures) {
    if (startFailed_) {
        return Fetch::Failed;  // the first pictures could not be held
    }
    for (int k = 0; k < tracks(); ++k) {
        const Fetch fetched = have(k, numbers[static_cast<std::size_t>(k)]);
        if (fetched != Fetch::Shown) {
            return fetched;
        }
    }
    std::vector<KeptFrame> row(tracks_.size());
    for (int k = 0; k < tracks(); ++k) {
        const KeptFrame* held = kept(k, numbers[static_cast<std::size_t>(k)]);
        if (held == nullptr) {
            return Fetch::Gone;  // decoding the one let another go
        }
        if (!keepPicture(held->picture(), held->time, row[static_cast<std::size_t>(k)])) {
            return Fetch::Failed;
        }
    }
    pictures = std::move(row);
    shown_ = numbers;
    trim();
    return Fetch::Shown;
}

bool TrackFrames::atHand(const std::vector<long>& numbers) const {
    for (int k = 0; k < tracks(); ++k) {
        if (kept(k, numbers[static_cast<std::size_t>(k)]) == nullptr) {
            return false;
        }
    }
    return true;
}

// Never a frame of the row shown or one after it; before the first, none read.
void TrackFrames::trim() {
    std::vector<long> needed(tracks_.size());
    for (std::size_t k = 0; k < tracks_.size(); ++k) {
        needed[k] = shown_[k] < 0 ? read_[k] : std::min(shown_[k], read_[k]);
    }
    history_.trim(needed);
}

}  // namespace tandemreel
