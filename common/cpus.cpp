#include "common/cpus.h"

#include <sched.h>
#include <thread>

#ifdef TANDEMREEL_HAVE_AVUTIL
extern "C" {
#include <libavutil/cpu.h>
}
#endif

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

void limitAutomaticThreads([[maybe_unused]] int count) {
#ifdef TANDEMREEL_HAVE_AVUTIL
    // FFmpeg's automatic choice is its count of CPUs, which this sets for the whole process.
    av_cpu_force_count(count);
#endif
}

}  // namespace tandemreel
