#pragma once

#include <cstdint>

namespace tandemreel {

/// One of our descriptors as FFmpeg's custom I/O sees it: reads and seeks at its own offset;
/// writes that wait while a FIFO's descriptor, which does not block, takes no more, and give up
/// half a second after a stop signal.
struct DescriptorIo {
    int fd = -1;

    static int write(void* opaque, std::uint8_t* data, int size);
    static int read(void* opaque, std::uint8_t* data, int size);
    static std::int64_t seek(void* opaque, std::int64_t offset, int whence);
};

/// The frames a finished file recorded at that rate holds, read through the descriptor from its
/// start, as its container states them, or its duration implies them (to within the last one),
/// or counted; 0 when it cannot be read.
long framesRecordedIn(int fd, int fps);

}  // namespace tandemreel
