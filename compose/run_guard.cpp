#include "compose/run_guard.h"

#include "common/stop_request.h"
#include "compose/frame_loop.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace tandemreel {

namespace {

bool recordingFinished = false;  // under recordingLock()

/// Once a stop signal has come, gives the window's thread a second to end the run; past it,
/// finishes the file from its own thread and ends the process with the signal's status.
class StopWatchdog {
public:
    explicit StopWatchdog(RunState& state) : state_(state), thread_([this] { watch(); }) {}
    StopWatchdog(const StopWatchdog&) = delete;
    StopWatchdog& operator=(const StopWatchdog&) = delete;
    ~StopWatchdog() {
        {
            const std::lock_guard<std::mutex> hold(lock_);
            done_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

    void arm() {
        {
            const std::lock_guard<std::mutex> hold(lock_);
            armed_ = true;
        }
        changed_.notify_all();
    }

private:
    // What the watch throws is the run's failure, said as the run's thread says it: a thread of
    // its own would otherwise end the process with the file unfinished.
    void watch() {
        try {
            watchForAStop();
        } catch (const std::exception& failure) {
            std::fflush(stdout);
            std::fprintf(stderr, "The run stopped on an unexpected failure: %s\n", failure.what());
            std::fflush(stderr);
            _exit(1);
        }
    }

    void watchForAStop() {
        std::unique_lock<std::mutex> hold(lock_);
        while (!done_ && (!armed_ || stopSignal() == 0)) {
            changed_.wait_for(hold, kStopLook);
        }
        if (done_ || changed_.wait_for(hold, kStopGrace, [this] { return done_; })) {
            return;
        }
        hold.unlock();
        if (finishRecordingOnce(state_)) {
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

std::unique_ptr<StopWatchdog> watchdog;

// The run whose window is up, while its display's loss would end the process.
RunState* runOnScreen = nullptr;

void finishOnDisplayLoss() {
    if (runOnScreen == nullptr) {
        return;
    }
    RunState& state = *runOnScreen;
    bool recording = false;
    {
        // The watchdog may be finishing the file meanwhile.
        const std::lock_guard<std::mutex> hold(recordingLock());
        recording = !recordingFinished && state.recording.isRecording();
    }
    endRun(state, true);
    std::fprintf(stderr, recording && !state.recording.incomplete()
                             ? "The display was lost; the recording is finished.\n"
                             : "The display was lost.\n");
    std::fflush(stdout);
    std::fflush(stderr);
    // The toolkit's own teardown would run on a display that is gone.
    _exit(1);
}

}  // namespace

std::mutex& recordingLock() {
    static std::mutex lock;
    return lock;
}

bool finishRecordingOnce(RunState& state) {
    const std::lock_guard<std::mutex> hold(recordingLock());
    if (recordingFinished) {
        return false;
    }
    state.recording.finish();
    recordingFinished = true;
    return true;
}

void guardTheFileFromTheDisplay(RunState& state) {
    static const bool registered = std::atexit(finishOnDisplayLoss) == 0;
    runOnScreen = registered ? &state : nullptr;
    try {
        watchdog = std::make_unique<StopWatchdog>(state);
    } catch (const std::system_error&) {
        // No thread to be had: the window's thread alone ends the run, as it does anyway.
    }
}

void armStopWatchdog() {
    if (watchdog) {
        watchdog->arm();
    }
}

void stopGuardingTheFile() {
    runOnScreen = nullptr;
}

void endStopWatchdog() { watchdog.reset(); }

}  // namespace tandemreel
