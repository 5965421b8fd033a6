#include "common/cpus.h"

#include "common/process_limits.h"

#include <algorithm>
#include <sched.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace tandemreel {

int usableCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
        return CPU_COUNT(&set);
    }
    const unsigned all = std::thread::hardware_concurrency();
    return all > 0 ? static_cast<int>(all) : 1;
}

int decoderThreadsFor(int usableCpus, long long pixels) {
    const int share = (usableCpus + 1) / 2;  // the other input's decoder has the other half
    // Measured on pairs recorded without a window on 15 CPUs: 8 frame threads were 7% faster
    // than 5 at 1080p and 2.5% at 1440p; 10 or 12 were no faster than 8 at 1080p. At 2160p each
    // thread holds some 35 MB, and memory first touched costs time: 6 were 5% faster than 5
    // (9% with x264's default preset, 12% with HEVC), 7 and 8 no faster. Earlier, 3 or 4 took
    // no less CPU and were 20 to 40% slower than 5; at 360p 5 were 45% faster than 2.
    constexpr long long kLargestForMost = 2560LL * 1440;
    const int most = pixels <= kLargestForMost ? 8 : 6;
    return std::max(1, std::min(share, most));
}

int encoderThreadsFor(int usableCpus) {
    // Measured on H.264 pairs recorded without a window with libjpeg-turbo's encoder: two fifths
    // of the CPUs keep up with the decoders. On 15 CPUs 6 were as fast as 8 with 1.5% less CPU
    // and 8% less memory, 5 were 10% slower; on 4 CPUs 2 were 25% faster than 1 at the same CPU,
    // on 2 CPUs 1 took the least CPU, but 2 were 5% sooner at 0.6% more (the second takes a
    // CPU the decoders leave while they wait for the encoder), and 3 no sooner than 2.
    constexpr int kMostThreads = 10;
    return std::max(std::clamp(usableCpus, 1, 2), std::min(kMostThreads, (2 * usableCpus + 2) / 5));
}

namespace {

// Below this many threads to spare, a run's threads may not all be had.
constexpr long kPlentyOfThreads = 4096;

// The room the process's control group leaves for new tasks, or -1 where it sets no limit.
long groupRoom() {
    for (const ControlGroup& group : controlGroupsOf("pids")) {
        const long long most = numberIn(group.folder() + "/pids.max");
        if (most >= 0) {
            return static_cast<long>(std::max(0LL, most - std::max(0LL, numberIn(group.folder() + "/pids.current"))));
        }
    }
    return -1;
}

}  // namespace

bool threadsScarce(long processLimit, bool root, long room) {
    return (!root && processLimit >= 0 && processLimit < kPlentyOfThreads) ||
           (room >= 0 && room < kPlentyOfThreads);
}

bool addressSpaceLimited() {
    rlimit limit{};
    return getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
}

bool threadsScarce() {
    rlimit limit{};
    const long processLimit = getrlimit(RLIMIT_NPROC, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                                  ? static_cast<long>(std::min<rlim_t>(limit.rlim_cur, 1L << 30))
                                  : -1;
    return threadsScarce(processLimit, geteuid() == 0, groupRoom());
}

bool hasAvx2() {
#if defined(__x86_64__)
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
#else
    return false;
#endif
}

}  // namespace tandemreel
