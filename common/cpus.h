#pragma once

namespace tandemreel {

/// The CPUs this process may run on (its affinity), not the machine's total; at least 1.
int usableCpus();

}  // namespace tandemreel
