#include "common/memory_left.h"

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>

namespace tandemreel {

namespace {

// The toolkit's own room beside the picture's copies: its buffers, a thread's stack, the X
// library's queue.
constexpr long long kToolkitRoom = 64LL << 20;
// The copies the toolkit makes of a picture it paints: its own image, the window's backing
// store, one more where the two differ in format.
constexpr long long kPictureCopies = 3;

}  // namespace

MemoryTaken memoryTaken() {
    MemoryTaken taken;
    FILE* status = std::fopen("/proc/self/status", "re");
    if (status == nullptr) {
        return taken;
    }
    char line[256];
    long long kilobytes = 0;
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::sscanf(line, "VmSize: %lld kB", &kilobytes) == 1) {
            taken.addressSpace = kilobytes << 10;
        } else if (std::sscanf(line, "VmData: %lld kB", &kilobytes) == 1) {
            taken.data = kilobytes << 10;
        }
    }
    std::fclose(status);
    return taken;
}

long long memoryLeft() {
    rlimit space{};
    rlimit data{};
    const bool spaceLimited = getrlimit(RLIMIT_AS, &space) == 0 && space.rlim_cur != RLIM_INFINITY;
    const bool dataLimited = getrlimit(RLIMIT_DATA, &data) == 0 && data.rlim_cur != RLIM_INFINITY;
    if (!spaceLimited && !dataLimited) {
        return -1;
    }
    const MemoryTaken taken = memoryTaken();
    long long left = -1;
    const auto lessOf = [&left](long long limit, long long used) {
        const long long room = std::max(0LL, limit - used);
        left = left < 0 ? room : std::min(left, room);
    };
    if (spaceLimited) {
        lessOf(static_cast<long long>(space.rlim_cur), taken.addressSpace);
    }
    if (dataLimited) {
        lessOf(static_cast<long long>(data.rlim_cur), taken.data);
    }
    return left;
}

bool roomToPaint(long long left, long long pictureBytes) {
    return left < 0 || left >= kToolkitRoom + kPictureCopies * pictureBytes;
}

}  // namespace tandemreel
