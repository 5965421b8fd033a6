#pragma once

#include "compose/recording/jpeg_planes.h"
#include "common/recording_codec.h"
#include "compose/recording/canvas_writer.h"
#include "common/file_identity.h"
#include "common/output_file.h"
#include "compose/recording/descriptor_io.h"

#include <opencv2/core.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tandemreel {

/// The run's recording: the writer and the file it fills, kept watch on while it is written and
/// checked once finished. Its failures are said on standard error as they happen.
class Recording {
public:
    /// Prints the storing line and makes the writer for canvases of that size, kept in an
    /// even-sized storage, in that codec; reports on stderr what it could not make.
    void setUp(const char* outputPath, cv::Size canvas, cv::Size storage, int fps,
               RecordingCodec codec = RecordingCodec::Mjpeg);

    /// Whether a writer takes the canvases.
    bool isRecording() const { return writer_ && writer_->isOpened(); }

    /// Writes the pass's canvas, when recording: straight from the tracks' decoded pictures where
    /// their planes make the canvas as they are (each at its place), else from the canvas's whole
    /// storage, which `storage` fills only then. False when the recording has just stopped
    /// because it could not be completed (reported, the file finished).
    bool record(const std::vector<DecodedPicture>& pictures, const std::vector<PixelRect>& places,
                const std::function<const cv::Mat&()>& storage);

    /// The frames handed to the writer.
    long frames() const { return writer_ ? writer_->frames() : framesFinished_; }

    /// Looks whether an input has the recording's file open (a playlist that names it), while the
    /// inputs are still open: then nothing is recorded and the file there is left as it was.
    void checkAgainstInputs();

    /// The run broke off on a failure it could not go on from (a limit, no memory): the file
    /// there, if any, is not replaced; the recording is finished beside it under its own name,
    /// as an incomplete one is.
    void keepTheFileThere() { keepTheFileThere_ = true; }

    /// The run made nothing to record: the file there, if any, is left as it was, and one made
    /// for the recording goes.
    void abandon();

    /// Finishes the file: only after this is it complete. Reports a file that does not hold every frame.
    void finish();

    /// Whether the recording was reported incomplete.
    bool incomplete() const { return incomplete_; }
    /// Whether a failure was reported: the output could not be made, or the recording is incomplete.
    bool failed() const { return failed_; }

private:
    template <typename Canvas>
    bool recordNext(const Canvas& canvas);
    bool finishWriter();
    void reportIncomplete();
    bool abandonIfAnInputReachedIt(bool now);

    std::unique_ptr<CanvasWriter> writer_;
    OutputFile file_;
    OutputGuard guard_;  // no input may open the file
    int fps_ = 0;
    long framesFinished_ = 0;  // the writer's count once it is gone
    bool incomplete_ = false;
    bool noMemory_ = false;  // the writer stopped for want of memory
    bool failed_ = false;
    bool keepTheFileThere_ = false;
    bool abandoned_ = false;
};

}  // namespace tandemreel
