#include "compose/recording.h"

#include "common/file_identity.h"
#include "common/quiet_libraries.h"
#include "compose/recording_plan.h"

#include <opencv2/videoio/registry.hpp>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace tandemreel {

namespace {

// Motion-JPEG encoders, best first; the next is tried when a plugin is missing.
constexpr const char* kEncoders[] = {
    "avenc_mjpeg threads=0 pass=quant quantizer=2 huffman=default",
    "jpegenc quality=92",
};

cv::Size canvasSize(const RunState& state) {
    return {state.canvasWidth, state.canvasHeight};
}

bool openWriter(cv::VideoWriter& writer, const std::string& target, int backend, int fourcc,
                const RunState& state) {
    // A refused container or codec is reported by us, not by the library's own lines.
    const SilencedStderr quiet;
    try {
        return writer.open(target, backend, fourcc, state.outputFps, canvasSize(state), true);
    } catch (const cv::Exception&) {
        writer.release();
        return false;
    }
}

// The path never enters the pipeline text: the pipeline gets a descriptor we opened.
bool openStreamingWriter(RunState& state, const char* outputPath) {
    const std::string muxer = muxerForPath(outputPath);
    if (muxer.empty() || !cv::videoio_registry::hasBackend(cv::CAP_GSTREAMER)) {
        return false;
    }
    // Whether it names an input was settled by the caller, before anything was opened.
    const int fd = open(outputPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        return false;
    }
    const int threads = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
    for (const char* encoder : kEncoders) {
        if (openWriter(state.writer, recordingPipeline(encoder, muxer, fd, threads),
                       cv::CAP_GSTREAMER, 0, state)) {
            state.outputFd = fd;
            return true;
        }
    }
    close(fd);
    return false;
}

// The library's own choice, limited to backends that take the path as a file name.
bool openLibraryWriter(RunState& state, const char* outputPath) {
    const int mjpg = cv::VideoWriter::fourcc('M', 'J', 'P', 'G');
    for (const int backend : {cv::CAP_FFMPEG, cv::CAP_OPENCV_MJPEG}) {
        if (cv::videoio_registry::hasBackend(static_cast<cv::VideoCaptureAPIs>(backend)) &&
            openWriter(state.writer, outputPath, backend, mjpg, state)) {
            return true;
        }
    }
    return false;
}

}  // namespace

void setUpRecording(RunState& state, const char* outputPath) {
    std::printf("Storing stabilized video into '%s'\n", outputPath);
    const FileIdentity existing = identityOf(outputPath);
    if (sameFile(existing, state.input1) || sameFile(existing, state.input2)) {
        std::fprintf(stderr, "Output video file '%s' is one of the inputs; not recording.\n",
                     outputPath);
        state.failed = true;
        return;
    }
    if (openStreamingWriter(state, outputPath) || openLibraryWriter(state, outputPath)) {
        return;
    }
    if (!existing.known) {
        unlink(outputPath);  // leave no empty file behind
    }
    std::fprintf(stderr, "Could not create output video file '%s'.\n", outputPath);
    state.failed = true;
}

void recordCanvas(RunState& state) {
    if (state.writer.isOpened()) {
        state.writer.write(state.canvas);
    }
}

void releaseRecording(RunState& state) {
    state.writer.release();
    if (state.outputFd >= 0) {
        close(state.outputFd);
        state.outputFd = -1;
    }
}

}  // namespace tandemreel
