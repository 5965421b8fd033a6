// The player's steps through the rows, over tracks of known lengths whose frames are kept or
// not: what each command does, which row is shown, and which steps are passes to record.
#include "compose/display/commands.h"
#include "compose/display/timeline.h"
#include "compose/player/player.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>
#include <string>

namespace tandemreel {
namespace {

// Tracks of these lengths that keep their newest frames read (all where keeps is 0); older ones
// are decoded again where seekable. A frame numbered failAt cannot be held.
class KnownFrames : public RowFrames {
public:
    explicit KnownFrames(std::vector<long> lengths = {10, 10}) : length(std::move(lengths)), read_(length.size(), 0) {}

    std::vector<long> length;
    long keeps = 0;
    bool seekable = true;
    bool again = true;
    long failAt = -1;
    long failAgainAt = -1;  // a frame read before that cannot be held when shown again
    long gone = -1;  // a frame no longer kept that cannot be decoded again

    int tracks() const override { return static_cast<int>(length.size()); }
    Fetch fetch(const std::vector<long>& numbers, std::vector<KeptFrame>& pictures) override {
        for (std::size_t k = 0; k < length.size(); ++k) {
            if (numbers[k] >= length[k]) {
                return Fetch::Ended;
            }
            if ((!kept(k, numbers[k]) && !seekable) || numbers[k] == gone) {
                return Fetch::Gone;
            }
            if (numbers[k] == failAt || (numbers[k] == failAgainAt && numbers[k] < read_[k])) {
                return Fetch::Failed;
            }
        }
        for (std::size_t k = 0; k < length.size(); ++k) {
            read_[k] = std::max(read_[k], numbers[k]);
        }
        pictures.clear();
        pictures.resize(length.size());
        return Fetch::Shown;
    }
    bool atHand(const std::vector<long>& numbers) const override {
        for (std::size_t k = 0; k < length.size(); ++k) {
            if (!kept(k, numbers[k])) {
                return false;
            }
        }
        return true;
    }
    bool showsAgain() const override { return again; }
    bool counted = false;  // the lengths are known
    long frameCount(int k) const override { return counted ? length[static_cast<std::size_t>(k)] : -1; }
    // Each track's frames' times: its own list where given, else frame n at n / 10 s.
    std::vector<std::vector<double>> times;
    Fetch timeOf(int k, long number, double& seconds) override {
        const auto at = static_cast<std::size_t>(k);
        if (number < 0 || number >= length[at]) {
            return Fetch::Ended;
        }
        seconds = at < times.size() && !times[at].empty() ? times[at][static_cast<std::size_t>(number)] : static_cast<double>(number) / 10.0;
        return Fetch::Shown;
    }

private:
    bool kept(std::size_t k, long number) const { return keeps == 0 || number > read_[k] - keeps; }

    std::vector<long> read_;
};

// The player's clock in a test: what 'p' moves on by a period.
constexpr int kFps = 10;
Player::Clock::time_point now{std::chrono::seconds(1000)};

// Each action, then the steps it takes: 'p' a period over; ' ' hold or go; '.' and ',' a step
// forward and back; 'b' a step back asked, not yet taken; 'D' and 'U' three rows forward and
// back; ']' and '[' the second track a frame later and earlier, '}' and '{' the third; 'h' a
// key bound to nothing.
std::string play(Player& player, const std::string& actions) {
    std::string steps;
    const auto take = [&] {
        static const char kCodes[] = {'-', 'S', 'N', 'E', 'A', 'L', 'F'};
        steps += kCodes[static_cast<int>(player.step(now))];
    };
    for (const char action : actions) {
        switch (action) {
        case 'p':
            now += std::chrono::milliseconds(1000 / kFps);
            take();
            break;
        case ' ': player.holdOrGo(); take(); break;
        case '.': player.stepForward(); take(); break;
        case ',': player.stepBack(); take(); break;
        case 'b': player.stepBack(); break;
        case 'D':
            player.stepForward(3);
            while (player.due(now)) {
                take();
            }
            break;
        case 'U': player.stepBack(3); take(); break;
        case ']': player.lineUp(1, 1); take(); break;
        case '[': player.lineUp(1, -1); take(); break;
        case '}': player.lineUp(2, 1); take(); break;
        case '{': player.lineUp(2, -1); take(); break;
        case 'h': player.hurry(); take(); break;
        default: ADD_FAILURE() << action;
        }
    }
    return steps;
}

TEST(PlayerSteps, CommandsShowThePairsMadeAndRecordOnlyNewPasses) {
    const struct {
        const char* what;
        int offset;
        long lengths[2];
        long keeps;  // the newest frames each input keeps; 0: all
        bool seekable;
        bool again;
        long failAt;
        const char* actions;
        const char* steps;  // - none, S a pair made shown again, N a new pass, E the end, A the end held,
                            // L lost, F a failure
        long shown[2];
        long passes;
        long offsetAfter;  // the pairing the next pass follows
    } cases[] = {
        {"playing, a pass each period", 0, {5, 5}, 0, true, true, -1, "ppp", "NNN", {2, 2}, 3, 0},
        {"the shorter input ends the run", 0, {2, 5}, 0, true, true, -1, "ppp", "NNE", {1, 1}, 2, 0},
        {"held, a step past the end holds the last pair", 0, {2, 5}, 0, true, true, -1, "pp .", "NN-A", {1, 1}, 2, 0},
        {"and so does a page, and back goes on", 0, {3, 5}, 0, true, true, -1, "p D,", "N-NNAS", {1, 1}, 3, 0},
        {"an offset pairs k with k + offset", 2, {5, 5}, 0, true, true, -1, "pp", "NN", {1, 3}, 2, 2},
        {"a negative one passes over the first input's frames", -1, {5, 5}, 0, true, true, -1, "p", "N", {1, 0}, 1, -1},
        {"held, a period makes nothing", 0, {5, 5}, 0, true, true, -1, "p pp", "N---", {0, 0}, 1, 0},
        {"back and forth through the pairs made", 0, {5, 5}, 0, true, true, -1, "ppp,,..", "NNNSSSS", {2, 2}, 3, 0},
        {"a step past the newest is a new pass", 0, {5, 5}, 0, true, true, -1, "pp,..", "NNSSN", {2, 2}, 3, 0},
        {"steps back asked before one is taken join it", 0, {9, 9}, 0, true, true, -1, "ppppbb,", "NNNNS", {0, 0}, 4, 0},
        {"nothing before the first pair", 0, {5, 5}, 0, true, true, -1, "p,,", "N--", {0, 0}, 1, 0},
        {"back a page at once, on a page a step each", 0, {9, 9}, 0, true, true, -1, "pppppUD", "NNNNNSSSS", {4, 4}, 5, 0},
        {"on a page past the newest makes passes", 0, {9, 9}, 0, true, true, -1, "ppUD", "NNSSNN", {3, 3}, 4, 0},
        {"lining up pairs the pair shown anew, the passes follow", 0, {9, 9}, 0, true, true, -1, "pp]p", "NNSN", {2, 3}, 3, 1},
        {"lining up lets the pairs made after go", 0, {9, 9}, 0, true, true, -1, "ppp,,].", "NNNSSSN", {1, 2}, 4, 1},
        {"going back after lining up shows the pairs lined up", 0, {9, 9}, 0, true, true, -1, "pppp],", "NNNNSS", {2, 3}, 4, 1},
        {"lining up drops the pairs before the second input's start", 0, {9, 9}, 0, true, true, -1, "pp[,", "NNS-", {1, 0}, 2, -1},
        {"no frame before the first to line up to", 0, {9, 9}, 0, true, true, -1, "p[", "N-", {0, 0}, 1, 0},
        {"nor one past the end", 0, {9, 1}, 0, true, true, -1, "p]", "N-", {0, 0}, 1, 0},
        {"gone and not to be read again: the oldest at hand", 0, {9, 9}, 3, false, true, -1, "ppppppU", "NNNNNNS", {3, 3}, 6, 0},
        {"gone, decoded again", 0, {9, 9}, 3, true, true, -1, "ppppppU", "NNNNNNS", {2, 2}, 6, 0},
        {"frames that cannot be held fail the run", 0, {9, 9}, 0, true, true, 2, "ppp", "NNF", {1, 1}, 2, 0},
        {"without showing again nothing goes back", 0, {9, 9}, 0, true, false, -1, "pp,", "NN-", {1, 1}, 2, 0},
        {"a key bound to nothing hurries a pass, held it does not", 0, {9, 9}, 0, true, true, -1, "h h", "N--", {0, 0}, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KnownFrames frames({c.lengths[0], c.lengths[1]});
        frames.keeps = c.keeps;
        frames.seekable = c.seekable;
        frames.again = c.again;
        frames.failAt = c.failAt;
        Player player(frames, {0, c.offset}, kFps);
        EXPECT_EQ(play(player, c.actions), c.steps);
        EXPECT_EQ(player.frameNumber(0), c.shown[0]);
        EXPECT_EQ(player.frameNumber(1), c.shown[1]);
        EXPECT_EQ(player.passes(), c.passes);
        EXPECT_EQ(player.offset(1), c.offsetAfter);
    }
}

// With more tracks each keeps its own offset: the first row is the first every track has a
// frame of, lining one up moves it alone, and the shortest ends the run.
TEST(PlayerSteps, EveryTrackHasItsOwnOffset) {
    const struct {
        const char* what;
        std::vector<long> offsets;
        std::vector<long> lengths;
        const char* actions;
        const char* steps;
        std::vector<long> shown;
        std::vector<long> offsetsAfter;
    } cases[] = {
        {"each from its offset", {0, 2, -1}, {9, 9, 9}, "pp", "NN", {2, 4, 1}, {0, 2, -1}},
        {"the third lined up alone", {0, 0, 0}, {9, 9, 9}, "pp}}]", "NNSSS", {1, 2, 3}, {0, 1, 2}},
        {"going back shows the third lined up", {0, 0, 0}, {9, 9, 9}, "ppp},", "NNNSS", {1, 1, 2}, {0, 0, 1}},
        {"the shortest ends it", {0, 0, 0}, {9, 9, 2}, "ppp", "NNE", {1, 1, 1}, {0, 0, 0}},
        {"no frame of the third before its first", {0, 0, 0}, {9, 9, 9}, "p{", "N-", {0, 0, 0}, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KnownFrames frames(c.lengths);
        Player player(frames, c.offsets, kFps);
        EXPECT_EQ(play(player, c.actions), c.steps);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(player.frameNumber(k), c.shown[static_cast<std::size_t>(k)]) << k;
            EXPECT_EQ(player.offset(k), c.offsetsAfter[static_cast<std::size_t>(k)]) << k;
        }
    }
}

// Paired by time, each reference frame goes with the other track's frame on show at its time:
// a dropped frame repeats its neighbour, a slower rate repeats its frames, and the rows end
// where the other track ends before a frame after the reference's time is known.
TEST(PlayerSteps, PairedByTimeEachRowIsTheFrameOnShowAtTheReferencesTime) {
    const auto tenths = [](std::vector<double> t) { return t; };
    const struct {
        const char* what;
        std::vector<long> lengths;
        std::vector<double> otherTimes;
        std::vector<long> paired;  // the other track's frame in each row
        char last;                 // the step after the rows
    } cases[] = {
        {"alike", {5, 5}, {}, {0, 1, 2, 3, 4}, 'E'},
        {"a frame dropped", {7, 6}, tenths({0, 0.1, 0.2, 0.4, 0.5, 0.6}), {0, 1, 2, 2, 3, 4, 5}, 'E'},
        {"at half the rate", {6, 3}, tenths({0, 0.2, 0.4}), {0, 0, 1, 1, 2}, 'E'},
        {"a frame repeated", {4, 5}, tenths({0, 0.1, 0.1, 0.2, 0.3}), {0, 1, 3, 4}, 'E'},
        {"from a later start", {4, 4}, tenths({2.0, 2.1, 2.2, 2.3}), {0, 1, 2, 3}, 'E'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KnownFrames frames(c.lengths);
        frames.times = {{}, c.otherTimes};
        Player player(frames, {0, 0}, kFps, false, false, Pairing::ByTime);
        std::vector<long> paired;
        std::string steps;
        for (std::size_t row = 0; row <= c.paired.size(); ++row) {
            now += std::chrono::milliseconds(1000 / kFps);
            const Step step = player.step(now);
            if (step == Step::NewPass) {
                paired.push_back(player.frameNumber(1));
                EXPECT_EQ(player.frameNumber(0), static_cast<long>(row)) << "a row a reference frame";
            } else {
                steps += step == Step::End ? 'E' : '?';
            }
        }
        EXPECT_EQ(paired, c.paired);
        EXPECT_EQ(steps, std::string(1, c.last));
    }
}

// Paired by number, an input drifts where its time less the reference's moves more than half a
// reference frame from the first row's: a dropped frame, another rate; not the containers'
// rounding of times, nor a later start.
TEST(Drift, AnInputDriftsWhereItsTimesMoveHalfAFrameFromTheFirstRows) {
    const auto at = [](double rate, double start = 0, long from = 1000, double skip = 0) {
        std::vector<double> times;
        for (long n = 0; n < 30; ++n) {
            times.push_back(start + static_cast<double>(n) / rate + (n >= from ? skip : 0));
        }
        return times;
    };
    std::vector<double> rounded;
    for (const double t : at(30)) {
        rounded.push_back(std::round(t * 1000) / 1000);  // as Matroska keeps them
    }
    const struct {
        const char* what;
        std::vector<double> reference, other;
        long from;
        double most;
    } cases[] = {
        {"alike", at(30), at(30), -1, 0},
        {"rounded to milliseconds", rounded, at(30), -1, 0},
        {"a later start", at(30), at(30, 0.5), -1, 0},
        {"a frame dropped at 10", at(30), at(30, 0, 10, 1.0 / 30), 10, 1.0 / 30},
        {"24 against 30", at(30), at(24), 3, 29 / 24.0 - 29 / 30.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DriftWatch drift;
        drift.note(0, -1, 0);  // unknown times count for nothing
        for (std::size_t n = 0; n < c.reference.size(); ++n) {
            drift.note(static_cast<long>(n), c.reference[n], c.other[n]);
        }
        EXPECT_EQ(drift.drifted(), c.from >= 0);
        EXPECT_EQ(drift.from(), c.from);
        EXPECT_NEAR(drift.most(), c.most, 1e-9);
    }
}

// Going back to the oldest pair at hand, where the one asked for is gone, a pair that cannot be
// held fails the run as it does anywhere else.
TEST(PlayerSteps, APairAtHandThatCannotBeHeldFailsTheRun) {
    KnownFrames frames;
    frames.keeps = 3;
    frames.seekable = false;
    frames.failAgainAt = 3;
    Player player(frames, {0, 0}, kFps);
    EXPECT_EQ(play(player, "ppppppU"), "NNNNNNF");
    EXPECT_EQ(player.frameNumber(0), 5);
}

// Started held, the first pair comes and stays; kept open, the end holds the last pair while
// playing too.
TEST(PlayerSteps, StartHeldAndKeptOpen) {
    KnownFrames frames({3, 10});
    Player paused(frames, {0, 0}, kFps, true, false);
    EXPECT_EQ(play(paused, "pp."), "N-N");
    EXPECT_TRUE(paused.held());
    Player open(frames, {0, 0}, kFps, false, true);
    EXPECT_EQ(play(open, "pppp"), "NNNA");
    EXPECT_TRUE(open.held());
    EXPECT_TRUE(open.atEnd());
    EXPECT_EQ(play(open, ","), "S");
    EXPECT_FALSE(open.atEnd());
    EXPECT_EQ(open.frameNumber(0), 1);
}

// Another id for each row shown, so that a picture made of one is never taken for another's;
// the same row shown again is the same id.
TEST(PlayerSteps, EachPairShownHasItsOwnId) {
    KnownFrames frames;
    Player player(frames, {0, 0}, kFps);
    play(player, "pp");
    const long second = player.shown().id;
    play(player, ",");
    const long first = player.shown().id;
    EXPECT_NE(first, second);
    play(player, ".");
    EXPECT_EQ(player.shown().id, second);
    play(player, "]");
    EXPECT_NE(player.shown().id, second) << "paired anew, it is another pair";
    EXPECT_TRUE(player.linedUp());
}

// Going to a row made finds it by its place among the rows, so that rows paired anew are gone to
// as they are paired now: the strip's clicks and the worst rows' keys.
TEST(PlayerSteps, GoingToARowMadeFindsItAfterLiningUp) {
    KnownFrames frames;
    Player player(frames, {0, 0}, kFps);
    EXPECT_EQ(play(player, "pppp]"), "NNNNS");
    player.goTo(1);
    EXPECT_EQ(player.step(now), Step::Shown);
    EXPECT_EQ(player.frameNumber(0), 1);
    EXPECT_EQ(player.frameNumber(1), 2) << "as paired anew";
    EXPECT_TRUE(player.held());
    player.goTo(99);
    EXPECT_EQ(player.step(now), Step::None) << "no row made there";
}

// From a pipe, going back stops at the oldest pair kept and says so; going on forgets it.
TEST(PlayerSteps, GoingBackFromAPipeSaysTheOldestPairKept) {
    KnownFrames frames({10, 10});
    frames.keeps = 2;
    frames.seekable = false;
    Player player(frames, {0, 0}, kFps);
    EXPECT_EQ(play(player, "pppp ,"), "NNNN-S");
    EXPECT_EQ(player.frameNumber(0), 2);
    EXPECT_FALSE(player.atOldest());
    EXPECT_EQ(play(player, ","), "-");
    EXPECT_EQ(player.frameNumber(0), 2) << "the oldest kept stays";
    EXPECT_TRUE(player.atOldest());
    EXPECT_EQ(play(player, "."), "S");
    EXPECT_FALSE(player.atOldest());
}

// Going to a frame makes the rows on the way without showing them: the one gone to is a new pass,
// and so is each row gone past once it comes in its turn; past the inputs' known end, their last
// row; before the first row made, the rows from there; paired by time, as the pairing has them.
TEST(PlayerSteps, GoingToAFrameMakesTheRowsOnTheWay) {
    const struct {
        const char* what;
        long offset;
        Pairing pairing;
        bool counted;
        long start;
        const char* played;  // before the go-to, as play() takes them
        char to;             // 'f' a frame, 't' a time, 'l' the last
        double where;        // the frame, or the seconds
        const char* after;   // the steps after it, as play() takes them
        const char* steps;
        long shown[2];
        long passes;
    } cases[] = {
        {"ahead: a new pass", 0, Pairing::ByNumber, true, 0, " ", 'f', 10, "", "NN", {10, 10}, 2},
        {"back from it, the rows made", 0, Pairing::ByNumber, true, 0, " ", 'f', 10, ",.", "NNSS", {10, 10}, 2},
        {"a row gone past is new in its turn", 0, Pairing::ByNumber, true, 0, " ", 'f', 10, ",,,.", "NNSSSN", {8, 8}, 3},
        {"past the end, the last row", 2, Pairing::ByNumber, true, 0, " ", 'f', 50, "", "NN", {17, 19}, 2},
        {"the last row", 0, Pairing::ByNumber, true, 0, " ", 'l', 0, ".", "NNA", {19, 19}, 2},
        {"lengths not known: the newest made", 0, Pairing::ByNumber, false, 0, "ppp ,,", 'l', 0, "", "NNN-SSS", {2, 2}, 3},
        {"the row shown", 0, Pairing::ByNumber, true, 0, "pp ", 'f', 1, "", "NN--", {1, 1}, 2},
        {"before the first made", 1, Pairing::ByNumber, true, 6, " ", 'f', 2, "..", "NNNN", {4, 5}, 4},
        {"stepping back from the first made", 0, Pairing::ByNumber, true, 6, " ,", 'f', 1, ",,,", "NNNN--", {0, 0}, 4},
        {"paired by time", 0, Pairing::ByTime, true, 0, " ", 'f', 9, ".", "NNN", {10, 5}, 3},
        {"a time", 0, Pairing::ByTime, true, 0, " ", 't', 1.25, "", "NN", {12, 6}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KnownFrames frames({20, 20});
        frames.counted = c.counted;
        if (c.pairing == Pairing::ByTime) {
            frames.times = {{}, {}};
            for (int n = 0; n < 20; ++n) {
                frames.times[1].push_back(n * 0.2);  // at half the rate
            }
        }
        Player player(frames, {0, c.offset}, kFps, false, false, c.pairing, StartRow{c.start, -1});
        std::string steps = play(player, c.played);
        if (c.to == 'f') {
            player.goToFrame(static_cast<long>(c.where));
        } else if (c.to == 't') {
            player.goToTime(c.where);
        } else {
            player.goToLast();
        }
        static const char kCodes[] = {'-', 'S', 'N', 'E', 'A', 'L', 'F', 'P'};
        steps += kCodes[static_cast<int>(player.step(now))];
        steps += play(player, c.after);
        EXPECT_EQ(steps, c.steps);
        EXPECT_EQ(player.frameNumber(0), c.shown[0]);
        EXPECT_EQ(player.frameNumber(1), c.shown[1]);
        EXPECT_EQ(player.passes(), c.passes);
        EXPECT_TRUE(player.held());
    }
}

// A pair made that cannot be had again on the way forward is said, and the run goes on from the
// pair shown: it is no end of the inputs.
TEST(PlayerSteps, APairGoneOnTheWayForwardIsNoEnd) {
    KnownFrames frames;
    Player player(frames, {0, 0}, kFps);
    EXPECT_EQ(play(player, "ppppU"), "NNNNS");
    frames.gone = 1;
    EXPECT_EQ(play(player, "."), "L");
    EXPECT_EQ(player.frameNumber(0), 0);
    frames.gone = -1;
    EXPECT_EQ(play(player, ".."), "SS");
    EXPECT_EQ(player.frameNumber(0), 2);
    EXPECT_EQ(player.passes(), 4);
}

// A column of the strip is the pair made there, across the first input's length (the middle one of
// those a column covers); the worst pairs come first, the infinite (alike) last, those alike in the
// order made.
TEST(Timeline, AColumnIsThePairMadeThereAndTheWorstComeFirst) {
    const cv::Rect strip(0, 200, 100, 40);
    const struct {
        int x;
        long length, made, pair;
    } columns[] = {{0, 10, 10, 0}, {9, 10, 10, 0}, {10, 10, 10, 1}, {99, 10, 10, 9}, {99, 10, 4, 3},
                   {50, 300, 10, 9}, {0, 300, 10, 1}, {-5, 10, 10, 0}, {150, 10, 10, 9}, {50, 10, 0, -1}};
    for (const auto& c : columns) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(pairAtColumn(strip, c.x, c.length, c.made), c.pair);
    }
    const std::vector<double> psnr = {40, 31.5, INFINITY, 31.5, 28};
    EXPECT_EQ(worstFirst(psnr), (std::vector<long>{4, 1, 3, 0, 2}));
    const std::vector<double> measuredSome = {30, NAN, 20, NAN};
    EXPECT_EQ(worstFirst(measuredSome), (std::vector<long>{2, 0})) << "rows not measured are no worst";
}

// Every key and button the window acts on, from the one table.
// 'f' cycles what the strip shows: the figures, then the frames' packet sizes as bars from the
// bottom, then their quantisers; key frames are marked along the top, rows not measured yet along
// the bottom in grey.
TEST(Timeline, TheStripShowsTheFiguresThenTheSizesAsBarsWithTheKeyFramesMarked) {
    TimelineFigure figure = TimelineFigure::LumaPsnr;
    std::vector<TimelineFigure> cycle;
    for (int k = 0; k < 6; ++k) {
        cycle.push_back(figure = nextFigure(figure));
    }
    EXPECT_EQ(cycle, (std::vector<TimelineFigure>{TimelineFigure::Ssim, TimelineFigure::SsimLuma, TimelineFigure::Size,
                                                  TimelineFigure::Quantiser, TimelineFigure::LumaPsnr,
                                                  TimelineFigure::Ssim}));
    cv::Mat picture(200, 800, CV_8UC3, cv::Scalar::all(0));  // the words at its left end clear of the rows
    TimelineStrip strip;
    strip.figure = TimelineFigure::Size;
    strip.curves.push_back({2, "b", {100, 400, NAN, 200}, {0, 1, NAN, 0}});
    strip.length = 4;
    drawTimeline(picture, strip);
    const cv::Rect band = timelineRect(picture.size());
    const cv::Mat area = picture(band);
    const cv::Vec3b colour(static_cast<uchar>(trackColour(2)[0]), static_cast<uchar>(trackColour(2)[1]),
                           static_cast<uchar>(trackColour(2)[2]));
    const auto columnOf = [&](int row) { return static_cast<int>((row + 0.5) * band.width / 4); };
    const int bottom = band.height - 3;
    const auto barTop = [&](int row) {
        int top = bottom + 1;
        for (int y = bottom; y >= 0 && area.at<cv::Vec3b>(y, columnOf(row)) == colour; --y) {
            top = y;
        }
        return bottom - top;
    };
    EXPECT_GT(barTop(1), 3 * barTop(0)) << "a bar as tall as its share of the largest";
    EXPECT_GT(barTop(3), barTop(0));
    EXPECT_EQ(area.at<cv::Vec3b>(6, columnOf(1)), colour) << "the key frame marked";
    EXPECT_NE(area.at<cv::Vec3b>(6, columnOf(3)), colour);
    EXPECT_EQ(area.at<cv::Vec3b>(band.height - 2, columnOf(2)), cv::Vec3b(110, 110, 110)) << "not measured";
}

TEST(Commands, EachKeyAndButtonHasItsCommand) {
    const struct {
        int trigger;
        Command command;
    } cases[] = {
        {27, Command::Quit},
        {' ', Command::HoldOrGo},
        {kClick, Command::HoldOrGo},
        {'.', Command::StepForward},
        {kKeyRight, Command::StepForward},
        {kRightClick, Command::StepWhileHeld},
        {',', Command::StepBack},
        {kKeyLeft, Command::StepBack},
        {kKeyPageDown, Command::PageForward},
        {kKeyPageUp, Command::PageBack},
        {']', Command::ComparedLater},
        {'[', Command::ComparedEarlier},
        {'2', Command::Choose},
        {'9', Command::Choose},
        {'1', Command::None},
        {'X', Command::WorstOfAll},
        {'0', Command::Fit},
        {'d', Command::Difference},
        {'-', Command::GainDown},
        {'+', Command::GainUp},
        {'=', Command::GainUp},
        {'y', Command::DifferenceLuma},
        {'h', Command::DifferenceHeat},
        {'w', Command::Wipe},
        {'l', Command::Labels},
        {'s', Command::Save},
        {kKeyTab, Command::Swap},
        {'g', Command::Timeline},
        {'f', Command::TimelineFigure},
        {'x', Command::WorstPair},
        {'n', Command::NextWorse},
        {kStripClick, Command::TimelineSeek},
        {kStripDrag, Command::TimelineScrub},
        {'p', Command::Planes},
        {kKeyUp, Command::Swallowed},
        {kKeyHome, Command::FirstRow},
        {kKeyEnd, Command::NewestRow},
        {'S', Command::SaveFrames},
        {'q', Command::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.trigger);
        EXPECT_EQ(commandFor(c.trigger), c.command);
    }
}

}  // namespace
}  // namespace tandemreel
