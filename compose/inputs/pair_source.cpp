#include "compose/inputs/pair_source.h"

namespace tandemreel {

bool PairSource::next() {
    // The first pictures were taken at the start (none where an offset passed an input's end).
    if (passes_ == 0 ? reader(0).picture().frame == nullptr || reader(1).picture().frame == nullptr
                     : !reader(0).next() || !reader(1).next()) {
        return false;
    }
    ++passes_;
    return true;
}

}  // namespace tandemreel
