#include "compose/inputs/pair_source.h"

namespace tandemreel {

bool PairSource::next() {
    // The first pictures were taken at the start.
    if (passes_ > 0 && (!reader(0).next() || !reader(1).next())) {
        return false;
    }
    ++passes_;
    return true;
}

}  // namespace tandemreel
