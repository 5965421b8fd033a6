// What a recording holds at the edges of what the containers take, and when it cannot be made
// or completed.
#include "clip_maker.h"
#include "harness.h"
#include "recording_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace tandemreel::testing {
namespace {

using namespace std::chrono_literals;

// The frame size an AVI file's main header states (players that size their picture by it).
cv::Size aviHeaderSize(const std::string& path) {
    const std::string bytes = contentsOf(path).substr(0, 4096);
    const auto avih = bytes.find("avih");
    if (avih == std::string::npos || avih + 48 > bytes.size()) {
        return {};
    }
    uint32_t size[2];
    std::memcpy(size, bytes.data() + avih + 8 + 32, sizeof size);
    return {static_cast<int>(size[0]), static_cast<int>(size[1])};
}

std::string incompleteLine(const std::string& path) {
    return "Could not write output video file '" + path + "'; the recording is incomplete.\n";
}

struct Sizes {
    int width1, height1, width2, height2;
    bool vertical;
};

// Whether the columns at both edges of the region show its frame as its middle does: nothing
// of the black margin bleeds in, nothing of the frame is shifted out. 4:2:0 keeps that only
// where the edges fall between pairs of columns.
::testing::AssertionResult edgesHoldTheFrame(const cv::Mat& frame, const cv::Rect& rect, int tag) {
    if (rect.x % 2 != 0 || rect.width % 2 != 0) {
        return ::testing::AssertionSuccess();
    }
    const int middle = indexAt(frame, rect, tag);
    for (const int x : {rect.x, rect.x + rect.width - 2}) {
        const int edge = indexAt(frame, cv::Rect(x, rect.y, 2, rect.height), tag);
        if (edge != middle) {
            return ::testing::AssertionFailure()
                   << "the column at " << x << " shows frame " << edge << ", the middle " << middle;
        }
    }
    return ::testing::AssertionSuccess();
}

cv::Rect secondRect(const Sizes& s) {
    return s.vertical ? cv::Rect(4, s.height1 + 8, s.width2, s.height2)
                      : cv::Rect(s.width1 + 8, 4, s.width2, s.height2);
}

TEST(RecordingSizes, EveryCanvasIsRecordedAtItsSizeInEachContainer) {
    const struct {
        const char* what;
        Sizes sizes;
        cv::Size canvas;
        std::vector<std::string> containers;
        const char* inputs = ".avi";  // Motion-JPEG; .mp4 for H.264
    } cases[] = {
        // Below what AVI's and QuickTime's native muxers take, and odd.
        {"1x1 inputs", {1, 1, 1, 1, false}, {14, 9}, {"avi", "mov"}},
        {"a canvas 4097 wide", {4001, 32, 84, 24, false}, {4097, 40}, {"avi", "mp4"}},
        {"a 4K pair side by side", {3840, 2160, 3840, 2160, false}, {7692, 2168}, {"avi", "mkv"}},
        {"a 4K pair stacked", {3840, 2160, 3840, 2160, true}, {3848, 4332}, {"avi", "mov"}},
        // Decoded by the streams; rows of 1366 and 100 pixels come from the decoder padded.
        {"an H.264 1440p pair", {2560, 1440, 2560, 1440, false}, {5132, 1448}, {"avi"}, ".mp4"},
        {"H.264 inputs of rows not in whole words", {1366, 768, 100, 60, true}, {1374, 840}, {"mkv"},
         ".mp4"},
    };
    constexpr int kFrames = 2;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const Sizes& s = c.sizes;
        const std::string first = dir.file(std::string("first") + c.inputs);
        const std::string second = dir.file(std::string("second") + c.inputs);
        ASSERT_TRUE(makeClip(first, {s.width1, s.height1, 25, kFrames, 0, false}));
        ASSERT_TRUE(makeClip(second, {s.width2, s.height2, 25, kFrames, 1, false}));
        for (const std::string& container : c.containers) {
            SCOPED_TRACE(container);
            const std::string output = dir.file("out." + container);
            std::vector<std::string> args = {first, second, output, "--FPS", "20"};
            if (s.vertical) {
                args.push_back("--VERTICAL");
            }
            const RunResult r = runProgram(args, Display::None);
            EXPECT_EQ(r.err, "No display available; recording without a window.\n");
            EXPECT_EQ(r.status, 0);
            const Recording rec = readRecording(output);
            ASSERT_TRUE(rec.opened);
            EXPECT_EQ(rec.size, c.canvas);
            EXPECT_NEAR(rec.fps, 20, 0.01);
            EXPECT_EQ(rec.headerFrames, kFrames);
            ASSERT_EQ(rec.frames.size(), static_cast<size_t>(kFrames));
            ASSERT_EQ(rec.frames[0].size(), c.canvas);
            if (container == "avi") {
                EXPECT_EQ(aviHeaderSize(output), c.canvas);
            }
            const cv::Rect firstRect(4, 4, s.width1, s.height1);
            if (s.width1 > 1) {
                EXPECT_TRUE(holdsPairs(rec, firstRect, secondRect(s)));
                EXPECT_TRUE(edgesHoldTheFrame(rec.frames[1], firstRect, 0));
                EXPECT_TRUE(edgesHoldTheFrame(rec.frames[1], secondRect(s), 1));
            } else {
                // A single pixel keeps no colour through JPEG's chroma subsampling; it still
                // stands out of the black margin around it, in its place.
                for (const cv::Rect& rect : {firstRect, secondRect(s)}) {
                    const cv::Vec3b pixel = rec.frames[0].at<cv::Vec3b>(rect.tl());
                    const cv::Vec3b margin = rec.frames[0].at<cv::Vec3b>(rect.tl() + cv::Point(0, 3));
                    EXPECT_GT(pixel[0] + pixel[1] + pixel[2], margin[0] + margin[1] + margin[2] + 20)
                        << rect;
                }
            }
        }
    }
}

TEST(RecordingSetUp, AFileAtAnOutputThatCannotBeRecordedIsKept) {
    TempDir dir;
    const std::string first = dir.file("first.avi");
    const std::string second = dir.file("second.avi");
    ASSERT_TRUE(makeClip(first, {64, 48, 25, 3, 0, false}));
    ASSERT_TRUE(makeClip(second, {48, 32, 25, 3, 1, false}));
    const struct {
        const char* name;
        const char* why;  // nullptr: recorded
    } cases[] = {
        {"keep.webm", "a '.webm' file cannot hold Motion-JPEG"},  // neither WebM nor Flash video
        {"keep.flv", "a '.flv' file cannot hold Motion-JPEG"},
        {"keep.unknownextension", "FFmpeg writes no container with the extension '.unknownextension'"},
        {"keep.avi", nullptr},  // a writer that works replaces it
    };
    const std::string kept = "a file the user had\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string output = dir.file(c.name);
        std::ofstream(output) << kept;
        const RunResult r = runProgram({first, second, output}, Display::None);
        if (c.why == nullptr) {
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(readRecording(output).frames.size(), 3u);
        } else {
            EXPECT_EQ(r.err, "Could not create output video file '" + output + "': " + c.why +
                                 ".\nNo display available.\n");
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(contentsOf(output), kept);
        }
    }
    // No trial file is left beside them.
    for (const auto& entry : std::filesystem::directory_iterator(dir.file(""))) {
        EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
    }
}

// On a terminal the progress line counts to the frames the inputs give: a clip cut by an edit
// list holds more frames than it plays, and its total is what it plays.
TEST(RecordingProgress, TheTotalIsWhatAnEditListLeaves) {
    TempDir dir;
    const std::string full = dir.file("full.mp4");
    const std::string cut = dir.file("cut.mp4");
    ASSERT_EQ(runTool({"ffmpeg", "-v", "error", "-nostdin", "-f", "lavfi", "-i", "testsrc=s=64x48:r=30",
                       "-frames:v", "180", "-g", "60", "-pix_fmt", "yuv420p", "-c:v", "libx264", full}),
              0);
    // Cut between key frames: the copy keeps 180 frames and an edit list that plays 141.
    ASSERT_EQ(runTool({"ffmpeg", "-v", "error", "-nostdin", "-ss", "1.3", "-i", full, "-c", "copy", cut}), 0);
    const std::string command = "exec '" + std::string(TANDEMREEL_BINARY) + "' '" + cut + "' '" + cut +
                                "' '" + dir.file("out.avi") + "' </dev/null";
    Program run({"script", "-qec", command, "/dev/null"}, Display::None);
    const RunResult r = run.wait(60s);
    EXPECT_EQ(r.status, 0) << r.out;
    std::string last = r.out.substr(r.out.rfind("Recorded"));
    last = last.substr(0, last.find_first_of("\r\n"));
    EXPECT_EQ(last.substr(0, last.find_last_not_of(' ') + 1), "Recorded 141 of 141 passes");
    EXPECT_EQ(readRecording(dir.file("out.avi")).frames.size(), 141u);
}

/// A small file system of its own, mounted while alive.
class SmallFileSystem {
public:
    SmallFileSystem(const std::string& at, const char* size) : at_(at) {
        std::filesystem::create_directories(at_);
        mounted_ = mount("tmpfs", at_.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) == 0;
    }
    ~SmallFileSystem() {
        if (mounted_) {
            umount2(at_.c_str(), MNT_DETACH);
        }
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;
    bool mounted() const { return mounted_; }

private:
    std::string at_;
    bool mounted_ = false;
};

// A small file system at the folder's "small", or why none can be had here.
std::unique_ptr<SmallFileSystem> smallFileSystem(const TempDir& dir, const char* size, std::string& why) {
    if (geteuid() != 0) {
        why = "mounting a small file system needs root";
        return nullptr;
    }
    auto small = std::make_unique<SmallFileSystem>(dir.file("small"), size);
    if (!small->mounted()) {
        why = "this machine does not let a test mount a file system";
        return nullptr;
    }
    return small;
}

// Passes of the clips that fill the small file systems: about 800 kB recorded.
constexpr int kPasses = 300;

// The two clips whose passes fill the small file systems.
bool makeFillingClips(const std::string& first, const std::string& second) {
    return makeClip(first, {64, 48, 25, kPasses, 0, false}) && makeClip(second, {48, 32, 25, kPasses, 1, false});
}

// A recording of the 64x48 and 48x32 clips that stopped early: finished, its index stating every
// frame it holds, each of them the pair.
void expectFinishedEarly(const std::string& output, int passes) {
    const Recording rec = readRecording(output);
    ASSERT_TRUE(rec.opened);
    EXPECT_GT(rec.frames.size(), 10u);
    EXPECT_LT(rec.frames.size(), static_cast<size_t>(passes));
    EXPECT_EQ(rec.headerFrames, static_cast<double>(rec.frames.size()));
    EXPECT_TRUE(holdsPairs(rec, cv::Rect(4, 4, 64, 48), cv::Rect(72, 4, 48, 32)));
}

TEST(RecordingFull, AFileSystemThatFillsStopsTheRecordingAndSaysSo) {
    TempDir dir;
    std::string why;
    const auto small = smallFileSystem(dir, "512k", why);
    if (!small) {
        GTEST_SKIP() << why;
    }
    const std::string first = dir.file("first.avi");
    const std::string second = dir.file("second.avi");
    ASSERT_TRUE(makeFillingClips(first, second));
    for (const Display display : {Display::Virtual, Display::None}) {
        const bool window = display == Display::Virtual;
        SCOPED_TRACE(window ? "with a window" : "without a window");
        const std::string output = dir.file(window ? "small/out.mkv" : "small/out.avi");
        const auto start = std::chrono::steady_clock::now();
        const RunResult r = runProgram({first, second, output, "--FPS", "100"}, display);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(r.err, (window ? "" : "No display available; recording without a window.\n") +
                             incompleteLine(output));
        EXPECT_EQ(r.status, 1);
        if (window) {
            EXPECT_GE(took, 2900ms);  // the display went on to the end of the inputs
        }
        expectFinishedEarly(output, kPasses);
        std::filesystem::remove(output);
    }
}

// Each codec stops at a full file system with a finished file, said so: every frame it holds
// decodes, fewer than the passes. (The room kept ahead of a file whose frames wait in fragments,
// clusters or the encoder's look-ahead is larger than Motion-JPEG's: a larger file system.)
TEST(RecordingFull, EveryCodecStopsAtAFullFileSystemWithAFinishedFile) {
    TempDir dir;
    std::string why;
    const auto small = smallFileSystem(dir, "8m", why);
    if (!small) {
        GTEST_SKIP() << why;
    }
    // Grain that no encoder makes small: each codec's frames fill the file system soon.
    const std::string first = dir.file("first.mkv");
    ASSERT_EQ(runTool({"ffmpeg", "-v", "error", "-nostdin", "-f", "lavfi", "-i", "testsrc2=s=320x240:r=25", "-vf",
                       "noise=alls=60:allf=t", "-frames:v", std::to_string(kPasses), "-c:v", "ffv1", first}),
              0);
    for (const auto& [codec, name] : {std::pair{"h264", "out.mp4"}, std::pair{"h264", "out.mkv"},
                                      std::pair{"ffv1", "out.mkv"}, std::pair{"ffv1", "out.avi"}}) {
        SCOPED_TRACE(std::string(codec) + " in " + name);
        const std::string output = dir.file(std::string("small/") + name);
        const RunResult r = runProgram({first, first, output, "--CODEC", codec}, Display::None);
        EXPECT_EQ(r.err, "No display available; recording without a window.\n" + incompleteLine(output));
        EXPECT_EQ(r.status, 1);
        std::string counted;
        runTool({"ffprobe", "-v", "error", "-select_streams", "v:0", "-count_frames", "-show_entries",
                 "stream=nb_read_frames", "-of", "csv=p=0", output},
                &counted);
        const int frames = std::atoi(counted.c_str());
        EXPECT_GT(frames, 5);
        EXPECT_LT(frames, kPasses);
        std::string errors;
        Program decode({"ffmpeg", "-v", "error", "-nostdin", "-i", output, "-f", "null", "-"}, Display::None);
        EXPECT_EQ(decode.wait(20s).err, "") << "a frame that does not decode";
        std::filesystem::remove(output);
    }
}

// A file at the output is replaced only by a complete recording: one the disk cut short stays
// beside it, finished, and the program says where.
TEST(RecordingFull, AFileThereIsKeptWhenTheDiskCutsTheRecordingShort) {
    TempDir dir;
    std::string why;
    const auto small = smallFileSystem(dir, "512k", why);
    if (!small) {
        GTEST_SKIP() << why;
    }
    const std::string first = dir.file("first.avi");
    const std::string second = dir.file("second.avi");
    ASSERT_TRUE(makeFillingClips(first, second));
    const std::string output = dir.file("small/keep.avi");
    const std::string kept = "a file the user had\n";
    std::ofstream(output) << kept;
    const RunResult r = runProgram({first, second, output}, Display::None);
    const std::string said = "No display available; recording without a window.\n" + incompleteLine(output) +
                             "Output video file '" + output + "' is left as it was; the recording so far is in '";
    EXPECT_EQ(r.err.substr(0, said.size()), said);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(contentsOf(output), kept);
    std::vector<std::string> partials;
    for (const auto& entry : std::filesystem::directory_iterator(dir.file("small"))) {
        if (entry.path().filename().string().rfind("keep.partial-", 0) == 0) {
            partials.push_back(entry.path());
        }
    }
    ASSERT_EQ(partials.size(), 1u);
    EXPECT_EQ(r.err.substr(said.size()), partials[0] + "'.\n");
    expectFinishedEarly(partials[0], kPasses);
}

// A file system with no room left: nothing is written that would not read back, for any container.
TEST(RecordingFull, AFullFileSystemRefusesTheRecordingWhole) {
    TempDir dir;
    std::string why;
    const auto small = smallFileSystem(dir, "256k", why);
    if (!small) {
        GTEST_SKIP() << why;
    }
    const std::string first = dir.file("first.avi");
    const std::string second = dir.file("second.avi");
    ASSERT_TRUE(makeClip(first, {64, 48, 25, 5, 0, false}));
    ASSERT_TRUE(makeClip(second, {48, 32, 25, 5, 1, false}));
    {
        std::ofstream filler(dir.file("small/filler"), std::ios::binary);
        const std::string block(4096, 'x');
        while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) {
        }
    }
    for (const char* name : {"full.mkv", "full.avi", "full.mp4"}) {
        SCOPED_TRACE(name);
        const std::string output = dir.file(std::string("small/") + name);
        const RunResult r = runProgram({first, second, output}, Display::None);
        EXPECT_EQ(r.err, "Could not create output video file '" + output +
                             "': its file system has no room for it.\nNo display available.\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_FALSE(std::filesystem::exists(output));
    }
}

// A file-size limit (ulimit -f) ends the recording as a full disk does, not the process.
TEST(RecordingFull, AFileSizeLimitStopsTheRecordingAndSaysSo) {
    TempDir dir;
    const std::string first = dir.file("first.avi");
    const std::string second = dir.file("second.avi");
    ASSERT_TRUE(makeFillingClips(first, second));
    const std::string output = dir.file("limited.avi");
    Program run({"bash", "-c", "ulimit -f 200 && exec \"$0\" \"$@\"", TANDEMREEL_BINARY, first, second,
                 output},
                Display::None);
    const RunResult r = run.wait();
    EXPECT_EQ(r.err, "No display available; recording without a window.\n" + incompleteLine(output));
    EXPECT_EQ(r.status, 1);
    expectFinishedEarly(output, kPasses);
}

// An 8K pair on a file system of 300 MB: the recording needs some 30 MB and is made whole; a
// run killed midway leaves at most the space kept ahead's cap allocated past the file's end.
TEST(RecordingFull, AnEightKPairFitsASmallFileSystemAndAKilledRunKeepsLittleAhead) {
    TempDir dir;
    std::string why;
    const auto small = smallFileSystem(dir, "300m", why);
    if (!small) {
        GTEST_SKIP() << why;
    }
    const std::string input = dir.file("8k.mp4");
    ASSERT_EQ(runTool({"ffmpeg", "-v", "error", "-nostdin", "-f", "lavfi", "-i", "testsrc2=s=7680x4320:r=25",
                       "-frames:v", "8", "-pix_fmt", "yuv420p", "-c:v", "libx264", "-preset", "ultrafast",
                       input}),
              0);
    const std::string whole = dir.file("small/whole.avi");
    const RunResult r = runProgram({input, input, whole}, Display::None, 120s);
    EXPECT_EQ(r.err, "No display available; recording without a window.\n");
    EXPECT_EQ(r.status, 0);
    const Recording rec = readRecording(whole);
    EXPECT_EQ(rec.frames.size(), 8u);
    EXPECT_EQ(rec.headerFrames, 8);
    std::filesystem::remove(whole);

    const std::string killed = dir.file("small/killed.avi");
    Program run({TANDEMREEL_BINARY, input, input, killed}, Display::None);
    struct stat info {};
    const auto until = std::chrono::steady_clock::now() + 60s;
    while ((stat(killed.c_str(), &info) != 0 || info.st_size < (1 << 20)) &&
           std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(2ms);
    }
    run.signal(SIGKILL);
    run.wait(30s);
    ASSERT_EQ(stat(killed.c_str(), &info), 0);
    const long long allocated = static_cast<long long>(info.st_blocks) * 512;
    EXPECT_LE(allocated - info.st_size, 2 * (32LL << 20) + (1 << 20))
        << allocated << " bytes allocated for " << info.st_size;
}

}  // namespace
}  // namespace tandemreel::testing
