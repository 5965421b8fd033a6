#include "compose/inputs/sources.h"

#include "common/side_thread.h"
#include "common/stop_request.h"
#include "compose/inputs/rates.h"
#include "compose/inputs/video_reader.h"

#include <cstdio>

namespace tandemreel {

void VideoReaderDelete::operator()(VideoReader* reader) const { delete reader; }

namespace {

VideoReaderHandle openInput(const char* path) {
    VideoReaderHandle reader(new VideoReader);
    if (!reader->open(path)) {
        reader.reset();
    }
    return reader;
}

}  // namespace

VideoReader& inputOf(const RunState& state, int k) {
    return k == 0 ? *state.capture1 : *state.capture2;
}

bool openSources(int argc, const char* const* argv, RunState& state) {
    if (argc >= 3) {
        // Each input probes its file, starts its decoder and waits for its first frame apart
        // from the other.
        VideoReaderHandle* captures[2] = {&state.capture1, &state.capture2};
        state.inputPaths[0] = argv[1];
        state.inputPaths[1] = argv[2];
        BothAtOnce().run([&](int k) { *captures[k] = openInput(argv[k + 1]); });
    }
    if ((!state.capture1 || !state.capture2) && stopSignal() != 0) {
        return false;  // stopped while waiting on an input: nothing failed
    }
    if (!state.capture1) {
        std::fprintf(stderr, "Could not open video file 1.\n");
        return false;
    }
    if (!state.capture2) {
        std::fprintf(stderr, "Could not open video file 2.\n");
        return false;
    }
    return true;
}

void settleSourceRates(RunState& state) {
    state.sourceFps1 = validSourceFps(state.capture1->fps());
    state.sourceFps2 = validSourceFps(state.capture2->fps());
    state.outputFps = preliminaryOutputFps(state.sourceFps1, state.sourceFps2);
}

bool readFirstFrames(RunState& state) {
    bool read[2] = {false, false};
    BothAtOnce().run([&](int k) {
        VideoReader& input = inputOf(state, k);
        read[k] = input.next() && !input.pictureSize().empty();
    });
    if ((!read[0] || !read[1]) && stopSignal() != 0) {
        return false;
    }
    if (!read[0]) {
        std::fprintf(stderr, "Could not access video file 1.\n");
        return false;
    }
    if (!read[1]) {
        std::fprintf(stderr, "Could not acess video file 2.\n");
        return false;
    }
    const cv::Size size1 = state.capture1->pictureSize();
    const cv::Size size2 = state.capture2->pictureSize();
    state.width1 = size1.width;
    state.height1 = size1.height;
    state.width2 = size2.width;
    state.height2 = size2.height;
    std::printf("Got a video source 1 with a resolution of %dx%d at %d fps.\n", state.width1,
                state.height1, state.sourceFps1);
    std::printf("Got a video source 2 with a resolution of %dx%d at %d fps.\n", state.width2,
                state.height2, state.sourceFps2);
    return true;
}

void reportInputsThatBrokeOff(RunState& state) {
    for (int k = 0; k < 2; ++k) {
        if (inputOf(state, k).brokeOff()) {
            std::fprintf(stderr, "Video file %d could not be decoded further; the run ends there.\n",
                         k + 1);
            state.failed = true;
        }
    }
}

}  // namespace tandemreel
