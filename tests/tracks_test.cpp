// A reference and several others in one run: what it says of each, the recording holding every
// place in a row, a column and a grid, and the window showing every place with the keys acting
// on the input chosen.
#include "clip_maker.h"
#include "compose/layout/layout.h"
#include "desktop.h"
#include "harness.h"
#include "recording_reader.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace tandemreel::testing {
namespace {

using namespace std::chrono_literals;

// Four clips told apart by their colours, each frame by its own; the fourth smaller.
class TracksTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (int k = 0; k < 4; ++k) {
            const cv::Size size = k == 3 ? cv::Size(64, 48) : cv::Size(96, 72);
            ASSERT_TRUE(makeClip(clips[static_cast<std::size_t>(k)], {size.width, size.height, 25, 12, k, false}));
        }
    }

    TempDir dir;
    const std::vector<std::string> clips = {dir.file("a.avi"), dir.file("b.avi"), dir.file("c.avi"),
                                            dir.file("d.avi")};
    const std::vector<PictureSize> sizes = {{96, 72}, {96, 72}, {96, 72}, {64, 48}};
};

cv::Rect rectOf(const PixelRect& place) { return {place.x, place.y, place.width, place.height}; }

// Every input is reported in turn, the canvas holds them all; a failure of any input is said by
// its number, and what cannot be taken of the options is said and passed over.
TEST_F(TracksTest, EveryInputIsReportedAndItsFailuresSaid) {
    const std::string empty = dir.file("empty.avi");
    ASSERT_TRUE(makeClip(empty, {64, 48, 25, 0, 0, false}));
    const std::string missing = dir.file("missing.avi");
    const std::string reports = "Got a video source 1 with a resolution of 96x72 at 25 fps.\n"
                                "Got a video source 2 with a resolution of 96x72 at 25 fps.\n"
                                "Got a video source 3 with a resolution of 96x72 at 25 fps.\n"
                                "Got a video source 4 with a resolution of 64x48 at 25 fps.\n";
    const std::string started = "Hot keys: \n\t ESC - quit the program\nProcessing the input streams ... \n";
    const struct {
        const char* what;
        std::vector<std::string> args;
        std::string out;  // after the banner and the usage
        std::string err;
        int status;
    } cases[] = {
        {"four in a grid",
         {clips[0], clips[1], "--INPUT", clips[2], "--grid", "--INPUT", clips[3]},
         reports + "Combining the videos into a resolution of 204x156 at 25 fps.\n" + started,
         "",
         0},
        {"a third that is missing",
         {clips[0], clips[1], "--INPUT", missing},
         "",
         "Could not open video file 3.\nVideo file 3, '" + missing + "': No such file or directory.\n",
         1},
        {"a fourth without frames",
         {clips[0], clips[1], "--INPUT", clips[2], "--INPUT", empty},
         "",
         "Could not access video file 4.\n",
         1},
        {"an offset for an input not given, and --INPUT with nothing after it",
         {clips[0], clips[1], "--INPUT", clips[2], "--OFFSET5", "2", "--INPUT"},
         "Got a video source 1 with a resolution of 96x72 at 25 fps.\n"
         "Got a video source 2 with a resolution of 96x72 at 25 fps.\n"
         "Got a video source 3 with a resolution of 96x72 at 25 fps.\n"
         "Combining the videos into a resolution of 304x80 at 25 fps.\n" +
             started,
         "Ignored argument '--INPUT': a video file must follow it.\n"
         "Ignored argument '--OFFSET5 2': there is no video file 5.\n",
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const RunResult r = runProgram(c.args, Display::Virtual);
        EXPECT_EQ(r.out, bannerAndUsage() + c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.status);
    }
    // Past nine inputs the rest are said to be left out.
    std::vector<std::string> ten = {clips[0], clips[1]};
    for (int k = 0; k < 8; ++k) {
        ten.insert(ten.end(), {"--INPUT", clips[static_cast<std::size_t>(k % 4)]});
    }
    const RunResult r = runProgram(ten, Display::Virtual);
    EXPECT_EQ(r.err, "Ignored argument '--INPUT " + clips[3] + "': at most 9 videos are compared.\n");
    EXPECT_NE(r.out.find("Got a video source 9 with"), std::string::npos);
    EXPECT_EQ(r.out.find("Got a video source 10 with"), std::string::npos);
    EXPECT_EQ(r.status, 0);
}

// Each place of the canvas holds its input's frame of the row, each input from its own offset,
// in every arrangement; the shortest ends the run.
TEST_F(TracksTest, ARecordingHoldsEveryPlaceInARowAColumnAndAGrid) {
    const std::vector<int> offsets = {0, 1, 2, 0};
    const struct {
        const char* what;
        const char* option;
        Arrangement arrangement;
    } cases[] = {
        {"in a row", nullptr, Arrangement::Row},
        {"in a column", "--VERTICAL", Arrangement::Column},
        {"in a grid", "--GRID", Arrangement::Grid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string output = dir.file(std::string("rows-") + c.what + ".avi");
        std::vector<std::string> args = {clips[0], clips[1], output, "--INPUT", clips[2], "--INPUT", clips[3],
                                         "--OFFSET", "1", "--OFFSET3", "2"};
        if (c.option != nullptr) {
            args.emplace_back(c.option);
        }
        const RunResult r = runProgram(args, Display::None);
        ASSERT_EQ(r.status, 0) << r.err;
        const CanvasLayout layout = computeLayout(sizes, c.arrangement);
        EXPECT_NE(r.out.find("Combining the videos into a resolution of " + std::to_string(layout.canvasWidth) + "x" +
                             std::to_string(layout.canvasHeight) + " at 25 fps.\n"),
                  std::string::npos)
            << r.out;
        const Recording recording = readRecording(output);
        ASSERT_TRUE(recording.opened);
        EXPECT_EQ(recording.size, cv::Size(layout.canvasWidth, layout.canvasHeight));
        ASSERT_EQ(recording.frames.size(), 10u) << "the third, two frames on, ends the rows";
        for (std::size_t k = 0; k < recording.frames.size(); ++k) {
            for (std::size_t t = 0; t < 4; ++t) {
                EXPECT_EQ(indexAt(recording.frames[k], rectOf(layout.places[t]), static_cast<int>(t)),
                          static_cast<int>(k) + offsets[t])
                    << "row " << k << ", input " << t + 1;
            }
        }
    }
}

// The window, as a user has it: every input in its place; a number chooses the input compared
// with the reference, Tab swaps those two, the difference and the wipe take them, and lining up
// moves the chosen one alone, the last line saying the options that pair them so.
TEST_F(TracksTest, TheWindowShowsEveryPlaceAndTheKeysActOnTheInputChosen) {
    // The third is the reference again: its difference from it is no difference at all.
    std::filesystem::copy_file(clips[0], clips[2], std::filesystem::copy_options::overwrite_existing);
    const int tags[4] = {0, 1, 0, 3};
    const Desktop desktop(1280, 720);
    const std::vector<std::string> env = {"DISPLAY=" + desktop.name()};
    // Run in the test's folder, so that what it saves lands there.
    Program run({"sh", "-c", "cd \"$0\" && exec \"$@\"", dir.file(""), TANDEMREEL_BINARY, clips[0], clips[1], "--INPUT",
                 clips[2], "--INPUT", clips[3], "--GRID", "--PAUSE", "--FPS", "10"},
                Display::None, env);
    const std::string id = waitForWindow(run, 30s, desktop.name());
    ASSERT_FALSE(id.empty()) << run.soFar().out << run.soFar().err;
    const Screen look(desktop.name());
    const auto xdo = [&](std::vector<std::string> args) {
        args.insert(args.begin(), "xdotool");
        Program(args, Display::None, env).wait(10s);
    };
    const auto title = [&] {
        return Program({"xdotool", "search", "--name", "^Tandemreel", "getwindowname"}, Display::None, env)
            .wait(10s)
            .out;
    };
    // What each place shows: the frame of the clip of that tag, or -1.
    const CanvasLayout layout = computeLayout(sizes, Arrangement::Grid);
    const auto shows = [&](const std::vector<int>& wanted) {
        std::vector<int> seen;
        for (auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;) {
            const cv::Rect window = look.windowRect(id);
            const cv::Mat shot = look.shot();
            seen.clear();
            for (std::size_t t = 0; t < 4; ++t) {
                const cv::Rect place = rectOf(layout.places[t]) + window.tl();
                seen.push_back(wanted[t] < 0 ? -1 : indexAt(shot, place, wanted[t]));
            }
            bool all = true;
            for (std::size_t t = 0; t < 4; ++t) {
                all = all && (wanted[t] < 0 || seen[t] == 0);
            }
            if (all) {
                return ::testing::AssertionSuccess();
            }
            std::this_thread::sleep_for(100ms);
        }
        ::testing::AssertionResult failed = ::testing::AssertionFailure();
        for (std::size_t t = 0; t < 4; ++t) {
            failed << "place " << t + 1 << " shows " << seen[t] << " of clip " << wanted[t] << "; ";
        }
        return failed;
    };
    const auto titleSays = [&](const std::string& text) {
        std::string said = title();
        for (auto until = std::chrono::steady_clock::now() + 10s;
             said.find(text) == std::string::npos && std::chrono::steady_clock::now() < until;) {
            std::this_thread::sleep_for(100ms);
            said = title();
        }
        return said;
    };
    xdo({"key", "l"});  // the labels off: every place shows its picture alone
    EXPECT_TRUE(shows({tags[0], tags[1], tags[2], tags[3]}));
    EXPECT_NE(titleSays("| 2 (b.avi) against 1 (a.avi)").find("| 2 (b.avi) against 1 (a.avi)"), std::string::npos);
    xdo({"key", "4", "Tab"});
    EXPECT_NE(titleSays("| 4 (d.avi) against 1 (a.avi) | swapped").find("swapped"), std::string::npos);
    EXPECT_TRUE(shows({tags[3], tags[1], tags[2], tags[0]})) << "the two in each other's place, the others in theirs";
    xdo({"key", "Tab", "3", "d"});
    EXPECT_NE(titleSays("| 3 (c.avi) against 1 (a.avi) | difference x64 | PSNR y inf").find("PSNR y inf"),
              std::string::npos);
    // The third's place is mid grey: no difference; the others show their inputs.
    EXPECT_TRUE(shows({tags[0], tags[1], -1, tags[3]}));
    {
        const cv::Rect window = look.windowRect(id);
        const cv::Mat third = look.shot()(rectOf(layout.places[2]) + window.tl());
        const cv::Scalar mean = cv::mean(third(cv::Rect(8, 8, 80, 40)));
        EXPECT_NEAR(mean[0], 128, 2);
        EXPECT_NEAR(mean[1], 128, 2);
    }
    xdo({"key", "2"});
    EXPECT_TRUE(shows({tags[0], -1, tags[2], tags[3]})) << "the difference moves to the second's place";
    // The wipe: the first left of the middle (the pointer has not moved), the second right of it.
    xdo({"key", "d", "w"});
    titleSays("| 2 (b.avi) against 1 (a.avi)");
    {
        bool wiped = false;
        for (auto until = std::chrono::steady_clock::now() + 10s; !wiped && std::chrono::steady_clock::now() < until;) {
            const cv::Rect window = look.windowRect(id);
            const cv::Mat shot = look.shot();
            const cv::Point left = window.tl() + cv::Point(window.width / 4, window.height / 3);
            const cv::Point right = window.tl() + cv::Point(window.width * 3 / 4, window.height / 3);
            wiped = indexAt(shot, cv::Rect(left - cv::Point(10, 10), cv::Size(20, 20)), tags[0]) == 0 &&
                    indexAt(shot, cv::Rect(right - cv::Point(10, 10), cv::Size(20, 20)), tags[1]) == 0;
        }
        EXPECT_TRUE(wiped) << "the wipe does not show the first left and the second right";
    }
    xdo({"key", "w", "S"});
    for (auto until = std::chrono::steady_clock::now() + 10s;
         !std::filesystem::exists(dir.file("tandemreel-input4-frame-0.png")) && std::chrono::steady_clock::now() < until;) {
        std::this_thread::sleep_for(100ms);
    }
    for (int k = 1; k <= 4; ++k) {
        EXPECT_TRUE(std::filesystem::exists(dir.file("tandemreel-input" + std::to_string(k) + "-frame-0.png"))) << k;
    }
    xdo({"key", "bracketright"});
    EXPECT_NE(titleSays("2: frame 1, 0.040 s").find("| offset +1"), std::string::npos);
    xdo({"key", "Escape"});
    const RunResult r = run.wait(20s);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("Saved frame 0 of video file 3 as tandemreel-input3-frame-0.png.\n"), std::string::npos);
    EXPECT_NE(r.out.find("The inputs were lined up in the window: --OFFSET 1 --OFFSET3 0 --OFFSET4 0 pair them so "
                         "from the start.\n"),
              std::string::npos)
        << r.out;
}

// In a row and in a column too, every place shows its input.
TEST_F(TracksTest, TheWindowShowsEveryPlaceInARowAndAColumn) {
    for (const bool vertical : {false, true}) {
        SCOPED_TRACE(vertical ? "in a column" : "in a row");
        const Desktop desktop(1280, 720);
        const std::vector<std::string> env = {"DISPLAY=" + desktop.name()};
        std::vector<std::string> args = {TANDEMREEL_BINARY, clips[0], clips[1], "--INPUT", clips[2], "--INPUT", clips[3],
                                         "--PAUSE"};
        if (vertical) {
            args.emplace_back("--VERTICAL");
        }
        Program run(args, Display::None, env);
        const std::string id = waitForWindow(run, 30s, desktop.name());
        ASSERT_FALSE(id.empty()) << run.soFar().out << run.soFar().err;
        Program({"xdotool", "key", "l"}, Display::None, env).wait(10s);
        const Screen look(desktop.name());
        const CanvasLayout layout = computeLayout(sizes, vertical ? Arrangement::Column : Arrangement::Row);
        std::vector<int> seen(4, -1);
        for (auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;) {
            const cv::Rect window = look.windowRect(id);
            const cv::Mat shot = look.shot();
            for (std::size_t t = 0; t < 4; ++t) {
                seen[t] = indexAt(shot, rectOf(layout.places[t]) + window.tl(), static_cast<int>(t));
            }
            if (seen == std::vector<int>(4, 0)) {
                break;
            }
            std::this_thread::sleep_for(100ms);
        }
        EXPECT_EQ(seen, std::vector<int>(4, 0)) << "each place's frame of its own clip";
        Program({"xdotool", "key", "Escape"}, Display::None, env).wait(10s);
        EXPECT_EQ(run.wait(20s).status, 0);
    }
}

}  // namespace
}  // namespace tandemreel::testing
