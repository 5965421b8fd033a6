#include "compose/inputs/frame_history.h"

#include "compose/inputs/video_reader.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace tandemreel {

bool FrameHistory::keep(int k, long number, const DecodedPicture& picture, double time) {
    KeptFrame kept;
    if (picture.frame != nullptr) {
        kept.frame = referenceTo(*picture.frame);
        if (kept.frame == nullptr) {
            return false;
        }
        kept.bytes = bytesOf(*kept.frame);
    }
    kept.orientation = picture.orientation;
    kept.time = time;
    if (budget_ > 0) {
        const std::int64_t stamp =
            picture.frame != nullptr ? VideoReader::stampOf(*picture.frame) : VideoReader::kNoStamp;
        std::vector<std::int64_t>& stamps = stamps_[k];
        stampsApart_[k] = stampsApart_[k] && stamp != VideoReader::kNoStamp && (stamps.empty() || stamp > stamps.back());
        stamps.push_back(stamp);
    }
    runs_[k].add(number, std::move(kept));
    return true;
}

void FrameHistory::trim(const long (&needed)[2]) {
    while (bytes() > budget_) {
        int oldest = -1;
        long behind = 0;
        for (int k = 0; k < 2; ++k) {
            const FrameRun& run = runs_[k];
            if (run.size() > 1 && run.first() < needed[k] && (oldest < 0 || run.first() - needed[k] < behind)) {
                oldest = k;
                behind = run.first() - needed[k];
            }
        }
        if (oldest < 0) {
            return;
        }
        runs_[oldest].dropOldest();
    }
}

long long historyBudget(long long memory) {
    constexpr long long kLeast = 768LL << 20;
    constexpr long long kMost = 2LL << 30;
    return std::clamp(memory / 32, kLeast, kMost);
}

long long historyBudgetSet(const char* megabytes) {
    constexpr long long kMostMegabytes = 1000000;
    if (megabytes == nullptr || *megabytes == '\0') {
        return 0;
    }
    long long value = 0;
    for (const char* c = megabytes; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9' || value > kMostMegabytes) {
            return 0;
        }
        value = value * 10 + (*c - '0');
    }
    return value >= 1 && value <= kMostMegabytes ? value << 20 : 0;
}

long long physicalMemory() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long size = sysconf(_SC_PAGE_SIZE);
    return pages > 0 && size > 0 ? static_cast<long long>(pages) * size : 0;
}

long long budgetWithin(long long wanted, long long left) {
    return left > 0 ? std::min(wanted, left / 2) : wanted;
}

namespace {

// A number a kernel file starts with; -1 where it holds none ("max", or no file).
long long numberIn(const std::string& path) {
    std::ifstream in(path);
    long long value = -1;
    return in >> value ? value : -1;
}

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
    std::ifstream in("/proc/self/cgroup");
    long long left = 0;
    for (std::string line; std::getline(in, line);) {
        // "0::/path" in version 2, "N:memory:/path" in version 1.
        const std::string::size_type first = line.find(':');
        const std::string::size_type second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos) {
            continue;
        }
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string group = line.substr(second + 1);
        if (controllers.empty()) {
            left = leastKnown(left, leftInGroups("/sys/fs/cgroup", group, "memory.max", "memory.current"));
        } else if (controllers == "memory" || controllers.find("memory,") == 0 ||
                   controllers.find(",memory") != std::string::npos) {
            left = leastKnown(left, leftInGroups("/sys/fs/cgroup/memory", group, "memory.limit_in_bytes",
                                                 "memory.usage_in_bytes"));
        }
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

long long leftInAddressSpace() {
    struct rlimit limit {};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return 0;
    }
    const long long pages = numberIn("/proc/self/statm");
    const long size = sysconf(_SC_PAGE_SIZE);
    const long long mapped = pages > 0 && size > 0 ? pages * size : 0;
    return std::max(1LL, static_cast<long long>(limit.rlim_cur) - mapped);
}

}  // namespace

long long memoryLeftToProcess() {
    return leastKnown(leastKnown(availableOnTheSystem(), leftInControlGroups()), leftInAddressSpace());
}

}  // namespace tandemreel
