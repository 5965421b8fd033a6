// The writer's threads finish frames in whatever order their work takes; the file holds them in
// the order they were handed over.
#include "compose/recording/mjpeg_writer.h"
#include "harness.h"
#include "recording_reader.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tandemreel::testing {
namespace {

TEST(MjpegWriter, FramesThatFinishOutOfOrderAreWrittenInOrder) {
    const TempDir dir;
    const std::string path = dir.file("order.avi");
    const cv::Size size(512, 256);
    constexpr int kFrames = 16;
    MjpegWriter writer;
    ASSERT_EQ(writer.prepare(path, size, size, 25, 4), "");
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(writer.start(fd), "");
    // Every fourth frame is noise on its right half, many times the others' work: the three
    // flat frames after it finish first on the other threads.
    cv::RNG noise(7);
    for (int k = 0; k < kFrames; ++k) {
        cv::Mat canvas(size, CV_8UC3, cv::Scalar::all(20 + 12 * k));
        if (k % 4 == 0) {
            cv::Mat right = canvas(cv::Rect(size.width / 2, 0, size.width / 2, size.height));
            noise.fill(right, cv::RNG::UNIFORM, 0, 256);
        }
        ASSERT_TRUE(writer.write(canvas));
    }
    EXPECT_EQ(writer.frames(), kFrames);
    EXPECT_TRUE(writer.finish());
    close(fd);

    const Recording recording = readRecording(path);
    ASSERT_EQ(recording.frames.size(), static_cast<size_t>(kFrames));
    for (int k = 0; k < kFrames; ++k) {
        SCOPED_TRACE(k);
        const cv::Mat left = recording.frames[static_cast<size_t>(k)](cv::Rect(0, 0, size.width / 2, size.height));
        EXPECT_NEAR(cv::mean(left)[0], 20 + 12 * k, 2) << "a frame out of its place";
    }
}

// The room kept ahead of a new file (for its header and the end that finishes it) is still
// there once the writer has started; a file that held something is emptied for the recording.
TEST(MjpegWriter, StartingKeepsTheRoomAheadOfANewFileAndEmptiesAnOldOne) {
    const TempDir dir;
    constexpr long long kRoom = 8LL << 20;
    const struct {
        const char* name;
        const char* held;
    } cases[] = {{"new.avi", ""}, {"old.avi", "what the file held"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        const std::string held = c.held;
        ASSERT_EQ(write(fd, held.data(), held.size()), static_cast<ssize_t>(held.size()));
        if (fallocate(fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(held.size()), kRoom) != 0) {
            close(fd);
            GTEST_SKIP() << "the file system keeps no room ahead of a file";
        }
        const cv::Size size(64, 48);
        MjpegWriter writer;
        ASSERT_EQ(writer.prepare(path, size, size, 25, 1), "");
        ASSERT_EQ(writer.start(fd), "");
        struct stat info {};
        ASSERT_EQ(fstat(fd, &info), 0);
        const long long allocated = static_cast<long long>(info.st_blocks) * 512;
        if (held.empty()) {
            EXPECT_GE(allocated, kRoom) << "the room kept ahead was given back";
        } else {
            EXPECT_LT(allocated, kRoom) << "the old file was not emptied";
        }
        ASSERT_TRUE(writer.write(cv::Mat(size, CV_8UC3, cv::Scalar::all(90))));
        EXPECT_TRUE(writer.finish());
        close(fd);
        const Recording recording = readRecording(path);
        EXPECT_EQ(recording.frames.size(), 1u);
    }
}

}  // namespace
}  // namespace tandemreel::testing
