#include "common/cpus.h"

#include <algorithm>
#include <sched.h>
#include <thread>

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

int decoderThreadsFor(int usableCpus, int width, int height) {
    const int share = (usableCpus + 1) / 2;  // the other input's decoder has the other half
    // Measured on H.264 pairs recorded without a window: 2 threads keep up below half a
    // megapixel; above, 5 were 3% faster than 4 at 720p and 5% at 1080p, as fast at 1440p and
    // 4K, and held 3 to 4% more memory; 8 were no faster and held a fifth more.
    const long long pixels = static_cast<long long>(width) * height;
    const int needed = pixels < 500000 ? 2 : 5;
    return std::max(1, std::min(share, needed));
}

int encoderThreadsFor(int usableCpus) {
    // Measured on H.264 pairs recorded without a window on 15 CPUs: 8 were 4 to 7% faster than
    // 7 at 1080p and 1440p; 9 were no faster than 8 and 10 to 12 no faster still, each holding
    // its own copy of the encoder's state (60 MB at 1440p).
    constexpr int kMostThreads = 10;
    return std::max(1, std::min(kMostThreads, (usableCpus + 1) / 2));
}

}  // namespace tandemreel
