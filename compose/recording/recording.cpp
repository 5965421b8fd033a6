#include "compose/recording/recording.h"

#include "common/cpus.h"
#include "common/file_identity.h"
#include "compose/recording/recording_plan.h"
#include "compose/recording/mjpeg_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace tandemreel {

void MjpegWriterDelete::operator()(MjpegWriter* writer) const { delete writer; }

namespace {

// The canvas with its storage: the writer takes the storage whole.
const cv::Mat& canvasStorage(const RunState& state) {
    return state.paddedCanvas.empty() ? state.canvas : state.paddedCanvas;
}

// The path never reaches the library as a path: the muxer writes into a descriptor we opened.
bool openWriter(RunState& state, const std::string& path) {
    if (!containerTakesMotionJpeg(path)) {
        return false;  // checked before a file is made
    }
    // Whether it names an input was settled by the caller, before anything was opened.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        return false;
    }
    const int encoderThreads = encoderThreadsFor(usableCpus());
    state.writer.reset(new MjpegWriter);
    if (!state.writer->open(fd, path, cv::Size(state.canvasWidth, state.canvasHeight),
                            state.canvasStored, state.outputFps, encoderThreads)) {
        state.writer.reset();
        close(fd);
        return false;
    }
    state.recording.fd = fd;
    return true;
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

// False when the writer could not finish the file.
bool finishWriter(RunState& state) {
    const bool finished = !state.writer || state.writer->release();
    state.writer.reset();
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
    const bool works = openWriter(state, trial);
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
                                                 state.writer->framesHeld(), file.frames) +
                               state.writer->bytesGathered();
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
bool holdsEveryFrame(const RecordingFile& file, int fps) {
    return framesRecordedIn(file.path, fps) >= file.frames;
}

}  // namespace

bool recordsFromPlanes(const RunState& state, const PlacedPlanes (&decoded)[2]) {
    return isRecording(state) && state.writer->fits(decoded);
}

bool isRecording(const RunState& state) {
    return state.writer && state.writer->isOpened();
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
    if ((!keepsAFile || writerWorksBeside(state, outputPath)) && openWriter(state, outputPath)) {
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
    MjpegWriter& writer = *state.writer;
    const bool written =
        keepSpaceAhead(state) && (decoded != nullptr && writer.fits(*decoded)
                                      ? writer.write(*decoded)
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
}

}  // namespace tandemreel
