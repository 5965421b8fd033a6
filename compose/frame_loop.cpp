#include "compose/frame_loop.h"

#include "common/process_limits.h"
#include "common/side_thread.h"
#include "common/stop_request.h"
#include "compose/display/pacing.h"
#include "compose/inputs/input_frames.h"
#include "compose/metrics/metrics_worker.h"
#include "compose/pass_canvas.h"
#include "compose/player/player.h"
#include "compose/progress_line.h"
#include "compose/run_guard.h"
#include "compose/window_side.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

namespace tandemreel {

namespace {

using Clock = std::chrono::steady_clock;

// The pacing's clock, in its own ticks.
std::int64_t ticksOf(Clock::time_point at) { return at.time_since_epoch().count(); }
constexpr double kTicksPerSecond = static_cast<double>(Clock::period::den) / Clock::period::num;

// Records the pass shown, when recording; false when the recording has just stopped.
bool recordPass(RunState& state, const Player& player, const ShownFrames& shown, PassCanvas& canvas) {
    const long id = player.shownId();
    return state.recording.record(shown.pictures, canvas.places(),
                                  [&]() -> const cv::Mat& { return canvas.storage(id); });
}

// Hands the pass shown to the measuring, where the pairs are measured.
void measurePass(MetricsWorker* metrics, const Player& player, const ShownFrames& shown) {
    const AVFrame* pictures[2] = {shown.pictures[0].frame, shown.pictures[1].frame};
    if (metrics != nullptr && pictures[0] != nullptr && pictures[1] != nullptr) {
        const long numbers[2] = {player.frameNumber(0), player.frameNumber(1)};
        metrics->measure(*pictures[0], *pictures[1], numbers, shown.times);
    }
}

// The pairs' figures, measured on threads of their own, where the run writes them.
std::unique_ptr<MetricsWorker> metricsFor(RunState& state) {
    return state.metrics.isOpen() ? std::make_unique<MetricsWorker>(&state.metrics) : nullptr;
}

// The summary of the pairs measured, once every one is.
void summarize(MetricsWorker* metrics) {
    if (metrics != nullptr) {
        metrics->drain();
        std::printf("%s\n", metricsSummary(metrics->measured()).c_str());
    }
}

// Frames that could not be decoded or held end the run as a failure, the file there left as it
// was: an input's end would be a recording that looks finished.
void reportNoMemory(RunState& state) {
    std::fprintf(stderr, "No memory to decode or hold the inputs' frames; the run ends here.\n");
    state.recording.keepTheFileThere();
    state.failed = true;
}

// Why the passes ended, where that is not the inputs' end or the user's asking. A run that made
// no pass made nothing to keep.
void reportTheEnd(RunState& state, const Player& player, Step last) {
    if (last == Step::Failed || inputRanOutOfMemory(state.inputs)) {
        reportNoMemory(state);
    }
    state.failed = reportInputsThatBrokeOff(state.inputs) || state.failed;
    if (player.passes() == 0 && last == Step::End && !state.failed) {
        const int passedOver = player.firstFrame(0) > 0 ? 1 : 2;
        const bool recording = state.recording.isRecording();
        const char* made = !state.window.open ? (recording ? "record" : "measure")
                           : recording         ? "show or record"
                                               : "show";
        std::fprintf(stderr, "--OFFSET %ld passes over every frame of video file %d: no pair to %s.\n",
                     player.offset(), passedOver, made);
        const std::lock_guard<std::mutex> hold(recordingLock());
        state.recording.abandon();
        state.failed = true;
    }
}

void recordWithoutWindow(RunState& state) {
    InputFrames frames(state.inputs, 0);  // nothing is shown again
    Player player(frames, state.offset);
    BothAtOnce both;  // a thread an input: the library's own threads share each conversion
    PassCanvas canvas(state.canvas, frames, both);
    const std::unique_ptr<MetricsWorker> metrics = metricsFor(state);
    // The frames an offset leaves unpaired are not to come.
    ProgressLine progress(passesToCome(frames.reader(0).frameCount() - static_cast<double>(player.firstFrame(0)),
                                       frames.reader(1).frameCount() - static_cast<double>(player.firstFrame(1))));
    // No window means nothing to pace: record as fast as the inputs decode.
    Step step = Step::None;
    for (;;) {
        step = player.step(true);
        if (step != Step::NewPass) {
            break;
        }
        const ShownFrames shown = frames.shown();
        measurePass(metrics.get(), player, shown);
        recordPass(state, player, shown, canvas);
        if (!state.recording.isRecording() && !metrics) {
            break;  // a recording that stopped leaves nothing to do without a window
        }
        progress.update(state.recording.frames());
        if (stopSignal() != 0) {
            break;
        }
    }
    progress.finish(state.recording.frames());
    reportTheEnd(state, player, step);
    summarize(metrics.get());
}

// The bytes the pairs made take to be shown again: as the user set them, else by the memory;
// either held to what the process may still take.
long long pairsBudget() {
    const char* set = std::getenv("TANDEMREEL_HISTORY_MB");
    const long long asked = historyBudgetSet(set);
    if (set != nullptr && asked == 0) {
        std::fprintf(stderr, "TANDEMREEL_HISTORY_MB is not a whole number of megabytes from 1 on; passed over.\n");
    }
    const long long wanted = asked > 0 ? asked : historyBudget(physicalMemory());
    const long long budget = budgetWithin(wanted, memoryLeftToProcess());
    if (asked > 0 && budget < asked) {
        std::fprintf(stderr, "TANDEMREEL_HISTORY_MB is more than the run can take; %lld MB are kept.\n",
                     budget >> 20);
    }
    return std::max(budget, 1LL);
}

// A pass: the player's next step, recorded where it is a new pass, shown, then the wait for the
// step after, paced to the output rate while playing.
void showWithPacing(RunState& state) {
    InputFrames frames(state.inputs, pairsBudget());
    Player player(frames, state.offset, state.startHeld != nullptr, state.keepOpen != nullptr);
    BothAtOnce both;  // a thread an input: the library's own threads share each conversion
    PassCanvas canvas(state.canvas, frames, both);
    const std::unique_ptr<MetricsWorker> metrics = metricsFor(state);
    WindowSide window(state, player, frames, canvas, both, metrics.get());
    bool periodOver = true;  // the first pass comes at once
    Step step = Step::None;
    for (;;) {
        const auto start = Clock::now();
        step = player.step(periodOver);
        if (step == Step::End || step == Step::Failed) {
            break;
        }
        if (step == Step::NewPass) {
            const ShownFrames shown = frames.shown();
            measurePass(window.metrics(), player, shown);
            const std::lock_guard<std::mutex> hold(recordingLock());
            recordPass(state, player, shown, canvas);  // a recording that stops leaves the display running
        } else if (step == Step::Lost) {
            std::fprintf(stderr, "The pair after frames %ld and %ld is no longer kept and cannot be decoded again; "
                                 "the pair shown stays.\n",
                         player.frameNumber(0), player.frameNumber(1));
        }
        window.show();
        if (player.passes() == 1) {
            armStopWatchdog();
        }
        const auto shownAt = Clock::now();
        const int delay = frameDelayMs(ticksOf(start), ticksOf(shownAt), state.outputFps, kTicksPerSecond);
        const auto deadline = shownAt + std::chrono::milliseconds(delay);
        if (!window.waitForStep(deadline)) {
            break;
        }
        periodOver = Clock::now() >= deadline;
    }
    reportTheEnd(state, player, step);
    if (player.linedUp()) {
        std::printf("The inputs were lined up in the window: --OFFSET %ld pairs them so from the start.\n",
                    player.offset());
    }
    summarize(metrics.get());
}

}  // namespace

void runFrameLoop(RunState& state) {
    std::printf("Hot keys: \n\t ESC - quit the program\n");
    // Without a display the toolkit would abort the process, recording and all.
    const bool available = state.window.available;
    if (available) {
        guardTheFileFromTheDisplay(state);
    }
    const bool display = available && openWindow(state.window, state.canvas.size());
    std::printf("Processing the input streams ... \n");
    if (display) {
        showWithPacing(state);
    } else if (state.recording.isRecording() || state.metrics.isOpen()) {
        std::fprintf(stderr, state.recording.isRecording() ? "No display available; recording without a window.\n"
                                                           : "No display available; measuring without a window.\n");
        for (const char* held : {state.startHeld, state.keepOpen}) {
            if (held != nullptr) {
                std::fprintf(stderr, "Ignored argument '%s': there is no window to hold a pair in.\n", held);
            }
        }
        recordWithoutWindow(state);
    } else {
        std::fprintf(stderr, "No display available.\n");
        state.failed = true;
    }
}

void endRun(RunState& state, bool displayGone) {
    {
        const std::lock_guard<std::mutex> hold(recordingLock());
        state.recording.checkAgainstInputs();
    }
    closeSources(state.inputs);
    if (!displayGone) {
        closeWindow(state.window);  // a display lost or stuck meanwhile still finishes the file
    }
    stopGuardingTheFile();
    const std::string unfinished = state.metrics.finish();
    if (!unfinished.empty()) {
        std::fprintf(stderr, "Could not finish metrics file '%s': %s.\n", state.metrics.path().c_str(),
                     unfinished.c_str());
        state.failed = true;
    }
    finishRecordingOnce(state);
    endStopWatchdog();
}

}  // namespace tandemreel
