#include "compose/recording/recording.h"

#include "common/cpus.h"
#include "common/file_identity.h"
#include "common/stop_request.h"
#include "compose/recording/recording_plan.h"
#include "compose/recording/mjpeg_writer.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <thread>
#include <unistd.h>

namespace tandemreel {

void MjpegWriterDelete::operator()(MjpegWriter* writer) const { delete writer; }

namespace {

// How often an output FIFO is tried again while nothing reads it.
constexpr auto kFifoRetry = std::chrono::milliseconds(50);

// The canvas with its storage: the writer takes the storage whole.
const cv::Mat& canvasStorage(const RunState& state) {
    return state.paddedCanvas.empty() ? state.canvas : state.paddedCanvas;
}

/// The output's descriptor, and the file the program made for it, if it made one.
struct OutputFile {
    FileDescriptor fd;
    std::string created;  // removed again when no recording is made in it
};

// Where a descriptor's file lies, as the kernel names it.
std::string pathOf(int fd) {
    char target[PATH_MAX] = {};
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    return n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
}

// A FIFO is written once something reads it; a stop ends the wait.
std::string openFifo(const std::string& path, OutputFile& out) {
    for (;;) {
        const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            out.fd.reset(fd);
            return "";
        }
        if (errno != ENXIO) {
            return std::strerror(errno);
        }
        if (stopSignal() != 0) {
            return "the run was stopped before anything read from it";
        }
        std::this_thread::sleep_for(kFifoRetry);
    }
}

// Opens the path for writing without changing a byte of what is there: a file that is there
// is emptied only once the writer starts, and only a file made here is removed on failure.
std::string openOutputFile(const std::string& path, OutputFile& out) {
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
        out.fd.reset(fd);
        out.created = path;
        return "";
    }
    if (errno != EEXIST) {
        return std::strerror(errno);
    }
    struct stat info {};
    if (stat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode)) {
        return openFifo(path, out);
    }
    fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        // A link to a file that is not there yet: the file is made where it points, and only
        // that file is removed again, never the link.
        fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd >= 0) {
            out.created = pathOf(fd);
        }
    }
    if (fd < 0) {
        return std::strerror(errno);
    }
    out.fd.reset(fd);
    return "";
}

// Whether the output is a file the program reads, whatever names or URLs it was opened by.
bool isOneOfTheInputs(int outputFd) {
    const FileIdentity output = identityOf(outputFd);
    const std::vector<FileIdentity> read = filesOpenForReading(outputFd);
    return std::any_of(read.begin(), read.end(),
                       [&](const FileIdentity& input) { return sameFile(input, output); });
}

// Gives back the space kept ahead of the file; the descriptor stays for the check.
void giveBackSpaceAhead(RecordingFile& file) {
    struct stat info {};
    if (file.fd.isOpen() && file.regular && file.reservedEnd > 0 && fstat(file.fd.get(), &info) == 0) {
        if (ftruncate(file.fd.get(), info.st_size) != 0) {
            // The allocation stays with the file; nothing of what it holds is lost.
        }
        file.reservedEnd = 0;
    }
}

// False when the writer could not finish the file.
bool finishWriter(RunState& state) {
    const bool finished = !state.writer || state.writer->release();
    state.writer.reset();
    giveBackSpaceAhead(state.recording);
    return finished;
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
    const int fd = file.fd.get();
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        return true;
    }
    const MjpegWriter& writer = *state.writer;
    const long long headroom = recordingHeadroom(writer.frameBytes(), writer.framesHeld(),
                                                 writer.bytesGathered(), file.frames);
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
            if (fallocate(fd, FALLOC_FL_KEEP_SIZE, info.st_size, length) == 0) {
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
    if (fstatvfs(fd, &space) != 0) {
        return true;
    }
    return static_cast<long long>(space.f_bavail) * static_cast<long long>(space.f_frsize) >=
           headroom;
}

// Whether the finished file holds every frame written, as the container's own count says.
bool holdsEveryFrame(const RecordingFile& file, int fps) {
    return framesRecordedIn(file.fd.get(), fps) >= file.frames;
}

}  // namespace

bool recordsFromPlanes(const RunState& state, const PlacedPair& decoded) {
    return isRecording(state) && state.writer->fits(decoded);
}

bool isRecording(const RunState& state) {
    return state.writer && state.writer->isOpened();
}

void setUpRecording(RunState& state, const char* outputPath) {
    std::printf("Storing stabilized video into '%s'\n", outputPath);
    const std::string path = outputPath;
    // The container and the encoders first: what cannot be recorded touches no file.
    MjpegWriterHandle writer(new MjpegWriter);
    std::string why = writer->prepare(path, cv::Size(state.layout.canvasWidth, state.layout.canvasHeight),
                                      state.canvasStored, state.outputFps,
                                      encoderThreadsFor(usableCpus()));
    OutputFile out;
    if (why.empty()) {
        why = openOutputFile(path, out);
    }
    if (why.empty() && isOneOfTheInputs(out.fd.get())) {
        std::fprintf(stderr, "Output video file '%s' is one of the inputs; not recording.\n",
                     outputPath);
        state.failed = true;
        return;
    }
    if (why.empty()) {
        why = writer->start(out.fd.get());
    }
    if (!why.empty()) {
        out.fd.reset();
        if (!out.created.empty()) {
            unlink(out.created.c_str());  // leave no empty file behind
        }
        std::fprintf(stderr, "Could not create output video file '%s': %s.\n", outputPath,
                     why.c_str());
        state.failed = true;
        return;
    }
    state.writer = std::move(writer);
    RecordingFile& file = state.recording;
    file.path = path;
    struct stat info {};
    file.regular = fstat(out.fd.get(), &info) == 0 && S_ISREG(info.st_mode);
    file.fd = std::move(out.fd);
}

bool recordCanvas(RunState& state, const PlacedPair* decoded) {
    if (!isRecording(state)) {
        return true;
    }
    MjpegWriter& writer = *state.writer;
    const bool written = keepSpaceAhead(state) && (decoded != nullptr ? writer.write(*decoded)
                                                                      : writer.write(canvasStorage(state)));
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
        (!finished || (state.recording.regular && !holdsEveryFrame(state.recording, state.outputFps)))) {
        reportIncomplete(state);
    }
    state.recording.fd.reset();
}

}  // namespace tandemreel
