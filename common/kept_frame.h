#pragma once

#include "common/av_handles.h"
#include "common/decoded_picture.h"
#include "common/orientation.h"

struct AVFrame;

namespace tandemreel {

/// A frame kept, as an input decoded it: a reference of its own to the decoder's frame.
struct KeptFrame {
    FrameHandle frame;
    Orientation orientation = Orientation::AsStored;
    double time = -1;  // in seconds from the stream's start; negative where unknown
    long long bytes = 0;

    DecodedPicture picture() const { return {frame.get(), orientation}; }
};

/// The picture kept, at that time, by a reference of its own to its frame, if it has one; false
/// where there is no memory for the reference.
bool keepPicture(const DecodedPicture& picture, double time, KeptFrame& kept);

/// The bytes a frame's buffers take.
long long bytesOf(const AVFrame& frame);

}  // namespace tandemreel
