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
    // Measured on H.264 pairs: 2 threads keep up below half a megapixel, 4 at every size up
    // to 4K; 8 were no faster and held a fifth more memory.
    const long long pixels = static_cast<long long>(width) * height;
    const int needed = pixels < 500000 ? 2 : 4;
    return std::max(1, std::min(share, needed));
}

}  // namespace tandemreel
