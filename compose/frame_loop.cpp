#include "compose/frame_loop.h"

#include "common/stop_request.h"
#include "compose/canvas.h"
#include "compose/pacing.h"
#include "compose/recording.h"
#include "compose/window.h"

#include <chrono>
#include <cstdio>
#include <unistd.h>

namespace tandemreel {

namespace {

// Reads the next frame straight into its place on the canvas when the library allows it.
bool readInto(cv::VideoCapture& capture, cv::Mat region, cv::Mat& frame) {
    frame = region;
    try {
        if (!capture.read(frame) || frame.empty()) {
            return false;
        }
    } catch (const cv::Exception&) {
        return false;
    }
    return true;
}

bool readPair(RunState& state, const CanvasLayout& layout, cv::Mat& frame1, cv::Mat& frame2) {
    if (!readInto(state.capture1, canvasRegion(state, layout.first), frame1) ||
        !readInto(state.capture2, canvasRegion(state, layout.second), frame2)) {
        return false;
    }
    // Frames of another size or type were read elsewhere: this copies them over.
    composeFrame(state, frame1, frame2);
    return true;
}

/// One updating line on a terminal while recording without a window.
class ProgressLine {
public:
    explicit ProgressLine(const RunState& state) : enabled_(isatty(STDERR_FILENO) == 1) {
        const double count1 = state.capture1.get(cv::CAP_PROP_FRAME_COUNT);
        const double count2 = state.capture2.get(cv::CAP_PROP_FRAME_COUNT);
        if (count1 >= 1 && count2 >= 1 && count1 < 1e9 && count2 < 1e9) {
            // Both inputs started at frame 0, so the shorter one bounds the passes.
            total_ = static_cast<long>(count1 < count2 ? count1 : count2);
        }
    }
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    void update(long passes) {
        const auto now = std::chrono::steady_clock::now();
        if (!enabled_ || now - shownAt_ < std::chrono::milliseconds(100)) {
            return;
        }
        shownAt_ = now;
        show(passes);
    }

    void finish(long passes) {
        if (enabled_) {
            show(passes);
            std::fputc('\n', stderr);
        }
    }

private:
    void show(long passes) const {
        if (total_ > 0) {
            std::fprintf(stderr, "\rRecorded %ld of %ld passes", passes, total_);
        } else {
            std::fprintf(stderr, "\rRecorded %ld passes", passes);
        }
    }

    bool enabled_;
    long total_ = 0;
    std::chrono::steady_clock::time_point shownAt_{};
};

void recordWithoutWindow(RunState& state, const cv::Mat& firstFrame1, const cv::Mat& firstFrame2) {
    const CanvasLayout layout = canvasLayoutOf(state);
    ProgressLine progress(state);
    cv::Mat frame1;
    cv::Mat frame2;
    long passes = 0;
    // No window means nothing to pace: record as fast as the inputs decode.
    for (;; ++passes) {
        if (passes == 0) {
            composeFrame(state, firstFrame1, firstFrame2);
        } else if (!readPair(state, layout, frame1, frame2)) {
            break;
        }
        recordCanvas(state);
        progress.update(passes + 1);
        if (stopSignal() != 0) {
            ++passes;
            break;
        }
    }
    progress.finish(passes);
}

void showWithPacing(RunState& state, const cv::Mat& firstFrame1, const cv::Mat& firstFrame2) {
    const CanvasLayout layout = canvasLayoutOf(state);
    const double ticksPerSecond = cv::getTickFrequency();
    cv::Mat frame1;
    cv::Mat frame2;
    for (int pass = 0;; ++pass) {
        const int64 startTicks = cv::getTickCount();
        if (pass == 0) {
            composeFrame(state, firstFrame1, firstFrame2);
        } else if (!readPair(state, layout, frame1, frame2)) {
            break;
        }
        recordCanvas(state);
        int key = showCanvas(state.canvas);
        const int64 endTicks = cv::getTickCount();
        const auto shownAt = std::chrono::steady_clock::now();
        const int delay = frameDelayMs(startTicks, endTicks, state.outputFps, ticksPerSecond);
        if (key == -1) {
            key = waitKeyUntil(shownAt + std::chrono::milliseconds(delay));
        }
        if (isEscapeKey(key) || windowClosed() || stopSignal() != 0) {
            break;
        }
    }
}

}  // namespace

void runFrameLoop(RunState& state, const cv::Mat& frame1, const cv::Mat& frame2) {
    std::printf("Hot keys: \n\t ESC - quit the program\n");
    // Without a display the toolkit would abort the process, recording and all.
    const bool display = displayAvailable() && openWindow(state);
    std::printf("Processing the input streams ... \n");
    if (display) {
        showWithPacing(state, frame1, frame2);
    } else if (state.writer.isOpened()) {
        std::fprintf(stderr, "No display available; recording without a window.\n");
        recordWithoutWindow(state, frame1, frame2);
    } else {
        std::fprintf(stderr, "No display available.\n");
        state.failed = true;
    }
}

}  // namespace tandemreel
