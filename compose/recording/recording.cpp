#include "compose/recording/recording.h"

#include "common/cpus.h"
#include "common/file_identity.h"
#include "common/no_memory.h"
#include "compose/recording/codec_writer.h"
#include "compose/recording/mjpeg_writer.h"
#include "compose/recording/recording_plan.h"

#include <chrono>
#include <cstdio>

namespace tandemreel {


void Recording::setUp(const char* outputPath, cv::Size canvas, cv::Size storage, int fps, RecordingCodec codec) {
    std::printf("Storing stabilized video into '%s'\n", outputPath);
    const std::string path = outputPath;
    fps_ = fps;
    // The container and the encoders first: what cannot be recorded touches no file.
    std::unique_ptr<CanvasWriter> writer;
    if (codec == RecordingCodec::Mjpeg) {
        writer = std::make_unique<MjpegWriter>();
    } else {
        writer = std::make_unique<CodecWriter>(codec);
    }
    std::string why = writer->prepare(path, canvas, storage, fps, encoderThreadsFor(usableCpus()));
    OutputFile out;
    if (why.empty()) {
        why = openOutputFile(path, out);
    }
    if (why.empty() && isOneOfTheInputs(out, why)) {
        discardOutputFile(out);
        std::fprintf(stderr, "Output video file '%s' is one of the inputs; not recording.\n",
                     outputPath);
        failed_ = true;
        return;
    }
    if (why.empty() && (isGuarded(identityOf(out.fd.get())) || isGuarded(out.existing))) {
        why = "it is the metrics file";
    }
    // A file written from empty has the room for its header, and for the end that finishes it,
    // before anything is written: a full file system refuses it whole rather than leave a header
    // nothing reads. A file there written in place is emptied only as the writer starts.
    const bool fromEmpty = !out.created.empty();
    if (why.empty() && fromEmpty &&
        !keepSpaceAhead(out, recordingHeadroom(writer->frameBytes(), writer->framesHeld(),
                                               writer->bytesGathered(), 0))) {
        why = "its file system has no room for it";
    }
    if (why.empty()) {
        why = writer->start(out.fd.get());
    }
    if (!why.empty()) {
        discardOutputFile(out);  // leave no empty file behind
        std::fprintf(stderr, "Could not create output video file '%s': %s.\n", outputPath,
                     why.c_str());
        failed_ = true;
        return;
    }
    writer_ = std::move(writer);
    file_ = std::move(out);
    guard_.guard(file_.existing, identityOf(file_.fd.get()), file_.fd.get());
    watchForOpens(file_);
}

// A file an input opened only as it went on (a playlist's next entry) turned out to be the
// recording's: nothing is recorded, the file there is left as it was, what was written removed.
// Demuxers that open their files without the inputs' own opening are seen by their descriptors,
// looked for whenever either file was opened.
bool Recording::abandonIfAnInputReachedIt(bool now) {
    if (!isRecording() && !file_.fd.isOpen()) {
        return false;
    }
    if (!guard_.reached() && (openedSinceAsked(file_) || now)) {
        guard_.openedElsewhere();
    }
    if (!guard_.reached()) {
        return false;
    }
    abandon();
    std::fprintf(stderr, "Output video file '%s' is one of the inputs; not recording.\n",
                 file_.path.c_str());
    failed_ = true;
    return true;
}

void Recording::checkAgainstInputs() { abandonIfAnInputReachedIt(true); }

void Recording::abandon() {
    if (!isRecording() && !file_.fd.isOpen()) {
        return;
    }
    writer_.reset();
    stopWatchingForOpens(file_);
    discardOutputFile(file_);
    guard_.release();
    abandoned_ = true;
}

template <typename Canvas>
bool Recording::recordNext(const Canvas& canvas) {
    if (!isRecording()) {
        return true;
    }
    if (abandonIfAnInputReachedIt(false)) {
        return false;
    }
    CanvasWriter& writer = *writer_;
    const long long headroom = recordingHeadroom(writer.frameBytes(), writer.framesHeld(),
                                                 writer.bytesGathered(), writer.frames());
    if (!keepSpaceAhead(file_, headroom) || !writer.write(canvas)) {
        // Finish the file now, in the space kept for it, and go on without recording.
        finishWriter();
        reportIncomplete();
        return false;
    }
    return true;
}

bool Recording::record(const std::vector<DecodedPicture>& pictures, const std::vector<PixelRect>& places,
                       const std::function<const cv::Mat&()>& storage) {
    if (!isRecording()) {
        return true;
    }
    // What memory the pass's pictures or its canvas could not have stops the recording, said so.
    try {
        PlacedPictures decoded;
        if (placedPicturesOf(pictures, places, decoded) && writer_->fits(decoded)) {
            return recordNext(decoded);
        }
        return recordNext(storage());
    } catch (...) {
        if (!isNoMemory(std::current_exception())) {
            throw;
        }
    }
    noMemory_ = true;
    finishWriter();
    reportIncomplete();
    return false;
}

// False when the writer could not finish the file.
bool Recording::finishWriter() {
    if (!writer_) {
        return true;
    }
    const bool finished = writer_->finish();
    framesFinished_ = writer_->frames();
    noMemory_ = noMemory_ || writer_->ranOutOfMemory();
    writer_.reset();
    giveBackSpaceAhead(file_);
    return finished;
}

void Recording::reportIncomplete() {
    if (!incomplete_) {
        // No memory is said as such: the file system is not what stopped it.
        std::fprintf(stderr,
                     noMemory_ ? "No memory to record output video file '%s'; the recording is incomplete.\n"
                               : "Could not write output video file '%s'; the recording is incomplete.\n",
                     file_.path.c_str());
        incomplete_ = true;
    }
    failed_ = true;
}

void Recording::finish() {
    if (abandoned_ || abandonIfAnInputReachedIt(false)) {
        return;
    }
    // Closing a descriptor that still watches waits for the kernel's grace period to let its
    // watches go; removed now, they go while the writer finishes.
    stopWatchingForOpens(file_);
    const bool wasRecording = isRecording();
    const bool finished = finishWriter();
    // Whether the finished file holds every frame written, as the container's own count says.
    if (wasRecording &&
        (!finished || (file_.regular && framesRecordedIn(file_.fd.get(), fps_) < framesFinished_))) {
        reportIncomplete();
    }
    // Another run's recording put at the name, or the folder removed: what this one wrote has no
    // name left, and is said to be lost rather than reported finished.
    const bool lost = wasRecording && !stillWhereMade(file_);
    file_.fd.reset();
    file_.opens.reset();
    guard_.release();
    if (lost) {
        std::fprintf(stderr, "Output video file '%s' was removed or replaced meanwhile; this recording of it is lost.\n",
                     file_.path.c_str());
        failed_ = true;
        return;
    }
    // A file that was there is replaced only now, by the finished recording, and only by a
    // complete one: a recording that stopped early (a full disk, no memory) or a run that broke
    // off leaves it as it was, the recording so far beside it.
    if ((keepTheFileThere_ || incomplete_) && !file_.replaces.empty()) {
        std::fprintf(stderr, "Output video file '%s' is left as it was; the recording so far is in '%s'.\n",
                     file_.path.c_str(), file_.created.c_str());
        failed_ = true;
    } else if (!replaceWithWritten(file_)) {
        std::fprintf(stderr, "Could not replace output video file '%s'; the recording is in '%s'.\n",
                     file_.path.c_str(), file_.created.c_str());
        failed_ = true;
    }
}

}  // namespace tandemreel
