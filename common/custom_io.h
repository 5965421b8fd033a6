#pragma once

#include "common/av_handles.h"

#include <cstdint>

namespace tandemreel {

/// FFmpeg's I/O context over callbacks of ours, with the buffer it goes through; both freed with
/// it. A callback left null is not offered (no seek: the stream is read or written straight on).
class CustomIo {
public:
    using Read = int (*)(void* opaque, std::uint8_t* data, int size);
    using Write = int (*)(void* opaque, std::uint8_t* data, int size);
    using Seek = std::int64_t (*)(void* opaque, std::int64_t offset, int whence);

    CustomIo(int bufferSize, void* opaque, Read read, Write write, Seek seek);
    CustomIo(const CustomIo&) = delete;
    CustomIo& operator=(const CustomIo&) = delete;

    /// Null when the library could not make it.
    AVIOContext* get() const { return io_.get(); }

private:
    IoHandle io_;
};

}  // namespace tandemreel
