/*
 * Builds an FFmpeg I/O context over the given callbacks; if an allocation fails, get() stays null.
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
    io_ = avio_alloc_context(buffer, bufferSize, write != nullptr ? 1 : 0, opaque, read, write, seek);
    if (io_ == nullptr) {
        // No context exists to own the buffer yet.
        av_free(buffer);
    }
}

CustomIo::~CustomIo() {
    if (io_ != nullptr) {
        // Freeing the context leaves its buffer, so that goes first.
        av_freep(&io_->buffer);  // the library may have replaced the one it was given
        avio_context_free(&io_);
    }
}

}  // namespace tandemreel
