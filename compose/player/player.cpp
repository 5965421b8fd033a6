#include "compose/player/player.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tandemreel {

namespace {

// Times this close are one moment: the containers' own rounding (a millisecond in Matroska)
// is coarser.
constexpr double kSameMoment = 1e-6;

}  // namespace

Player::Player(RowFrames& frames, std::vector<long> offsets, int fps, bool startHeld, bool keepOpen, Pairing pairing,
               StartRow start)
    : frames_(frames), clock_(fps), keepOpen_(keepOpen), held_(startHeld), pairing_(pairing), start_(start) {
    offsets.resize(static_cast<std::size_t>(frames.tracks()), 0);
    const long least = std::min(0L, *std::min_element(offsets.begin(), offsets.end()));
    for (const long offset : offsets) {
        first_.push_back(offset - least);
    }
    drift_.resize(first_.size());
}

void Player::holdOrGo() {
    held_ = !held_;
    forwardAsked_ = 0;
    hurried_ = false;
    if (!held_) {
        clock_.restart();  // going on from now, without passes to catch up
    }
}

void Player::stepForward(long rows) {
    held_ = true;
    backAsked_ = 0;
    forwardAsked_ += std::max(0L, rows);
}

void Player::stepBack(long rows) {
    held_ = true;
    forwardAsked_ = 0;
    backAsked_ += std::max(0L, rows);  // steps back asked before the last is taken join it
}

void Player::lineUp(int track, int step) {
    if (track > 0 && track < tracks()) {
        lineUpTrack_ = track;
        lineUpAsked_ = step;
    }
}

void Player::goTo(long index) {
    if (index < 0) {
        return;
    }
    held_ = true;
    forwardAsked_ = 0;
    backAsked_ = 0;
    goToAsked_ = index;
}

void Player::askGoTo(long frame, double seconds, bool last) {
    held_ = true;
    forwardAsked_ = 0;
    backAsked_ = 0;
    goToAsked_ = -1;
    frameAsked_ = frame;
    timeAsked_ = seconds;
    lastAsked_ = last;
}

void Player::goToFrame(long frame) {
    if (frame >= 0) {
        askGoTo(frame, -1, false);
    }
}

void Player::goToTime(double seconds) {
    if (seconds >= 0) {
        askGoTo(-1, seconds, false);
    }
}

void Player::goToLast() { askGoTo(-1, -1, true); }

void Player::hurry() { hurried_ = !held_; }

Player::Clock::time_point Player::deadline() const { return clock_.deadline(); }

bool Player::asked() const {
    if (lineUpAsked_ != 0 || backAsked_ > 0 || goToAsked_ >= 0 || frameAsked_ >= 0 || timeAsked_ >= 0 ||
        lastAsked_ || rows_.empty()) {
        return true;  // the first row comes at once, held or not
    }
    return held_ ? forwardAsked_ > 0 : hurried_;
}

bool Player::due(Clock::time_point now) const {
    if (asked()) {
        return true;
    }
    return !held_ && clock_.due(now);
}

Step Player::step(Clock::time_point now) {
    // A step whose frames are still decoded stays asked, to be taken again as it is.
    if (lineUpAsked_ != 0) {
        const Step taken = pairAnew(lineUpTrack_, lineUpAsked_);
        lineUpAsked_ = taken == Step::Pending ? lineUpAsked_ : 0;
        return taken;
    }
    if (backAsked_ > 0) {
        const Step taken = back(backAsked_);
        backAsked_ = taken == Step::Pending ? backAsked_ : 0;
        return taken;
    }
    if (goToAsked_ >= 0) {
        const auto index = static_cast<std::size_t>(goToAsked_);
        const Step taken = index < rows_.size() && index != shownIndex_ ? stepOf(showRow(index)) : Step::None;
        goToAsked_ = taken == Step::Pending ? goToAsked_ : -1;
        return taken;
    }
    if ((frameAsked_ >= 0 || timeAsked_ >= 0 || lastAsked_) && !rows_.empty()) {
        const Step taken = toFrame(frameAsked_, timeAsked_, lastAsked_);
        if (taken != Step::Pending) {
            frameAsked_ = -1;
            timeAsked_ = -1;
            lastAsked_ = false;
        }
        return taken;
    }
    if (!due(now)) {
        return Step::None;
    }
    const bool playing = !held_;
    const bool stepping = held_ && !rows_.empty();
    if (hurried_) {
        clock_.restart();  // the pass hurried starts the count
    }
    const Step taken = forward();
    if (taken == Step::Pending) {
        return taken;
    }
    if (stepping && forwardAsked_ > 0) {
        --forwardAsked_;
    }
    if (playing && (taken == Step::NewPass || taken == Step::Shown)) {
        clock_.passMade(now);
    }
    hurried_ = false;
    return taken;
}

long Player::frameNumber(int k) const {
    const auto at = static_cast<std::size_t>(k);
    return at < shown_.frames.size() ? shown_.frames[at] : first_[at];
}

long Player::offset(int k) const {
    if (rows_.empty()) {
        return first_[static_cast<std::size_t>(k)] - first_[0];
    }
    const Row newest = rows_.row(rows_.size() - 1);
    return newest.frames[static_cast<std::size_t>(k)] - newest.frames[0];
}

// A row made before, shown again or not.
Step Player::stepOf(Fetch fetched) {
    switch (fetched) {
    case Fetch::Shown: return Step::Shown;
    case Fetch::Failed: return Step::Failed;
    case Fetch::Pending: return Step::Pending;
    default: return Step::None;
    }
}

Fetch Player::show(const std::vector<long>& frames, long id) {
    std::vector<KeptFrame> pictures;
    const Fetch fetched = frames_.fetch(frames, pictures);
    if (fetched == Fetch::Shown) {
        shown_.id = id;
        shown_.frames = frames;
        shown_.pictures = std::move(pictures);
        atEnd_ = false;
        atOldest_ = false;
    }
    return fetched;
}

Fetch Player::showRow(std::size_t index) {
    const Row row = rows_.row(index);
    const Fetch fetched = show(row.frames, row.id);
    if (fetched == Fetch::Shown) {
        shownIndex_ = index;
    }
    return fetched;
}

// Behind the newest row made, the rows made come again; past it, a new pass.
Step Player::forward() {
    if (shownIndex_ + 1 < rows_.size()) {
        const Row next = rows_.row(shownIndex_ + 1);
        const Fetch fetched = showRow(shownIndex_ + 1);
        if (fetched == Fetch::Shown && !next.passed) {
            // A row gone past on the way to another is new when it comes in its turn.
            rows_.markPassed(shownIndex_);
            passed(next.frames);
            return Step::NewPass;
        }
        if (fetched == Fetch::Ended) {
            return missed(fetched, false);  // the inputs end before the length they state
        }
        if (fetched != Fetch::Gone) {
            return stepOf(fetched);
        }
    }
    return newPass();
}

void Player::passed(const std::vector<long>& frames) {
    if (pairing_ == Pairing::ByNumber) {
        for (int k = 1; k < tracks(); ++k) {
            drift_[static_cast<std::size_t>(k)].note(frames[0], shown_.time(0), shown_.time(k));
        }
    }
    ++passes_;
}

long Player::lastFrame() const {
    if (rows_.empty()) {
        return -1;
    }
    const Row newest = rows_.row(rows_.size() - 1);
    long last = -1;
    for (int k = 0; k < tracks(); ++k) {
        const long count = frames_.frameCount(k);
        if (count < 0) {
            return -1;
        }
        // Paired by time, the others' lengths end the rows as their times come: found on the way.
        if (k > 0 && pairing_ == Pairing::ByTime) {
            continue;
        }
        const long lead = newest.frames[static_cast<std::size_t>(k)] - newest.frames[0];
        const long own = count - 1 - lead;
        last = k == 0 ? own : std::min(last, own);
    }
    return last;
}

Fetch Player::nextRow(std::vector<long>& frames) {
    ++frames[0];
    if (pairing_ == Pairing::ByNumber) {
        for (std::size_t k = 1; k < frames.size(); ++k) {
            ++frames[k];
        }
        return Fetch::Shown;
    }
    return framesByTime(frames);
}

// The rows after the newest made up to the reference's frame `target`, or to the inputs' end.
Fetch Player::rowsAfter(long target, std::vector<Row>& made) {
    std::vector<long> frames = rows_.row(rows_.size() - 1).frames;
    while (frames[0] < target) {
        const Fetch next = nextRow(frames);
        if (next == Fetch::Ended) {
            break;  // the inputs end before it: their last row
        }
        if (next != Fetch::Shown) {
            return next;
        }
        made.push_back(Row{frames, 0, false});
    }
    return Fetch::Shown;
}

// The rows before the oldest made from the reference's frame `target` on, as those rows were
// made: from the inputs' first frames. None before the row whose frames are the inputs' first.
Fetch Player::rowsBefore(long target, std::vector<Row>& made) {
    const Row oldest = rows_.row(0);
    target = std::max(target, pairing_ == Pairing::ByNumber
                                  ? oldest.frames[0] - *std::min_element(oldest.frames.begin(), oldest.frames.end())
                                  : first_[0]);
    if (target >= oldest.frames[0]) {
        return Fetch::Shown;
    }
    std::vector<long> frames = first_;
    for (std::size_t k = 0; k < frames.size() && pairing_ == Pairing::ByNumber; ++k) {
        frames[k] = oldest.frames[k] - (oldest.frames[0] - target);
    }
    if (pairing_ == Pairing::ByTime) {
        frames[0] = target;
        const Fetch paired = framesByTime(frames);
        if (paired != Fetch::Shown) {
            return paired;
        }
    }
    while (frames[0] < oldest.frames[0]) {
        made.push_back(Row{frames, 0, false});
        const Fetch next = nextRow(frames);
        if (next != Fetch::Shown) {
            return next;
        }
    }
    return Fetch::Shown;
}

// Rows made on the way, not shown: each its id, its times watched where they are known.
void Player::number(std::vector<Row>& made) {
    for (Row& row : made) {
        row.id = ++ids_;
        if (pairing_ != Pairing::ByNumber) {
            continue;
        }
        double reference = -1;
        if (frames_.timeOf(0, row.frames[0], reference) != Fetch::Shown) {
            continue;
        }
        for (int k = 1; k < tracks(); ++k) {
            double other = -1;
            if (frames_.timeOf(k, row.frames[static_cast<std::size_t>(k)], other) == Fetch::Shown) {
                drift_[static_cast<std::size_t>(k)].note(row.frames[0], reference, other);
            }
        }
    }
}

bool Player::makeEveryRow() {
    const long last = lastFrame();
    if (last < 0 || !frames_.showsAgain()) {
        return false;
    }
    std::vector<Row> before;
    std::vector<Row> after;
    if (rowsBefore(0, before) != Fetch::Shown || rowsAfter(last, after) != Fetch::Shown) {
        return false;  // times still to be read: asked again later
    }
    number(before);
    number(after);
    shownIndex_ += before.size();
    rows_.addBefore(std::move(before));
    for (Row& row : after) {
        rows_.add(std::move(row));
    }
    return true;
}

// Rows are made in order from those made: after the newest, or from the inputs' first frames
// up to the first made. Where the length is known, no further than the last row.
Step Player::toFrame(long frame, double seconds, bool toLast) {
    const long last = lastFrame();
    long target = frame;
    if (toLast) {
        if (last < 0) {
            const auto newest = rows_.size() - 1;
            return newest == shownIndex_ ? Step::None : stepOf(showRow(newest));
        }
        target = last;
    }
    if (seconds >= 0) {
        long found = first_[0];
        const Fetch fetched = onShowAt(0, found, seconds, true);
        if (fetched != Fetch::Shown) {
            return stepOf(fetched);
        }
        target = found;
    }
    if (last >= 0) {
        target = std::min(target, last);
    }
    const long at = rows_.indexOf(target);
    if (at >= 0) {
        return static_cast<std::size_t>(at) == shownIndex_ ? Step::None : stepOf(showRow(static_cast<std::size_t>(at)));
    }
    const bool ahead = target > rows_.row(rows_.size() - 1).frames[0];
    std::vector<Row> made;
    const Fetch found = ahead ? rowsAfter(target, made) : rowsBefore(target, made);
    if (found != Fetch::Shown) {
        return stepOf(found);
    }
    if (made.empty()) {
        const std::size_t end = ahead ? rows_.size() - 1 : 0;
        return end == shownIndex_ ? Step::None : stepOf(showRow(end));
    }
    Row& gone = ahead ? made.back() : made.front();
    const Fetch fetched = show(gone.frames, 0);
    if (fetched != Fetch::Shown) {
        return fetched == Fetch::Ended ? Step::None : stepOf(fetched);
    }
    gone.passed = true;
    const std::vector<long> goneTo = gone.frames;
    number(made);
    if (ahead) {
        for (Row& row : made) {
            rows_.add(std::move(row));
        }
    } else {
        rows_.addBefore(std::move(made));
    }
    shownIndex_ = static_cast<std::size_t>(rows_.indexOf(goneTo[0]));
    shown_.id = rows_.row(shownIndex_).id;
    passed(shown_.frames);
    return Step::NewPass;
}

// Track k's frame on show `moment` seconds after its first row's time, from `frame` on: the
// latest whose time is not after it. One whose time is that very moment needs no frame after
// it; a track that ends before a frame after the moment is known is Ended, unless its last frame
// stays on show (`lastStays`).
Fetch Player::onShowAt(int k, long& frame, double moment, bool lastStays) {
    const double first = firstTimes_[static_cast<std::size_t>(k)];
    double own = 0;
    Fetch fetched = frames_.timeOf(k, frame, own);
    while (fetched == Fetch::Shown && std::fabs(own - first - moment) >= kSameMoment) {
        double next = 0;
        fetched = frames_.timeOf(k, frame + 1, next);
        if (fetched == Fetch::Ended && lastStays) {
            return Fetch::Shown;
        }
        if (fetched != Fetch::Shown || next - first > moment + kSameMoment) {
            break;
        }
        ++frame;
        own = next;
    }
    return fetched;
}

// Each other track's frame on show at the reference frame's time, counted from the first row:
// a track that ends before that is known ends the rows, as ffmpeg's filters end at the first
// input's end.
Fetch Player::framesByTime(std::vector<long>& frames) {
    double reference = 0;
    const Fetch known = frames_.timeOf(0, frames[0], reference);
    if (known != Fetch::Shown) {
        return known;
    }
    reference -= firstTimes_[0];
    for (int k = 1; k < tracks(); ++k) {
        const Fetch fetched = onShowAt(k, frames[static_cast<std::size_t>(k)], reference, false);
        if (fetched != Fetch::Shown) {
            return fetched;
        }
    }
    return Fetch::Shown;
}

// The reference's frame the start asks for, read on to (the frames before it are passed over,
// as an offset passes over them); each other track's by number from its first, or by time.
Fetch Player::startingFrames(std::vector<long>& frames) {
    // Times count from the inputs' first frames, as they would had the run begun there: taken
    // first, while those frames are still at hand.
    if (firstTimes_.empty()) {
        std::vector<double> times;
        for (int k = 0; k < tracks(); ++k) {
            double seconds = 0;
            const Fetch fetched = frames_.timeOf(k, first_[static_cast<std::size_t>(k)], seconds);
            if (fetched != Fetch::Shown) {
                return fetched;
            }
            times.push_back(seconds);
        }
        firstTimes_ = times;
    }
    long reference = std::max(first_[0], start_.frame);
    if (start_.seconds >= 0) {
        // Its last frame is on show from its time on.
        startSought_ = std::max(startSought_, first_[0]);
        const Fetch found = onShowAt(0, startSought_, start_.seconds, true);
        if (found != Fetch::Shown) {
            return found;
        }
        reference = startSought_;
    }
    frames = first_;
    if (pairing_ == Pairing::ByTime) {
        // The others' frames found so far stay found while their threads decode the rest: the
        // frames behind them are no longer kept.
        if (starting_.empty()) {
            starting_ = first_;
        }
        starting_[0] = reference;
        const Fetch paired = framesByTime(starting_);
        frames = starting_;
        return paired;
    }
    for (long& frame : frames) {
        frame += reference - first_[0];
    }
    return Fetch::Shown;
}

// A new row not had: at an input's end after the first, the last row held where asked (the
// comparison stays with the user, the zoom and the place kept); frames gone behind the newest
// read are no end of the inputs: the row shown stays.
Step Player::missed(Fetch fetched, bool first) {
    if (fetched == Fetch::Ended && !first && (held_ || keepOpen_)) {
        held_ = true;
        forwardAsked_ = 0;
        atEnd_ = true;
        return Step::AtEnd;
    }
    return fetched == Fetch::Ended ? Step::End : fetched == Fetch::Gone ? Step::Lost : stepOf(fetched);
}

Step Player::newPass() {
    std::vector<long> frames = first_;
    if (rows_.empty() && (start_.frame > 0 || start_.seconds >= 0)) {
        const Fetch started = startingFrames(frames);
        if (started != Fetch::Shown) {
            return started == Fetch::Ended ? Step::End : stepOf(started);
        }
    }
    if (!rows_.empty()) {
        frames = shown_.frames;
        for (long& frame : frames) {
            ++frame;
        }
        if (pairing_ == Pairing::ByTime) {
            // The others stay where they are until their next frame's time comes.
            for (std::size_t k = 1; k < frames.size(); ++k) {
                --frames[k];
            }
            const Fetch paired = framesByTime(frames);
            if (paired != Fetch::Shown) {
                return missed(paired, false);
            }
        }
    }
    const bool first = rows_.empty();
    const Fetch fetched = show(frames, ids_ + 1);
    if (fetched != Fetch::Shown) {
        return missed(fetched, first);
    }
    // The rows made after the one shown are of another line now; without showing again, so
    // are those before it.
    if (!first) {
        rows_.eraseAfter(shownIndex_);
        if (!frames_.showsAgain()) {
            rows_.clear();
        }
    }
    if (first && firstTimes_.empty()) {
        for (int k = 0; k < tracks(); ++k) {
            double seconds = 0;
            const bool known = frames_.timeOf(k, frames[static_cast<std::size_t>(k)], seconds) == Fetch::Shown;
            firstTimes_.push_back(known ? seconds : 0);
        }
    }
    rows_.add(Row{frames, ++ids_});
    shownIndex_ = rows_.size() - 1;
    passed(frames);
    return Step::NewPass;
}

// The row that many before the one shown, or the first made; where it is not to be had, the
// oldest of those between whose frames are at hand.
Step Player::back(long count) {
    if (rows_.empty()) {
        return Step::None;
    }
    // Before the first row made, where the inputs have frames before it: made as gone to.
    if (frames_.showsAgain() && static_cast<std::size_t>(count) > shownIndex_ && rows_.row(0).frames[0] > first_[0]) {
        return toFrame(rows_.row(shownIndex_).frames[0] - count, -1, false);
    }
    if (shownIndex_ == 0) {
        return Step::None;
    }
    const std::size_t wanted = shownIndex_ - std::min(shownIndex_, static_cast<std::size_t>(count));
    const Fetch fetched = showRow(wanted);
    if (fetched != Fetch::Gone) {
        return stepOf(fetched);
    }
    // The rows before are no longer kept and cannot be decoded again (a pipe): said so.
    atOldest_ = true;
    for (std::size_t index = wanted + 1; index < shownIndex_; ++index) {
        if (frames_.atHand(rows_.row(index).frames)) {
            const Step taken = stepOf(showRow(index));
            atOldest_ = true;
            return taken;
        }
    }
    return Step::None;  // the row shown stays, said to be the oldest
}

// The row shown paired the new way, and the rows made before it too, so that going back shows
// them lined up; those made after it the old way go. Rows before the track's first frame are no
// more.
Step Player::pairAnew(int track, int step) {
    if (rows_.empty()) {
        return Step::None;
    }
    std::vector<long> frames = shown_.frames;
    frames[static_cast<std::size_t>(track)] += step;
    if (frames[static_cast<std::size_t>(track)] < 0) {
        return Step::None;
    }
    std::vector<KeptFrame> pictures;
    const Fetch fetched = frames_.fetch(frames, pictures);
    if (fetched != Fetch::Shown) {
        return fetched == Fetch::Failed || fetched == Fetch::Pending ? stepOf(fetched) : Step::None;
    }
    // Paired by time, the track's times count from where it is lined up now.
    if (pairing_ == Pairing::ByTime && track < static_cast<int>(firstTimes_.size())) {
        const KeptFrame& before = shown_.pictures[static_cast<std::size_t>(track)];
        const KeptFrame& after = pictures[static_cast<std::size_t>(track)];
        if (before.frame != nullptr && after.frame != nullptr) {
            firstTimes_[static_cast<std::size_t>(track)] += after.time - before.time;
        }
    }
    drift_[static_cast<std::size_t>(track)].pairedAnew();
    rows_.eraseAfter(shownIndex_);
    shownIndex_ = rows_.pairAnew(track, step, ids_) - 1;
    shown_.id = rows_.row(shownIndex_).id;
    shown_.frames = frames;
    shown_.pictures = std::move(pictures);
    linedUp_ = true;
    atEnd_ = false;
    return Step::Shown;
}

}  // namespace tandemreel
