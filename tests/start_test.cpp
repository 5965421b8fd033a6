// The start of a run: banner, usage, the inputs and their reports, and the four failures.
#include "clip_maker.h"
#include "harness.h"
#include "recording_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace tandemreel::testing {
namespace {

const std::string kOpen1 = "Could not open video file 1.\n";
const std::string kOpen2 = "Could not open video file 2.\n";
// With fewer than two arguments the run prints the failure line of the first video before this
// hint, even when the one file given is good.
const std::string kTwoNeeded = kOpen1 + "Two input videos are needed (see --help).\n";

// The failure line, and the line after it that says which file and why.
std::string openFailure(int k, const std::string& path, const std::string& why) {
    // For k = 2, a path x.avi and kMissing this gives "Could not open video file 2." and, on the
    // next line, "Video file 2, 'x.avi': No such file or directory."
    return (k == 1 ? kOpen1 : kOpen2) + "Video file " + std::to_string(k) + ", '" + path + "': " + why + ".\n";
}
const std::string kMissing = "No such file or directory";
const std::string kNotAVideo = "not a video FFmpeg reads (Invalid data found when processing input)";
const std::string kAccess1 = "Could not access video file 1.\n";
const std::string kAccess2 = "Could not acess video file 2.\n";

// Makes the input files each test needs inside its own temporary folder, so tests share neither
// clips nor outputs.
class StartTest : public ::testing::Test {
protected:
    std::string clip(const std::string& name, const ClipSpec& look) {
        const std::string path = dir.file(name);
        // EXPECT rather than ASSERT, since GoogleTest's fatal assertions can only be used in
        // functions that return void.
        EXPECT_TRUE(makeClip(path, look));
        return path;
    }
    std::string garbage(const std::string& name, size_t bytes) {
        const std::string path = dir.file(name);
        // The fixed seed gives the same bytes on each run, so a failure with this file can be
        // repeated.
        std::mt19937 random(7);
        std::ofstream out(path, std::ios::binary);
        for (size_t i = 0; i < bytes; ++i) {
            out.put(static_cast<char>(random() & 0xFF));
        }
        return path;
    }
    TempDir dir;
};

// The table also fixes the order of the checks. A first video without frames beside a missing
// second reports the missing one, so both files are opened before either is asked for a frame;
// when both fail in the same way, the first is the one named.
TEST_F(StartTest, FailuresEndTheRunWithTheirOneLine) {
    const std::string good = clip("good.avi", {64, 48, 25, 3, 0, false});
    const std::string empty = clip("empty.avi", {64, 48, 25, 0, 0, false});
    const std::string noise = garbage("noise.avi", 20000);
    const std::string missing = dir.file("missing.avi");
    const struct {
        const char* what;
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {"no arguments", {}, kTwoNeeded},
        {"one argument", {good}, kTwoNeeded},
        {"first missing", {missing, good}, openFailure(1, missing, kMissing)},
        {"both missing", {missing, missing}, openFailure(1, missing, kMissing)},
        {"second missing", {good, missing}, openFailure(2, missing, kMissing)},
        {"first is garbage", {noise, good}, openFailure(1, noise, kNotAVideo)},
        {"second is garbage", {good, noise}, openFailure(2, noise, kNotAVideo)},
        {"first is a folder", {dir.file(""), good}, openFailure(1, dir.file(""), "Is a directory")},
        {"first has no frame", {empty, good}, kAccess1},
        {"first has no frame, second missing", {empty, missing}, openFailure(2, missing, kMissing)},
        {"second has no frame", {good, empty}, kAccess2},
        {"both without frames", {empty, empty, dir.file("out.avi")}, kAccess1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const RunResult r = runProgram(c.args);
        // Standard output ends with the usage: no source is reported when either input fails, even
        // if the other one is good.
        EXPECT_EQ(r.out, bannerAndUsage());
        EXPECT_EQ(r.err, c.err);  // nothing from the libraries
        EXPECT_EQ(r.status, 1);
    }
    // The last case names this file as its output; a run that fails on its inputs must not leave a
    // recording behind.
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.avi")));
}

// The canvas adds 4 pixels around and between the pictures: 64 + 32 + 3 * 4 = 108 wide and 48 + 2
// * 4 = 56 high, the height taken from the taller clip. The output rate is the higher of the two,
// 30.
TEST_F(StartTest, ReportsBothSourcesAndTheCanvas) {
    const std::string a = clip("a.avi", {64, 48, 30, 3, 0, false});
    const std::string b = clip("b.avi", {32, 24, 25, 3, 1, false});
    const RunResult r = runProgram({a, b});
    EXPECT_EQ(r.out, bannerAndUsage() +
                         "Got a video source 1 with a resolution of 64x48 at 30 fps.\n"
                         "Got a video source 2 with a resolution of 32x24 at 25 fps.\n"
                         "Combining the videos into a resolution of 108x56 at 30 fps.\n"
                         "Hot keys: \n\t ESC - quit the program\n"
                         "Processing the input streams ... \n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

// Sources are reported in whole frames per second: 29.97 as 30, and 12.5 as 12. The output takes
// the higher source rate, but 120 and 30 give 25 unless an option names a rate. A rate of 0, or
// --FPS with nothing after it, leaves 25 for two clips of 25, and the option is read in small
// letters too.
TEST_F(StartTest, RatesFromTheSourcesAndOptions) {
    const struct {
        double fps1;
        double fps2;
        std::vector<std::string> options;
        int source1;
        int source2;
        int output;
    } cases[] = {
        {30, 25, {}, 30, 25, 30},
        {29.97, 12.5, {}, 30, 12, 30},
        {15, 30, {"--fps", "12"}, 15, 30, 12},
        {120, 30, {}, 120, 30, 25},
        {120, 30, {"--FPS", "60"}, 120, 30, 60},
        {25, 25, {"--FPS", "0"}, 25, 25, 25},
        {25, 25, {"--FPS"}, 25, 25, 25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.fps1 << " and " << c.fps2);
        // Each case writes its clips over those of the case before, under the same two names.
        const std::string a = clip("rate1.avi", {16, 16, c.fps1, 1, 0, false});
        const std::string b = clip("rate2.avi", {16, 16, c.fps2, 1, 1, false});
        std::vector<std::string> args = {a, b};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const RunResult r = runProgram(args);
        const std::string expected =
            "Got a video source 1 with a resolution of 16x16 at " + std::to_string(c.source1) +
            " fps.\nGot a video source 2 with a resolution of 16x16 at " +
            std::to_string(c.source2) + " fps.\nCombining the videos into a resolution of 44x24 at " +
            std::to_string(c.output) + " fps.\n";
        // Only the report lines are compared here; what is said on standard error about a refused
        // rate belongs to the command line test below.
        EXPECT_NE(r.out.find(expected), std::string::npos) << r.out;
        EXPECT_EQ(r.status, 0);
    }
}

TEST_F(StartTest, TheCommandLineSaysWhatItPassedOverAndAnswersHelpAndVersion) {
    const std::string a = clip("a.avi", {64, 48, 25, 3, 0, false});
    const std::string b = clip("b.avi", {48, 32, 25, 3, 1, false});
    const std::string wrong = dir.file("wrong.avi");
    const std::string out = dir.file("out.avi");
    // What --VERTICAL with a rate of 100 must print: the width is 64 + 2 * 4 = 72 and the height
    // 48 + 32 + 3 * 4 = 92. The cases that expect this text show that the good options still count
    // when others beside them are passed over.
    const std::string stacked = bannerAndUsage() +
                                "Got a video source 1 with a resolution of 64x48 at 25 fps.\n"
                                "Got a video source 2 with a resolution of 48x32 at 25 fps.\n"
                                "Combining the videos into a resolution of 72x92 at 100 fps.\n"
                                "Hot keys: \n\t ESC - quit the program\n"
                                "Processing the input streams ... \n";
    // Each argument passed over gets its own line, in the order given, and the run still ends with
    // 0. The offset 2147483648 is one past the largest 32-bit signed integer and is refused by its
    // range, while 2.5 is refused as no whole number. In the last case --help is followed by
    // another argument, so it is taken as the path of the first video and fails as a missing file.
    const struct {
        const char* what;
        std::vector<std::string> args;
        std::vector<std::string> outHolds;  // the output begins with the first and holds each
        bool exact;                          // ...or is the one text given
        std::string err;
        int status;
    } cases[] = {
        {"a misplaced output", {a, b, "--VERTICAL", wrong, "--FPS", "100"}, {stacked}, true,
         "Ignored argument '" + wrong + "': the output path must be the third argument.\n", 0},
        {"options that are not", {a, b, "-x.avi", "--VERTICAL", "--fps=10", "-v", "--FPS", "100", "100"},
         {stacked}, true,
         "Ignored argument '-x.avi': not an option (see --help).\n"
         "Ignored argument '--fps=10': not an option (see --help).\n"
         "Ignored argument '-v': not an option (see --help).\n"
         "Ignored argument '100': not an option (see --help).\n",
         0},
        {"rates that are not", {a, b, "--VERTICAL", "--FPS", "ten", "--FPS", "1000", "--FPS", "100", "--FPS"},
         {stacked}, true,
         "Ignored argument '--FPS ten': the output rate must be a whole number from 1 to 100.\n"
         "Ignored argument '--FPS 1000': the output rate must be a whole number from 1 to 100.\n"
         "Ignored argument '--FPS': an output rate from 1 to 100 must follow it.\n",
         0},
        {"offsets that are not", {a, b, "--VERTICAL", "--FPS", "100", "--OFFSET", "2.5", "--OFFSET", "2147483648",
                                   "--OFFSET"},
         {stacked}, true,
         "Ignored argument '--OFFSET 2.5': the offset must be a whole number of frames.\n"
         "Ignored argument '--OFFSET 2147483648': the offset must be from -2147483647 to 2147483647 frames.\n"
         "Ignored argument '--OFFSET': a whole number of frames must follow it.\n",
         0},
        {"--help", {"--help"}, {bannerAndUsage() + "\nPlays two videos", "--VERTICAL", "--FPS <fps>", "--OFFSET <n>", "ESC", "right click"}, false, "", 0},
        {"-h", {"-h"}, {bannerAndUsage() + "\nPlays two videos"}, false, "", 0},
        {"--version", {"--version"}, {bannerAndUsage() + "tandemreel 1.", "\nFFmpeg ", "\nlibavcodec "}, false, "", 0},
        {"help among inputs", {"--help", b}, {bannerAndUsage()}, true, openFailure(1, "--help", kMissing), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const RunResult r = runProgram(c.args);
        if (c.exact) {
            EXPECT_EQ(r.out, c.outHolds[0]);
        } else {
            // Searching backwards from position 0 can match only at the very start, so this asks
            // whether the output begins with the text.
            EXPECT_EQ(r.out.rfind(c.outHolds[0], 0), 0u) << r.out;
            for (const std::string& text : c.outHolds) {
                EXPECT_NE(r.out.find(text), std::string::npos) << text;
            }
        }
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.status);
        // A path passed over as a misplaced output must not have been created either.
        EXPECT_FALSE(std::filesystem::exists(wrong));
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

// As GNU programs do: lines that cannot be written are a failure, said on standard error; the
// recording is made all the same.
TEST_F(StartTest, AStandardOutputThatCannotBeWrittenFailsTheRun) {
    const std::string a = clip("a.avi", {64, 48, 25, 3, 0, false});
    const std::string b = clip("b.avi", {48, 32, 25, 3, 1, false});
    const std::string out = dir.file("out.avi");
    // For --help and --version the failure line gives the system's reason; for a run it does not,
    // and it comes after the notice about the missing display.
    const struct {
        const char* what;
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {"--help", {"--help"}, "Could not write to standard output: No space left on device.\n"},
        {"--version", {"--version"}, "Could not write to standard output: No space left on device.\n"},
        {"a run", {a, b, out},
         "No display available; recording without a window.\nCould not write to standard output.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The argument after the script becomes $0, here the program, and the rest become "$@", so
        // paths need no quoting of their own. Writes to /dev/full fail with "No space left on
        // device", and exec puts the program in the shell's place, so the status read below is the
        // program's own.
        std::vector<std::string> shell = {"sh", "-c", "exec \"$0\" \"$@\" > /dev/full", TANDEMREEL_BINARY};
        shell.insert(shell.end(), c.args.begin(), c.args.end());
        const RunResult r = Program(shell, Display::None).wait();
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, 1);
    }
    // Only the last case names this output; three frames are the full length of both clips.
    EXPECT_EQ(readRecording(out).frames.size(), 3u) << "the recording is made all the same";
}

TEST_F(StartTest, FailureLineComesAfterTheBannerInOneStream) {
    const std::string good = clip("good.avi", {16, 16, 25, 1, 0, false});
    // Both streams go into one pipe, so the text shows the order in which they were written. C and
    // C++ programs commonly hold back output to a pipe, and a banner not flushed before the
    // failure would come out after it. The lone "sh" fills $0, which makes the two videos $1 and
    // $2.
    Program shell({"sh", "-c", std::string(TANDEMREEL_BINARY) + " \"$1\" \"$2\" 2>&1 | cat", "sh",
                   good, dir.file("missing.avi")},
                  Display::Virtual);
    const RunResult r = shell.wait();
    // The status is left unchecked because a pipeline ends with that of its last command, here
    // cat.
    EXPECT_EQ(r.out, bannerAndUsage() + openFailure(2, dir.file("missing.avi"), kMissing));
}

// The window toolkit's libraries are loaded only where a window may be made: a run without a
// display loads none of them, one with a display loads them from the module beside the program,
// and a program without its module says so and records without a window.
TEST_F(StartTest, TheWindowToolkitIsLoadedOnlyForAWindow) {
    const std::string a = clip("a.avi", {64, 48, 30, 3, 0, false});
    const std::string b = clip("b.avi", {32, 24, 25, 3, 1, false});
    // Runs the program with the dynamic loader's log switched on and returns that log.
    // LD_DEBUG=files makes glibc's loader note the libraries it handles, and LD_DEBUG_OUTPUT sends
    // the notes to a file instead of standard error.
    const auto loaded = [&](Display display, const std::string& log) {
        const RunResult r = runProgram({a, b, dir.file(log + ".avi")}, display, std::chrono::seconds(60),
                                       {"LD_DEBUG=files", "LD_DEBUG_OUTPUT=" + dir.file(log)});
        EXPECT_EQ(r.status, 0) << r.err;
        std::string lines;
        for (const auto& entry : std::filesystem::directory_iterator(dir.file("."))) {
            // The loader adds a dot and the process number to the name it is given, so files are
            // matched by their beginning, and more than one may belong to a run. The recording,
            // such as headless.avi, begins the same way and is left out by its extension.
            if (entry.path().filename().string().rfind(log + ".", 0) == 0 && entry.path().extension() != ".avi") {
                lines += contentsOf(entry.path().string());
            }
        }
        return lines;
    };
    // An empty log would pass the three checks for absent libraries, so a library that a run
    // without a display does load is looked for first.
    const std::string headless = loaded(Display::None, "headless");
    EXPECT_NE(headless.find("libavcodec"), std::string::npos);  // the log is the loader's
    EXPECT_EQ(headless.find("tandemreel-window.so"), std::string::npos);
    EXPECT_EQ(headless.find("libQt5"), std::string::npos);
    EXPECT_EQ(headless.find("libopencv_highgui"), std::string::npos);
    const std::string windowed = loaded(Display::Virtual, "windowed");
    EXPECT_NE(windowed.find("tandemreel-window.so"), std::string::npos);
    EXPECT_NE(windowed.find("libQt5Widgets"), std::string::npos);

    const std::string alone = dir.file("alone");
    std::filesystem::create_directory(alone);
    // Only the program is copied, so the new folder holds no window module beside it.
    std::filesystem::copy_file(TANDEMREEL_BINARY, alone + "/tandemreel");
    // A display is given here, so that the missing module is the only reason for having no window.
    Program run({alone + "/tandemreel", a, b, dir.file("alone.avi")}, Display::Virtual);
    const RunResult r = run.wait();
    const std::string cannot = "The window toolkit could not be loaded: ";
    EXPECT_EQ(r.err.rfind(cannot, 0), 0u) << r.err;
    // The message is checked in pieces, as the loader may put a path before the module's name.
    EXPECT_NE(r.err.find("tandemreel-window.so: cannot open shared object file"), std::string::npos) << r.err;
    // Everything after the first line break must equal this one line, so no further message may
    // follow the loader's.
    EXPECT_EQ(r.err.substr(r.err.find('\n') + 1), "No display available; recording without a window.\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(readRecording(dir.file("alone.avi")).frames.size(), 3u);
}

}  // namespace
}  // namespace tandemreel::testing
