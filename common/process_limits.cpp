#include "common/process_limits.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sys/resource.h>
#include <unistd.h>

namespace tandemreel {

namespace {

// Version 2's one hierarchy of every controller.
const char* const kUnified = "/sys/fs/cgroup";

}  // namespace

long long numberIn(const std::string& path) {
    std::ifstream in(path);
    long long value = -1;
    return in >> value ? value : -1;
}

std::vector<ControlGroup> controlGroupsOf(const std::string& controller) {
    std::vector<ControlGroup> groups;
    std::ifstream in("/proc/self/cgroup");
    for (std::string line; std::getline(in, line);) {
        // "0::/path" in version 2, "N:memory:/path" or "N:cpu,cpuacct:/path" in version 1.
        const std::string::size_type first = line.find(':');
        const std::string::size_type second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos) {
            continue;
        }
        const std::string controllers = "," + line.substr(first + 1, second - first - 1) + ",";
        const std::string path = line.substr(second + 1);
        if (controllers == ",,") {
            groups.push_back({kUnified, path});
        } else if (controllers.find("," + controller + ",") != std::string::npos) {
            groups.push_back({std::string(kUnified) + "/" + controller, path});
        }
    }
    return groups;
}

long long physicalMemory() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long size = sysconf(_SC_PAGE_SIZE);
    return pages > 0 && size > 0 ? static_cast<long long>(pages) * size : 0;
}

namespace {

// The least of two amounts where each may be unknown (0 or less).
long long leastKnown(long long a, long long b) { return a <= 0 ? b : b <= 0 ? a : std::min(a, b); }

// What the limits of the control group at `group` and above it leave, under `root`, a folder of
// either version's files.
long long leftInGroups(const std::string& root, std::string group, const char* limitFile, const char* usedFile) {
    long long left = 0;
    for (;;) {
        const long long limit = numberIn(root + group + "/" + limitFile);
        const long long used = numberIn(root + group + "/" + usedFile);
        // Version 1 writes "no limit" as a page-rounded largest number.
        if (limit > 0 && used >= 0 && limit < (1LL << 60)) {
            left = leastKnown(left, std::max(1LL, limit - used));
        }
        if (group.empty() || group == "/") {
            return left;
        }
        group = group.substr(0, group.find_last_of('/'));
    }
}

long long leftInControlGroups() {
    long long left = 0;
    for (const ControlGroup& group : controlGroupsOf("memory")) {
        const bool unified = group.hierarchy == kUnified;
        left = leastKnown(left, leftInGroups(group.hierarchy, group.path, unified ? "memory.max" : "memory.limit_in_bytes",
                                             unified ? "memory.current" : "memory.usage_in_bytes"));
    }
    return left;
}

long long availableOnTheSystem() {
    std::ifstream in("/proc/meminfo");
    for (std::string line; std::getline(in, line);) {
        long long kilobytes = 0;
        if (std::sscanf(line.c_str(), "MemAvailable: %lld kB", &kilobytes) == 1) {
            return kilobytes * 1024;
        }
    }
    return 0;
}

// The toolkit's own room beside the picture's copies: its buffers, a thread's stack, the X
// library's queue.
constexpr long long kToolkitRoom = 64LL << 20;
// The copies the toolkit makes of a picture it paints: its own image, the window's backing
// store, one more where the two differ in format.
constexpr long long kPictureCopies = 3;

}  // namespace

long long memoryLeftToProcess() {
    const long long own = memoryLeft();
    return leastKnown(leastKnown(availableOnTheSystem(), leftInControlGroups()), own < 0 ? 0 : std::max(1LL, own));
}

long long statusNumber(const char* field, int base) {
    std::ifstream in("/proc/self/status");
    const std::string lead = std::string(field) + ":";
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(lead, 0) == 0) {
            char* end = nullptr;
            const long long value = std::strtoll(line.c_str() + lead.size(), &end, base);
            return end != line.c_str() + lead.size() ? value : -1;
        }
    }
    return -1;
}

MemoryTaken memoryTaken() {
    MemoryTaken taken;
    taken.addressSpace = std::max(0LL, statusNumber("VmSize")) * 1024;
    taken.data = std::max(0LL, statusNumber("VmData")) * 1024;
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
