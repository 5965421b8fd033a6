#pragma once

#include "common/av_handles.h"
#include "common/decoded_picture.h"
#include "common/orientation.h"

#include <deque>
#include <memory>

struct AVFrame;

namespace tandemreel {

/// A frame kept, as an input decoded it.
struct KeptFrame {
    FrameHandle frame;  // a reference of its own to the decoder's frame
    Orientation orientation = Orientation::AsStored;
    double time = -1;  // in seconds from the stream's start; negative where unknown
    long long bytes = 0;
};

/// The picture kept, at that time, by a reference of its own to its frame, if it has one; false
/// where there is no memory for the reference.
bool keepPicture(const DecodedPicture& picture, double time, KeptFrame& kept);

/// Frames of one input in a row, numbers first to first + size - 1, and the bytes they take.
class FrameRun {
public:
    /// The frame of that number, where it is kept.
    const KeptFrame* at(long number) const;
    /// Keeps the frame of that number: after the last, or as the first of a new run.
    void add(long number, KeptFrame kept);
    void dropOldest();
    void clear();

    bool empty() const { return kept_.empty(); }
    std::size_t size() const { return kept_.size(); }
    long first() const { return first_; }
    long long bytes() const { return bytes_; }

private:
    std::deque<KeptFrame> kept_;
    long first_ = 0;
    long long bytes_ = 0;
};

/// The bytes a frame's buffers take.
long long bytesOf(const AVFrame& frame);

}  // namespace tandemreel
