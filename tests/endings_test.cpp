// Endings nobody plans: a run killed outright (as the out-of-memory killer does) leaves a file
// that plays and seeks up to its last second; a display that goes away leaves a finished one.
#include "clip_maker.h"
#include "common/process_limits.h"
#include "harness.h"
#include "recording_reader.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>
#include <csignal>
#include <optional>
#include <string>
#include <thread>
#include <tuple>

namespace tandemreel::testing {
namespace {

using namespace std::chrono_literals;

constexpr int kFps = 25;
const cv::Rect kFirst(4, 4, 64, 48);
const cv::Rect kSecond(72, 4, 64, 48);
const cv::Size kCanvas(140, 56);

int ffprobeCount(const std::string& path, const char* what) {
    std::string out;
    const std::string entry = std::string("stream=nb_read_") + what;
    runTool({"ffprobe", "-v", "error", "-select_streams", "v:0", std::string("-count_") + what,
             "-show_entries", entry, "-of", "csv=p=0", path},
            &out);
    return std::atoi(out.c_str());
}

// What ffmpeg says while decoding the first frames of a file: nothing when they are whole.
std::string decodingErrors(const std::string& path, int frames) {
    std::string err;
    Program decode({"ffmpeg", "-v", "error", "-nostdin", "-i", path, "-frames:v", std::to_string(frames),
                    "-f", "null", "-"},
                   Display::None);
    return decode.wait(20s).err;
}

// The frame ffmpeg finds when it seeks to the time of frame k, as the input frame it shows.
int frameFoundBySeeking(const std::string& path, int k) {
    std::string raw;
    char at[32];
    std::snprintf(at, sizeof at, "%.3f", static_cast<double>(k) / kFps);
    runTool({"ffmpeg", "-v", "error", "-nostdin", "-ss", at, "-i", path, "-frames:v", "1", "-f",
             "rawvideo", "-pix_fmt", "bgr24", "-"},
            &raw);
    if (raw.size() != static_cast<size_t>(kCanvas.area()) * 3) {
        return -1;
    }
    const cv::Mat frame(kCanvas, CV_8UC3, raw.data());
    return indexAt(frame, kFirst, 0);
}

// Two clips of 16 seconds, longer than any of these runs lasts.
bool makeLongPair(const std::string& first, const std::string& second) {
    return makeClip(first, {64, 48, kFps, 400, 0, false}) && makeClip(second, {64, 48, kFps, 400, 1, false});
}

struct Moment {
    const char* name;
    int packets;       // in the file when it is killed
    bool escapeFirst;  // killed while the file is being finished
};

void PrintTo(const Moment& moment, std::ostream* out) { *out << moment.name; }

class KilledRuns : public ::testing::TestWithParam<std::tuple<const char*, Moment>> {};

// The recording as "container", or "codec.container" for a codec other than Motion-JPEG.
TEST_P(KilledRuns, LeaveAFileThatPlaysAndSeeksToItsLastSecond) {
    const std::string recorded = std::get<0>(GetParam());
    const std::string::size_type dot = recorded.find('.');
    const std::string container = dot == std::string::npos ? recorded : recorded.substr(dot + 1);
    const std::string codec = dot == std::string::npos ? "mjpeg" : recorded.substr(0, dot);
    const Moment moment = std::get<1>(GetParam());
    TempDir dir;
    const std::string first = dir.file("first.avi");
    const std::string second = dir.file("second.avi");
    ASSERT_TRUE(makeLongPair(first, second));
    const std::string output = dir.file("out." + container);

    Program run({TANDEMREEL_BINARY, first, second, output, "--CODEC", codec}, Display::Virtual);
    const std::string window = waitForWindow(run, 30s);
    ASSERT_FALSE(window.empty()) << run.soFar().err;
    // Killed once the file holds that many frames, however long a busy machine took to get there
    // (before the first, a Matroska file holds a header no reader takes, and a kill lets no one
    // mend it).
    int written = 0;
    for (auto until = std::chrono::steady_clock::now() + 60s;
         moment.packets > 0 && written < moment.packets && std::chrono::steady_clock::now() < until;) {
        std::this_thread::sleep_for(50ms);
        written = ffprobeCount(output, "packets");
    }
    ASSERT_GE(written, moment.packets);
    if (moment.escapeFirst) {
        runTool({"xdotool", "key", "--window", window, "Escape"});
    }
    run.signal(SIGKILL);
    run.wait(20s);

    // What the file held before the kill, less the frame being written then.
    const int lowerBound = std::max(0, written - 1);
    const int packets = ffprobeCount(output, "packets");
    const int frames = ffprobeCount(output, "frames");
    EXPECT_GE(frames, lowerBound) << written << " frames were there before the kill";
    EXPECT_GE(frames, packets - 1);  // at most the frame being written when killed is cut short
    if (lowerBound == 0 && frames <= 1) {
        // Killed within its first second: what is there is a readable file, if an empty one.
        EXPECT_EQ(runTool({"ffprobe", "-v", "error", output}), 0);
        return;
    }
    EXPECT_EQ(decodingErrors(output, frames - 1), "");
    const Recording rec = readRecording(output);
    EXPECT_TRUE(rec.opened);
    EXPECT_GE(static_cast<int>(rec.frames.size()), frames - 1);
    EXPECT_TRUE(holdsPairs(rec, kFirst, kSecond));
    // Seeking lands on the frame asked for, in the middle and a second before the end.
    for (const int k : {frames / 2, std::max(0, frames - kFps - 1)}) {
        EXPECT_NEAR(frameFoundBySeeking(output, k), k, 1) << "seeking to frame " << k << " of " << frames;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Containers, KilledRuns,
    ::testing::Combine(::testing::Values("avi", "mkv", "mp4", "mov", "h264.mp4", "h264.mkv", "h264.mov", "ffv1.mkv",
                                         "ffv1.avi"),
                       ::testing::Values(Moment{"early", 1, false}, Moment{"mid", 50, false},
                                         Moment{"finishing", 30, true})),
    [](const auto& test) {
        std::string name = std::string(std::get<0>(test.param)) + "_" + std::get<1>(test.param).name;
        std::replace(name.begin(), name.end(), '.', '_');
        return name;
    });

class LostDisplays : public ::testing::TestWithParam<const char*> {};

TEST_P(LostDisplays, FinishTheRecordingAndSaySo) {
    const std::string container = GetParam();
    TempDir dir;
    const std::string first = dir.file("first.avi");
    const std::string second = dir.file("second.avi");
    ASSERT_TRUE(makeLongPair(first, second));
    const std::string output = dir.file("out." + container);
    std::optional<VirtualScreen> screen(std::in_place, 1280, 720);
    Program run({TANDEMREEL_BINARY, first, second, output}, Display::None,
                {"DISPLAY=" + screen->name()});
    ASSERT_FALSE(waitForWindow(run, 30s, screen->name()).empty()) << run.soFar().err;
    std::this_thread::sleep_for(800ms);
    screen.reset();  // the X server ends
    const RunResult r = run.wait(30s);
    EXPECT_EQ(r.err, "The display was lost; the recording is finished.\n");
    EXPECT_EQ(r.status, 1);
    const Recording rec = readRecording(output);
    EXPECT_GT(rec.frames.size(), 5u);
    EXPECT_EQ(rec.headerFrames, static_cast<double>(rec.frames.size()));
    EXPECT_TRUE(holdsPairs(rec, kFirst, kSecond));
}

INSTANTIATE_TEST_SUITE_P(Containers, LostDisplays, ::testing::Values("avi", "mkv", "mp4"));

TEST(LostDisplays, WithoutARecordingSaySo) {
    TempDir dir;
    const std::string clip = dir.file("clip.avi");
    ASSERT_TRUE(makeClip(clip, {64, 48, kFps, 400, 0, false}));
    std::optional<VirtualScreen> screen(std::in_place, 1280, 720);
    Program run({TANDEMREEL_BINARY, clip, clip}, Display::None, {"DISPLAY=" + screen->name()});
    ASSERT_FALSE(waitForWindow(run, 30s, screen->name()).empty()) << run.soFar().err;
    screen.reset();
    const RunResult r = run.wait(30s);
    EXPECT_EQ(r.err, "The display was lost.\n");
    EXPECT_EQ(r.status, 1);
}


// A memory control group of the test's own under the one this process is in, with that limit;
// empty where none can be made here.
class MemoryGroup {
public:
    explicit MemoryGroup(long long limit) {
        for (const ControlGroup& group : controlGroupsOf("memory")) {
            const bool v2 = group.hierarchy == "/sys/fs/cgroup";
            const std::string folder = group.folder() + "/tandemreel-test-" + std::to_string(getpid());
            if (mkdir(folder.c_str(), 0755) != 0) {
                continue;
            }
            std::ofstream(folder + (v2 ? "/memory.max" : "/memory.limit_in_bytes")) << limit;
            std::ofstream(folder + (v2 ? "/memory.swap.max" : "/memory.memsw.limit_in_bytes")) << limit;
            if (numberIn(folder + (v2 ? "/memory.max" : "/memory.limit_in_bytes")) == limit) {
                folder_ = folder;
                return;
            }
            rmdir(folder.c_str());
        }
    }
    ~MemoryGroup() {
        if (!folder_.empty()) {
            rmdir(folder_.c_str());
        }
    }
    MemoryGroup(const MemoryGroup&) = delete;
    MemoryGroup& operator=(const MemoryGroup&) = delete;

    /// The file a process's id is written to, to move it into the group.
    std::string procs() const { return folder_.empty() ? "" : folder_ + "/cgroup.procs"; }

private:
    std::string folder_;
};

// In a control group of 800 MB a 1080p pair plays to its end in the window: the pairs kept are held
// to what the group leaves, not a share of the machine's memory that would get the run killed.
TEST(Limits, AMemoryControlGroupHoldsThePairsKept) {
#ifdef TANDEMREEL_SANITIZED
    GTEST_SKIP() << "the sanitizers' own memory counts against the group";
#endif
    const MemoryGroup group(800LL << 20);
    if (group.procs().empty()) {
        GTEST_SKIP() << "no memory control group can be made here";
    }
    TempDir dir;
    for (const char* name : {"a.avi", "b.avi"}) {
        ASSERT_EQ(runTool({"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                           "testsrc2=s=1920x1080:r=25", "-frames:v", "200", "-c:v", "mjpeg", "-q:v", "10",
                           dir.file(name)}),
                  0);
    }
    const std::string output = dir.file("pair.avi");
    Program run({"sh", "-c", "echo $$ > \"$0\" && exec \"$@\"", group.procs(), TANDEMREEL_BINARY, dir.file("a.avi"),
                 dir.file("b.avi"), output, "--FPS", "100"},
                Display::Virtual);
    const RunResult r = run.wait(120s);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ffprobeCount(output, "frames"), 200);
}

}  // namespace
}  // namespace tandemreel::testing
