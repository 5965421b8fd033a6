#pragma once

#include "compose/recording/jpeg_planes.h"

#include <opencv2/core.hpp>

#include <string>

namespace tandemreel {

/// What writes the recording's canvases into a file: its container and encoder made first,
/// touching no file; then started on a descriptor; then each canvas handed over in turn; then
/// finished.
class CanvasWriter {
public:
    virtual ~CanvasWriter() = default;

    /// Sets up the container the path's extension names and the encoders, for canvases of that
    /// size kept in an even-sized storage, encoding on that many threads; touches no file.
    /// Why it could not (and nothing held), or "".
    virtual std::string prepare(const std::string& path, cv::Size canvas, cv::Size storage, int fps,
                                int threads) = 0;

    /// Writes the prepared container's header into fd (a regular file is emptied first, only
    /// now) and starts the threads. Why it could not (and nothing held, fd left open), or "".
    virtual std::string start(int fd) = 0;

    virtual bool isOpened() const = 0;

    /// Canvases handed over since the writer was prepared: the recording's count of its frames.
    virtual long frames() const = 0;

    /// Canvases handed over that may not be in the file yet: the caller waits for the writer
    /// beyond these.
    virtual int framesHeld() const = 0;

    /// What a frame still to come may take in the file.
    virtual long long frameBytes() const = 0;

    /// Bytes of encoded frames a fragment or cluster may gather before it goes to the file.
    virtual long long bytesGathered() const = 0;

    /// Hands over the next canvas, given as its whole storage, converted before this returns;
    /// false once writing failed.
    virtual bool write(const cv::Mat& storage) = 0;

    /// Whether the writer takes these frames as they are (written with the next write).
    virtual bool fits(const PlacedPictures& placed) const = 0;

    /// Hands over the next canvas as these fitting frames on black make it; false once writing
    /// failed.
    virtual bool write(const PlacedPictures& placed) = 0;

    /// Encodes what is held and finishes the file; false when not all of it was written.
    virtual bool finish() = 0;

    /// Whether writing failed for want of memory, rather than of room or of the file.
    virtual bool ranOutOfMemory() const = 0;
};

}  // namespace tandemreel
