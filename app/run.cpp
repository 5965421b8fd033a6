#include "app/run.h"

#include "app/help.h"
#include "app/options.h"
#include "common/quiet_libraries.h"
#include "common/stop_request.h"
#include "compose/frame_loop.h"
#include "compose/inputs/rates.h"
#include "compose/recording/container.h"

#include <opencv2/core/version.hpp>

#include <cstdio>
#include <exception>
#include <malloc.h>

namespace tandemreel {

void prepareProcess() {
    // Line-buffered progress keeps its place before any failure line in a shared log.
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    quietLibraries();
    // Memory freed in one pass is taken again in the next: keep it rather than hand it back to
    // the system and fault it in anew. Large blocks stay the system's to map: since no pass
    // allocates a canvas-sized block any more, keeping them in the heap only raised the peak.
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    installStopHandlers();
}

namespace {

// A recording asked for in the wrong place is not made: each argument that meant nothing is said.
void reportPassedOver(const std::vector<int>& passedOver, const char* const* argv) {
    for (const int k : passedOver) {
        if (k > 3 && containerTakesMotionJpeg(argv[k])) {
            std::fprintf(stderr, "Ignored argument '%s': the output path must be the third argument.\n",
                         argv[k]);
        } else {
            std::fprintf(stderr, "Ignored argument '%s': not an option (see --help).\n", argv[k]);
        }
    }
}

void runPhases(int argc, const char* const* argv, RunState& state) {
    std::printf("Welcome to Tandemreel, compiled with OpenCV version %s (%d.%d.%d)\n", CV_VERSION,
                CV_MAJOR_VERSION, CV_MINOR_VERSION, CV_SUBMINOR_VERSION);
    std::printf("usage: Tandemreel <input_video1> <input_video2> [output_video] [--VERTICAL] "
                "[--FPS <fps>]\n");
    switch (requestOf(argc, argv)) {
    case Request::Help: printHelp(); return;
    case Request::Version: printVersion(); return;
    case Request::Run: break;
    }

    if (!openSources(argc, argv, state.inputs)) {
        state.failed = true;
        return;
    }
    state.outputFps = settleSourceRates(state.inputs);
    if (argc >= 4) {
        const ScanResult options = scanOptions(argc, argv);
        reportPassedOver(options.passedOver, argv);
        state.vertical = state.vertical || options.vertical;
        if (options.outputFps) {
            state.outputFps = *options.outputFps;
        }
    }
    state.outputFps = checkedOutputFps(state.outputFps);

    if (!readFirstFrames(state.inputs)) {
        state.failed = true;
        return;
    }
    const cv::Size sizes[2] = {state.inputs[0].reader->pictureSize(), state.inputs[1].reader->pictureSize()};
    layoutCanvas(state.canvas, sizes, state.vertical, state.outputFps);
    // A stop before anything is written ends here; once a file exists it gets a pass.
    if (stopSignal() != 0) {
        return;
    }
    if (const char* outputPath = outputPathOf(argc, argv)) {
        state.recording.setUp(outputPath, state.canvas.size(), state.canvas.storageSize(),
                              state.outputFps);
    }
    runFrameLoop(state);
}

}  // namespace

void processStreams(int argc, const char* const* argv, RunState& state) {
    // What the libraries throw (out of memory, a picture they refuse) ends the run here; the
    // teardown still finishes the recording.
    try {
        runPhases(argc, argv, state);
    } catch (const std::exception& failure) {
        std::fflush(stdout);
        std::fprintf(stderr, "The run stopped on an unexpected failure: %s\n", failure.what());
        state.failed = true;
    }
}

void teardown(RunState& state) { endRun(state); }

int exitStatus(const RunState& state) {
    if (stopSignal() != 0) {
        return 128 + stopSignal();
    }
    return state.failed || state.recording.failed() ? 1 : 0;
}

}  // namespace tandemreel
