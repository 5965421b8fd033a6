// Limits on threads end a run with a message and a finished file, never an abort; a file that
// was at the output is changed only by a finished recording.
#include "harness.h"
#include "recording_reader.h"

#include <gtest/gtest.h>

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
        Program run({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "/bin/bash", "-c",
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


// Under an address-space limit a window run either records every pass or fails with a line and
// leaves the file there as it was: an allocation that fails is never an input's end.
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
    for (const long megabytes : {1600L, 1800L, 2000L, 2300L, 2600L, 3000L, 4000L}) {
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
            EXPECT_NE(r.err, "");
            EXPECT_EQ(contentsOf(output), kept);
        }
        for (const auto& entry : fs::directory_iterator(dir.file(""))) {
            if (entry.path().filename().string().find(".partial-") != std::string::npos) {
                fs::remove(entry.path());
            }
        }
    }
}

}  // namespace
}  // namespace tandemreel::testing
