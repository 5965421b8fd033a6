#include "common/picture_memory.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <new>
#include <sys/mman.h>

#if __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
#else
#define VALGRIND_MAKE_MEM_UNDEFINED(address, length) ((void)(address), (void)(length))
#endif

extern "C" {
#include <libavutil/buffer.h>
}

namespace tandemreel {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Large enough that a region holds a pool's pictures of every size but the largest with little
// left over; what is never handed out is never touched, and so never memory.
constexpr std::size_t kRegionBytes = std::size_t{32} << 20;
constexpr std::size_t kAlignment = 64;  // what FFmpeg's vector code asks of a plane

std::size_t roundUp(std::size_t bytes, std::size_t step) { return (bytes + step - 1) / step * step; }

}  // namespace

struct PictureMemory::Region {
    unsigned char* base = nullptr;
    std::size_t length = 0;
    std::atomic<long> users{1};

    // A mapping of at least that many bytes starting on a huge page, or nullptr.
    static Region* map(std::size_t bytes) {
        const std::size_t length = roundUp(std::max(bytes, kRegionBytes), kHugePage);
        // Mapped a huge page longer, then trimmed to start on one.
        void* mapped =
            mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) {
            return nullptr;
        }
        const auto first = reinterpret_cast<std::uintptr_t>(mapped);
        const std::uintptr_t start = roundUp(first, kHugePage);
        if (start > first) {
            munmap(mapped, start - first);
        }
        if (first + kHugePage > start) {
            munmap(reinterpret_cast<void*>(start + length), first + kHugePage - start);
        }
        auto* base = reinterpret_cast<unsigned char*>(start);
        // Only a hint: where the system keeps huge pages from the program, small ones serve.
        madvise(base, length, MADV_HUGEPAGE);
        auto* region = new (std::nothrow) Region;
        if (region == nullptr) {
            munmap(base, length);
            return nullptr;
        }
        region->base = base;
        region->length = length;
        return region;
    }
};

PictureMemory::~PictureMemory() { letGo(current_); }

AVBufferRef* PictureMemory::takeFor(void* memory, std::size_t size) {
    return static_cast<PictureMemory*>(memory)->take(size);
}

AVBufferRef* PictureMemory::take(std::size_t size) {
    if (size == 0 || size > kRegionBytes * 1024) {
        return nullptr;
    }
    std::lock_guard<std::mutex> hold(lock_);
    std::size_t start = roundUp(used_, kAlignment);
    if (current_ == nullptr || size > current_->length - std::min(start, current_->length)) {
        Region* fresh = Region::map(size);
        if (fresh == nullptr) {
            return nullptr;
        }
        letGo(current_);
        current_ = fresh;
        start = 0;
    }
    unsigned char* data = current_->base + start;
    AVBufferRef* buffer = av_buffer_create(data, size, &PictureMemory::release, current_, 0);
    if (buffer == nullptr) {
        return nullptr;
    }
    current_->users.fetch_add(1, std::memory_order_relaxed);
    used_ = start + size;
    // Fresh mappings read as zeros: to memcheck they stay unwritten, as a heap block's bytes.
    VALGRIND_MAKE_MEM_UNDEFINED(data, size);
    return buffer;
}

void PictureMemory::release(void* region, unsigned char*) { letGo(static_cast<Region*>(region)); }

void PictureMemory::letGo(Region* region) {
    if (region != nullptr && region->users.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        munmap(region->base, region->length);
        delete region;
    }
}

}  // namespace tandemreel
