#include "compose/recording/recording.h"

#include "common/cpus.h"
#include "common/file_identity.h"
#include "common/quiet_libraries.h"
#include "compose/recording/avi_header.h"
#include "compose/canvas/composition.h"
#include "compose/recording/recording_plan.h"
#include "compose/recording/stream_limits.h"
#include "compose/recording/stream_writer.h"

#include <opencv2/videoio/registry.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace tandemreel {

void StreamWriterDelete::operator()(StreamWriter* writer) const { delete writer; }

namespace {

// Motion-JPEG encoders, best first; the next is tried when a plugin is missing. Whole frames
// in flight on threads of their own: slices wait for each other on every frame.
constexpr const char* kEncoders[] = {
    "avenc_mjpeg threads=0 thread-type=frame pass=quant quantizer=2 huffman=default",
    "jpegenc quality=92",
};

// Frames the streaming pipeline holds between the write and the file beyond those the encoder
// has in flight: the source's two and the one being handed over, the queue's two and the
// muxer's, with room to spare.
constexpr int kStreamFramesHeld = 8;
// The library writers encode and write within the call; what is left is their own buffering.
constexpr int kLibraryFramesHeld = 2;

// The canvas with its storage: the streaming pipeline takes the storage whole.
const cv::Mat& canvasStorage(const RunState& state) {
    return state.paddedCanvas.empty() ? state.canvas : state.paddedCanvas;
}

std::string elementOf(const std::string& description) {
    return description.substr(0, description.find(' '));
}

bool openWriter(cv::VideoWriter& writer, const std::string& target, int backend, int fourcc,
                const RunState& state) {
    // A refused container or codec is reported by us, not by the library's own lines.
    const SilencedStderr quiet;
    try {
        return writer.open(target, backend, fourcc, state.outputFps, state.canvas.size(), true);
    } catch (const cv::Exception&) {
        writer.release();
        return false;
    }
}

struct Pipeline {
    std::string encoder;
    std::string muxer;
    PipelineShape shape;
};

// GStreamer's AVI muxer takes 16 to 4096 pixels a side, AVI itself far more: the muxer is told
// a size it takes and the file's header is put right afterwards.
constexpr int kAviClaimLimit = 4096;

// The encoders and muxers that take the canvas's size by the installed plug-ins, best first.
std::vector<Pipeline> pipelinesFor(const RunState& state, const std::string& path) {
    const int width = state.canvasWidth;
    const int height = state.canvasHeight;
    std::vector<Pipeline> fitting;
    for (const std::string& muxer : muxersForPath(path)) {
        for (const char* description : kEncoders) {
            const std::string encoder = elementOf(description);
            if (!encoderTakesSize(encoder, width, height)) {
                continue;
            }
            if (muxerTakesSize(muxer, width, height)) {
                fitting.push_back({description, muxer, {}});
            } else if (muxer == "avimux" && width >= 16 && height >= 16 &&
                       elementInstalled("capssetter")) {
                const int claimedWidth = std::min(width, kAviClaimLimit);
                const int claimedHeight = std::min(height, kAviClaimLimit);
                if (muxerTakesSize(muxer, claimedWidth, claimedHeight)) {
                    fitting.push_back({description, muxer, {claimedWidth, claimedHeight}});
                }
            }
        }
    }
    return fitting;
}

// The path never enters the pipeline text: the pipeline gets a descriptor we opened.
bool openStreamingWriter(RunState& state, const std::string& path) {
    if (!cv::videoio_registry::hasBackend(cv::CAP_GSTREAMER)) {
        return false;
    }
    const std::vector<Pipeline> pipelines = pipelinesFor(state, path);
    if (pipelines.empty()) {
        return false;  // a container or size we do not stream: the library writers may take it
    }
    // Whether it names an input was settled by the caller, before anything was opened.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        return false;
    }
    const cv::Size storage = canvasStorage(state).size();
    // Half the CPUs encode, a frame each: the decoders keep the other half busy, and each
    // frame in flight holds its own copy of the encoder's state.
    const int encoderThreads = std::max(1, usableCpus() / 2);
    limitAutomaticThreads(encoderThreads);
    for (const Pipeline& pipeline : pipelines) {
        const SilencedStderr quiet;
        if (!state.streamWriter) {
            state.streamWriter.reset(new StreamWriter);
        }
        if (state.streamWriter->open(recordingPipeline(pipeline.encoder, pipeline.muxer, fd, pipeline.shape),
                                    state.canvas.size(), storage, state.outputFps)) {
            state.recording.fd = fd;
            state.recording.framesHeld = kStreamFramesHeld + encoderThreads;
            state.recording.claimedWidth = pipeline.shape.claimedWidth;
            state.recording.claimedHeight = pipeline.shape.claimedHeight;
            return true;
        }
    }
    close(fd);
    return false;
}

// The library's own choice, limited to backends that take the path as a file name.
bool openLibraryWriter(RunState& state, const std::string& path) {
    const int mjpg = cv::VideoWriter::fourcc('M', 'J', 'P', 'G');
    // FFmpeg's writer drops the last column and row of an odd size; the library's own AVI
    // writer keeps every pixel.
    const bool odd = state.canvasWidth % 2 != 0 || state.canvasHeight % 2 != 0;
    const int ffmpegFirst[] = {cv::CAP_FFMPEG, cv::CAP_OPENCV_MJPEG};
    const int ownFirst[] = {cv::CAP_OPENCV_MJPEG, cv::CAP_FFMPEG};
    for (const int backend : odd ? ownFirst : ffmpegFirst) {
        if (cv::videoio_registry::hasBackend(static_cast<cv::VideoCaptureAPIs>(backend)) &&
            openWriter(state.writer, path, backend, mjpg, state)) {
            // Our own descriptor of the file the writer opened, to keep space ahead of it.
            state.recording.fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
            state.recording.framesHeld = kLibraryFramesHeld;
            return true;
        }
    }
    return false;
}

bool openAnyWriter(RunState& state, const std::string& path) {
    return openStreamingWriter(state, path) || openLibraryWriter(state, path);
}

// Gives back the space kept ahead of the file and lets go of our descriptor.
void closeRecordingFile(RecordingFile& file) {
    if (file.fd < 0) {
        return;
    }
    struct stat info {};
    if (file.regular && fstat(file.fd, &info) == 0) {
        if (ftruncate(file.fd, info.st_size) != 0) {
            // The allocation stays with the file; nothing of what it holds is lost.
        }
    }
    close(file.fd);
    file.fd = -1;
}

// Puts the canvas's size into the header the muxer wrote with the size it was told.
void putRealSizeInHeader(const RunState& state) {
    const RecordingFile& file = state.recording;
    unsigned char head[64 << 10];
    const ssize_t length = pread(file.fd, head, sizeof head, 0);
    if (length > 0 && patchAviFrameSize(head, static_cast<size_t>(length), file.claimedWidth,
                                        file.claimedHeight, state.canvasWidth, state.canvasHeight)) {
        if (pwrite(file.fd, head, static_cast<size_t>(length), 0) != length) {
            // The frames keep their own size; players that read it from them still show it.
        }
    }
}

// False when the streaming pipeline could not finish the file.
bool finishWriter(RunState& state) {
    const bool streamed = (state.streamWriter && state.streamWriter->isOpened());
    const bool finished = !state.streamWriter || state.streamWriter->release();
    state.writer.release();
    if (streamed && state.recording.claimedWidth > 0 && state.recording.fd >= 0) {
        putRealSizeInHeader(state);
    }
    closeRecordingFile(state.recording);
    return finished;
}

// Whether a writer can be made for the path, tried on a new file beside it so that a file
// already there is not touched by a writer that turns out not to work.
bool writerWorksBeside(RunState& state, const std::string& path) {
    const auto slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    // The same extension, so that the same writer is chosen for it.
    const std::string extension = extensionOf(path);
    std::string trial = folder + ".tandemreel-XXXXXX" + extension;
    const int fd = mkstemps(trial.data(), static_cast<int>(extension.size()));
    if (fd < 0) {
        return true;  // no new file can be made there: the path alone can tell
    }
    close(fd);
    const bool works = openAnyWriter(state, trial);
    finishWriter(state);
    state.recording = RecordingFile{};
    unlink(trial.c_str());
    return works;
}

void reportIncomplete(RunState& state) {
    if (!state.recording.incomplete) {
        std::fprintf(stderr, "Could not write output video file '%s'; the recording is incomplete.\n",
                     state.recording.path.c_str());
        state.recording.incomplete = true;
    }
    state.failed = true;
}

// Keeps the space the writer may still need allocated ahead of the file, so that a file system
// that fills up stops the recording while its file can still be finished. False when it can't.
bool keepSpaceAhead(RunState& state) {
    RecordingFile& file = state.recording;
    if (!file.regular) {
        return true;
    }
    struct stat info {};
    if (fstat(file.fd, &info) != 0) {
        return true;
    }
    const long long headroom = recordingHeadroom(state.canvasWidth, state.canvasHeight,
                                                 file.framesHeld, file.frames);
    if (info.st_size + headroom <= file.reservedEnd) {
        return true;
    }
    if (file.allocates) {
        const auto outOfRoom = [](int error) {
            return error == ENOSPC || error == EDQUOT || error == EFBIG;
        };
        // Twice the headroom where there is room, so that this runs once every headroom's
        // worth of frames; the headroom alone is enough to go on.
        int error = 0;
        for (const long long length : {2 * headroom, headroom}) {
            if (fallocate(file.fd, FALLOC_FL_KEEP_SIZE, info.st_size, length) == 0) {
                file.reservedEnd = info.st_size + length;
                return true;
            }
            error = errno;
            if (!outOfRoom(error)) {
                break;
            }
        }
        if (outOfRoom(error)) {
            return false;
        }
        file.allocates = false;  // not supported here: watch the free space instead
    }
    struct statvfs space {};
    if (fstatvfs(file.fd, &space) != 0) {
        return true;
    }
    return static_cast<long long>(space.f_bavail) * static_cast<long long>(space.f_frsize) >=
           headroom;
}

// Whether the finished file holds every frame written, as the container's own count says.
bool holdsEveryFrame(const RecordingFile& file) {
    if (!cv::videoio_registry::hasBackend(cv::CAP_FFMPEG)) {
        return true;  // nothing to read it back with
    }
    try {
        cv::VideoCapture check(file.path, cv::CAP_FFMPEG);
        return check.isOpened() &&
               check.get(cv::CAP_PROP_FRAME_COUNT) >= static_cast<double>(file.frames);
    } catch (const cv::Exception&) {
        return false;
    }
}

}  // namespace

bool isRecording(const RunState& state) {
    return (state.streamWriter && state.streamWriter->isOpened()) || state.writer.isOpened();
}

void setUpRecording(RunState& state, const char* outputPath) {
    std::printf("Storing stabilized video into '%s'\n", outputPath);
    const FileIdentity existing = identityOf(outputPath);
    if (sameFile(existing, state.input1) || sameFile(existing, state.input2)) {
        std::fprintf(stderr, "Output video file '%s' is one of the inputs; not recording.\n",
                     outputPath);
        state.failed = true;
        return;
    }
    struct stat info {};
    const bool keepsAFile = stat(outputPath, &info) == 0 && S_ISREG(info.st_mode);
    if ((!keepsAFile || writerWorksBeside(state, outputPath)) && openAnyWriter(state, outputPath)) {
        RecordingFile& file = state.recording;
        file.path = outputPath;
        file.regular = file.fd >= 0 && fstat(file.fd, &info) == 0 && S_ISREG(info.st_mode);
        return;
    }
    if (!existing.known) {
        unlink(outputPath);  // leave no empty file behind
    }
    std::fprintf(stderr, "Could not create output video file '%s'.\n", outputPath);
    state.failed = true;
}

bool recordCanvas(RunState& state, const PlacedPlanes (*decoded)[2]) {
    if (!isRecording(state)) {
        return true;
    }
    bool written = keepSpaceAhead(state);
    if (written && (state.streamWriter && state.streamWriter->isOpened())) {
        StreamWriter& writer = *state.streamWriter;
        written = decoded != nullptr && writer.fits(*decoded) ? writer.write(*decoded)
                                                               : writer.write(canvasStorage(state));
    } else if (written) {
        state.writer.write(state.canvas);
    }
    if (!written) {
        // Finish the file now, in the space kept for it, and go on without recording.
        finishWriter(state);
        reportIncomplete(state);
        return false;
    }
    ++state.recording.frames;
    return true;
}

void releaseRecording(RunState& state) {
    const bool wasRecording = isRecording(state);
    const bool finished = finishWriter(state);
    if (wasRecording &&
        (!finished || (state.recording.regular && !holdsEveryFrame(state.recording)))) {
        reportIncomplete(state);
    }
}

}  // namespace tandemreel
