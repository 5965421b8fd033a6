#include "compose/frame_loop.h"

#include "common/picture_converter.h"
#include "common/side_thread.h"
#include "common/stop_request.h"
#include "compose/display/difference.h"
#include "compose/display/pacing.h"
#include "compose/display/snapshot.h"
#include "compose/display/view.h"
#include "compose/display/wheel_filter.h"
#include "compose/display/window_picture.h"
#include "compose/inputs/pair_source.h"
#include "compose/progress_line.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

namespace tandemreel {

namespace {

using Clock = std::chrono::steady_clock;

/// What a pass hands the canvas and the recording. The canvas is filled only when something
/// takes it: the recording, where it cannot take both inputs' decoded planes, or a window that
/// shows it as it is. Each input is put on a side thread of its own, both at once.
class PassCanvas {
public:
    PassCanvas(RunState& state, PairSource& pairs, BothAtOnce& both)
        : canvas_(state.canvas),
          recording_(state.recording),
          pairs_(pairs),
          both_(both),
          converters_{PictureConverter(SWS_BICUBIC), PictureConverter(SWS_BICUBIC)} {}

    /// Records this pass, when recording: from both inputs' decoded planes where they make the
    /// canvas as they are, else from the canvas. False when the recording has just stopped.
    bool record() {
        if (!recording_.isRecording()) {
            return true;
        }
        PlacedPair decoded;
        if (decodedPair(decoded) && recording_.takes(decoded)) {
            return recording_.record(decoded);
        }
        return recording_.record(filledStorage());
    }

    /// The canvas holding this pass's pair, filled now where it was not.
    const cv::Mat& canvas() {
        fill();
        return canvas_.image();
    }

    /// The canvas where it holds the pair shown already, else null.
    const cv::Mat* filled() { return filledId_ == pairs_.shownId() ? &canvas_.image() : nullptr; }

private:
    // The pair shown, as the reader converts it: a pair shown again is the picture it was.
    void fill() {
        if (filledId_ != pairs_.shownId()) {
            cv::Mat regions[2] = {canvas_.region(0), canvas_.region(1)};  // made here, on first use
            both_.run([&](int k) {
                const DecodedPicture picture = pairs_.picture(k);
                if (picture.frame != nullptr) {
                    converters_[k].put(*picture.frame, picture.orientation, regions[k]);
                }
            });
            filledId_ = pairs_.shownId();
        }
    }

    const cv::Mat& filledStorage() {
        fill();
        return canvas_.storage();
    }

    // Both inputs' planes of the pair shown where they stand as the canvas holds them.
    bool decodedPair(PlacedPair& pair) const {
        for (int k = 0; k < 2; ++k) {
            const PixelRect& place = canvas_.place(k);
            PlacedPlanes& placed = pair.inputs[k];
            if (!VideoReader::planesOf(pairs_.picture(k), placed.planes, placed.keep) ||
                placed.planes[0].size() != cv::Size(place.width, place.height)) {
                return false;
            }
            placed.at = cv::Point(place.x, place.y);
        }
        return true;
    }

    Canvas& canvas_;
    Recording& recording_;
    PairSource& pairs_;
    BothAtOnce& both_;
    PictureConverter converters_[2];  // FFmpeg's own default filter, as the readers'
    long filledId_ = 0;  // the pair the canvas holds
};

void recordWithoutWindow(RunState& state) {
    PairSource pairs(state.inputs, state.offset, 0);  // nothing is shown again
    BothAtOnce both;  // a thread an input: the library's own threads share each conversion
    PassCanvas pass(state, pairs, both);
    // The frames an offset leaves unpaired are not to come.
    ProgressLine progress(passesToCome(pairs.reader(0).frameCount() - static_cast<double>(pairs.firstFrame(0)),
                                       pairs.reader(1).frameCount() - static_cast<double>(pairs.firstFrame(1))));
    // No window means nothing to pace: record as fast as the inputs decode.
    while (pairs.next()) {
        if (!pass.record()) {
            break;  // nothing left to do without a window
        }
        progress.update(state.recording.frames());
        if (stopSignal() != 0) {
            break;
        }
    }
    progress.finish(state.recording.frames());
    state.failed = reportInputsThatBrokeOff(state.inputs) || state.failed;
}

// How often the title's frame numbers go on while playing.
constexpr auto kStatusEvery = std::chrono::milliseconds(200);

// How often a wait looks at the view, to show what the mouse changed and the labels fading.
constexpr auto kViewLook = std::chrono::milliseconds(20);

/// The window's side of the loop: the pair shown as the view has it, made again while the
/// pass waits or is held when the view changes.
class WindowLoop {
public:
    WindowLoop(RunState& state, PairSource& pairs, PassCanvas& pass, BothAtOnce& both)
        : window_(state.window),
          outputFps_(state.outputFps),
          pairs_(pairs),
          pass_(pass),
          view_(state.canvas.layout(), state.vertical, labelName(state.inputs[0].path),
                labelName(state.inputs[1].path), Clock::now()),
          mouse_(view_),
          keys_([this](TakenKey key) { taken_.push_back(key); }),
          picture_(state.canvas.layout(), both) {}

    /// Whether the inputs were lined up anew in the window.
    bool linedUp() const { return linedUp_; }

    /// Shows this pass's pair; a key that came meanwhile, or -1.
    int show() {
        const cv::Size size = windowPictureSize(window_);
        view_.setPictureSize(size.width, size.height);
        const double times[2] = {pairs_.time(0), pairs_.time(1)};
        const long frames[2] = {pairs_.frameNumber(0), pairs_.frameNumber(1)};
        const auto now = Clock::now();
        const ViewFrame frame = view_.frame(frames, times, now);
        const DecodedPicture pictures[2] = {pairs_.picture(0), pairs_.picture(1)};
        const cv::Mat* canvas = picture_.showsCanvas(size, frame) ? &pass_.canvas() : pass_.filled();
        shown_ = &picture_.make(size, frame, pictures, pairs_.shownId(), canvas);
        // While playing, the title goes on a few times a second: each change costs the window's
        // thread a round with the toolkit and the window manager.
        if (view_.held() || now - statusAt_ >= kStatusEvery) {
            std::string status = statusLine(frames, times);
            double psnr = 0;
            if (frame.comparison == Comparison::Difference) {
                // Measured only when it is shown: a few times a second while playing.
                status += " | " + psnrText(psnr, picture_.psnr(pictures, pairs_.shownId(), psnr));
            }
            if (status != status_) {
                showStatus(status);
                status_ = status;
                statusAt_ = now;
            }
        }
        return showPicture(*shown_);
    }

    /// Waits until the deadline, and for as long as the pair is held, unless a step is asked
    /// for; shows the pair again whenever the view changes. A key that ends the wait (a key that
    /// came while the pass was shown does at once), or -1.
    int waitUntil(Clock::time_point deadline, int key) {
        for (;;) {
            // The view's keys act and the wait goes on; ESC ends it, and so does any other key
            // while playing, as ever. Held, other keys make no pass.
            if (key != -1 && !actOn(key) && (!view_.held() || isEscapeKey(key))) {
                return key;
            }
            const auto now = Clock::now();
            if (view_.nextPassDue(now >= deadline)) {
                return -1;
            }
            key = waitKeyUntil(view_.held() ? now + kViewLook : std::min(deadline, now + kViewLook));
            actOnTakenKeys();
            // The next pass shows what changed when it comes soon: making the picture again
            // then would only put it off.
            const auto after = Clock::now();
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
    // The keys players have: space holds or goes on, '.' shows the next pair held, '0' the whole
    // pair. False for any other key.
    bool actOn(int key) {
        const auto now = Clock::now();
        switch (key & 0xFF) {
        case ' ': view_.toggleHold(now); return true;
        case '.': view_.stepForward(now); return true;
        case ',': stepBack(1); return true;
        case ']': lineUp(1); return true;
        case '[': lineUp(-1); return true;
        case '0': view_.fit(now); return true;
        case 'd': view_.toggleDifference(); return true;
        case 'w': view_.toggleWipe(); return true;
        case 'l': view_.toggleOverlays(); return true;
        case 's': save(); return true;
        default: return false;
        }
    }

    // The keys taken before the toolkit's view would scroll on them.
    void actOnTakenKeys() {
        for (const TakenKey key : taken_) {
            switch (key) {
            case TakenKey::Right: view_.stepForward(Clock::now()); break;
            case TakenKey::Left: stepBack(1); break;
            case TakenKey::PageUp: stepBack(outputFps_); break;
            case TakenKey::PageDown: view_.stepForward(Clock::now(), outputFps_); break;
            case TakenKey::Tab: view_.swap(); break;
            }
        }
        taken_.clear();
    }

    // The second input a frame later or earlier against the first, from the pair shown on.
    void lineUp(int step) {
        if (pairs_.lineUp(step)) {
            view_.pairChanged();
            linedUp_ = true;
        }
    }

    // What the window shows now, as a PNG in the current folder.
    void save() {
        if (shown_ == nullptr) {
            return;
        }
        std::string why;
        const std::string name = saveSnapshot(*shown_, pairs_.frameNumber(0), pairs_.frameNumber(1), why);
        if (name.empty()) {
            std::fprintf(stderr, "The window's picture could not be saved: %s.\n", why.c_str());
        } else {
            std::printf("Saved the window's picture as %s.\n", name.c_str());
            std::fflush(stdout);
        }
    }

    // Holds, and shows a pair made before: from the frames kept, or decoded again.
    void stepBack(int pairs) {
        view_.hold(Clock::now());
        if (pairs_.back(pairs)) {
            view_.pairChanged();
        }
    }

    const Window& window_;
    int outputFps_;  // pairs a second, as the page keys step
    PairSource& pairs_;
    PassCanvas& pass_;
    ComparingView view_;
    const MouseFeed mouse_;
    std::vector<TakenKey> taken_;  // since the wait last looked
    bool linedUp_ = false;
    const cv::Mat* shown_ = nullptr;  // the picture shown last
    std::string status_;  // the title's, shown last
    Clock::time_point statusAt_{};
    const KeyFeed keys_;
    WindowPicture picture_;
};

// Held while the window's thread records a pass or the file is finished, by whichever thread.
std::mutex recordingInUse;
bool recordingFinished = false;

// Finishes the run's file, once; false where it was finished already.
bool finishRecording(RunState& state) {
    const std::lock_guard<std::mutex> hold(recordingInUse);
    if (recordingFinished) {
        return false;
    }
    state.recording.finish();
    recordingFinished = true;
    return true;
}

/// Once a stop signal has come, gives the window's thread a second to end the run. A display
/// that stopped answering (a stopped X server, a dropped forwarded connection) holds that thread
/// inside the toolkit: past the second the file is finished from here, and the process ends
/// with the signal's status. It watches from the first pass shown on: the window's making may
/// take its time on a loaded machine, and the pass under way is recorded first.
class StopWatch {
public:
    explicit StopWatch(RunState& state) : state_(state), thread_([this] { watch(); }) {}

    /// The first pass is shown: from now on a stop that the window's thread does not act on
    /// within the second is acted on here.
    void arm() {
        {
            const std::lock_guard<std::mutex> hold(lock_);
            armed_ = true;
        }
        changed_.notify_all();
    }
    StopWatch(const StopWatch&) = delete;
    StopWatch& operator=(const StopWatch&) = delete;
    ~StopWatch() {
        {
            const std::lock_guard<std::mutex> hold(lock_);
            done_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

private:
    void watch() {
        std::unique_lock<std::mutex> hold(lock_);
        while (!done_ && (!armed_ || stopSignal() == 0)) {
            changed_.wait_for(hold, kStopLook);
        }
        if (done_ || changed_.wait_for(hold, kStopGrace, [this] { return done_; })) {
            return;
        }
        hold.unlock();
        if (finishRecording(state_)) {
            std::fflush(stdout);
            std::fflush(stderr);
            _exit(128 + stopSignal());
        }
    }

    static constexpr auto kStopLook = std::chrono::milliseconds(50);
    static constexpr auto kStopGrace = std::chrono::seconds(1);

    RunState& state_;
    std::mutex lock_;
    std::condition_variable changed_;
    bool armed_ = false;
    bool done_ = false;
    std::thread thread_;  // last: it starts once the rest is made
};

std::unique_ptr<StopWatch> stopWatch;

// The pacing's clock, in its own ticks.
std::int64_t ticksOf(Clock::time_point at) { return at.time_since_epoch().count(); }
constexpr double kTicksPerSecond = static_cast<double>(Clock::period::den) / Clock::period::num;

// The bytes the pairs made take to be shown again: as the user set them, else by the memory.
long long pairsBudget() {
    const char* set = std::getenv("TANDEMREEL_HISTORY_MB");
    const long long budget = historyBudgetSet(set);
    if (set != nullptr && budget == 0) {
        std::fprintf(stderr, "TANDEMREEL_HISTORY_MB is not a whole number of megabytes from 1 on; passed over.\n");
    }
    return budget > 0 ? budget : historyBudget(physicalMemory());
}

void showWithPacing(RunState& state) {
    PairSource pairs(state.inputs, state.offset, pairsBudget());
    BothAtOnce both;  // a thread an input: the library's own threads share each conversion
    PassCanvas pass(state, pairs, both);
    WindowLoop window(state, pairs, pass, both);
    for (;;) {
        const auto start = Clock::now();
        // Behind the newest pair made, the pairs kept come again, unrecorded; past it, new ones.
        if (!pairs.forward()) {
            if (!pairs.next()) {
                break;
            }
            const std::lock_guard<std::mutex> hold(recordingInUse);
            pass.record();  // a recording that stops leaves the display running
        }
        const int shownKey = window.show();
        if (pairs.passes() == 1 && stopWatch) {
            stopWatch->arm();
        }
        const auto shownAt = Clock::now();
        const int delay = frameDelayMs(ticksOf(start), ticksOf(shownAt), state.outputFps, kTicksPerSecond);
        const int key = window.waitUntil(shownAt + std::chrono::milliseconds(delay), shownKey);
        if (isEscapeKey(key) || windowClosed() || stopSignal() != 0) {
            break;
        }
    }
    state.failed = reportInputsThatBrokeOff(state.inputs) || state.failed;
    if (window.linedUp()) {
        std::printf("The inputs were lined up in the window: --OFFSET %d pairs them so from the start.\n",
                    pairs.offset());
    }
}

// The run whose window is up. When its display goes away (the X server ends, the connection
// drops) the window toolkit ends the process with exit(); the file is finished on the way out.
RunState* runOnScreen = nullptr;


void finishOnDisplayLoss() {
    if (runOnScreen == nullptr) {
        return;
    }
    RunState& state = *runOnScreen;
    const bool recording = state.recording.isRecording();
    endRun(state, true);
    std::fprintf(stderr, recording && !state.recording.incomplete()
                             ? "The display was lost; the recording is finished.\n"
                             : "The display was lost.\n");
    std::fflush(stdout);
    std::fflush(stderr);
    // The toolkit's own teardown would run on a display that is gone.
    _exit(1);
}

// From the window's making to its end the loss of the display, or a display that holds the
// window's thread past a stop signal, finishes the run's file.
void watchDisplay(RunState& state) {
    static const bool registered = std::atexit(finishOnDisplayLoss) == 0;
    runOnScreen = registered ? &state : nullptr;
    try {
        stopWatch = std::make_unique<StopWatch>(state);
    } catch (const std::system_error&) {
        // No thread to be had: the window's thread alone ends the run, as it does anyway.
    }
}

}  // namespace

void runFrameLoop(RunState& state) {
    std::printf("Hot keys: \n\t ESC - quit the program\n");
    // Without a display the toolkit would abort the process, recording and all.
    const bool available = state.window.available;
    if (available) {
        watchDisplay(state);
    }
    const bool display = available && openWindow(state.window, state.canvas.size());
    std::printf("Processing the input streams ... \n");
    if (display) {
        showWithPacing(state);
    } else if (state.recording.isRecording()) {
        std::fprintf(stderr, "No display available; recording without a window.\n");
        recordWithoutWindow(state);
    } else {
        std::fprintf(stderr, "No display available.\n");
        state.failed = true;
    }
}

void endRun(RunState& state, bool displayGone) {
    {
        const std::lock_guard<std::mutex> hold(recordingInUse);
        state.recording.checkAgainstInputs();
    }
    closeSources(state.inputs);
    if (!displayGone) {
        closeWindow(state.window);  // a display lost or stuck meanwhile still finishes the file
    }
    runOnScreen = nullptr;
    finishRecording(state);
    stopWatch.reset();
}

}  // namespace tandemreel
