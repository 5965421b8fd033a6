#include "common/picture_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

extern "C" {
#include <libavutil/buffer.h>
}

namespace tandemreel {
namespace {

// Whether the page holding the address is mapped: mincore fails with ENOMEM where it is not.
bool mapped(const void* address) {
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    unsigned char resident = 0;
    return mincore(reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(address) / page * page), 1,
                   &resident) == 0;
}

TEST(PictureMemory, BuffersAreAlignedApartAndOutliveTheMemoryUntilTheLastIsFreed) {
    // A 1080p picture's planes over and over, past one region, then one larger than a region.
    std::vector<std::size_t> sizes;
    for (int picture = 0; picture < 16; ++picture) {
        sizes.insert(sizes.end(), {1920 * 1088 + 79, 960 * 544 + 79, 960 * 544 + 79});
    }
    sizes.push_back(std::size_t{40} << 20);
    std::vector<AVBufferRef*> buffers;
    {
        PictureMemory memory;
        for (const std::size_t size : sizes) {
            AVBufferRef* buffer = memory.take(size);
            ASSERT_NE(buffer, nullptr);
            EXPECT_EQ(buffer->size, size);
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer->data) % 64, 0u);
            std::memset(buffer->data, static_cast<int>(buffers.size() + 1), size);
            buffers.push_back(buffer);
        }
        EXPECT_EQ(memory.take(0), nullptr);
    }
    for (std::size_t k = 0; k < buffers.size(); ++k) {
        SCOPED_TRACE("buffer " + std::to_string(k));
        const auto* data = buffers[k]->data;
        const std::size_t size = buffers[k]->size;
        // Each still holds its own bytes at both ends, none written over by the next.
        EXPECT_EQ(data[0], static_cast<unsigned char>(k + 1));
        EXPECT_EQ(data[size - 1], static_cast<unsigned char>(k + 1));
    }
    const void* first = buffers.front()->data;
    const void* last = buffers.back()->data;
    for (std::size_t k = 1; k < buffers.size(); ++k) {
        av_buffer_unref(&buffers[k]);
    }
    EXPECT_FALSE(mapped(last));  // alone in its region
    EXPECT_TRUE(mapped(first));  // its region still held by the first buffer
    av_buffer_unref(&buffers.front());
    EXPECT_FALSE(mapped(first));
}

}  // namespace
}  // namespace tandemreel
