/*
 * Keeps a decoded picture through a new frame reference, sized by summing the frame's buffers.
 */
#include "common/kept_frame.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace tandemreel {

bool keepPicture(const DecodedPicture& picture, double time, KeptFrame& kept) {
    // Whatever was kept before goes first, so a false return leaves this empty, not holding the
    // old picture.
    kept = KeptFrame{};
    if (picture.frame != nullptr) {
        kept.frame = referenceTo(*picture.frame);
        if (kept.frame == nullptr) {
            return false;
        }
        kept.bytes = bytesOf(*kept.frame);
    }
    kept.orientation = picture.orientation;
    kept.time = time;
    return true;
}

long long bytesOf(const AVFrame& frame) {
    long long bytes = 0;
    // Unused entries are null and add nothing.
    for (const AVBufferRef* buffer : frame.buf) {
        bytes += buffer != nullptr ? static_cast<long long>(buffer->size) : 0;
    }
    return bytes;
}

}  // namespace tandemreel
