// libFuzzer target: the bytes are both input files of a run that records without a window:
// opening, the rate rules, the first frames, the layout, then composing and recording every pass.
#include "common/quiet_libraries.h"
#include "compose/canvas/composition.h"
#include "compose/frame_loop.h"
#include "compose/inputs/rates.h"
#include "compose/recording/recording.h"
#include "compose/inputs/sources.h"

#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

std::string workDir;

void writeInput(const std::string& path, const uint8_t* data, size_t size) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::abort();
    }
    for (size_t done = 0; done < size;) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) {
            std::abort();
        }
        done += static_cast<size_t>(n);
    }
    close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    tandemreel::quietLibraries();
    unsetenv("DISPLAY");  // no window: every pass is composed and recorded
    unsetenv("WAYLAND_DISPLAY");
    char pattern[] = "/tmp/tandemreel-fuzz-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        std::abort();
    }
    workDir = pattern;
    return 0;  // the program's own lines are kept off the console by -close_fd_mask
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tandemreel;
    const std::string input = workDir + "/input.avi";
    const std::string output = workDir + "/output.avi";
    writeInput(input, data, size);
    const char* argv[] = {"tandemreel", input.c_str(), input.c_str(), output.c_str(), nullptr};
    {
        RunState state;
        if (openSources(4, argv, state)) {
            settleSourceRates(state);
            takeOverStreams(4, argv, state);
            state.outputFps = checkedOutputFps(state.outputFps);
            cv::Mat frame1;
            cv::Mat frame2;
            if (readFirstFrames(state, frame1, frame2)) {
                layoutCanvas(state);
                setUpRecording(state, output.c_str());
                runFrameLoop(state, frame1, frame2);
            }
        }
        state.capture1.release();
        state.capture2.release();
        releaseRecording(state);
    }
    unlink(output.c_str());
    return 0;
}
