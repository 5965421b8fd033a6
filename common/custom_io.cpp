/*
 * Builds an FFmpeg I/O context on a buffer from av_malloc, leaving io_ null if either allocation
 * fails.
 */
#include "common/custom_io.h"

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/mem.h>
}

namespace tandemreel {

CustomIo::CustomIo(int bufferSize, void* opaque, Read read, Write write, Seek seek) {
    auto* buffer = static_cast<unsigned char*>(av_malloc(static_cast<size_t>(bufferSize)));
    if (buffer == nullptr) {
        return;
    }
    io_.reset(avio_alloc_context(buffer, bufferSize, write != nullptr ? 1 : 0, opaque, read, write, seek));
    // No context took the buffer over, so it is still ours to free.
    if (io_ == nullptr) {
        av_free(buffer);
    }
}

}  // namespace tandemreel
