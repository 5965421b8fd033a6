// Limits on threads end a run with a message and a finished file, never an abort; a file that
// was at the output is changed only by a finished recording.
#include "harness.h"
#include "recording_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace tandemreel::testing {
namespace {

namespace fs = std::filesystem;

TEST(Limits, AThreadLimitEndsTheRunWithAMessageAndAFinishedFile) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "the limit is set as another user, which needs root";
    }
    TempDir dir;
    chmod(dir.file("").c_str(), 0777);
    // The program from a folder the other user may enter: the checkout's may be its owner's alone.
    const std::string program = programCopyIn(dir);
    // Large enough that the library's thread pool would take part.
    for (const char* name : {"in1.avi", "in2.avi"}) {
        ASSERT_EQ(runTool({"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                           "testsrc2=s=1280x720:r=25", "-frames:v", "12", "-c:v", "mjpeg", dir.file(name)}),
                  0);
        chmod(dir.file(name).c_str(), 0644);
    }
    const std::string kept = "a file the user had\n";
    const std::string output = dir.file("keep.avi");
    // A user of its own, which no other process has: the limit counts every process of its user.
    const std::string user = std::to_string(300000 + getpid() % 100000);
    const std::set<std::string> refusals = {
        "Could not open video file 1.\nVideo file 1, '" + dir.file("in1.avi") +
            "': no thread could be started to decode it.\n",
        "Could not open video file 2.\nVideo file 2, '" + dir.file("in2.avi") +
            "': no thread could be started to decode it.\n",
        "Could not create output video file '" + output +
            "': no thread could be started for the encoders.\nNo display available.\n",
    };
    for (const int limit : {4, 6, 8, 10, 12, 16, 20, 24, 28, 32, 48}) {
        SCOPED_TRACE("ulimit -u " + std::to_string(limit));
        std::ofstream(output) << kept;
        chmod(output.c_str(), 0666);
        Program run({"setpriv", "--reuid=" + user, "--regid=" + user, "--clear-groups", "/bin/bash", "-c",
                     "ulimit -u \"$0\" && exec \"$1\" \"$2\" \"$3\" \"$4\"", std::to_string(limit),
                     program, dir.file("in1.avi"), dir.file("in2.avi"), output},
                    Display::None);
        const RunResult r = run.wait(std::chrono::seconds(60));
        ASSERT_FALSE(r.timedOut);
        if (r.status == 0) {
            EXPECT_EQ(r.err, "No display available; recording without a window.\n");
            EXPECT_EQ(readRecording(output).frames.size(), 12u) << "every pass, in a finished file";
        } else {
            EXPECT_EQ(r.status, 1) << r.err;
            EXPECT_EQ(refusals.count(r.err), 1u) << r.err;
            EXPECT_EQ(contentsOf(output), kept);
        }
        for (const auto& entry : fs::directory_iterator(dir.file(""))) {
            EXPECT_EQ(entry.path().filename().string().find(".partial-"), std::string::npos)
                << entry.path();
        }
    }
}


// Under an address-space limit a window run either records every pass or fails with its line
// and leaves the file there as it was: an allocation that fails is never an input's end, and
// the toolkit is never left to run out itself.
TEST(Limits, RunningOutOfMemoryIsAFailureNeverAnEnd) {
#ifdef TANDEMREEL_SANITIZED
    GTEST_SKIP() << "the sanitizers need the address space";
#endif
    TempDir dir;
    const std::string clip = dir.file("k.mp4");
    ASSERT_EQ(runTool({"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i", "testsrc2=s=3840x2160:r=25",
                       "-frames:v", "12", "-c:v", "libx264", "-preset", "ultrafast", clip}),
              0);
    const std::string kept = "a file the user had\n";
    const std::string output = dir.file("keep.avi");
    for (const long megabytes : {1000L, 1500L, 1600L, 1800L, 2000L, 2300L, 2600L, 3000L, 4000L}) {
        SCOPED_TRACE("ulimit -v " + std::to_string(megabytes * 1000));
        std::ofstream(output) << kept;
        Program run({"/bin/bash", "-c", "ulimit -v \"$0\" && exec \"$@\"", std::to_string(megabytes * 1000),
                     TANDEMREEL_BINARY, clip, clip, output, "--FPS", "100"},
                    Display::Virtual);
        const RunResult r = run.wait(std::chrono::seconds(60));
        ASSERT_FALSE(r.timedOut);
        if (r.status == 0) {
            EXPECT_EQ(readRecording(output).frames.size(), 12u) << "every pass, in a finished file";
        } else {
            // Never a crash, and only the program's own lines: the toolkit's start and paint
            // included.
            EXPECT_EQ(r.status, 1) << r.err;
            EXPECT_NE(r.err, "");
            std::istringstream lines(r.err);
            for (std::string line; std::getline(lines, line);) {
                const bool ours = line.rfind("No memory to ", 0) == 0 || line.rfind("Output video file '", 0) == 0 ||
                                  (line.rfind("Could not create output video file '", 0) == 0 &&
                                   line.find("': no memory ") != std::string::npos);
                EXPECT_TRUE(ours) << line;
            }
            EXPECT_EQ(contentsOf(output), kept);
        }
        for (const auto& entry : fs::directory_iterator(dir.file(""))) {
            if (entry.path().filename().string().find(".partial-") != std::string::npos) {
                fs::remove(entry.path());
            }
        }
    }
}

#ifdef TANDEMREEL_FAIL_ALLOC
struct AllocationCase {
    std::string what;
    std::string failAt;  // as TANDEMREEL_FAIL_ALLOC takes it
    Display display;
    std::string line;    // the last line on the standard error; $O is the output's path
    bool recordsEveryPass;
    bool measuresEveryPass = false;  // what failed was beside the passes
};

// An allocation that fails on any of the program's threads is said, fails the run, and leaves
// the recording finished and the figures' lines whole: never an input's end, never a frame
// passed over in silence.
TEST(Limits, AnAllocationThatFailsOnAnyThreadIsSaidAndFailsTheRun) {
    TempDir dir;
    ASSERT_EQ(runTool({"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i", "testsrc2=s=160x120:r=25",
                       "-frames:v", "60", "-c:v", "mpeg4", dir.file("a.avi")}),
              0);
    ASSERT_EQ(runTool({"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i", "testsrc=s=160x120:r=25",
                       "-frames:v", "60", "-pix_fmt", "yuv420p", "-c:v", "libx264", dir.file("b.mp4")}),
              0);
    const std::string decoding = "No memory to decode or hold the inputs' frames; the run ends here.\n";
    const std::string recording = "No memory to record output video file '$O'; the recording is incomplete.\n";
    const std::string measuring = "The pairs cannot be measured: no memory to measure them.\n";
    const std::string clip = "No memory to measure the whole clip; the pairs shown are measured.\n";
    const std::vector<AllocationCase> cases = {
        {"a decoder's, early", "tr-decode:300", Display::None, decoding, false},
        {"a decoder's, later", "tr-decode:1000", Display::None, decoding, false},
        {"a decoder's, in the window", "tr-decode:2500", Display::Virtual, decoding, false},
        {"an encoder's, at the first frame", "tr-encode:5", Display::None, recording, false},
        {"an encoder's, later", "tr-encode:300", Display::None, recording, false},
        {"a measuring thread's", "tr-measure:1", Display::None, measuring, true},
        {"a measuring thread's, in the window", "tr-measure:1", Display::Virtual, measuring, true},
        {"the whole clip's decoder", "tr-clipdecode:50", Display::Virtual, clip, true, true},
        {"the whole clip's measuring", "tr-clipmeasure:1", Display::Virtual, measuring, true, true},
    };
    for (const AllocationCase& c : cases) {
        SCOPED_TRACE(c.what + ", " + c.failAt);
        const std::string output = dir.file("out.avi");
        const std::string metrics = dir.file("m.csv");
        fs::remove(output);
        fs::remove(metrics);
        const RunResult r = runProgram({dir.file("a.avi"), dir.file("b.mp4"), output, "--FPS",
                                        "100", "--METRICS", metrics},
                                       c.display, std::chrono::seconds(60),
                                       {"LD_PRELOAD=" TANDEMREEL_FAIL_ALLOC, "TANDEMREEL_FAIL_ALLOC=" + c.failAt});
        ASSERT_FALSE(r.timedOut);
        const std::string lead = c.display == Display::None ? "No display available; recording without a window.\n" : "";
        if (r.status == 0) {
            // An allocation the libraries do without (a cache, a second try) may be the one:
            // then nothing may be missing.
            EXPECT_EQ(r.err, lead);
            EXPECT_EQ(readRecording(output).frames.size(), 60u);
            const std::string lines = contentsOf(metrics);
            EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 61);
            continue;
        }
        EXPECT_EQ(r.status, 1) << r.err;
        std::string line = c.line;
        if (const std::size_t at = line.find("$O"); at != std::string::npos) {
            line.replace(at, 2, output);
        }
        // Where the decoders run out before the first pair, nothing is made and nothing is said
        // of the display.
        if (!fs::exists(output)) {
            EXPECT_EQ(r.err, line);
            EXPECT_FALSE(fs::exists(metrics));
            continue;
        }
        EXPECT_EQ(r.err, lead + line);
        // Each line whole, one a pass made.
        std::istringstream lines(contentsOf(metrics));
        long passes = -1;  // the header is no pass
        for (std::string each; std::getline(lines, each);) {
            EXPECT_EQ(std::count(each.begin(), each.end(), ','), 21) << each;
            ++passes;
        }
        EXPECT_TRUE(contentsOf(metrics).empty() || contentsOf(metrics).back() == '\n');
        const Recording recorded = readRecording(output);
        if (c.measuresEveryPass) {
            EXPECT_EQ(recorded.frames.size(), 60u);
            EXPECT_EQ(passes, 60);
        } else if (c.recordsEveryPass) {
            EXPECT_EQ(recorded.frames.size(), 60u);
            EXPECT_LT(passes, 60) << "a pass not measured is no line";
        } else {
            EXPECT_LT(passes, 60);
            EXPECT_LE(static_cast<long>(recorded.frames.size()), passes) << "the passes recorded before it ran out";
        }
    }
}
#endif

}  // namespace
}  // namespace tandemreel::testing
