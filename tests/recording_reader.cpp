/*
 * Reads a recorded file back into memory and checks that its frames show the expected input
 * frames. The container's stated properties are kept apart from the frames actually decoded, so
 * tests can compare the two. The pair check samples a small patch in each input's rectangle and
 * turns its colour into a frame index.
 */
#include "recording_reader.h"

#include "clip_maker.h"

#include <gtest/gtest.h>
#include <opencv2/videoio.hpp>

namespace tandemreel::testing {

Recording readRecording(const std::string& path) {
    Recording recording;
    cv::VideoCapture capture(path, cv::CAP_FFMPEG);
    recording.opened = capture.isOpened();
    if (!recording.opened) {
        return recording;
    }
    recording.fps = capture.get(cv::CAP_PROP_FPS);
    const int fourcc = static_cast<int>(capture.get(cv::CAP_PROP_FOURCC));
    // The first character sits in the lowest byte, so the shifts run 0, 8, 16, 24.
    for (int i = 0; i < 4; ++i) {
        recording.fourcc += static_cast<char>((fourcc >> (8 * i)) & 0xFF);
    }
    recording.headerFrames = capture.get(cv::CAP_PROP_FRAME_COUNT);
    recording.size = {static_cast<int>(capture.get(cv::CAP_PROP_FRAME_WIDTH)),
                      static_cast<int>(capture.get(cv::CAP_PROP_FRAME_HEIGHT))};
    cv::Mat frame;
    while (capture.read(frame)) {
        // The capture may reuse the buffer of frame on the next read; without the clone, stored
        // frames could share pixels.
        recording.frames.push_back(frame.clone());
    }
    return recording;
}

int indexAt(const cv::Mat& frame, const cv::Rect& rect, int tag) {
    // The middle of the part above the moving bar, averaged against the codec's noise.
    const cv::Point middle(rect.x + rect.width / 2, rect.y + rect.height * 3 / 8);
    // Clipping keeps neighbouring pixels out of a narrow rectangle: 2 wide at x 4, the patch's
    // columns 3 to 7 shrink to 4 and 5. The rectangle itself must lie within the frame.
    const cv::Rect patch = cv::Rect(middle.x - 2, middle.y - 2, 5, 5) & cv::Rect(rect);
    const cv::Scalar mean = cv::mean(frame(patch));
    return frameIndexOf(cv::Vec3b(cv::saturate_cast<uchar>(mean[0]), cv::saturate_cast<uchar>(mean[1]),
                                  cv::saturate_cast<uchar>(mean[2])),
                        tag);
}

::testing::AssertionResult holdsPairs(const Recording& recording, const cv::Rect& first,
                                      const cv::Rect& second, int firstIndex) {
    // With no frames the loop finds no mismatch and the check succeeds, so callers test the count
    // themselves.
    for (size_t k = 0; k < recording.frames.size(); ++k) {
        const int expected = (firstIndex + static_cast<int>(k)) % kDistinctFrames;
        const int index1 = indexAt(recording.frames[k], first, 0);
        const int index2 = indexAt(recording.frames[k], second, 1);
        if (index1 != expected || index2 != expected) {
            return ::testing::AssertionFailure() << "frame " << k << " shows input frames "
                                                 << index1 << " and " << index2 << ", not "
                                                 << expected;
        }
    }
    return ::testing::AssertionSuccess();
}

}  // namespace tandemreel::testing
