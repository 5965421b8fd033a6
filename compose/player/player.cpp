#include "compose/player/player.h"

#include <algorithm>
#include <utility>

namespace tandemreel {

Player::Player(PairFrames& frames, int offset, bool startHeld, bool keepOpen)
    : frames_(frames), keepOpen_(keepOpen), held_(startHeld) {
    first_[0] = offset < 0 ? -static_cast<long>(offset) : 0;
    first_[1] = offset > 0 ? offset : 0;
}

void Player::holdOrGo() {
    held_ = !held_;
    forwardAsked_ = 0;
    hurried_ = false;
}

void Player::stepForward(long pairs) {
    held_ = true;
    backAsked_ = 0;
    forwardAsked_ += std::max(0L, pairs);
}

void Player::stepBack(long pairs) {
    held_ = true;
    forwardAsked_ = 0;
    backAsked_ += std::max(0L, pairs);  // steps back asked before the last is taken join it
}

void Player::lineUp(int step) { lineUpAsked_ = step; }

void Player::goTo(const long (&frames)[2]) {
    for (std::size_t index = 0; index < pairs_.size(); ++index) {
        if (pairs_[index].numbers[0] == frames[0] && pairs_[index].numbers[1] == frames[1]) {
            held_ = true;
            forwardAsked_ = 0;
            backAsked_ = 0;
            goToAsked_ = static_cast<long>(index);
            return;
        }
    }
}

void Player::hurry() { hurried_ = !held_; }

bool Player::due(bool periodOver) const {
    if (lineUpAsked_ != 0 || backAsked_ > 0 || goToAsked_ >= 0 || pairs_.empty()) {
        return true;  // the first pair comes at once, held or not
    }
    return held_ ? forwardAsked_ > 0 : periodOver || hurried_;
}

Step Player::step(bool periodOver) {
    if (lineUpAsked_ != 0) {
        return pairAnew(std::exchange(lineUpAsked_, 0));
    }
    if (backAsked_ > 0) {
        return back(std::exchange(backAsked_, 0));
    }
    if (goToAsked_ >= 0) {
        const auto index = static_cast<std::size_t>(std::exchange(goToAsked_, -1L));
        return index < pairs_.size() && index != shown_ ? stepOf(showPair(index)) : Step::None;
    }
    if (!due(periodOver)) {
        return Step::None;
    }
    if (held_ && !pairs_.empty()) {
        --forwardAsked_;
    }
    hurried_ = false;
    return forward();
}

long Player::offset() const {
    return pairs_.empty() ? first_[1] - first_[0] : pairs_.back().numbers[1] - pairs_.back().numbers[0];
}

// A pair made before, shown again or not.
Step Player::stepOf(Fetch fetched) {
    switch (fetched) {
    case Fetch::Shown: return Step::Shown;
    case Fetch::Failed: return Step::Failed;
    default: return Step::None;
    }
}

Fetch Player::showPair(std::size_t index) {
    const Fetch fetched = frames_.show(pairs_[index].numbers);
    if (fetched == Fetch::Shown) {
        shown_ = index;
        atEnd_ = false;
    }
    return fetched;
}

// Behind the newest pair made, the pairs made come again; past it, a new pass.
Step Player::forward() {
    if (shown_ + 1 < pairs_.size()) {
        const Fetch fetched = showPair(shown_ + 1);
        if (fetched != Fetch::Gone) {
            return stepOf(fetched);
        }
    }
    return newPass();
}

Step Player::newPass() {
    Pair pair;
    for (int k = 0; k < 2; ++k) {
        pair.numbers[k] = pairs_.empty() ? first_[k] : pairs_[shown_].numbers[k] + 1;
    }
    const Fetch fetched = frames_.show(pair.numbers);
    if (fetched == Fetch::Ended && !pairs_.empty() && (held_ || keepOpen_)) {
        // The comparison stays with the user: the last pair held, the zoom and the place kept.
        held_ = true;
        forwardAsked_ = 0;
        atEnd_ = true;
        return Step::AtEnd;
    }
    if (fetched != Fetch::Shown) {
        // Frames gone behind the newest read are no end of the inputs: the pair shown stays.
        return fetched == Fetch::Ended ? Step::End : fetched == Fetch::Gone ? Step::Lost : stepOf(fetched);
    }
    // The pairs made after the one shown are of another line now; without showing again, so
    // are those before it.
    if (!pairs_.empty()) {
        pairs_.erase(pairs_.begin() + static_cast<std::ptrdiff_t>(shown_) + 1, pairs_.end());
        if (!frames_.showsAgain()) {
            pairs_.clear();
        }
    }
    pair.id = ++ids_;
    ++passes_;
    pairs_.push_back(pair);
    shown_ = pairs_.size() - 1;
    atEnd_ = false;
    return Step::NewPass;
}

std::vector<std::array<long, 2>> Player::pairsMade() const {
    std::vector<std::array<long, 2>> made;
    made.reserve(pairs_.size());
    for (const Pair& pair : pairs_) {
        made.push_back({pair.numbers[0], pair.numbers[1]});
    }
    return made;
}

// The pair that many before the one shown, or the first made; where it is not to be had, the
// oldest of those between whose frames are at hand.
Step Player::back(long count) {
    if (pairs_.empty() || shown_ == 0) {
        return Step::None;
    }
    const std::size_t wanted = shown_ - std::min(shown_, static_cast<std::size_t>(count));
    const Fetch fetched = showPair(wanted);
    if (fetched != Fetch::Gone) {
        return stepOf(fetched);
    }
    for (std::size_t index = wanted + 1; index < shown_; ++index) {
        if (frames_.atHand(pairs_[index].numbers)) {
            return stepOf(showPair(index));
        }
    }
    return Step::None;
}

// The pair shown paired the new way, and the pairs made before it too, so that going back shows
// them lined up; those made after it the old way go. Pairs before the second input's first frame
// are no more.
Step Player::pairAnew(int step) {
    if (pairs_.empty()) {
        return Step::None;
    }
    const long numbers[2] = {pairs_[shown_].numbers[0], pairs_[shown_].numbers[1] + step};
    if (numbers[1] < 0) {
        return Step::None;
    }
    const Fetch fetched = frames_.show(numbers);
    if (fetched != Fetch::Shown) {
        return fetched == Fetch::Failed ? Step::Failed : Step::None;
    }
    pairs_.erase(pairs_.begin() + static_cast<std::ptrdiff_t>(shown_) + 1, pairs_.end());
    for (Pair& pair : pairs_) {
        pair.numbers[1] += step;
        pair.id = ++ids_;
    }
    while (pairs_.front().numbers[1] < 0) {
        pairs_.pop_front();
    }
    shown_ = pairs_.size() - 1;
    linedUp_ = true;
    atEnd_ = false;
    return Step::Shown;
}

}  // namespace tandemreel
