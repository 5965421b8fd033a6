#include "compose/tracks/track_frames.h"

#include "compose/tracks/progress.h"

#include <algorithm>

namespace tandemreel {

namespace {

// Frames ahead of the reading a key frame must be before a decoding from it is asked for: the
// reading decodes so many in about the time a seek takes.
constexpr long kReadOnRatherThanSeek = 12;

}  // namespace

TrackFrames::TrackFrames(Tracks& tracks, long long budget)
    : tracks_(tracks),
      history_(static_cast<int>(tracks.size()), budget),
      checked_(tracks.size(), 0),
      refused_(tracks.size(), false),
      ended_(tracks.size(), false),
      inDamage_(tracks.size(), false),
      read_(tracks.size(), 0),
      shown_(tracks.size(), -1),
      readingTo_(tracks.size(), -1) {
    // Half the budget more for the frames the second readers decode on the way, shared alike,
    // and as much again for those they decode ahead of steps back.
    const long long secondBudget = budget / (2 * static_cast<long long>(std::max<std::size_t>(tracks.size(), 1)));
    for (std::size_t k = 0; k < tracks.size(); ++k) {
        const VideoReader& reader = *tracks_[k].reader;
        // Only a file read again is indexed: where nothing is decoded again, nothing is sought.
        indexes_.push_back(std::make_unique<FrameIndex>(
            tracks_[k].path, budget > 0 && reader.canSeek() ? reader.fileOpened() : FileIdentity{}));
        damage_.push_back(std::make_unique<DamageNotes>(static_cast<int>(k) + 1));
        second_.push_back(std::make_unique<SecondReader>(tracks_[k].path, reader.fileOpened(),
                                                         static_cast<int>(k) + 1, secondBudget, indexes_.back().get(),
                                                         damage_.back().get()));
    }
    // The pictures taken at the start are frame 0: kept as the first read.
    for (int k = 0; k < this->tracks(); ++k) {
        startFailed_ = keepRead(k) == Fetch::Failed || startFailed_;
    }
}

TrackFrames::~TrackFrames() {
    for (const std::unique_ptr<SecondReader>& second : second_) {
        second->close();
    }
}

void TrackFrames::waitForProgress(std::chrono::steady_clock::time_point deadline) const {
    decodingProgress().waitAfter(pendingSince_, deadline);
}

const KeptFrame* TrackFrames::kept(int k, long number) const { return history_.at(k, number); }

bool TrackFrames::atHand(int k, long number) const {
    return kept(k, number) != nullptr || second_[static_cast<std::size_t>(k)]->holds(number);
}

bool TrackFrames::take(int k, long number, KeptFrame& into, bool& failed) const {
    failed = false;
    if (const KeptFrame* held = kept(k, number)) {
        failed = !keepPicture(held->picture(), held->time, into);
        return !failed;
    }
    return second_[static_cast<std::size_t>(k)]->take(number, into);
}

Fetch TrackFrames::keepRead(int k) {
    const VideoReader& reader = *tracks_[static_cast<std::size_t>(k)].reader;
    const DecodedPicture picture = reader.picture();
    const double time = picture.frame != nullptr ? reader.timeOf(*picture.frame) : -1;
    if (picture.frame != nullptr && showsAgain()) {
        bool inDamage = inDamage_[static_cast<std::size_t>(k)];
        static_cast<void>(damage_[static_cast<std::size_t>(k)]->decoded(read_[static_cast<std::size_t>(k)], *picture.frame, inDamage));
        inDamage_[static_cast<std::size_t>(k)] = inDamage;
    }
    return history_.keep(k, read_[static_cast<std::size_t>(k)], picture, time) ? Fetch::Shown : Fetch::Failed;
}

const FrameIndex* TrackFrames::index(int k) const {
    const auto at = static_cast<std::size_t>(k);
    const FrameIndex& index = *indexes_[at];
    if (refused_[at] || !index.ready()) {
        return nullptr;
    }
    const std::vector<std::int64_t>& read = history_.stamps(k);
    for (; checked_[at] < read.size(); ++checked_[at]) {
        const std::size_t n = checked_[at];
        if (n >= index.stamps().size() || index.stamps()[n] != read[n]) {
            refused_[at] = true;  // a frame the packets do not tell: numbers are the reading's alone
            return nullptr;
        }
    }
    if (ended_[at] && read.size() != index.stamps().size()) {
        refused_[at] = true;
        return nullptr;
    }
    return &index;
}

const std::vector<std::int64_t>& TrackFrames::stampsOf(int k) const {
    const FrameIndex* indexed = index(k);
    return indexed != nullptr ? indexed->stamps() : history_.stamps(k);
}

bool TrackFrames::seekable(int k) const {
    return showsAgain() && history_.stampsApart(k) && tracks_[static_cast<std::size_t>(k)].reader->canSeek();
}

long TrackFrames::frameCount(int k) const {
    const auto at = static_cast<std::size_t>(k);
    if (ended_[at]) {
        return read_[at] + 1;
    }
    const FrameIndex* indexed = index(k);
    return indexed != nullptr ? indexed->frames() : -1;
}

Fetch TrackFrames::readOnTo(int k, long number) {
    readingTo_[static_cast<std::size_t>(k)] = std::max(readingTo_[static_cast<std::size_t>(k)], number);
    long& read = read_[static_cast<std::size_t>(k)];
    while (read < number) {
        if (ended_[static_cast<std::size_t>(k)]) {
            return Fetch::Ended;
        }
        const VideoReader::Taken taken = tracks_[static_cast<std::size_t>(k)].reader->tryNext();
        if (taken == VideoReader::Taken::NotYet) {
            return Fetch::Pending;
        }
        if (taken == VideoReader::Taken::End) {
            // Out of memory is no end: asked again, it is said again.
            ended_[static_cast<std::size_t>(k)] = !tracks_[static_cast<std::size_t>(k)].reader->ranOutOfMemory();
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

Fetch TrackFrames::timeOf(int k, long number, double& seconds) {
    if (startFailed_) {
        return Fetch::Failed;
    }
    const VideoReader& reader = *tracks_[static_cast<std::size_t>(k)].reader;
    if (number > read_[static_cast<std::size_t>(k)]) {
        // Ahead of the reading, the index tells the time without decoding.
        if (const FrameIndex* indexed = index(k)) {
            if (number >= indexed->frames()) {
                return Fetch::Ended;
            }
            seconds = reader.secondsAt(indexed->stamps()[static_cast<std::size_t>(number)]);
            return Fetch::Shown;
        }
        const Fetch read = readOnTo(k, number);
        if (read != Fetch::Shown) {
            return read;
        }
    }
    if (const KeptFrame* held = kept(k, number)) {
        seconds = held->time;
        return Fetch::Shown;
    }
    // A frame read and let go: its time was noted as it was read.
    const std::vector<std::int64_t>& read = history_.stamps(k);
    if (number >= 0 && number < static_cast<long>(read.size()) && read[static_cast<std::size_t>(number)] != VideoReader::kNoStamp) {
        seconds = reader.secondsAt(read[static_cast<std::size_t>(number)]);
        return Fetch::Shown;
    }
    return Fetch::Gone;
}

Fetch TrackFrames::have(int k, long number) {
    const long read = read_[static_cast<std::size_t>(k)];
    if (number > read) {
        const FrameIndex* indexed = index(k);
        if (indexed != nullptr && number >= indexed->frames()) {
            return Fetch::Ended;
        }
        // Where its key frame lies well ahead, a decoding from there is the shorter way; one that
        // does not get there leaves it to the reading.
        if (indexed == nullptr || !seekable(k) || indexed->keyBefore(number) <= read + kReadOnRatherThanSeek) {
            return readOnTo(k, number);
        }
        const Fetch again = second_[static_cast<std::size_t>(k)]->ask(number, stampsOf(k));
        return again == Fetch::Gone ? readOnTo(k, number) : again;
    }
    if (kept(k, number) != nullptr) {
        return Fetch::Shown;
    }
    return seekable(k) ? second_[static_cast<std::size_t>(k)]->ask(number, stampsOf(k)) : Fetch::Gone;
}

namespace {

// How a row goes where its tracks' frames go differently: a failure ends the run, an end ends
// the rows, a frame gone makes the row none, one still decoded makes it not yet.
Fetch rowOf(Fetch row, Fetch track) {
    for (const Fetch first : {Fetch::Failed, Fetch::Ended, Fetch::Gone, Fetch::Stopped, Fetch::Pending}) {
        if (row == first || track == first) {
            return first;
        }
    }
    return Fetch::Shown;
}

}  // namespace

Fetch TrackFrames::fetch(const std::vector<long>& numbers, std::vector<KeptFrame>& pictures) {
    if (startFailed_) {
        return Fetch::Failed;  // the first pictures could not be held
    }
    // Every track is asked, so that all their threads decode at once.
    const long since = decodingProgress().mark();
    Fetch fetched = Fetch::Shown;
    for (int k = 0; k < tracks(); ++k) {
        fetched = rowOf(fetched, have(k, numbers[static_cast<std::size_t>(k)]));
    }
    if (fetched == Fetch::Pending) {
        pendingSince_ = since;
    }
    if (fetched != Fetch::Shown) {
        return fetched;
    }
    std::vector<KeptFrame> row(tracks_.size());
    for (int k = 0; k < tracks(); ++k) {
        bool failed = false;
        if (!take(k, numbers[static_cast<std::size_t>(k)], row[static_cast<std::size_t>(k)], failed)) {
            return failed ? Fetch::Failed : Fetch::Gone;  // decoding the one let another go
        }
    }
    pictures = std::move(row);
    shown_ = numbers;
    readingTo_ = numbers;
    trim();
    return Fetch::Shown;
}

bool TrackFrames::atHand(const std::vector<long>& numbers) const {
    for (int k = 0; k < tracks(); ++k) {
        if (!atHand(k, numbers[static_cast<std::size_t>(k)])) {
            return false;
        }
    }
    return true;
}

// Never a frame of the row shown or one after it; before the first, and while reading on to a
// row far ahead (gone to), the newest two read: a start or a pairing by time reads one frame past
// the one it takes. The row shown is the player's own to show meanwhile.
void TrackFrames::trim() {
    std::vector<long> needed(tracks_.size());
    for (std::size_t k = 0; k < tracks_.size(); ++k) {
        const bool far = readingTo_[k] > shown_[k] + 2;
        needed[k] = shown_[k] < 0 || far ? std::max(0L, read_[k] - 1) : std::min(shown_[k], read_[k]);
    }
    history_.trim(needed);
}

}  // namespace tandemreel
