// Inputs the program did not make: each ends in its failure line or a complete recording,
// never a crash, a hang or a file whose header disagrees with what it holds.
#include "clip_maker.h"
#include "harness.h"
#include "recording_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <random>
#include <unistd.h>

namespace tandemreel::testing {
namespace {

using namespace std::chrono_literals;

constexpr int kAnyCount = -1;

std::vector<char> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const std::string& path, const std::vector<char>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

/// What one odd input must lead to.
struct Outcome {
    std::string err;  // the failure line, or "" for a normal run
    int frames;       // frames a normal run records, or kAnyCount
};

// Runs the odd input as the first input, with a window and no output, then without a
// window recording; checks both against the outcome (a corrupt input may go either way
// when the outcome allows any count).
void checkOddInput(const TempDir& dir, const std::string& odd, const Outcome& expected,
                   bool mayFailToOpen = false) {
    const std::string good = dir.file("good.avi");
    if (!std::filesystem::exists(good)) {
        ASSERT_TRUE(makeClip(good, {32, 24, 25, 400, 1, false}));
    }
    const std::string output = dir.file("odd-out.avi");
    std::filesystem::remove(output);

    const RunResult shown = runProgram({odd, good, "--FPS", "100"}, Display::Virtual, 60s);
    const RunResult recorded = runProgram({odd, good, output}, Display::None, 60s);
    for (const RunResult* r : {&shown, &recorded}) {
        SCOPED_TRACE(r == &shown ? "in the window" : "recording without a window");
        ASSERT_FALSE(r->timedOut);
        EXPECT_NE(r->out.find(bannerAndUsage()), std::string::npos);
        // The failure line as callers match it, then one line of which file and why.
        const std::string openFailed = "Could not open video file 1.\nVideo file 1, '" + odd + "': ";
        const bool failedToOpen = (r->err.rfind(openFailed, 0) == 0 &&
                                   r->err.find('\n', openFailed.size()) == r->err.size() - 1) ||
                                  r->err == "Could not access video file 1.\n";
        if (expected.err == "Could not open video file 1.\n") {
            EXPECT_TRUE(failedToOpen && r->err.rfind(openFailed, 0) == 0) << r->err;
            EXPECT_EQ(r->status, 1);
        } else if (!expected.err.empty()) {
            EXPECT_EQ(r->err, expected.err);
            EXPECT_EQ(r->status, 1);
        } else if (mayFailToOpen && failedToOpen) {
            EXPECT_EQ(r->status, 1);
        } else {
            EXPECT_EQ(r->status, 0) << r->err;
            EXPECT_TRUE(r == &shown || r->err == "No display available; recording without a window.\n")
                << r->err;
        }
    }
    if (recorded.status == 0) {
        const Recording rec = readRecording(output);
        ASSERT_TRUE(rec.opened);
        EXPECT_EQ(rec.headerFrames, static_cast<double>(rec.frames.size()));
        EXPECT_GT(rec.frames.size(), 0u);
        if (expected.frames != kAnyCount) {
            EXPECT_EQ(rec.frames.size(), static_cast<size_t>(expected.frames));
        }
    } else {
        EXPECT_FALSE(std::filesystem::exists(output));
    }
}

struct OddCase {
    const char* name;
    std::function<std::string(const TempDir&)> make;
    Outcome outcome;
};

std::string clipFile(const TempDir& dir, const char* name, ClipSpec look) {
    const std::string path = dir.file(name);
    EXPECT_TRUE(makeClip(path, look));
    return path;
}

// Six frames of MPEG-4 made by ffmpeg, its visual object header rewritten to carry a signal type:
// full range, primaries 9, transfer 21 and a colour matrix of 127, which FFmpeg's decoder passes
// on as it stands though its enumeration has no such member.
std::string mpeg4WithUnnamedMatrix(const TempDir& dir) {
    const std::string made = dir.file("plain.m4v");
    EXPECT_EQ(runTool({"ffmpeg", "-v", "error", "-y", "-nostdin", "-f", "lavfi", "-i",
                       "testsrc2=size=32x24:rate=25", "-frames:v", "6", "-c:v", "mpeg4", "-f", "m4v", made}),
              0);
    std::vector<char> bytes = readBytes(made);
    const auto byte = [](int value) { return static_cast<char>(value); };
    // The header as ffmpeg writes it (an identifier, then video and no signal type), and with
    // the signal type: format unspecified, full range, then the colour description's bytes.
    const std::vector<char> plain = {0, 0, 1, byte(0xb5), byte(0x89), 0x13};
    const std::vector<char> tagged = {
        0, 0, 1, byte(0xb5), byte(0x89), 0x1d, byte(0xc2), 0x45, 0x5f, byte(0xdf)};
    const auto at = std::search(bytes.begin(), bytes.end(), plain.begin(), plain.end());
    EXPECT_NE(at, bytes.end());
    if (at != bytes.end()) {
        bytes.insert(bytes.erase(at, at + static_cast<std::ptrdiff_t>(plain.size())), tagged.begin(),
                     tagged.end());
    }
    const std::string path = dir.file("unnamed-matrix.m4v");
    writeBytes(path, bytes);
    return path;
}

const OddCase kOddCases[] = {
    {"empty file",
     [](const TempDir& d) { writeBytes(d.file("empty.avi"), {}); return d.file("empty.avi"); },
     {"Could not open video file 1.\n", 0}},
    {"random bytes",
     [](const TempDir& d) {
         std::mt19937 random(11);
         std::vector<char> bytes(50000);
         for (char& b : bytes) {
             b = static_cast<char>(random());
         }
         writeBytes(d.file("random.avi"), bytes);
         return d.file("random.avi");
     },
     {"Could not open video file 1.\n", 0}},
    {"a directory",
     [](const TempDir& d) {
         std::filesystem::create_directory(d.file("folder.avi"));
         return d.file("folder.avi");
     },
     {"Could not open video file 1.\n", 0}},
    {"no frames", [](const TempDir& d) { return clipFile(d, "none.avi", {64, 48, 25, 0}); },
     {"Could not access video file 1.\n", 0}},
    {"1x1 frames", [](const TempDir& d) { return clipFile(d, "tiny.avi", {1, 1, 25, 7}); },
     {"", 7}},
    {"odd size 321x241",
     [](const TempDir& d) { return clipFile(d, "odd.avi", {321, 241, 25, 6}); }, {"", 6}},
    {"wide and flat 4000x16",
     [](const TempDir& d) { return clipFile(d, "flat.avi", {4000, 16, 25, 5}); }, {"", 5}},
    {"grey frames",
     [](const TempDir& d) { return clipFile(d, "grey.avi", {64, 48, 25, 6, 0, true}); },
     {"", 6}},
    {"frame size changes midway",
     [](const TempDir& d) {
         makeJpegStream(d.file("changing.mjpeg"), {{64, 48, 25, 3}, {200, 120, 25, 3}, {16, 8, 25, 3}});
         return d.file("changing.mjpeg");
     },
     {"", 9}},
    {"a colour matrix FFmpeg has no name for", mpeg4WithUnnamedMatrix, {"", 6}},
    // The later pictures are 65 times as wide as the place the first one gives them: the scaler
    // cannot be set up to reduce them so far, and they show black.
    {"pictures far wider and flatter than the first",
     [](const TempDir& d) {
         makeJpegStream(d.file("widening.mjpeg"), {{32, 1048, 25, 2}, {2080, 24, 25, 2}});
         return d.file("widening.mjpeg");
     },
     {"", 4}},
};

class OddInputs : public ::testing::TestWithParam<size_t> {
protected:
    TempDir dir;
};

TEST_P(OddInputs, EndCleanly) {
    const OddCase& c = kOddCases[GetParam()];
    SCOPED_TRACE(c.name);
    checkOddInput(dir, c.make(dir), c.outcome);
}

INSTANTIATE_TEST_SUITE_P(Table, OddInputs,
                         ::testing::Range<size_t>(0, std::size(kOddCases)));

TEST(OddInputsUnreadable, FileWithoutReadPermission) {
    if (geteuid() == 0) {
        GTEST_SKIP() << "root reads every file";
    }
    TempDir dir;
    const std::string path = dir.file("secret.avi");
    ASSERT_TRUE(makeClip(path, {32, 24, 25, 3}));
    std::filesystem::permissions(path, std::filesystem::perms::none);
    checkOddInput(dir, path, {"Could not open video file 1.\n", 0});
}

// A clip cut short, or with bytes overwritten, from a fixed random sequence so that a
// failure can be replayed.
class DamagedClips : public ::testing::TestWithParam<int> {
protected:
    std::string damaged(int variant) {
        const std::string original = dir.file("original.avi");
        if (!std::filesystem::exists(original)) {
            EXPECT_TRUE(makeClip(original, {48, 32, 25, 20}));
        }
        std::vector<char> bytes = readBytes(original);
        std::mt19937 random(static_cast<unsigned>(1000 + variant));
        if (variant < 6) {
            // Cut at the header, inside the index and at points between.
            const double cuts[] = {0.01, 0.05, 0.25, 0.5, 0.9, 0.995};
            bytes.resize(static_cast<size_t>(static_cast<double>(bytes.size()) * cuts[variant]));
        } else {
            const int places = 1 + static_cast<int>(random() % 12);
            for (int p = 0; p < places; ++p) {
                const size_t at = random() % bytes.size();
                const size_t length = 1 + random() % 16;
                for (size_t i = at; i < std::min(bytes.size(), at + length); ++i) {
                    bytes[i] = static_cast<char>(random());
                }
            }
        }
        const std::string path = dir.file("damaged-" + std::to_string(variant) + ".avi");
        writeBytes(path, bytes);
        return path;
    }
    TempDir dir;
};

TEST_P(DamagedClips, EndCleanly) {
    checkOddInput(dir, damaged(GetParam()), {"", kAnyCount}, true);
}

INSTANTIATE_TEST_SUITE_P(Variants, DamagedClips, ::testing::Range(0, 42));

}  // namespace
}  // namespace tandemreel::testing
