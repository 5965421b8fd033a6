/*
 * Takes the two input videos from their command line paths to readers holding a first picture, and
 * later reports how they ended. openSources fills in the readers, which settleSourceRates and
 * readFirstFrames use without a null check, so it must have returned true first. The rates are
 * settled before the first pictures are read, since readFirstFrames prints the stored fps. Work on
 * both inputs goes through BothAtOnce with a result slot for each, and failures are printed after
 * it, in input order.
 */
#include "compose/inputs/sources.h"

#include "common/side_thread.h"
#include "common/stop_request.h"
#include "compose/inputs/rates.h"

#include <cstdio>

namespace tandemreel {

namespace {

// Copies the reader's message out before the reader is destroyed; the null pointer then returned
// is how openSources knows of the failure.
std::unique_ptr<VideoReader> openInput(const char* path, std::string& failure) {
    auto reader = std::make_unique<VideoReader>();
    if (!reader->open(path)) {
        failure = reader->failure();
        reader.reset();
    }
    return reader;
}

}  // namespace

bool openSources(int argc, const char* const* argv, Inputs& inputs) {
    // The usage message stands for too few arguments; with enough of them, a failing openInput
    // overwrites it.
    std::string failures[2] = {"Two input videos are needed (see --help)", ""};
    if (argc >= 3) {
        // Each input probes its file, starts its decoder and waits for its first frame apart
        // from the other.
        BothAtOnce().run([&](int k) {
            inputs[k].path = argv[k + 1];
            inputs[k].reader = openInput(argv[k + 1], failures[k]);
        });
    }
    if ((!inputs[0].reader || !inputs[1].reader) && stopSignal() != 0) {
        return false;  // stopped while waiting on an input: nothing failed
    }
    // Ends at the first input without a reader, so when both fail only the first is reported.
    for (int k = 0; k < 2; ++k) {
        if (!inputs[k].reader) {
            // The first line as callers match it; then which file, and why.
            std::fprintf(stderr, "Could not open video file %d.\n", k + 1);
            if (argc >= 3) {
                std::fprintf(stderr, "Video file %d, '%s': %s.\n", k + 1, argv[k + 1], failures[k].c_str());
            } else {
                std::fprintf(stderr, "%s.\n", failures[0].c_str());
            }
            return false;
        }
    }
    return true;
}

int settleSourceRates(Inputs& inputs) {
    for (Input& input : inputs) {
        input.fps = validSourceFps(input.reader->fps());
    }
    return preliminaryOutputFps(inputs[0].fps, inputs[1].fps);
}

bool readFirstFrames(Inputs& inputs) {
    bool read[2] = {false, false};
    BothAtOnce().run([&](int k) {
        VideoReader& reader = *inputs[k].reader;
        // The size is asked for only once next() has succeeded, and a picture without one counts
        // as a failed read.
        read[k] = reader.next() && !reader.pictureSize().empty();
    });
    if ((!read[0] || !read[1]) && stopSignal() != 0) {
        return false;
    }
    if (!read[0]) {
        std::fprintf(stderr, "Could not access video file 1.\n");
        return false;
    }
    if (!read[1]) {
        // Misspelt as the console has always said it: callers match the line as it stands.
        std::fprintf(stderr, "Could not acess video file 2.\n");
        return false;
    }
    for (int k = 0; k < 2; ++k) {
        const cv::Size size = inputs[k].reader->pictureSize();
        std::printf("Got a video source %d with a resolution of %dx%d at %d fps.\n", k + 1, size.width,
                    size.height, inputs[k].fps);
    }
    return true;
}

bool reportInputsThatBrokeOff(const Inputs& inputs) {
    bool brokeOff = false;
    for (int k = 0; k < 2; ++k) {
        // No early return here, so both inputs are reported when both broke off.
        if (inputs[k].reader && inputs[k].reader->brokeOff()) {
            std::fprintf(stderr, "Video file %d could not be decoded further; the run ends there.\n",
                         k + 1);
            brokeOff = true;
        }
    }
    return brokeOff;
}

bool inputRanOutOfMemory(const Inputs& inputs) {
    for (const Input& input : inputs) {
        if (input.reader && input.reader->ranOutOfMemory()) {
            return true;
        }
    }
    return false;
}

void closeSources(Inputs& inputs) {
    for (Input& input : inputs) {
        input.reader.reset();
    }
}

}  // namespace tandemreel
