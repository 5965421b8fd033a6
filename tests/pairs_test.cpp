// The pairing of the two inputs and the pairs made shown again, on clips ffmpeg makes: frame k
// of one with frame k + offset of the other; the pairs older than those kept decoded again from
// the key frame before them, bit for bit as first made; from a pipe, only the pairs kept.
#include "compose/tracks/track_frames.h"
#include "compose/player/player.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

namespace tandemreel::testing {
namespace {

int runFfmpeg(std::vector<std::string> args) {
    args.insert(args.begin(), {"ffmpeg", "-v", "error", "-y", "-nostdin"});
    return runTool(args);
}

// A picture's planes as bytes, row by row without their padding.
std::string bytesOf(const DecodedPicture& picture) {
    const AVFrame* frame = picture.frame;
    if (frame == nullptr) {
        return {};
    }
    std::string bytes;
    for (int plane = 0; plane < 3; ++plane) {
        const int rows = plane == 0 ? frame->height : (frame->height + 1) / 2;
        const int width = plane == 0 ? frame->width : (frame->width + 1) / 2;
        for (int y = 0; y < rows; ++y) {
            bytes.append(reinterpret_cast<const char*>(frame->data[plane] + y * frame->linesize[plane]),
                         static_cast<size_t>(width));
        }
    }
    return bytes;
}

// Each pair as first made: both frame numbers and both pictures.
struct Made {
    long numbers[2];
    std::string pictures[2];
};

// The tracks' frames and the player over them, as a run has them, unpaced.
struct Pairs {
    Pairs(Tracks& tracks, int offset, long long budget) : frames(tracks, budget), player(frames, {0, offset}, 0) {}

    // The step asked, once the tracks' threads have its frames, as the run's loop takes it.
    Step taken() {
        Step step = player.step(Player::Clock::now());
        while (step == Step::Pending) {
            frames.waitForProgress(Player::Clock::now() + std::chrono::milliseconds(100));
            step = player.step(Player::Clock::now());
        }
        return step;
    }
    // A new pass, as a run's next period asks for it, or a step while held.
    bool next() {
        if (player.held()) {
            player.stepForward();
        }
        return taken() == Step::NewPass;
    }
    // The pair that many before, or the one after, of those made.
    bool back(long count = 1) {
        player.stepBack(count);
        return taken() == Step::Shown;
    }
    bool forward() {
        if (player.shownIndex() + 1 >= player.rows().size()) {
            return false;
        }
        player.stepForward();
        return taken() == Step::Shown;
    }
    long frameNumber(int k) const { return player.frameNumber(k); }

    TrackFrames frames;
    Player player;
};

Made madeOf(const Pairs& pairs) {
    const ShownRow& row = pairs.player.shown();
    return {{pairs.frameNumber(0), pairs.frameNumber(1)}, {bytesOf(row.picture(0)), bytesOf(row.picture(1))}};
}

class PairsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // 40 frames each: H.264 with B-frames and a key frame every 10, and MPEG-4 in AVI.
        const std::string source = "testsrc2=size=96x64:rate=25:duration=1.6";
        ASSERT_EQ(runFfmpeg({"-f", "lavfi", "-i", source, "-pix_fmt", "yuv420p", "-c:v", "libx264", "-g", "10",
                             "-bf", "3", first}),
                  0);
        ASSERT_EQ(runFfmpeg({"-f", "lavfi", "-i", source, "-vf", "negate", "-pix_fmt", "yuv420p", "-c:v",
                             "mpeg4", "-g", "12", second}),
                  0);
    }

    // Both inputs opened, each holding its first picture, as the run starts them.
    bool open(const std::string& one, const std::string& two) {
        const std::string paths[2] = {one, two};
        inputs.clear();
        inputs.resize(2);
        for (int k = 0; k < 2; ++k) {
            inputs[k].reader = std::make_unique<VideoReader>();
            inputs[k].path = paths[k];
            if (!inputs[k].reader->open(paths[k].c_str()) || !inputs[k].reader->next()) {
                return false;
            }
        }
        return true;
    }

    TempDir dir;
    const std::string first = dir.file("first.mp4");
    const std::string second = dir.file("second.avi");
    Tracks inputs;
};

TEST_F(PairsTest, AnOffsetPairsFrameKOfOneWithFrameKPlusTheOffsetOfTheOther) {
    constexpr long kFrames = 40;
    for (const int offset : {0, 3, -2}) {
        SCOPED_TRACE(offset);
        ASSERT_TRUE(open(first, second));
        Pairs pairs(inputs, offset, 0);
        long k = 0;
        while (pairs.next()) {
            EXPECT_EQ(pairs.frameNumber(0), k + (offset < 0 ? -offset : 0));
            EXPECT_EQ(pairs.frameNumber(1), k + (offset > 0 ? offset : 0));
            EXPECT_EQ(pairs.player.offset(1), offset);
            ++k;
        }
        EXPECT_EQ(k, kFrames - (offset < 0 ? -offset : offset)) << "the shorter side ends the pairs";
        EXPECT_EQ(pairs.player.passes(), k);
    }
}

// Room for a frame or two only: every step back past them is decoded again, across key frames
// and B-frames, and forward again through the pairs made; nothing is a new pass.
TEST_F(PairsTest, PairsOlderThanThoseKeptAreDecodedAgainBitForBit) {
    ASSERT_TRUE(open(first, second));
    Pairs pairs(inputs, 1, 1);
    std::vector<Made> made;
    for (int k = 0; k < 30 && pairs.next(); ++k) {
        made.push_back(madeOf(pairs));
        ASSERT_FALSE(made.back().pictures[0].empty());
    }
    ASSERT_EQ(made.size(), 30u);
    const auto shows = [&](size_t index) {
        const Made now = madeOf(pairs);
        EXPECT_EQ(now.numbers[0], made[index].numbers[0]);
        EXPECT_EQ(now.numbers[1], made[index].numbers[1]);
        EXPECT_TRUE(now.pictures[0] == made[index].pictures[0]) << "the first input's picture differs";
        EXPECT_TRUE(now.pictures[1] == made[index].pictures[1]) << "the second input's picture differs";
    };
    for (size_t index = made.size() - 1; index-- > 0;) {
        SCOPED_TRACE("back to " + std::to_string(index));
        ASSERT_TRUE(pairs.back());
        shows(index);
    }
    EXPECT_FALSE(pairs.back()) << "before the first pair made";
    for (size_t index = 1; index < made.size(); ++index) {
        SCOPED_TRACE("forward to " + std::to_string(index));
        ASSERT_TRUE(pairs.forward());
        shows(index);
    }
    EXPECT_FALSE(pairs.forward()) << "past the newest";
    for (const long count : {7L, 13L, 100L}) {
        SCOPED_TRACE("back by " + std::to_string(count));
        const size_t from = made.size() - 1;
        while (pairs.forward()) {
        }
        ASSERT_TRUE(pairs.back(count));
        shows(from - std::min<size_t>(from, static_cast<size_t>(count)));
    }
    EXPECT_EQ(pairs.player.passes(), 30);
}

// Once the budget has filled, it keeps the newest pairs, as many as it holds, at every pass.
TEST_F(PairsTest, TheBudgetKeepsTheNewestPairsAtEveryPass) {
    ASSERT_TRUE(open(first, second));
    long long pair = 0;
    {
        Pairs measure(inputs, 0, 1LL << 30);
        ASSERT_TRUE(measure.next());
        pair = measure.frames.bytesKept();
    }
    ASSERT_GT(pair, 0);
    ASSERT_TRUE(open(first, second));
    Pairs pairs(inputs, 0, 8 * pair);
    for (long k = 0; k < 40 && pairs.next(); ++k) {
        for (long back = 0; back < std::min(k + 1, 7L); ++back) {
            EXPECT_TRUE(pairs.frames.atHand({k - back, k - back})) << "pass " << k << ", " << back << " back";
        }
        EXPECT_LE(pairs.frames.bytesKept(), 9 * pair);
    }
    EXPECT_EQ(pairs.player.passes(), 40);
}

// Back to the first pair and forward again through the pairs made, with room for a frame or two,
// in containers that seek by bytes and whose first key-frame interval starts before any time.
TEST_F(PairsTest, EveryLayoutReachesItsFirstFramesAgain) {
    const struct {
        const char* what;
        const char* file;
        std::vector<std::string> encode;
    } layouts[] = {
        {"MPEG-2 in TS", "mpeg2.ts", {"-c:v", "mpeg2video", "-g", "15"}},
        {"H.264 in TS", "h264.ts", {"-c:v", "libx264", "-g", "12", "-bf", "2"}},
        {"interlaced MPEG-2 in PS", "interlaced.mpg", {"-c:v", "mpeg2video", "-g", "15", "-flags", "+ilme+ildct"}},
    };
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.what);
        const std::string path = dir.file(layout.file);
        std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc2=size=96x64:rate=25:duration=1.6", "-pix_fmt",
                                         "yuv420p"};
        args.insert(args.end(), layout.encode.begin(), layout.encode.end());
        args.push_back(path);
        ASSERT_EQ(runFfmpeg(args), 0);
        ASSERT_TRUE(open(path, path));
        Pairs pairs(inputs, 0, 1);
        std::vector<Made> made;
        for (int k = 0; k < 30 && pairs.next(); ++k) {
            made.push_back(madeOf(pairs));
        }
        ASSERT_EQ(made.size(), 30u);
        ASSERT_TRUE(pairs.back(100));
        EXPECT_EQ(pairs.frameNumber(0), 0);
        EXPECT_TRUE(madeOf(pairs).pictures[0] == made[0].pictures[0]) << "not the first frame as made";
        for (size_t index = 1; index < made.size(); ++index) {
            ASSERT_TRUE(pairs.forward()) << index;
            EXPECT_EQ(pairs.frameNumber(0), made[index].numbers[0]);
            EXPECT_TRUE(madeOf(pairs).pictures[0] == made[index].pictures[0]) << index;
        }
        EXPECT_TRUE(pairs.next()) << "a new pass after the pairs made";
        EXPECT_EQ(pairs.player.passes(), 31);
    }
}

// What is read again is the file read as it was: another file moved to its name, a FIFO put
// there, or other bytes written over it in place, is not read as its frames; going back stops at
// the pairs kept, and the run goes on.
TEST_F(PairsTest, AnotherFileAtTheNameIsNotReadAgain) {
    const std::string other = dir.file("other.mp4");
    ASSERT_EQ(runFfmpeg({"-f", "lavfi", "-i", "testsrc=size=96x64:rate=25:duration=1.6", "-pix_fmt", "yuv420p",
                         "-c:v", "libx264", other}),
              0);
    enum class Change { AnotherFile, Fifo, WrittenOver };
    for (const Change change : {Change::AnotherFile, Change::Fifo, Change::WrittenOver}) {
        const bool fifo = change == Change::Fifo;
        SCOPED_TRACE(fifo ? "a FIFO" : change == Change::AnotherFile ? "another file" : "written over in place");
        const std::string read = dir.file(fifo ? "read-fifo.mp4" : "read.mp4");
        std::filesystem::copy_file(first, read, std::filesystem::copy_options::overwrite_existing);
        ASSERT_TRUE(open(read, second));
        Pairs pairs(inputs, 0, 1);
        std::vector<Made> made;
        for (int k = 0; k < 20 && pairs.next(); ++k) {
            made.push_back(madeOf(pairs));
        }
        ASSERT_EQ(made.size(), 20u);
        if (change == Change::WrittenOver) {
            // The same file, the other's bytes in it.
            std::ofstream(read, std::ios::binary | std::ios::trunc) << contentsOf(other);
        } else {
            std::filesystem::remove(read);
        }
        if (fifo) {
            ASSERT_EQ(mkfifo(read.c_str(), 0600), 0);
        } else if (change == Change::AnotherFile) {
            std::filesystem::copy_file(other, read);
        }
        pairs.back(10);
        const long shown = pairs.frameNumber(0);
        EXPECT_GE(shown, 17) << "read again from the other file";
        const Made now = madeOf(pairs);
        EXPECT_TRUE(now.pictures[0] == made[static_cast<size_t>(shown)].pictures[0]);
        EXPECT_TRUE(pairs.next()) << "the run goes on";
    }
}

// Frames decoded again are decoded on the tracks' threads: the step answers at once that they
// are not there yet, the pair shown staying; a step asked meanwhile takes the place of the one
// under way, and its pair comes.
TEST_F(PairsTest, DecodingAgainNeverHoldsTheCallerAndANewerStepTakesItsPlace) {
    ASSERT_TRUE(open(first, second));
    Pairs pairs(inputs, 0, 1);
    for (int k = 0; k < 30 && pairs.next(); ++k) {
    }
    pairs.player.stepBack(20);
    EXPECT_EQ(pairs.player.step(Player::Clock::now()), Step::Pending);
    EXPECT_EQ(pairs.frameNumber(0), 29) << "the pair shown stays while its frames are decoded";
    pairs.player.stepBack(5);
    EXPECT_EQ(pairs.taken(), Step::Shown);
    EXPECT_EQ(pairs.frameNumber(0), 4);
    EXPECT_EQ(pairs.frameNumber(1), 4);
    EXPECT_TRUE(pairs.back(1));
    EXPECT_EQ(pairs.frameNumber(0), 3);
}

// A pipe cannot be read again: stepping back stops at the oldest pair whose frames are kept.
TEST_F(PairsTest, FromAPipeOnlyThePairsKeptComeAgain) {
    const std::string piped = dir.file("piped.nut");
    ASSERT_EQ(runFfmpeg({"-i", first, "-c", "copy", piped}), 0);
    std::ifstream in(piped, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_LT(bytes.size(), 65536u) << "the pipe must take it all at once, whatever is read";
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    std::thread feed([&] {
        for (size_t at = 0; at < bytes.size();) {
            const ssize_t n = write(ends[1], bytes.data() + at, bytes.size() - at);
            if (n <= 0) {
                break;
            }
            at += static_cast<size_t>(n);
        }
        close(ends[1]);
    });
    const bool opened = open("pipe:" + std::to_string(ends[0]), second);
    {
        Pairs pairs(inputs, 0, 1);
        for (int k = 0; opened && k < 20 && pairs.next(); ++k) {
        }
        EXPECT_EQ(pairs.player.passes(), 20);
        int back = 0;
        while (pairs.back()) {
            ++back;
        }
        EXPECT_LT(back, 19) << "the pipe was read again";
        EXPECT_GE(pairs.frameNumber(0), 1);
        EXPECT_EQ(pairs.frameNumber(0), 19 - back);
    }
    for (Track& input : inputs) {
        input.reader.reset();  // stops its reading of the pipe
    }
    feed.join();
    close(ends[0]);
    ASSERT_TRUE(opened);
}

}  // namespace
}  // namespace tandemreel::testing
