#pragma once

#include "common/kept_frame.h"
#include "common/row_frames.h"
#include "common/row_table.h"
#include "compose/player/drift.h"
#include "compose/player/pass_clock.h"

#include <chrono>
#include <cstdint>
#include <vector>

namespace tandemreel {

/// How a row's frames are chosen: frame k of the reference with frame k + offset of each other
/// track, or with the frame each other track shows at the reference frame's time (the latest
/// whose time is not after it, as ffmpeg's two-input filters pair them), times counted from
/// the first row's.
enum class Pairing { ByNumber, ByTime };

/// Where the first row is: the reference's frame `frame`, or where `seconds` is not negative the
/// reference's frame on show that long after its first (the latest whose time is not after it).
struct StartRow {
    long frame = 0;
    double seconds = -1;
};

/// What a step of the player did.
enum class Step {
    None,     // nothing was due
    Shown,    // a row made before is shown again, or the row shown is paired anew
    NewPass,  // a new row is shown: a pass, to be recorded
    End,      // an input has no next frame
    AtEnd,    // an input has no next frame, and the last row is held
    Lost,     // the next row's frames are no longer kept and cannot be decoded again: it stays
    Failed,   // the frames could not be held
    Pending,  // the step's frames are still being decoded: the step stays asked
};

/// The row shown: its id, each track's frame number and its picture. The one value the window,
/// the recording and the measuring read.
struct ShownRow {
    long id = 0;  // 0 before the first
    std::vector<long> frames;
    std::vector<KeptFrame> pictures;

    DecodedPicture picture(int k) const {
        return k < static_cast<int>(pictures.size()) ? pictures[static_cast<std::size_t>(k)].picture()
                                                     : DecodedPicture{};
    }
    /// Track k's picture's time in seconds, negative where unknown.
    double time(int k) const {
        return k < static_cast<int>(pictures.size()) && pictures[static_cast<std::size_t>(k)].frame != nullptr
                   ? pictures[static_cast<std::size_t>(k)].time
                   : -1;
    }
};

/// The owner of time: whether the rows are held or play, the steps asked either way, the rows
/// made and which of them is shown, how the tracks are paired, and the clock the passes keep.
/// Frame k of the reference goes with frame k + offset[t] of track t; the frames come from
/// RowFrames. Commands only ask: the loop takes each step when it is due, and records the new
/// passes. While playing, pass n comes at the start plus n periods, so that the rate is the one
/// asked whatever a pass takes.
class Player {
public:
    using Clock = std::chrono::steady_clock;

    /// The first row is the first at which every track has a frame: frame 0 of the track whose
    /// offset is least, frame offset[t] - least of every other. Held from the first row where
    /// asked; at an input's end the last row is held rather than the end taken, where asked
    /// (and always while held). Paced to `fps` passes a second; 0: a pass whenever asked.
    Player(RowFrames& frames, std::vector<long> offsets, int fps, bool startHeld = false, bool keepOpen = false,
           Pairing pairing = Pairing::ByNumber, StartRow start = {});

    /// Holds the row shown, or goes on playing from now.
    void holdOrGo();
    /// Holds, and asks for that many rows after the one shown: the rows made where there are,
    /// else new passes, one step each.
    void stepForward(long rows = 1);
    /// Holds, and asks for the row that many before the one shown, in one step.
    void stepBack(long rows = 1);
    /// Asks for track `track`'s frame one later (+1) or earlier (-1) against the reference, from
    /// the row shown on.
    void lineUp(int track, int step);
    /// Holds, and asks for row `index` of the rows made, in one step: from the frames kept or
    /// decoded again.
    void goTo(long index);
    /// Holds, and asks for the row of the reference's frame `frame`, made or not: the rows
    /// between are made on the way, not shown, and the row is a new pass where it is new. Past
    /// the inputs' end where that is known, the last row.
    void goToFrame(long frame);
    /// The same for the reference's frame on show `seconds` after its first.
    void goToTime(double seconds);
    /// Holds, and asks for the last row: of the inputs where every track's length is known,
    /// else of those made.
    void goToLast();
    /// Makes every row the inputs have, not shown, where every track's length is known: the
    /// whole clip's rows, to be measured. False where that is not known yet.
    bool makeEveryRow();
    /// While playing, the next pass now rather than when its time comes.
    void hurry();

    bool held() const { return held_; }
    /// Whether a step back is asked for and not yet taken: more steps back join it.
    bool backAsked() const { return backAsked_ > 0; }
    /// Whether a step is asked for, whatever the time: the next row held, a step back, a row to
    /// go to, a line-up, the first row, or a pass hurried.
    bool asked() const;
    /// Whether a step is due at `now`: one asked for, or, while playing, the next pass once its
    /// time has come.
    bool due(Clock::time_point now) const;
    /// When the next pass is due while playing.
    Clock::time_point deadline() const;
    /// Takes the step due at `now`, if any.
    Step step(Clock::time_point now);

    /// The passes made: new rows, each shown once as it was made.
    long passes() const { return passes_; }
    /// The row shown.
    const ShownRow& shown() const { return shown_; }
    /// The rows made that can be shown again, oldest first, and their figures.
    RowTable& rows() { return rows_; }
    const RowTable& rows() const { return rows_; }
    /// Which of them is shown.
    std::size_t shownIndex() const { return shownIndex_; }
    /// The tracks a row has a frame of.
    int tracks() const { return static_cast<int>(first_.size()); }
    /// Track k's frame number in the row shown, counted from 0 as ffmpeg counts them.
    long frameNumber(int k) const;
    /// Track k's frame number in the first row: the frames the offsets leave unpaired.
    long firstFrame(int k) const { return first_[static_cast<std::size_t>(k)]; }
    /// Track k's frame number less the reference's in the newest row: the pairing the next new
    /// pass follows.
    long offset(int k) const;
    /// Whether the row shown is held as the last: a step after it found an input's end.
    bool atEnd() const { return atEnd_; }
    /// Whether a step back found the rows before the one shown no longer kept, and not to be
    /// decoded again (an input read from a pipe): it is the oldest to be had.
    bool atOldest() const { return atOldest_; }
    /// Whether a track was paired anew while running.
    bool linedUp() const { return linedUp_; }
    /// How track k's times went against the reference's in the new rows, paired by number.
    const DriftWatch& drift(int k) const { return drift_[static_cast<std::size_t>(k)]; }
    Pairing pairing() const { return pairing_; }

private:
    Step forward();
    Step newPass();
    Step missed(Fetch fetched, bool first);
    /// The next new row's frames, paired by time: Shown where they are known.
    Fetch framesByTime(std::vector<long>& frames);
    Fetch onShowAt(int k, long& frame, double moment, bool lastStays);
    /// The first row's frames, where it starts later than the inputs' first frames.
    Fetch startingFrames(std::vector<long>& frames);
    Step back(long count);
    Step pairAnew(int track, int step);
    void askGoTo(long frame, double seconds, bool last);
    /// The row of the reference's frame `frame`, of its frame on show `seconds` after its first
    /// (where not negative), or the last (`toLast`): made before, or made now with the rows between.
    Step toFrame(long frame, double seconds, bool toLast);
    /// The reference's frame of the last row the inputs have, where every length is known; -1
    /// where not.
    long lastFrame() const;
    Fetch rowsAfter(long target, std::vector<Row>& made);
    Fetch rowsBefore(long target, std::vector<Row>& made);
    void number(std::vector<Row>& made);
    /// The row after `frames`: each track's next frame, or paired by time.
    Fetch nextRow(std::vector<long>& frames);
    /// A new row shown: its times watched, the passes counted.
    void passed(const std::vector<long>& frames);
    static Step stepOf(Fetch fetched);
    /// Shows row `index` of those made; Shown where it is.
    Fetch showRow(std::size_t index);
    /// Makes the row of those frames the one shown, where they are had.
    Fetch show(const std::vector<long>& frames, long id);

    RowFrames& frames_;
    std::vector<long> first_;
    RowTable rows_;
    std::size_t shownIndex_ = 0;
    ShownRow shown_;
    long passes_ = 0;
    long ids_ = 0;
    bool linedUp_ = false;

    PassClock clock_;

    bool keepOpen_;
    bool atEnd_ = false;
    bool atOldest_ = false;
    bool held_ = false;
    long forwardAsked_ = 0;  // steps forward not yet taken
    long backAsked_ = 0;
    int lineUpTrack_ = 0;
    int lineUpAsked_ = 0;
    long goToAsked_ = -1;  // the index of the row made asked for
    long frameAsked_ = -1;  // the reference frame asked for
    double timeAsked_ = -1;  // ...or the time it is on show at
    bool lastAsked_ = false;  // ...or the last
    bool hurried_ = false;
    Pairing pairing_;
    std::vector<double> firstTimes_;  // each track's time in the first row, which times count from
    std::vector<DriftWatch> drift_;
    StartRow start_;
    long startSought_ = -1;  // the reference's frame found so far where the start is a time
    std::vector<long> starting_;  // the first row's frames found so far, paired by time
};

}  // namespace tandemreel
