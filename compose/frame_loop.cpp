#include "compose/frame_loop.h"

#include "common/side_thread.h"
#include "common/stop_request.h"
#include "compose/canvas/composition.h"
#include "compose/canvas/layout.h"
#include "compose/display/pacing.h"
#include "compose/display/view.h"
#include "compose/display/view_render.h"
#include "compose/recording/recording.h"
#include "compose/inputs/sources.h"
#include "compose/inputs/video_reader.h"
#include "compose/display/window.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace tandemreel {

namespace {

/// Puts each pass's pair on the canvas: first the pictures the inputs took at the start, then the
/// next ones.
/// The canvas is filled only when something takes it: the recording, where it cannot take both
/// inputs' decoded planes, or a window that shows it as it is. Any other window's picture is
/// its own, made as the view shows the pair: scaled down from the decoded pictures straight,
/// zoomed in from each input's own pixels, labelled on a copy. Each input is done on a side
/// thread of its own, both at once, while this thread waits.
class PairSource {
public:
    explicit PairSource(RunState& state) : state_(state) {}

    /// False when either input has no next frame.
    bool next() {
        // The first pictures were taken at the start.
        if (passes_ > 0 && (!state_.capture1->next() || !state_.capture2->next())) {
            return false;
        }
        filled_ = false;
        ++passes_;
        // Decided once a pass: the recording takes either both decoded pictures' planes or the canvas.
        fromPlanes_ = isRecording(state_) && findDecoded() && recordsFromPlanes(state_, decoded_);
        if (isRecording(state_) && !fromPlanes_) {
            fill();
        }
        return true;
    }

    /// The passes made, this one included: its number.
    long passes() const { return passes_; }

    /// This pass's decoded planes of both inputs where the recording takes them; null where it
    /// takes the canvas.
    const PlacedPair* decoded() const { return fromPlanes_ ? &decoded_ : nullptr; }

    /// This pass's picture for the window, at the size given, as the view shows it: the canvas
    /// itself where it is shown as it is.
    const cv::Mat& picture(cv::Size size, const ViewFrame& view) {
        const bool fitted = view.position.fitted();
        const bool whole = size == cv::Size(state_.layout.canvasWidth, state_.layout.canvasHeight);
        const bool labelled = view.labelOpacity > 0;
        if (whole && fitted) {
            fill();
            if (!labelled) {
                return state_.canvas;
            }
        }
        if (picture_.size() != size || pictureFitted_ != fitted) {
            picture_.create(size, CV_8UC3);
            picture_.setTo(cv::Scalar::all(0));  // margins and gap
            pictureFitted_ = fitted;
        }
        both_.run([&](int k) {
            const PaneMapping mapping = paneMapping(view.geometry, view.position, k);
            const PixelRect& place = mapping.pane;
            if (place.width < 1 || place.height < 1) {
                return;
            }
            const cv::Rect rect(place.x, place.y, place.width, place.height);
            if (whole && fitted) {
                state_.canvas(rect).copyTo(picture_(rect));  // the labels go on the window's copy alone
            } else if (!fitted) {
                drawPane(shownPicture(k, shownSize(mapping, view.geometry.inputWidth[k],
                                                   view.geometry.inputHeight[k])),
                         mapping, picture_);
                drawOverview(picture_, mapping, view.geometry.inputWidth[k], view.geometry.inputHeight[k],
                             view.labelOpacity);
            } else {
                cv::Mat region = picture_(rect);
                inputOf(state_, k).putShown(region);
            }
            drawLabel(picture_, place, view.labels[k], view.labelOpacity);
        });
        return picture_;
    }

private:
    void fill() {
        if (filled_) {
            return;
        }
        if (regions_[0].empty()) {
            regions_[0] = canvasRegion(state_, placeOf(0));
            regions_[1] = canvasRegion(state_, placeOf(1));
        }
        both_.run([this](int k) { inputOf(state_, k).put(regions_[k]); });
        filled_ = true;
    }

    // Input k's picture of this pass at the size given: at its own size, its region of the
    // canvas where the canvas holds this pass; else converted once a pass and size, reduced
    // straight from the decoded picture.
    const cv::Mat& shownPicture(int k, cv::Size size) {
        const PixelRect& place = placeOf(k);
        const bool own = size == cv::Size(place.width, place.height);
        if (own && filled_) {
            return regions_[k];
        }
        cv::Mat& shown = zoomed_[k];
        if (zoomedPass_[k] != passes_ || shown.size() != size) {
            if (shown.size() != size) {
                shown.create(size, CV_8UC3);
            }
            VideoReader& input = inputOf(state_, k);
            own ? input.put(shown) : input.putShown(shown);
            zoomedPass_[k] = passes_;
        }
        return shown;
    }

    // Whether both inputs' planes stand as the canvas holds them; only a recording asks, so the
    // reader's reference to each frame is not made otherwise.
    bool findDecoded() {
        for (int k = 0; k < 2; ++k) {
            const PixelRect& place = placeOf(k);
            PlacedPlanes& placed = decoded_.inputs[k];
            if (!inputOf(state_, k).planes(placed.planes, placed.keep) ||
                placed.planes[0].size() != cv::Size(place.width, place.height)) {
                return false;
            }
            placed.at = cv::Point(place.x, place.y);
        }
        return true;
    }

    // Where input k lies on the canvas, at its own size.
    const PixelRect& placeOf(int k) const {
        return k == 0 ? state_.layout.first : state_.layout.second;
    }

    RunState& state_;
    cv::Mat regions_[2];  // each input's region of the canvas, once the canvas is made
    bool filled_ = false;  // the canvas holds this pass's pair
    PlacedPair decoded_;
    bool fromPlanes_ = false;  // the recording takes this pass's decoded planes
    cv::Mat picture_;  // the window's picture, where it is not the canvas itself
    bool pictureFitted_ = true;
    cv::Mat zoomed_[2];  // each input's picture for a zoomed view, at its own size or reduced
    long zoomedPass_[2] = {0, 0};
    long passes_ = 0;
    BothAtOnce both_;  // a thread an input: the library's own threads share each conversion
};

/// One updating line on a terminal while recording without a window.
class ProgressLine {
public:
    explicit ProgressLine(const RunState& state) : enabled_(isatty(STDERR_FILENO) == 1) {
        const double count1 = state.capture1->frameCount();
        const double count2 = state.capture2->frameCount();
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
    // Over the last line shown, which a shorter one blanks out to its end.
    void show(long passes) {
        char line[96];
        const int length = total_ > 0 && passes <= total_
                               ? std::snprintf(line, sizeof line, "Recorded %ld of %ld passes", passes, total_)
                               : std::snprintf(line, sizeof line, "Recorded %ld passes", passes);
        std::fprintf(stderr, "\r%s%*s", line, std::max(0, shown_ - length), "");
        shown_ = length;
    }

    bool enabled_;
    long total_ = 0;
    int shown_ = 0;  // the length of the line shown
    std::chrono::steady_clock::time_point shownAt_{};
};

void recordWithoutWindow(RunState& state) {
    PairSource pairs(state);
    ProgressLine progress(state);
    long passes = 0;
    // No window means nothing to pace: record as fast as the inputs decode.
    for (; pairs.next(); ++passes) {
        if (!recordCanvas(state, pairs.decoded())) {
            break;  // nothing left to do without a window
        }
        progress.update(passes + 1);
        if (stopSignal() != 0) {
            ++passes;
            break;
        }
    }
    progress.finish(passes);
    reportInputsThatBrokeOff(state);
}

// How often a wait looks at the view, to show what the mouse changed and the labels fading.
constexpr auto kViewLook = std::chrono::milliseconds(20);

/// The window's side of the loop: the pair shown as the view has it, made again while the
/// pass waits or is held when the view changes.
class Showing {
public:
    Showing(RunState& state, PairSource& pairs)
        : state_(state),
          pairs_(pairs),
          view_(state.layout, state.vertical, shownName(state.inputPaths[0]),
                shownName(state.inputPaths[1])),
          mouse_(view_) {}

    /// Shows this pass's pair; a key that came meanwhile, or -1.
    int show() {
        const cv::Size size = shownPictureSize(state_);
        view_.setPictureSize(size.width, size.height);
        const double times[2] = {state_.capture1->pictureTime(), state_.capture2->pictureTime()};
        const ViewFrame frame = view_.frame(pairs_.passes(), times, std::chrono::steady_clock::now());
        return showPicture(pairs_.picture(size, frame));
    }

    /// Waits until the deadline, and for as long as the pair is held, unless a step is asked
    /// for; shows the pair again whenever the view changes. A key that ends the wait (a key that
    /// came while the pass was shown does at once), or -1.
    int waitUntil(std::chrono::steady_clock::time_point deadline, int key) {
        using std::chrono::steady_clock;
        for (;;) {
            // Held, only ESC ends the wait: other keys make no pass.
            if (key != -1 && (!view_.held() || isEscapeKey(key))) {
                return key;
            }
            const auto now = steady_clock::now();
            if (view_.nextPassDue(now >= deadline)) {
                return -1;
            }
            key = waitKeyUntil(view_.held() ? now + kViewLook : std::min(deadline, now + kViewLook));
            // The next pass shows what changed when it comes soon: making the picture again
            // then would only put it off.
            const auto after = steady_clock::now();
            const bool passSoon = !view_.held() && deadline - after < kViewLook;
            if (key == -1 && !passSoon && view_.changed(after)) {
                key = show();
            }
            if (key == -1 && (windowClosed() || stopSignal() != 0)) {
                return -1;
            }
        }
    }

private:
    RunState& state_;
    PairSource& pairs_;
    ComparingView view_;
    const MouseFeed mouse_;
};

void showWithPacing(RunState& state) {
    PairSource pairs(state);
    Showing showing(state, pairs);
    const double ticksPerSecond = cv::getTickFrequency();
    for (;;) {
        const int64 startTicks = cv::getTickCount();
        if (!pairs.next()) {
            break;
        }
        recordCanvas(state, pairs.decoded());  // a recording that stops leaves the display running
        const int shownKey = showing.show();
        const int64 endTicks = cv::getTickCount();
        const auto shownAt = std::chrono::steady_clock::now();
        const int delay = frameDelayMs(startTicks, endTicks, state.outputFps, ticksPerSecond);
        const int key = showing.waitUntil(shownAt + std::chrono::milliseconds(delay), shownKey);
        if (isEscapeKey(key) || windowClosed() || stopSignal() != 0) {
            break;
        }
    }
    reportInputsThatBrokeOff(state);
}

// The run whose window is up. When its display goes away (the X server ends, the connection
// drops) the window toolkit ends the process with exit(); the file is finished on the way out.
RunState* showing = nullptr;

void finishOnDisplayLoss() {
    if (showing == nullptr) {
        return;
    }
    RunState& state = *showing;
    showing = nullptr;
    // The readers' threads stop before the file is finished: nothing decodes on during the exit.
    state.capture1.reset();
    state.capture2.reset();
    const bool recording = isRecording(state);
    releaseRecording(state);
    std::fprintf(stderr, recording && !state.recording.incomplete
                             ? "The display was lost; the recording is finished.\n"
                             : "The display was lost.\n");
    std::fflush(stdout);
    std::fflush(stderr);
    // The toolkit's own teardown would run on a display that is gone.
    _exit(1);
}

// From the window's making to its end the loss of the display finishes the run's file.
void watchDisplay(RunState& state) {
    static const bool registered = std::atexit(finishOnDisplayLoss) == 0;
    showing = registered ? &state : nullptr;
}

}  // namespace

void runFrameLoop(RunState& state) {
    std::printf("Hot keys: \n\t ESC - quit the program\n");
    // Without a display the toolkit would abort the process, recording and all.
    const bool available = displayAvailable();
    if (available) {
        watchDisplay(state);
    }
    const bool display = available && openWindow(state);
    std::printf("Processing the input streams ... \n");
    if (display) {
        showWithPacing(state);
    } else if (isRecording(state)) {
        std::fprintf(stderr, "No display available; recording without a window.\n");
        recordWithoutWindow(state);
    } else {
        std::fprintf(stderr, "No display available.\n");
        state.failed = true;
    }
}

void forgetDisplay() { showing = nullptr; }

}  // namespace tandemreel
