#pragma once

#include "common/pair_frames.h"

#include <array>
#include <deque>
#include <vector>

namespace tandemreel {

/// What a step of the player did.
enum class Step {
    None,     // nothing was due
    Shown,    // a pair made before is shown again, or the pair shown is paired anew
    NewPass,  // a new pair is shown: a pass, to be recorded
    End,      // an input has no next frame
    AtEnd,    // an input has no next frame, and the last pair is held
    Lost,     // the next pair's frames are no longer kept and cannot be decoded again: it stays
    Failed,   // the frames could not be held
};

/// The owner of time: whether the pair is held or plays, the steps asked either way, the pairs
/// made and which of them is shown, and how the inputs are paired. Frame k of the first input
/// goes with frame k + offset of the second; the frames come from PairFrames. Commands only ask:
/// the loop takes each step when it is due, and records the new passes.
class Player {
public:
    /// The first pair is frame 0 of one input and frame |offset| of the other (the second's
    /// where the offset is positive). Held from the first pair where asked; at an input's end the
    /// last pair is held rather than the end taken, where asked (and always while held).
    Player(PairFrames& frames, int offset, bool startHeld = false, bool keepOpen = false);

    /// Holds the pair shown, or goes on playing.
    void holdOrGo();
    /// Holds, and asks for that many pairs after the one shown: the pairs made where there are,
    /// else new passes, one step each.
    void stepForward(long pairs = 1);
    /// Holds, and asks for the pair that many before the one shown, in one step.
    void stepBack(long pairs = 1);
    /// Asks for the second input one frame later (+1) or earlier (-1) against the first, from the
    /// pair shown on.
    void lineUp(int step);
    /// Holds, and asks for the pair made of those frames, in one step: from the pairs kept or
    /// decoded again. Nothing where no pair made is of them (paired anew since).
    void goTo(const long (&frames)[2]);
    /// While playing, the next pass now rather than at the end of the period.
    void hurry();

    bool held() const { return held_; }
    /// Whether a step back is asked for and not yet taken: more steps back join it.
    bool backAsked() const { return backAsked_ > 0; }
    /// Whether a step is due: one asked for, or, while playing, the next pass once the period is
    /// over.
    bool due(bool periodOver) const;
    /// Takes the step due, if any.
    Step step(bool periodOver);

    /// The passes made: new pairs, each shown once as it was made.
    long passes() const { return passes_; }
    /// Tells the pairs shown apart: another for each pair made or paired anew (from 1); 0 before
    /// the first.
    long shownId() const { return pairs_.empty() ? 0 : pairs_[shown_].id; }
    /// The frame numbers of every pair made that can be shown again, oldest first.
    std::vector<std::array<long, 2>> pairsMade() const;
    /// Whether the pair shown is the newest made: a step forward is then a new pass.
    bool atNewest() const { return pairs_.empty() || shown_ + 1 == pairs_.size(); }
    /// Input k's frame number in the pair shown, counted from 0 as ffmpeg counts them.
    long frameNumber(int k) const { return pairs_.empty() ? first_[k] : pairs_[shown_].numbers[k]; }
    /// Input k's frame number in the first pair: the frames an offset leaves unpaired.
    long firstFrame(int k) const { return first_[k]; }
    /// The second input's frame number less the first's in the newest pair: the pairing the next
    /// new pass follows.
    long offset() const;
    /// Whether the pair shown is held as the last: a step after it found an input's end.
    bool atEnd() const { return atEnd_; }
    /// Whether the inputs were paired anew while running.
    bool linedUp() const { return linedUp_; }

private:
    struct Pair {
        long numbers[2] = {0, 0};
        long id = 0;
    };

    Step forward();
    Step newPass();
    Step back(long count);
    Step pairAnew(int step);
    static Step stepOf(Fetch fetched);
    /// Shows pairs_[index]; Shown where it is.
    Fetch showPair(std::size_t index);

    PairFrames& frames_;
    long first_[2] = {0, 0};
    std::deque<Pair> pairs_;  // oldest first
    std::size_t shown_ = 0;   // which of them is shown
    long passes_ = 0;
    long ids_ = 0;
    bool linedUp_ = false;

    bool keepOpen_;
    bool atEnd_ = false;
    bool held_ = false;
    long forwardAsked_ = 0;  // steps forward not yet taken
    long backAsked_ = 0;
    int lineUpAsked_ = 0;
    long goToAsked_ = -1;  // the index of the pair made asked for
    bool hurried_ = false;
};

}  // namespace tandemreel
