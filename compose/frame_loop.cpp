#include "compose/frame_loop.h"

#include "compose/report_run.h"

#include "common/process_limits.h"
#include "common/side_thread.h"
#include "common/stop_request.h"
#include "compose/metrics/measuring.h"
#include "compose/pass_canvas.h"
#include "compose/player/player.h"
#include "compose/presenter.h"
#include "compose/progress_line.h"
#include "compose/run_guard.h"
#include "compose/tracks/track_frames.h"
#include "compose/window_presenter.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

namespace tandemreel {

namespace {

using Clock = std::chrono::steady_clock;

// Records the row shown, when recording; false when the recording has just stopped.
bool recordPass(RunState& state, const Player& player, PassCanvas& canvas) {
    const ShownRow& row = player.shown();
    std::vector<DecodedPicture> pictures;
    for (int k = 0; k < player.tracks(); ++k) {
        pictures.push_back(row.picture(k));
    }
    const std::lock_guard<std::mutex> hold(recordingLock());
    return state.recording.record(pictures, canvas.places(), [&]() -> const cv::Mat& { return canvas.storage(row); });
}

// Hands the row shown to the measuring, each compared track against the reference; lines of
// the file where it is a pass made.
void measureRow(Measuring* measuring, const Player& player, bool written) {
    const ShownRow& row = player.shown();
    const DecodedPicture reference = row.picture(0);
    if (measuring == nullptr || reference.frame == nullptr) {
        return;
    }
    std::vector<Measuring::Compared> compared;
    for (int k = 1; k < player.tracks(); ++k) {
        if (const DecodedPicture other = row.picture(k); other.frame != nullptr) {
            compared.push_back({k + 1, other, row.frames[static_cast<std::size_t>(k)], row.time(k)});
        }
    }
    measuring->measure(reference, row.frames[0], row.time(0), compared, written);
}

// A row shown again lacks figures where it was paired anew: measured as it is shown.
void measureWhereUnknown(Measuring* measuring, const Player& player) {
    if (measuring == nullptr) {
        return;
    }
    for (int k = 1; k < player.tracks(); ++k) {
        if (!player.rows().figuresOf(player.shownIndex(), k)) {
            measureRow(measuring, player, false);
            return;
        }
    }
}

// The inputs by the paths the command line gives them.
std::vector<std::string> pathsOf(const Tracks& tracks) {
    std::vector<std::string> paths;
    for (const Track& track : tracks) {
        paths.push_back(track.path);
    }
    return paths;
}

// The rows' figures, measured on threads of their own, where the run writes them.
std::unique_ptr<Measuring> measuringFor(RunState& state, RowTable& rows) {
    // The report takes every pass's lines as the file does, with or without one.
    const bool report = state.reportPath != nullptr;
    return state.metrics.isOpen() || report
               ? std::make_unique<Measuring>(state.metrics.isOpen() ? &state.metrics : nullptr, &rows,
                                             pathsOf(state.tracks), "tr-measure", state.figures, report)
               : nullptr;
}

// The summary of the rows measured for the file, once every one is; rows that could not be
// measured fail the run.
void summarize(RunState& state, Measuring* measuring) {
    if (measuring != nullptr) {
        measuring->drain();
        for (const std::string& line : measuring->summary()) {
            std::printf("%s\n", line.c_str());
        }
        state.failed = measuring->failed() || state.failed;
    }
}

// Frames that could not be decoded or held end the run as a failure, the file there left as it
// was: an input's end would be a recording that looks finished.
void reportNoMemory(RunState& state, const char* what = "decode or hold the inputs' frames") {
    std::fprintf(stderr, "No memory to %s; the run ends here.\n", what);
    state.recording.keepTheFileThere();
    state.metrics.keepTheFileThere();
    state.failed = true;
}

// The option that sets track k's offset, as the command line writes it.
std::string offsetOption(int k) { return k == 1 ? "--OFFSET" : "--OFFSET" + std::to_string(k + 1); }

// Inputs paired by number whose times drifted from the reference's: from which frame, and the
// option that pairs them by time.
void reportDrift(const Player& player) {
    for (int k = 1; k < player.tracks(); ++k) {
        const DriftWatch& drift = player.drift(k);
        if (drift.drifted()) {
            std::printf("The times of video file %d drift from the first's from its frame %ld on, by up to %.3f s; "
                        "--SYNC TIME pairs the inputs by time.\n",
                        k + 1, drift.from() + player.firstFrame(k) - player.firstFrame(0), drift.most());
        }
    }
}

// Why the passes ended, where that is not the inputs' end or the user's asking. A run that made
// no pass made nothing to keep.
void reportTheEnd(RunState& state, const Player& player, Step last, bool window, const char* presenterNoMemory) {
    if (inputRanOutOfMemory(state.tracks) || (last == Step::Failed && presenterNoMemory == nullptr)) {
        reportNoMemory(state);
    } else if (last == Step::Failed) {
        reportNoMemory(state, presenterNoMemory);
    }
    state.failed = reportInputsThatBrokeOff(state.tracks) || state.failed;
    if (player.passes() == 0 && last == Step::End && !state.failed) {
        // The track whose frames the offsets pass over every one of, and the offset that does:
        // its own where it starts later than the reference, else the one that starts the
        // others later.
        const int count = player.tracks();
        int passedOver = 0;
        for (int k = 0; k < count; ++k) {
            const double frames = state.tracks[static_cast<std::size_t>(k)].reader->frameCount();
            if (player.firstFrame(k) > 0 && (frames <= 0 || static_cast<double>(player.firstFrame(k)) >= frames)) {
                passedOver = k;
                break;
            }
        }
        int setBy = passedOver;
        if (passedOver == 0 || player.offset(passedOver) <= 0) {
            setBy = 1;
            for (int k = 1; k < count; ++k) {
                setBy = player.offset(k) < player.offset(setBy) ? k : setBy;
            }
        }
        bool recording = false;
        {
            const std::lock_guard<std::mutex> hold(recordingLock());
            recording = state.recording.isRecording();
        }
        const char* made = !window ? (recording ? "record" : "measure") : recording ? "show or record" : "show";
        // A start past an input's end is what passes over its frames, where the offsets do not.
        if (state.startOption != nullptr && passedOver == 0) {
            std::fprintf(stderr, "--START %s is past the end of the inputs: no pair to %s.\n", state.startOption, made);
        } else {
            std::fprintf(stderr, "%s %ld passes over every frame of video file %d: no pair to %s.\n",
                         offsetOption(setBy).c_str(), player.offset(setBy), passedOver + 1, made);
        }
        {
            const std::lock_guard<std::mutex> hold(recordingLock());
            state.recording.abandon();
        }
        state.metrics.abandon();
        state.failed = true;
    }
}

// The options that pair the tracks from the start as they were lined up.
void reportLinedUp(const Player& player) {
    if (!player.linedUp()) {
        return;
    }
    if (player.tracks() == 2) {
        std::printf("The inputs were lined up in the window: --OFFSET %ld pairs them so from the start.\n",
                    player.offset(1));
        return;
    }
    std::string options;
    for (int k = 1; k < player.tracks(); ++k) {
        options += (k > 1 ? " " : "") + offsetOption(k) + " " + std::to_string(player.offset(k));
    }
    std::printf("The inputs were lined up in the window: %s pair them so from the start.\n", options.c_str());
}

// The bytes the rows made take to be shown again: as the user set them, else by the memory;
// either held to what the process may still take.
long long rowsBudget() {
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

/// Without a window: every pass as fast as the tracks decode it, with a progress line.
class Headless : public Presenter {
public:
    Headless(RunState& state, const TrackFrames& frames, const Player& player, Measuring* measuring)
        : state_(state),
          frames_(frames),
          measuring_(measuring),
          recorded_(state.recording.isRecording()),
          // The frames the offsets leave unpaired are not to come.
          progress_(passesToCome(framesToCome(state, player))) {}
    ~Headless() override { progress_.finish(recorded()); }

    Measuring* measuring() override { return measuring_; }
    void show() override { progress_.update(recorded()); }
    /// A recording that stopped ends the run without a window, measured or not.
    bool waitForStep() override {
        if (stopSignal() != 0) {
            return false;
        }
        const std::lock_guard<std::mutex> hold(recordingLock());
        return recorded_ ? state_.recording.isRecording() : measuring_ != nullptr;
    }
    bool waitForFrames() override {
        frames_.waitForProgress(std::chrono::steady_clock::now() + std::chrono::milliseconds(100));
        return stopSignal() == 0;
    }

private:
    static std::vector<double> framesToCome(const RunState& state, const Player& player) {
        std::vector<double> frames;
        for (int k = 0; k < player.tracks(); ++k) {
            frames.push_back(state.tracks[static_cast<std::size_t>(k)].reader->frameCount() -
                             static_cast<double>(player.firstFrame(k)));
        }
        return frames;
    }

    long recorded() const {
        const std::lock_guard<std::mutex> hold(recordingLock());
        return state_.recording.frames();
    }

    RunState& state_;
    const TrackFrames& frames_;
    Measuring* measuring_;
    bool recorded_;  // a recording was under way from the start
    ProgressLine progress_;
};

// The one loop: the player's next step, recorded and measured where it is a new pass, shown,
// then the wait for the step after, paced to the output rate while the window plays.
void runPasses(RunState& state, bool window) {
    TrackFrames frames(state.tracks, window ? rowsBudget() : 0);  // headless, nothing is shown again
    Player player(frames, state.offsets, window ? state.outputFps : 0, window && state.startHeld != nullptr,
                  window && state.keepOpen != nullptr, state.pairing, state.start);
    EachAtOnce each;  // a thread a track: the library's own threads share each conversion
    PassCanvas canvas(state.canvas, each);
    const std::unique_ptr<Measuring> measuring = measuringFor(state, player.rows());
    std::unique_ptr<Presenter> presenter;
    if (window) {
        presenter = std::make_unique<WindowPresenter>(state, player, frames, canvas, each, measuring.get());
    } else {
        presenter = std::make_unique<Headless>(state, frames, player, measuring.get());
    }
    Step step = Step::None;
    for (;;) {
        step = player.step(Clock::now());
        if (step == Step::End || step == Step::Failed) {
            break;
        }
        if (step == Step::Pending) {
            if (!presenter->waitForFrames()) {
                break;
            }
            continue;
        }
        if (step == Step::NewPass) {
            // Where no file takes the lines, a row the whole clip's pass measured is not again.
            Measuring* measures = presenter->measuring();
            if (measures != nullptr && measures->writes()) {
                measureRow(measures, player, true);
            } else {
                measureWhereUnknown(measures, player);
            }
            recordPass(state, player, canvas);  // a recording that stops leaves the display running
            state.metrics.checkAgainstInputs();
        } else if (step == Step::Shown) {
            measureWhereUnknown(presenter->measuring(), player);
        } else if (step == Step::Lost) {
            std::fprintf(stderr, "The pair after frames %ld and %ld is no longer kept and cannot be decoded again; "
                                 "the pair shown stays.\n",
                         player.frameNumber(0), player.frameNumber(1));
        }
        presenter->show();
        if (player.passes() == 1) {
            armStopWatchdog();
        }
        if (!presenter->waitForStep()) {
            break;
        }
    }
    const char* noMemoryFor = presenter->noMemoryFor();
    if (presenter->ranOutOfMemory()) {
        step = Step::Failed;
    }
    if (step != Step::End && step != Step::Failed) {
        askEnd();  // the user's end: a file still waiting for its reader does not hold it
    }
    state.failed = !presenter->finishAside() || state.failed;
    presenter.reset();  // the progress line's end, before the lines after it
    reportTheEnd(state, player, step, window, noMemoryFor);
    reportLinedUp(player);
    summarize(state, measuring.get());
    if (measuring != nullptr) {
        state.failed = !writeReport(state, *measuring) || state.failed;
    }
    reportDrift(player);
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
        runPasses(state, true);
    } else if (state.window.noMemory) {
        if (stopSignal() == 0) {
            std::fprintf(stderr, "No memory to open the window; the run ends here.\n");
        }
        state.recording.keepTheFileThere();
        state.metrics.keepTheFileThere();
        state.failed = true;
    } else if (state.recording.isRecording() || state.metrics.isOpen() || state.reportPath != nullptr) {
        std::fprintf(stderr, state.recording.isRecording() ? "No display available; recording without a window.\n"
                                                           : "No display available; measuring without a window.\n");
        for (const char* held : {state.startHeld, state.keepOpen}) {
            if (held != nullptr) {
                std::fprintf(stderr, "Ignored argument '%s': there is no window to hold a pair in.\n", held);
            }
        }
        runPasses(state, false);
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
    state.metrics.checkAgainstInputs(true);
    closeSources(state.tracks);
    if (!displayGone) {
        closeWindow(state.window);  // a display lost or stuck meanwhile still finishes the file
    }
    stopGuardingTheFile();
    if (!state.metrics.finish()) {
        state.failed = true;
    }
    finishRecordingOnce(state);
    endStopWatchdog();
}

}  // namespace tandemreel
