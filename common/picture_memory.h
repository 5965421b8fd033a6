#pragma once

#include <cstddef>
#include <mutex>

struct AVBufferRef;

namespace tandemreel {

/// Memory for pictures, handed out in order from regions the kernel may back with 2 MiB pages.
/// Pictures are the bulk of a run's memory; in pages of 4 KiB each page costs a fault when
/// first touched and again its freeing when the process ends: 45 ms from the end of a 1440p
/// run to its exit, 20 with huge pages.
/// A buffer is not cleared (memcheck takes its bytes as unwritten); a region is given back to
/// the system when the last buffer in it is freed, which may be after this object is gone.
class PictureMemory {
public:
    PictureMemory() = default;
    PictureMemory(const PictureMemory&) = delete;
    PictureMemory& operator=(const PictureMemory&) = delete;
    ~PictureMemory();

    /// A buffer of size bytes aligned for vector code, or nullptr without memory. Safe to call
    /// from several threads at once.
    AVBufferRef* take(std::size_t size);

    /// take() for FFmpeg's buffer pools, with the memory as the pool's opaque.
    static AVBufferRef* takeFor(void* memory, std::size_t size);

private:
    struct Region;
    static void release(void* region, unsigned char* data);
    static void letGo(Region* region);

    std::mutex lock_;
    Region* current_ = nullptr;  // where buffers come from next; this holds one of its users
    std::size_t used_ = 0;       // bytes of the current region handed out
};

}  // namespace tandemreel
