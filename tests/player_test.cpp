// Whole runs: what is shown and recorded, and how a run ends.
#include "clip_maker.h"
#include "harness.h"
#include "recording_reader.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace tandemreel::testing {
namespace {

using namespace std::chrono_literals;

// Places of the inputs on the canvas, with a 4-pixel margin and a 4-pixel gap. Beside: the second
// starts at x = 4 + 64 + 4 = 72, and the canvas is 72 + 48 + 4 = 124 wide and 4 + 48 + 4 = 56
// high. Below: it starts at y = 4 + 48 + 4 = 56, and the canvas is 72 by 92. A change to a clip's
// size in makeInputs must be carried into these and into the canvas strings of the tests.
const cv::Rect kFirst(4, 4, 64, 48);
const cv::Rect kSecondBeside(72, 4, 48, 32);
const cv::Rect kSecondBelow(4, 56, 48, 32);

// Expected standard output up to the combining line. Both input lines are fixed at 25 fps, so this
// fits runs on clips from makeInputs only; the test with other rates searches for its own text
// instead.
std::string startLines(const std::string& canvas, int fps) {
    return bannerAndUsage() + "Got a video source 1 with a resolution of 64x48 at 25 fps.\n" +
           "Got a video source 2 with a resolution of 48x32 at 25 fps.\n" +
           "Combining the videos into a resolution of " + canvas + " at " + std::to_string(fps) +
           " fps.\n";
}

// Follows startLines, after the "Storing" line if an output was named. It is expected even from
// runs whose writer fails or that have no display, so those failures must come after these lines
// are printed.
const std::string kLoopLines = "Hot keys: \n\t ESC - quit the program\nProcessing the input streams ... \n";

// Each test gets a fixture object, and so a TempDir, of its own. Within one test the loops reuse
// the same output path, so a case may find the file of the case before it unless the test removes
// it.
class PlayerTest : public ::testing::Test {
protected:
    // Two inputs told apart by colour: 64x48 and 48x32, both at 25 fps.
    void makeInputs(int frames1, int frames2) {
        // The fifth value, 0 or 1, marks which input a clip stands for, which lets a swapped pair
        // be noticed. ASSERT_TRUE returns from the function it stands in, so this helper has to
        // stay void.
        ASSERT_TRUE(makeClip(first, {64, 48, 25, frames1, 0, false}));
        ASSERT_TRUE(makeClip(second, {48, 32, 25, frames2, 1, false}));
    }
    // The recording holds `frames` passes at `fps`, each with frame k of both inputs side by side.
    void expectSideBySidePasses(double fps, size_t frames) const {
        const Recording rec = readRecording(output);
        EXPECT_DOUBLE_EQ(rec.fps, fps);
        EXPECT_EQ(rec.frames.size(), frames);
        EXPECT_TRUE(holdsPairs(rec, kFirst, kSecondBeside));
    }
    // Has to be declared before the paths: members are initialised in order of declaration, and
    // the paths call dir.file.
    TempDir dir;
    std::string first = dir.file("first.avi");
    std::string second = dir.file("second.avi");
    std::string output = dir.file("out.avi");
};

TEST_F(PlayerTest, RecordsEveryPassSideBySide) {
    makeInputs(12, 12);
    // Twice the inputs' rate on purpose: --FPS changes how fast the passes go, not how many there
    // are, so 12 frames in still give 12 recorded, now at 50 fps.
    const RunResult r = runProgram({first, second, output, "--FPS", "50"});
    // Compared whole rather than searched, so an added, lost or reordered line of output fails
    // here.
    EXPECT_EQ(r.out, startLines("124x56", 50) + "Storing stabilized video into '" + output +
                         "'\n" + kLoopLines);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    const Recording rec = readRecording(output);
    ASSERT_TRUE(rec.opened);
    EXPECT_EQ(rec.fourcc, "MJPG");
    EXPECT_DOUBLE_EQ(rec.fps, 50);
    EXPECT_EQ(rec.size, cv::Size(124, 56));
    EXPECT_EQ(rec.frames.size(), 12u);
    // The count the file declares has to agree with the frames that were read back, not merely be
    // present.
    EXPECT_EQ(rec.headerFrames, 12);
    EXPECT_TRUE(holdsPairs(rec, kFirst, kSecondBeside));
    // Margin, gap and the slack under the shorter input stay black.
    for (const cv::Point p : {cv::Point(1, 1), cv::Point(69, 20), cv::Point(90, 45), cv::Point(122, 54)}) {
        // (1, 1) is in the top left margin, (69, 20) in the gap of x 68 to 71, (90, 45) under the
        // second input, which ends above y = 36, and (122, 54) in the bottom right margin. The sum
        // of the channels may reach 39 because Motion-JPEG is lossy and black need not come back
        // as exactly 0.
        const cv::Vec3b pixel = rec.frames.back().at<cv::Vec3b>(p);
        EXPECT_LT(pixel[0] + pixel[1] + pixel[2], 40) << p;
    }
}

TEST_F(PlayerTest, RecordsStackedInEveryContainer) {
    makeInputs(6, 6);
    // The last name would change a pipeline description if it were ever spliced into one.
    for (const char* name : {"out.avi", "out.mkv", "out.mov", "OUT.MP4", "a ! fakesink \"b\" 'c'.avi"}) {
        SCOPED_TRACE(name);
        const std::string path = dir.file(name);
        // Lower case here and upper case in other tests: the options are expected to work in
        // either.
        const RunResult r = runProgram({first, second, path, "--vertical", "--fps", "100"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        const Recording rec = readRecording(path);
        ASSERT_TRUE(rec.opened);
        // 4 + 64 + 4 wide, since the wider input sets the width, and 4 + 48 + 4 + 32 + 4 high.
        EXPECT_EQ(rec.size, cv::Size(72, 92));
        EXPECT_EQ(rec.frames.size(), 6u);
        // A tolerance instead of equality, as the containers do not store the rate in the same
        // form and it may come back slightly rounded.
        EXPECT_NEAR(rec.fps, 100, 0.01);
        EXPECT_TRUE(holdsPairs(rec, kFirst, kSecondBelow));
    }
}

TEST_F(PlayerTest, TheShorterInputEndsTheRun) {
    // The second input runs out at 80, so the last 20 frames of the first have no partner and must
    // not be recorded.
    makeInputs(100, 80);
    const RunResult r = runProgram({first, second, output, "--FPS", "100"});
    EXPECT_EQ(r.status, 0);
    const Recording rec = readRecording(output);
    EXPECT_EQ(rec.frames.size(), 80u);
    EXPECT_TRUE(holdsPairs(rec, kFirst, kSecondBeside));
}

TEST_F(PlayerTest, PairsFramesOneToOneWhateverTheRates) {
    // Makes its own clips because makeInputs fixes both at 25 fps. By time, 9 frames at 15 fps
    // would last as long as 18 at 30 fps; the 9 recorded passes show that no frame is repeated or
    // dropped to line up the times.
    ASSERT_TRUE(makeClip(first, {64, 48, 15, 9, 0, false}));
    ASSERT_TRUE(makeClip(second, {48, 32, 30, 9, 1, false}));
    // Without --FPS the run is expected at 30, the higher of the two input rates.
    const RunResult r = runProgram({first, second, output});
    EXPECT_NE(r.out.find("at 15 fps.\nGot a video source 2 with a resolution of 48x32 at 30 fps.\n"
                         "Combining the videos into a resolution of 124x56 at 30 fps.\n"),
              std::string::npos);
    expectSideBySidePasses(30, 9u);
}

// --START begins at a frame of the first input, or at the frame on show at a time of it (the
// latest whose time is not after it); the other input from its frame at the same place.
TEST_F(PlayerTest, TheRunStartsAtTheFrameOrTheTimeAsked) {
    // At 25 fps a frame lasts 0.04 s: frame 30 is on show from 1.20 s and frame 31 from 1.24 s. So
    // 1.23s still means frame 30, while 1.24s, right on a frame's time, must not slip back to it.
    // A number without the "s" is a frame index.
    makeInputs(100, 100);
    const struct {
        const char* start;
        int firstIndex;
    } cases[] = {{"30", 30}, {"0", 0}, {"1.2s", 30}, {"1.23s", 30}, {"1.24s", 31}, {"0s", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start);
        const RunResult r = runProgram({first, second, output, "--START", c.start, "--FPS", "100"}, Display::None);
        EXPECT_EQ(r.status, 0) << r.err;
        const Recording rec = readRecording(output);
        // Frames before the start are left out of the recording, not written as blanks: a start at
        // 30 leaves 100 - 30 = 70 passes, the first of them showing frame 30 of both inputs.
        EXPECT_EQ(rec.frames.size(), static_cast<std::size_t>(100 - c.firstIndex));
        EXPECT_TRUE(holdsPairs(rec, kFirst, kSecondBeside, c.firstIndex));
    }
    // The frames are numbered 0 to 99, so 100 is the smallest start that leaves nothing to pair.
    const RunResult past = runProgram({first, second, output, "--START", "100"}, Display::None);
    EXPECT_EQ(past.status, 1);
    EXPECT_EQ(past.err, "No display available; recording without a window.\n"
                        "--START 100 is past the end of the inputs: no pair to record.\n");
    // An unreadable start is reported and ignored rather than ending the run at once. The text is
    // searched for because this run, with neither a display nor an output, has more to say on
    // standard error.
    const RunResult wrong = runProgram({first, second, "--START", "soon"}, Display::None);
    EXPECT_NE(wrong.err.find("Ignored argument '--START soon': the start is a frame number from 0, or a time in "
                             "seconds such as 12.5s.\n"),
              std::string::npos)
        << wrong.err;
}

TEST_F(PlayerTest, PacesTheDisplayToTheOutputRate) {
    makeInputs(20, 20);
    // Taken before the program is launched, so its start-up counts as well; that can only lengthen
    // the measured time and leaves the lower bound valid. The steady clock is not moved by changes
    // to the system time.
    const auto start = std::chrono::steady_clock::now();
    const RunResult r = runProgram({first, second, "--FPS", "10"});
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r.status, 0);
    // 20 passes of 100 ms at the least. Only a lower bound: a busy machine makes a run longer,
    // never shorter. How close passes come to the period is bench/pacing's to measure.
    EXPECT_GE(took, 1900ms);
}

TEST_F(PlayerTest, EscapeEndsTheRunAndTheFileHoldsEveryPass) {
    // 400 frames at 25 fps take 16 s, long enough for the key to arrive in mid-run and still less
    // than the 20 s wait. An ignored key therefore shows up as too many frames, not as a timeout.
    makeInputs(400, 400);
    Program run({TANDEMREEL_BINARY, first, second, output}, Display::Virtual);
    const std::string window = waitForWindow(run, 30s);
    ASSERT_FALSE(window.empty()) << run.soFar().out << run.soFar().err;
    // Gives the run time to record some passes after the window appears, because an empty
    // recording fails the test below.
    std::this_thread::sleep_for(300ms);
    runTool({"xdotool", "key", "--window", window, "Escape"});
    const RunResult r = run.wait(20s);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const Recording rec = readRecording(output);
    EXPECT_GT(rec.frames.size(), 0u);
    EXPECT_LT(rec.frames.size(), 200u);  // 400 if the key were ignored
    // Ending early must still finish the file: a header that was never updated would disagree with
    // the frames that can be read.
    EXPECT_EQ(rec.headerFrames, static_cast<double>(rec.frames.size()));
    EXPECT_TRUE(holdsPairs(rec, kFirst, kSecondBeside));
}

TEST_F(PlayerTest, OtherKeysDoNotEndTheRun) {
    // 100 frames at 25 fps are 4 s of playing, which leaves time for the keys to arrive while the
    // window is still open.
    makeInputs(100, 100);
    Program run({TANDEMREEL_BINARY, first, second, output}, Display::Virtual);
    const std::string window = waitForWindow(run, 30s);
    ASSERT_FALSE(window.empty()) << run.soFar().out << run.soFar().err;
    // Keys the window does not act on (space holds the pair, as players do).
    for (const char* key : {"q", "minus", "Return", "z"}) {
        runTool({"xdotool", "key", "--window", window, key});
    }
    const RunResult r = run.wait(30s);
    EXPECT_EQ(r.status, 0);
    // The full count shows that no key cut the run short and that none made a pass go missing.
    EXPECT_EQ(readRecording(output).frames.size(), 100u);
}

TEST_F(PlayerTest, ClosingTheWindowEndsTheRunLikeEscape) {
    makeInputs(400, 400);
    Program run({TANDEMREEL_BINARY, first, second, output}, Display::Virtual);
    const std::string window = waitForWindow(run, 30s);
    ASSERT_FALSE(window.empty()) << run.soFar().out << run.soFar().err;
    std::this_thread::sleep_for(300ms);
    requestWindowClose(window);
    // The 20 s leave room for the full 16 s of the clips, so a close request that is ignored is
    // caught by the frame count below.
    const RunResult r = run.wait(20s);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 0);
    const Recording rec = readRecording(output);
    EXPECT_GT(rec.frames.size(), 0u);
    // 200 passes at 25 fps are 8 s; the request is sent about 0.3 s after the window is found, so
    // even a slow machine has room to stop in time.
    EXPECT_LT(rec.frames.size(), 200u);
    EXPECT_TRUE(holdsPairs(rec, kFirst, kSecondBeside));
}

TEST_F(PlayerTest, StopSignalsFinishTheFile) {
    makeInputs(400, 400);
    // Both runs write to the same output, so the second also has to replace the finished recording
    // of the first.
    for (const int signo : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signo);
        Program run({TANDEMREEL_BINARY, first, second, output}, Display::Virtual);
        ASSERT_FALSE(waitForWindow(run, 30s).empty()) << run.soFar().out << run.soFar().err;
        std::this_thread::sleep_for(400ms);
        run.signal(signo);
        const RunResult r = run.wait(20s);
        // The shell's convention for an end by signal: 130 for SIGINT (2) and 143 for SIGTERM
        // (15). Escape and closing the window give 0 instead, so a caller can tell an interrupted
        // run from one the user ended.
        EXPECT_EQ(r.status, 128 + signo);
        const Recording rec = readRecording(output);
        EXPECT_GT(rec.frames.size(), 0u);
        EXPECT_EQ(rec.headerFrames, static_cast<double>(rec.frames.size()));
        EXPECT_TRUE(holdsPairs(rec, kFirst, kSecondBeside));
    }
}

TEST_F(PlayerTest, AWriterThatCannotBeMadeSaysWhichFileAndWhy) {
    makeInputs(5, 5);
    // A directory with a video file's name: the extension is acceptable, so the failure has to
    // come from opening the path.
    std::filesystem::create_directory(dir.file("folder.avi"));
    const struct {
        std::string target;
        const char* why;
    } cases[] = {
        {dir.file("no-such-folder/out.avi"), "No such file or directory"},
        {dir.file("folder.avi"), "Is a directory"},
        {dir.file("out.unknownextension"), "FFmpeg writes no container with the extension '.unknownextension'"},
        {dir.file("out.webm"), "a '.webm' file cannot hold Motion-JPEG"},
        {dir.file("out"), "its name has no extension to choose the container by (.avi, .mkv, .mov, .mp4...)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        const RunResult r = runProgram({first, second, c.target, "--FPS", "100"});
        // The full output is expected although the writer fails: the failure shows only on
        // standard error and in the exit status.
        EXPECT_EQ(r.out, startLines("124x56", 100) + "Storing stabilized video into '" + c.target +
                             "'\n" + kLoopLines);
        // The closing full stop is added here, so the reasons in the table are written without
        // one.
        EXPECT_EQ(r.err, "Could not create output video file '" + c.target + "': " + c.why + ".\n");
        EXPECT_EQ(r.status, 1);
        // A failed run must leave nothing new at the target. Only folder.avi may exist afterwards,
        // because the test itself made it.
        EXPECT_EQ(std::filesystem::exists(c.target), c.target == dir.file("folder.avi"));
    }
}

// A plain TEST, since the fixture's small clips are of no use here; the clip is a single frame
// made by ffmpeg, and the directory is local.
TEST(RecordingLimits, ACanvasTallerThanTheEncoderTakesSaysItsSizeAndTheLimit) {
    TempDir dir;
    const std::string tall = dir.file("tall.avi");
    ASSERT_EQ(runTool({"ffmpeg", "-v", "error", "-nostdin", "-f", "lavfi", "-i", "color=s=2x32760",
                       "-frames:v", "1", "-pix_fmt", "yuvj420p", "-c:v", "mjpeg", tall}),
              0);
    const std::string output = dir.file("out.avi");
    // The same clip serves as both inputs. At 32760 high each one is within the limit, and only
    // stacking passes it: 4 + 32760 + 4 + 32760 + 4 = 65532, just over 65500. The width is 4 + 2 +
    // 4 = 10.
    const RunResult r = runProgram({tall, tall, output, "--VERTICAL"}, Display::None);
    // The writer's failure is told first. With no recording left and no display either, the last
    // line is the plain "No display available." and not the one that promises a recording.
    EXPECT_EQ(r.err, "Could not create output video file '" + output +
                         "': the canvas of 10x65532 is larger than the encoder takes (at most 65500 "
                         "pixels a side and about 268 million pixels in all).\nNo display available.\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(std::filesystem::exists(output));
}

TEST_F(PlayerTest, NeverRecordsOverAnInput) {
    makeInputs(5, 5);
    // A symbolic link can be resolved to the input's path, but a hard link is an equal second name
    // for the same file. Comparing paths, even resolved ones, would miss it; the files themselves
    // have to be compared.
    std::filesystem::create_symlink(first, dir.file("link.avi"));
    std::filesystem::create_hard_link(second, dir.file("hard.avi"));
    const auto sizeBefore = std::filesystem::file_size(first);
    // Relative to the test's working directory, so it names the input only if the program is
    // started in that same directory.
    const std::string relative = "./" + std::filesystem::relative(first).string();
    for (const std::string& target : {first, second, dir.file("link.avi"), dir.file("hard.avi"),
                                      dir.file("./first.avi"), relative}) {
        SCOPED_TRACE(target);
        const RunResult r = runProgram({first, second, target, "--FPS", "100"});
        // The target is quoted as it was given, not in a resolved form.
        EXPECT_EQ(r.err, "Output video file '" + target + "' is one of the inputs; not recording.\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find(kLoopLines), std::string::npos);  // the display still ran
    }
    // Opening an input for writing would have truncated it, which the size of the first and the
    // readable frames of the second would show.
    EXPECT_EQ(std::filesystem::file_size(first), sizeBefore);
    EXPECT_EQ(readRecording(second).frames.size(), 5u);
}

TEST_F(PlayerTest, WithoutADisplayItRecordsUnpaced) {
    makeInputs(60, 60);
    const auto start = std::chrono::steady_clock::now();
    // At 1 fps a paced run of 60 frames would take a minute. The rate still has to be stored in
    // the file, as the last check of this test shows: 60 passes at 1 fps.
    const RunResult r = runProgram({first, second, output, "--FPS", "1"}, Display::None);
    // A wide bound that only a paced run (60 s) could miss, however busy the machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
    EXPECT_EQ(r.out, startLines("124x56", 1) + "Storing stabilized video into '" + output +
                         "'\n" + kLoopLines);
    EXPECT_EQ(r.err, "No display available; recording without a window.\n");
    EXPECT_EQ(r.status, 0);
    expectSideBySidePasses(1, 60u);
}

TEST_F(PlayerTest, WithoutADisplayATerminalShowsProgress) {
    makeInputs(30, 20);
    // script gives the program a terminal for both of its output streams.
    Program run({"script", "-qec",
                 std::string(TANDEMREEL_BINARY) + " '" + first + "' '" + second + "' '" + output + "'",
                 "/dev/null"},
                Display::None);
    const RunResult r = run.wait();
    EXPECT_EQ(r.status, 0);
    // Searched for in r.out because the terminal merges standard error into it. The terminal also
    // turns each "\n" into "\r\n".
    EXPECT_NE(r.out.find("No display available; recording without a window.\r\n"), std::string::npos);
    // The leading "\r" returns to the start of the line, so each update overwrites the one before.
    // The total is 20, the frame count of the shorter input, not the 30 of the first.
    EXPECT_NE(r.out.find("\rRecorded 20 of 20 passes\r\n"), std::string::npos) << r.out;
    EXPECT_EQ(readRecording(output).frames.size(), 20u);
}

// Every container FFmpeg writes Motion-JPEG into records every pass, not only the common four.
// Every extension FFmpeg muxes Motion-JPEG into, as this FFmpeg has them: the run records every
// pass into a file that reads back, or refuses the container up front, recording nothing.
TEST_F(PlayerTest, RecordsInEveryContainerFfmpegMuxesMotionJpegIntoOrRefusesItUpFront) {
    makeInputs(8, 8);
    std::vector<std::string> extensions;
    // The iterator's state belongs to libavformat and has to start as null; each call advances it,
    // and a null result ends the loop.
    void* at = nullptr;
    while (const AVOutputFormat* format = av_muxer_iterate(&at)) {
        // Leaves out muxers without a file extension, those that do not write through an ordinary
        // file, and those not known to take Motion-JPEG. The query gives 1 for yes, 0 for no and a
        // negative value when it cannot tell, so comparing with 1 also drops the unknown ones.
        if (format->extensions == nullptr || (format->flags & AVFMT_NOFILE) != 0 ||
            avformat_query_codec(format, AV_CODEC_ID_MJPEG, FF_COMPLIANCE_NORMAL) != 1) {
            continue;
        }
        // A muxer lists its extensions in one string separated by commas, and each is tried on its
        // own. An extension shared by two muxers is simply run twice.
        std::stringstream list(format->extensions);
        for (std::string extension; std::getline(list, extension, ',');) {
            extensions.push_back(extension);
        }
    }
    // Without this, an empty list would let the loop below pass without having tested anything.
    ASSERT_GE(extensions.size(), 4u);
    // The containers that must be refused, by extension, with the reason expected. Any other
    // extension found above has to record and read back, so a muxer that joins the list and cannot
    // do so needs an entry here.
    const std::map<std::string, std::string> refused = {
        {"psp", "FFmpeg could not start the psp container (Invalid argument)"},
        {"wtv", "FFmpeg writes Motion-JPEG into a '.wtv' file, but neither it nor anything else reads it back"},
    };
    for (const std::string& extension : extensions) {
        SCOPED_TRACE(extension);
        const std::string target = dir.file("out." + extension);
        const RunResult r = runProgram({first, second, target}, Display::None);
        const auto why = refused.find(extension);
        if (why != refused.end()) {
            EXPECT_EQ(r.err, "Could not create output video file '" + target + "': " + why->second +
                                 ".\nNo display available.\n");
            EXPECT_EQ(r.status, 1);
            // Refused up front means that not even an empty file is left at the target.
            EXPECT_FALSE(std::filesystem::exists(target));
            continue;
        }
        EXPECT_EQ(r.err, "No display available; recording without a window.\n");
        EXPECT_EQ(r.status, 0);
        const Recording rec = readRecording(target);
        EXPECT_EQ(rec.frames.size(), 8u);
        EXPECT_TRUE(holdsPairs(rec, kFirst, kSecondBeside));
    }
}

// --OFFSET pairs frame k of the first input with frame k + n of the second: the recording is
// frame for frame that of the inputs with those frames cut off by ffmpeg's trim.
TEST_F(PlayerTest, AnOffsetRecordsThePairsAsTheInputsTrimmedWould) {
    // H.264 as cameras give it; the trimmed copy holds the same decoded planes, losslessly.
    const std::string early = dir.file("early.mp4");
    const std::string later = dir.file("later.mp4");  // three frames more at its start
    ASSERT_TRUE(makeClip(early, {64, 48, 25, 12, 0, false}));
    ASSERT_TRUE(makeClip(later, {48, 32, 25, 15, 1, false}));
    const std::string trimmed = dir.file("trimmed.mkv");
    // trim drops frames 0 to 2, and setpts moves the remaining times back so that they begin at 0.
    // FFV1 is lossless, so the pixels stay those decoded from the H.264 clip.
    ASSERT_EQ(runTool({"ffmpeg", "-v", "error", "-nostdin", "-y", "-i", later, "-vf",
                       "trim=start_frame=3,setpts=PTS-STARTPTS", "-c:v", "ffv1", trimmed}),
              0);
    // With offset 3, frames 0 to 11 of the early clip meet frames 3 to 14 of the later one, which
    // makes 12 pairs. With the inputs swapped the sign turns too: -3 skips the first three frames
    // of the first input.
    const struct {
        const char* what;
        std::vector<std::string> args;
    } cases[] = {
        {"the second input later", {early, later, output, "--OFFSET", "3"}},
        {"the first input later", {later, early, output, "--offset", "-3"}},
    };
    const std::string reference = dir.file("reference.avi");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The reference run must take its inputs in the same order as the case, or the two
        // canvases would be laid out differently and could not be compared.
        const bool firstLater = c.args[0] == later;
        std::filesystem::remove(reference);
        ASSERT_EQ(runProgram(firstLater ? std::vector<std::string>{trimmed, early, reference}
                                        : std::vector<std::string>{early, trimmed, reference},
                             Display::None)
                      .status,
                  0);
        // Removed, like the reference, so that a file from the case before cannot stand in for one
        // this run failed to write.
        std::filesystem::remove(output);
        const RunResult r = runProgram(c.args, Display::None);
        EXPECT_EQ(r.err, "No display available; recording without a window.\n");
        EXPECT_EQ(r.status, 0);
        const Recording offset = readRecording(output);
        const Recording cut = readRecording(reference);
        ASSERT_EQ(offset.frames.size(), 12u);
        ASSERT_EQ(cut.frames.size(), 12u);
        for (size_t k = 0; k < offset.frames.size(); ++k) {
            // NORM_INF is the largest difference in any channel of any pixel, so 0 demands
            // identical pictures. That is a fair demand because both runs start from the same
            // decoded pixels and encode them in the same way.
            EXPECT_EQ(cv::norm(offset.frames[k], cut.frames[k], cv::NORM_INF), 0) << "frame " << k;
        }
        const cv::Rect place = firstLater ? cv::Rect(4, 4, 48, 32) : cv::Rect(56, 4, 48, 32);
        EXPECT_EQ(indexAt(offset.frames[0], place, 1), 3) << "the later input's fourth frame first";
    }
}

// An offset past either input's end pairs nothing: the run says so and fails, and a file that
// was at the output stays as it was, in every container, with a window or without one.
TEST_F(PlayerTest, AnOffsetThatPairsNothingSaysSoAndLeavesTheFileThere) {
    makeInputs(5, 8);
    const std::string kept = "a file the user had\n";
    // The inputs have 5 and 8 frames. Offset 8 asks for frame 8 of a second input that ends at 7,
    // and -5 for frame 5 of a first that ends at 4: the smallest offsets that pair nothing.
    // 2147483647 is the largest 32-bit int, where adding a frame number would overflow. An empty
    // container stands for a run without an output, and the last column is the wording that fits
    // the case.
    const struct {
        const char* offset;
        const char* container;
        Display display;
        int input;
        const char* made;
    } cases[] = {
        {"8", "avi", Display::None, 2, "record"},
        {"1000", "mkv", Display::None, 2, "record"},
        {"-5", "mp4", Display::None, 1, "record"},
        {"2147483647", "mov", Display::None, 2, "record"},
        {"-30", "avi", Display::Virtual, 1, "show or record"},
        {"8", "", Display::Virtual, 2, "show"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.offset) + " " + c.container);
        const std::string there = dir.file(std::string("keep.") + c.container);
        std::vector<std::string> args = {first, second};
        if (*c.container != '\0') {
            // The stream is a temporary, closed at the end of this statement, so the text is on
            // disk before the program starts.
            std::ofstream(there) << kept;
            args.push_back(there);
        }
        args.insert(args.end(), {"--OFFSET", c.offset});
        const RunResult r = runProgram(args, c.display);
        EXPECT_EQ(r.status, 1);
        const std::string said = std::string("--OFFSET ") + c.offset + " passes over every frame of video file " +
                                 std::to_string(c.input) + ": no pair to " + c.made + ".\n";
        EXPECT_EQ(r.err, (c.display == Display::None ? "No display available; recording without a window.\n" : "") + said);
        if (*c.container != '\0') {
            EXPECT_EQ(contentsOf(there), kept);
        }
        // Nothing with "partial" in its name may be left beside the kept file, whether the run had
        // an output or not.
        for (const auto& entry : std::filesystem::directory_iterator(dir.file(""))) {
            EXPECT_EQ(entry.path().filename().string().find("partial"), std::string::npos) << entry.path();
        }
    }
}

// Without a window nothing can be held: the options that hold are said to be passed over, and
// every pass is recorded.
TEST_F(PlayerTest, WithoutAWindowTheOptionsThatHoldArePassedOver) {
    makeInputs(3, 3);
    const RunResult r = runProgram({first, second, output, "--pause", "--KEEP-OPEN"}, Display::None);
    EXPECT_EQ(r.status, 0);
    // The notice about the display comes first, then one line for each option in the order given
    // and spelled as typed.
    EXPECT_EQ(r.err, "No display available; recording without a window.\n"
                     "Ignored argument '--pause': there is no window to hold a pair in.\n"
                     "Ignored argument '--KEEP-OPEN': there is no window to hold a pair in.\n");
    EXPECT_EQ(readRecording(output).frames.size(), 3u);
}

TEST_F(PlayerTest, WithoutADisplayAndNothingToRecordItFails) {
    makeInputs(3, 3);
    // The toolkit's platform decides which display counts.
    const std::vector<std::string> platforms[] = {
        {}, {"QT_QPA_PLATFORM=xcb"}, {"QT_QPA_PLATFORM=wayland", "WAYLAND_DISPLAY=wayland-404"},
        {"QT_QPA_PLATFORM=linuxfb"}, {"QT_QPA_PLATFORM=eglfs"}, {"QT_QPA_PLATFORM=misspelt"}};
    for (const auto& env : platforms) {
        SCOPED_TRACE(env.empty() ? "default" : env.front());
        // The longer argument list is needed to reach the last parameter, which carries the extra
        // environment settings; an empty list runs with the default platform.
        const RunResult r = runProgram({first, second}, Display::None, std::chrono::seconds(60), env);
        // No "Storing" line here, since no output was named.
        EXPECT_EQ(r.out, startLines("124x56", 25) + kLoopLines);
        EXPECT_EQ(r.err, "No display available.\n");
        EXPECT_EQ(r.status, 1);
    }
}

// A platform that starts shows the pair; one that cannot start (no framebuffer, a misspelt name)
// is found before anything is recorded, and the run records without a window.
TEST_F(PlayerTest, AToolkitPlatformWithoutDisplayShowsOrRecordsWithoutAWindow) {
    makeInputs(3, 3);
    // The offscreen platform starts without any display, so no message is expected and the pair
    // counts as shown; the other two must fall back to recording only. The status and the frame
    // count are the same in each case.
    const struct {
        const char* platform;
        std::string err;
    } cases[] = {
        {"offscreen", ""},
        {"linuxfb", "No display available; recording without a window.\n"},
        {"misspelt", "No display available; recording without a window.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.platform);
        // Otherwise the three frames counted below could be those of the case before.
        std::filesystem::remove(output);
        const RunResult r = runProgram({first, second, output}, Display::None, std::chrono::seconds(60),
                                       {std::string("QT_QPA_PLATFORM=") + c.platform});
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(readRecording(output).frames.size(), 3u);
    }
}

TEST_F(PlayerTest, FramesThatChangeSizeAreScaledToTheFirst) {
    const std::string changing = dir.file("changing.mjpeg");
    // Three stretches of 4 frames, 12 in all to match the second clip: the first size, then a
    // larger one, then a smaller one with another aspect ratio. Both directions of scaling are
    // covered in one run.
    makeJpegStream(changing, {{64, 48, 25, 4, 0, false}, {96, 80, 25, 4, 0, false},
                               {32, 16, 25, 4, 0, false}});
    ASSERT_TRUE(makeClip(second, {48, 32, 25, 12, 1, false}));
    const RunResult r = runProgram({changing, second, output, "--FPS", "100"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    Recording rec = readRecording(output);
    // The canvas is set by the first frame's 64x48 and keeps its size when later frames differ.
    EXPECT_EQ(rec.size, cv::Size(124, 56));
    ASSERT_EQ(rec.frames.size(), 12u);
    // The program's converter scales each changed frame into the first's place, which moves the
    // clip's pattern, so only the frames before the change can be checked for their content.
    rec.frames.resize(4);
    EXPECT_TRUE(holdsPairs(rec, kFirst, kSecondBeside));
}

}  // namespace
}  // namespace tandemreel::testing
