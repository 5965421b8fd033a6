#include "app/run.h"

#include "app/help.h"
#include "app/options.h"
#include "common/cpus.h"
#include "common/file_identity.h"
#include "common/no_memory.h"
#include "common/quiet_libraries.h"
#include "common/stop_request.h"
#include "compose/display/window.h"
#include "compose/frame_loop.h"
#include "compose/tracks/rates.h"
#include "compose/tracks/video_reader.h"
#include "compose/recording/container.h"

#include <opencv2/core/utility.hpp>
#include <opencv2/core/version.hpp>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <malloc.h>
#include <string>
#include <vector>

namespace tandemreel {

void prepareProcess() {
    // Line-buffered progress keeps its place before any failure line in a shared log.
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    quietLibraries();
    // Memory freed in one pass is taken again in the next: keep it rather than hand it back to
    // the system and fault it in anew. Fixing the trim threshold also fixes the size from which
    // blocks are mapped alone, at 128 KiB: every packet read and every JPEG made (half a
    // megabyte at 1080p) was then mapped, faulted in and unmapped. They come from the heap up
    // to a few megabytes; canvas-sized blocks, taken once, stay the system's to map.
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    mallopt(M_MMAP_THRESHOLD, 4 << 20);
    // A file-size limit ends a write with EFBIG, which the recording takes as a full disk and
    // finishes its file on, rather than killing the process with its file unfinished.
    std::signal(SIGXFSZ, SIG_IGN);
    // The library's thread pool ends the process when it cannot start a thread it wants; where
    // threads are scarce, or an address-space limit may leave no room for a thread's stack, its
    // work stays on the threads the program started itself.
    if (threadsScarce() || addressSpaceLimited()) {
        cv::setNumThreads(0);
    }
    installStopHandlers();
    // An input's demuxer is refused the files the run writes, also where a playlist names them.
    VideoReader::refuseOpeningsWhen([] { return anyOutputOpenedElsewhere(); });
}

namespace {

// A recording asked for in the wrong place is not made: each argument that meant nothing is said.
void reportPassedOver(const ScanResult& options, int argc, const char* const* argv, int inputs) {
    for (const int k : options.rejectedInputs) {
        std::fprintf(stderr, "Ignored argument '%s': a video file must follow it.\n", argv[k]);
    }
    for (std::size_t taken = 0; taken < options.inputs.size(); ++taken) {
        if (2 + static_cast<int>(taken) >= kMostInputs) {
            const int k = options.inputs[taken];
            std::fprintf(stderr, "Ignored argument '%s %s': at most %d videos are compared.\n", argv[k - 1], argv[k],
                         kMostInputs);
        }
    }
    for (int k = 3; k + 1 < argc; ++k) {
        const int input = offsetInputOf(argv[k]);
        if (input > inputs && parseWholeNumber(argv[k + 1])) {
            std::fprintf(stderr, "Ignored argument '%s %s': there is no video file %d.\n", argv[k], argv[k + 1],
                         input);
        }
    }
    for (const int k : options.rejectedFps) {
        if (k + 1 < argc) {
            std::fprintf(stderr,
                         "Ignored argument '%s %s': the output rate must be a whole number from %d to %d.\n",
                         argv[k], argv[k + 1], kLowestOutputFps, kHighestOutputFps);
        } else {
            std::fprintf(stderr, "Ignored argument '%s': an output rate from %d to %d must follow it.\n",
                         argv[k], kLowestOutputFps, kHighestOutputFps);
        }
    }
    for (const int k : options.rejectedOffsets) {
        if (k + 1 < argc && writtenAsWholeNumber(argv[k + 1])) {
            std::fprintf(stderr, "Ignored argument '%s %s': the offset must be from %d to %d frames.\n", argv[k],
                         argv[k + 1], -INT_MAX, INT_MAX);
        } else if (k + 1 < argc) {
            std::fprintf(stderr, "Ignored argument '%s %s': the offset must be a whole number of frames.\n",
                         argv[k], argv[k + 1]);
        } else {
            std::fprintf(stderr, "Ignored argument '%s': a whole number of frames must follow it.\n", argv[k]);
        }
    }
    for (const int k : options.rejectedStart) {
        if (k + 1 < argc) {
            std::fprintf(stderr,
                         "Ignored argument '%s %s': the start is a frame number from 0, or a time in seconds "
                         "such as 12.5s.\n",
                         argv[k], argv[k + 1]);
        } else {
            std::fprintf(stderr, "Ignored argument '%s': a frame number or a time in seconds must follow it.\n",
                         argv[k]);
        }
    }
    for (const int k : options.rejectedSync) {
        if (k + 1 < argc) {
            std::fprintf(stderr, "Ignored argument '%s %s': the inputs are paired by TIME or by NUMBER.\n", argv[k],
                         argv[k + 1]);
        } else {
            std::fprintf(stderr, "Ignored argument '%s': TIME or NUMBER must follow it.\n", argv[k]);
        }
    }
    for (const int k : options.rejectedCodecs) {
        if (k + 1 < argc) {
            std::fprintf(stderr, "Ignored argument '%s %s': the recording's codec is mjpeg, h264 or ffv1.\n", argv[k],
                         argv[k + 1]);
        } else {
            std::fprintf(stderr, "Ignored argument '%s': mjpeg, h264 or ffv1 must follow it.\n", argv[k]);
        }
    }
    for (const int k : options.rejectedReports) {
        std::fprintf(stderr, "Ignored argument '%s': a file for the report must follow it.\n", argv[k]);
    }
    for (const int k : options.rejectedFigures) {
        if (k + 1 < argc) {
            std::fprintf(stderr, "Ignored argument '%s %s': the figures are psnr, ssim or vif, between commas.\n",
                         argv[k], argv[k + 1]);
        } else {
            std::fprintf(stderr, "Ignored argument '%s': a list of figures such as psnr,ssim,vif must follow it.\n",
                         argv[k]);
        }
    }
    for (const int k : options.rejectedMetrics) {
        std::fprintf(stderr, "Ignored argument '%s': a file for the figures must follow it.\n", argv[k]);
    }
    for (const int k : options.passedOver) {
        if (k > 3 && containerTakesMotionJpeg(argv[k])) {
            std::fprintf(stderr, "Ignored argument '%s': the output path must be the third argument.\n",
                         argv[k]);
        } else {
            std::fprintf(stderr, "Ignored argument '%s': not an option (see --help).\n", argv[k]);
        }
    }
}

// Lines that did not reach standard output (a full disk, a closed pipe) are a failure, as GNU
// programs take them: said on standard error, exit status 1.
// The reason is known where the last write failed, or where nothing but writes to it came since
// errno was cleared.
bool standardOutputWritten(bool onlyWrites = false) {
    const int before = errno;
    const bool flushed = std::fflush(stdout) == 0;
    if (flushed && std::ferror(stdout) == 0) {
        return true;
    }
    const int error = !flushed ? errno : onlyWrites ? before : 0;
    std::fprintf(stderr, "Could not write to standard output%s%s.\n", error != 0 ? ": " : "",
                 error != 0 ? std::strerror(error) : "");
    std::clearerr(stdout);  // said once
    return false;
}

// The file of the figures, never one the run reads or records, whatever names they go by.
void openMetrics(RunState& state, const char* outputPath) {
    const bool recorded = outputPath != nullptr && (std::string(outputPath) == state.metricsPath ||
                                                    sameFile(identityAt(outputPath), identityAt(state.metricsPath)));
    const std::string why = recorded ? "it is the recording's file"
                                     : state.metrics.open(state.metricsPath, static_cast<int>(state.tracks.size()), state.figures);
    if (!why.empty()) {
        std::fprintf(stderr, "Could not create metrics file '%s': %s.\n", state.metricsPath, why.c_str());
        state.failed = true;
    }
}

void runPhases(int argc, const char* const* argv, RunState& state) {
    std::printf("Welcome to Tandemreel, compiled with OpenCV version %s (%d.%d.%d)\n", CV_VERSION,
                CV_MAJOR_VERSION, CV_MINOR_VERSION, CV_SUBMINOR_VERSION);
    std::printf("usage: Tandemreel <input_video1> <input_video2> [output_video] [--VERTICAL] "
                "[--FPS <fps>]\n");
    const Request request = requestOf(argc, argv);
    if (request != Request::Run) {
        errno = 0;
        request == Request::Help ? printHelp() : printVersion();
        state.failed = !standardOutputWritten(true);
        return;
    }

    // The options are read now for the inputs they add; what they set is taken in its phase.
    const ScanResult options = argc >= 4 ? scanOptions(argc, argv) : ScanResult{};
    // Asked before anything runs beside this thread: a toolkit platform other than X and
    // Wayland is tried in a child process, and before anything is recorded.
    state.window.available = displayAvailable();
    if (!openSources(inputPathsOf(argc, argv, options), state.tracks)) {
        state.failed = true;
        return;
    }
    state.outputFps = settleSourceRates(state.tracks);
    const int inputs = static_cast<int>(state.tracks.size());
    state.offsets.assign(state.tracks.size(), 0);
    if (argc >= 4) {
        reportPassedOver(options, argc, argv, inputs);
        state.arrangement = options.grid ? Arrangement::Grid : options.vertical ? Arrangement::Column : Arrangement::Row;
        if (options.outputFps) {
            state.outputFps = *options.outputFps;
        }
        for (int input = 2; input <= inputs; ++input) {
            state.offsets[static_cast<std::size_t>(input - 1)] = options.offsets[input].value_or(0);
        }
        state.metricsPath = options.metrics != 0 ? argv[options.metrics] : nullptr;
        state.figures = options.figures;
        state.codec = options.codec;
        state.reportPath = options.report != 0 ? argv[options.report] : nullptr;
        state.pairing = options.byTime ? Pairing::ByTime : Pairing::ByNumber;
        if (options.start) {
            state.start = {options.start->frame, options.start->seconds};
            for (int k = 3; k + 1 < argc; ++k) {
                if (equalsIgnoringAsciiCase(argv[k], "--START") && parseStart(argv[k + 1])) {
                    state.startOption = argv[k + 1];
                }
            }
        }
        state.startHeld = options.pause != 0 ? argv[options.pause] : nullptr;
        state.keepOpen = options.keepOpen != 0 ? argv[options.keepOpen] : nullptr;
    }
    state.outputFps = checkedOutputFps(state.outputFps);

    if (!readFirstFrames(state.tracks)) {
        state.failed = true;
        return;
    }
    std::vector<cv::Size> sizes;
    for (const Track& track : state.tracks) {
        sizes.push_back(track.reader->pictureSize());
    }
    layoutCanvas(state.canvas, sizes, state.arrangement, state.outputFps);
    // A stop before anything is written ends here; once a recording exists it gets a pass. The
    // figures' file comes first: it may wait for a FIFO's reader, which leaves no recording
    // made and not yet written to.
    if (stopSignal() != 0) {
        return;
    }
    if (state.metricsPath != nullptr) {
        openMetrics(state, outputPathOf(argc, argv));
    }
    if (stopSignal() != 0) {
        state.metrics.abandon();
        return;
    }
    if (const char* outputPath = outputPathOf(argc, argv)) {
        state.recording.setUp(outputPath, state.canvas.size(), state.canvas.storageSize(), state.outputFps,
                              state.codec);
    }
    runFrameLoop(state);
}

}  // namespace

void processStreams(int argc, const char* const* argv, RunState& state) {
    answerToolkitTrial();
    // What the libraries throw (out of memory, a picture they refuse) ends the run here; the
    // teardown still finishes the recording.
    try {
        runPhases(argc, argv, state);
    } catch (const std::exception& failure) {
        std::fflush(stdout);
        // No memory is said plainly; OpenCV's own text for it is long and says the same.
        if (isNoMemory(std::current_exception())) {
            std::fprintf(stderr, "No memory to go on; the run ends here.\n");
        } else {
            std::fprintf(stderr, "The run stopped on an unexpected failure: %s\n", failure.what());
        }
        state.failed = true;
        state.recording.keepTheFileThere();
        state.metrics.keepTheFileThere();
    }
    if (!standardOutputWritten()) {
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
