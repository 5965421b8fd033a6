#pragma once

namespace tandemreel {

/// The CPUs this process may run on (its affinity), not the machine's total; at least 1.
int usableCpus();

/// Threads for each of the pair's decoders: their share of the CPUs, at most 5 (more hold more
/// frames and add nothing to the speed).
int decoderThreadsFor(int usableCpus);

/// Threads for the recording's encoder, each encoding whole frames of its own: two fifths of the
/// CPUs, at least one and at most 10.
int encoderThreadsFor(int usableCpus);

}  // namespace tandemreel
