#include "compose/inputs/sources.h"

#include "common/cpus.h"
#include "common/file_identity.h"
#include "common/quiet_libraries.h"
#include "compose/inputs/rates.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio/registry.hpp>

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tandemreel {

namespace {

// FFmpeg reads a path as a file or URL only; the default order could hand it to a
// backend that takes it as a pipeline description or an image-sequence pattern.
bool openInput(cv::VideoCapture& capture, const char* path) {
    try {
        if (cv::videoio_registry::hasBackend(cv::CAP_FFMPEG)) {
            return capture.open(path, cv::CAP_FFMPEG);
        }
        return capture.open(path);
    } catch (const cv::Exception&) {
        capture.release();
        return false;
    }
}

}  // namespace

bool openSources(int argc, const char* const* argv, RunState& state) {
    bool opened1 = false;
    bool opened2 = false;
    if (argc >= 3) {
        opened1 = openInput(state.capture1, argv[1]);
        opened2 = openInput(state.capture2, argv[2]);
        state.input1 = identityOf(argv[1]);
        state.input2 = identityOf(argv[2]);
    }
    if (!opened1) {
        std::fprintf(stderr, "Could not open video file 1.\n");
        return false;
    }
    if (!opened2) {
        std::fprintf(stderr, "Could not open video file 2.\n");
        return false;
    }
    return true;
}

void settleSourceRates(RunState& state) {
    state.sourceFps1 = validSourceFps(state.capture1.get(cv::CAP_PROP_FPS));
    state.sourceFps2 = validSourceFps(state.capture2.get(cv::CAP_PROP_FPS));
    state.outputFps = preliminaryOutputFps(state.sourceFps1, state.sourceFps2);
}

namespace {

// A descriptor of the file the capture opened, only where it is a regular file: a pipe or a
// device read twice would lose what the other read. -1 otherwise.
int openSameRegularFile(const char* path, const FileIdentity& opened) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (fd >= 0 && fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
        sameFile({true, info.st_dev, info.st_ino}, opened)) {
        return fd;
    }
    if (fd >= 0) {
        close(fd);
    }
    return -1;
}

cv::Size frameSizeOf(const cv::VideoCapture& capture) {
    return {static_cast<int>(capture.get(cv::CAP_PROP_FRAME_WIDTH)),
            static_cast<int>(capture.get(cv::CAP_PROP_FRAME_HEIGHT))};
}

// Starts a stream on the input where one may take over. The capture goes first, so that its
// decoder's memory is free again for the stream's.
void startStream(cv::VideoCapture& capture, StreamReader& stream, double& frameCount,
                 cv::Size& size, const char* path, const FileIdentity& opened) {
    try {
        frameCount = capture.get(cv::CAP_PROP_FRAME_COUNT);
        size = frameSizeOf(capture);
        // The capture turns frames its file marks as rotated; the stream would not.
        if (capture.get(cv::CAP_PROP_ORIENTATION_META) != 0) {
            return;
        }
        const int fd = openSameRegularFile(path, opened);
        if (fd < 0) {
            return;
        }
        capture.release();
        stream.start(fd, size, decoderThreadsFor(usableCpus(), size.width, size.height));
    } catch (const cv::Exception&) {
        stream.release();
    }
}

// Where the stream does not take over, the capture reads the input again from its start.
void finishTakeOver(cv::VideoCapture& capture, StreamReader& stream, cv::Size size,
                    const char* path) {
    try {
        if (!capture.isOpened() && !stream.finishOpening(size)) {
            openInput(capture, path);
        }
    } catch (const cv::Exception&) {
        stream.release();
        openInput(capture, path);
    }
}

}  // namespace

void takeOverStreams(int argc, const char* const* argv, RunState& state) {
    if (argc < 3) {
        return;
    }
    // Both start before either is waited for.
    const SilencedStderr quiet;
    cv::Size size1;
    cv::Size size2;
    startStream(state.capture1, state.stream1, state.frameCount1, size1, argv[1], state.input1);
    startStream(state.capture2, state.stream2, state.frameCount2, size2, argv[2], state.input2);
    finishTakeOver(state.capture1, state.stream1, size1, argv[1]);
    finishTakeOver(state.capture2, state.stream2, size2, argv[2]);
}

bool readFrame(cv::VideoCapture& capture, StreamReader& stream, cv::Mat& frame) {
    if (stream.isOpened()) {
        return stream.read(frame) && !frame.empty();
    }
    try {
        return capture.read(frame) && !frame.empty();
    } catch (const cv::Exception&) {
        return false;
    }
}

bool readFirstFrames(RunState& state, cv::Mat& frame1, cv::Mat& frame2) {
    if (!readFrame(state.capture1, state.stream1, frame1)) {
        std::fprintf(stderr, "Could not access video file 1.\n");
        return false;
    }
    if (!readFrame(state.capture2, state.stream2, frame2)) {
        std::fprintf(stderr, "Could not acess video file 2.\n");
        return false;
    }
    state.width1 = frame1.cols;
    state.height1 = frame1.rows;
    state.width2 = frame2.cols;
    state.height2 = frame2.rows;
    std::printf("Got a video source 1 with a resolution of %dx%d at %d fps.\n", state.width1,
                state.height1, state.sourceFps1);
    std::printf("Got a video source 2 with a resolution of %dx%d at %d fps.\n", state.width2,
                state.height2, state.sourceFps2);
    return true;
}

const cv::Mat& normalizedFrame(const cv::Mat& frame, cv::Size size, ConversionImages& images) {
    const cv::Mat* current = &frame;
    if (current->depth() != CV_8U) {
        // Scale the depth's full range onto 0..255.
        const double scale = current->depth() == CV_16U   ? 1.0 / 257.0
                             : current->depth() == CV_16S ? 1.0 / 128.0
                                                          : 1.0;
        current->convertTo(images.eightBit, CV_8U, scale);
        current = &images.eightBit;
    }
    if (current->channels() != 3) {
        switch (current->channels()) {
        case 1: cv::cvtColor(*current, images.colour, cv::COLOR_GRAY2BGR); break;
        case 4: cv::cvtColor(*current, images.colour, cv::COLOR_BGRA2BGR); break;
        default:
            cv::extractChannel(*current, images.channel, 0);
            cv::cvtColor(images.channel, images.colour, cv::COLOR_GRAY2BGR);
        }
        current = &images.colour;
    }
    if (current->size() != size) {
        cv::resize(*current, images.sized, size, 0, 0, cv::INTER_AREA);
        current = &images.sized;
    }
    return *current;
}

}  // namespace tandemreel
