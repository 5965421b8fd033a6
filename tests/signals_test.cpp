// Stop signals at any moment of a recording run leave a complete file and exit 128 + N.
#include "clip_maker.h"
#include "harness.h"
#include "recording_reader.h"

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

namespace tandemreel::testing {
namespace {

using namespace std::chrono_literals;

// The value picks the clip length, the display, the line waited for and whether more signals
// follow. A value the test does not name takes 400 frames, a virtual display and the later cue.
enum class Moment { BeforeTheWindow, DuringTheLoop, AroundTheEnd, TwiceInARow, WithoutAWindow };

struct SignalCase {
    const char* name;
    Moment moment;
    int signo;
    // For DuringTheLoop and TwiceInARow the count starts once the window is found, which is after
    // the cue line.
    std::chrono::milliseconds delay;  // after the moment's cue
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the
// struct's bytes.
void PrintTo(const SignalCase& c, std::ostream* out) {
    *out << c.name;
}

class StopSignals : public ::testing::TestWithParam<SignalCase> {
protected:
    TempDir dir;
};

TEST_P(StopSignals, LeaveACompleteFile) {
    const SignalCase& c = GetParam();
    const bool headless = c.moment == Moment::WithoutAWindow;
    // At the 50 frames a second asked for below, 20 frames last 400 ms, and the delays of the
    // AroundTheEnd cases (300, 400 and 500 ms) lie around that. The longer clips leave frames
    // unplayed when the signal comes, which the last check relies on.
    const int frames = c.moment == Moment::AroundTheEnd ? 20 : headless ? 3000 : 400;
    const std::string first = dir.file("first.avi");
    const std::string second = dir.file("second.avi");
    const std::string output = dir.file("out.avi");
    ASSERT_TRUE(makeClip(first, {64, 48, 25, frames, 0, false}));
    ASSERT_TRUE(makeClip(second, {48, 32, 25, frames, 1, false}));

    Program run({TANDEMREEL_BINARY, first, second, output, "--FPS", "50"},
                headless ? Display::None : Display::Virtual);
    const char* cue = c.moment == Moment::BeforeTheWindow ? "Storing stabilized video"
                                                          : "Processing the input streams";
    ASSERT_TRUE(run.waitForOutput(cue, 30s)) << run.soFar().out << run.soFar().err;
    // The cue line alone does not prove that a window is up. The AroundTheEnd cases skip this
    // wait, since it would shift their delays against the end of the clips.
    if (c.moment == Moment::DuringTheLoop || c.moment == Moment::TwiceInARow) {
        ASSERT_FALSE(waitForWindow(run, 30s).empty());
    }
    std::this_thread::sleep_for(c.delay);
    run.signal(c.signo);
    // The first signal decides the status: SIGINT gives 130, and the SIGTERM sent after it must
    // not turn that into 143.
    if (c.moment == Moment::TwiceInARow) {
        std::this_thread::sleep_for(1ms);
        run.signal(SIGTERM);
        run.signal(SIGINT);
    }
    const RunResult r = run.wait(60s);
    ASSERT_FALSE(r.timedOut);
    if (c.moment == Moment::AroundTheEnd) {
        // The run may have ended before the signal came.
        EXPECT_TRUE(r.status == 0 || r.status == 128 + c.signo) << r.status;
    } else {
        EXPECT_EQ(r.status, 128 + c.signo);
    }
    const Recording rec = readRecording(output);
    ASSERT_TRUE(rec.opened);
    EXPECT_GT(rec.frames.size(), 0u);
    // The count in the header must match the frames that can really be read, so a file left
    // without its final header fails here.
    EXPECT_EQ(rec.headerFrames, static_cast<double>(rec.frames.size()));
    // The second picture starts at x = 4 + 64 + 4 = 72: margin, first picture, gap.
    EXPECT_TRUE(holdsPairs(rec, {4, 4, 64, 48}, {72, 4, 48, 32}));
    if (c.moment != Moment::AroundTheEnd) {
        // Fewer frames than the clips hold shows that the signal cut the run short and did not
        // come after its natural end.
        EXPECT_LT(rec.frames.size(), static_cast<size_t>(frames));
    }
}

// The lambda turns each case's name into the end of the test's name, so names must be unique and
// hold just letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Moments, StopSignals,
    ::testing::Values(SignalCase{"before_window_int", Moment::BeforeTheWindow, SIGINT, 0ms},
                      SignalCase{"before_window_term", Moment::BeforeTheWindow, SIGTERM, 0ms},
                      SignalCase{"loop_int", Moment::DuringTheLoop, SIGINT, 200ms},
                      SignalCase{"loop_term", Moment::DuringTheLoop, SIGTERM, 500ms},
                      SignalCase{"hangup", Moment::DuringTheLoop, SIGHUP, 100ms},
                      SignalCase{"end_early", Moment::AroundTheEnd, SIGINT, 300ms},
                      SignalCase{"end_on_time", Moment::AroundTheEnd, SIGTERM, 400ms},
                      SignalCase{"end_late", Moment::AroundTheEnd, SIGINT, 500ms},
                      SignalCase{"twice", Moment::TwiceInARow, SIGINT, 200ms},
                      SignalCase{"headless", Moment::WithoutAWindow, SIGTERM, 100ms}),
    [](const ::testing::TestParamInfo<SignalCase>& param) { return std::string(param.param.name); });

// A display that stops answering (its X server stopped, as a dropped forwarded connection leaves
// it) holds the window's thread inside the toolkit: a stop signal still ends the run within a
// few seconds, with its file finished.
TEST(StopSignals, EndTheRunWhenTheDisplayStoppedAnswering) {
    TempDir dir;
    const std::string first = dir.file("first.avi");
    const std::string second = dir.file("second.avi");
    const std::string output = dir.file("out.avi");
    ASSERT_TRUE(makeClip(first, {64, 48, 25, 400, 0, false}));
    ASSERT_TRUE(makeClip(second, {48, 32, 25, 400, 1, false}));
    // The test needs the server's pid to stop it, so it starts a screen of its own and hands the
    // name over in DISPLAY.
    const VirtualScreen screen(640, 480);
    Program run({TANDEMREEL_BINARY, first, second, output, "--FPS", "50"}, Display::None,
                {"DISPLAY=" + screen.name()});
    ASSERT_FALSE(waitForWindow(run, 30s, screen.name()).empty());
    std::this_thread::sleep_for(300ms);
    // A stopped server keeps its connections open but answers nothing, so the client waits instead
    // of getting an error.
    ASSERT_EQ(kill(screen.pid(), SIGSTOP), 0);
    std::this_thread::sleep_for(500ms);  // the window's thread runs into the stopped server
    run.signal(SIGINT);
    const RunResult r = run.wait(20s);
    // The server is continued before the first assertion that could leave the test, so that it is
    // not still stopped when the screen is destroyed.
    kill(screen.pid(), SIGCONT);
    ASSERT_FALSE(r.timedOut) << "the stop signal did not end the run";
    EXPECT_EQ(r.status, 128 + SIGINT);
    const Recording rec = readRecording(output);
    ASSERT_TRUE(rec.opened);
    EXPECT_GT(rec.frames.size(), 0u);
    EXPECT_EQ(rec.headerFrames, static_cast<double>(rec.frames.size()));
}

}  // namespace
}  // namespace tandemreel::testing
