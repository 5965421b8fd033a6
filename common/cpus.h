#pragma once

namespace tandemreel {

/// The CPUs this process may run on (its affinity), not the machine's total; at least 1.
int usableCpus();

/// Threads for each of the pair's decoders of pictures of that many pixels: their share of the
/// CPUs, at most 8 up to 2560x1440 and 6 above (more hold more frames and add nothing to the
/// speed).
int decoderThreadsFor(int usableCpus, long long pixels);

/// Threads for the recording's encoder, each encoding whole frames of its own: two fifths of the
/// CPUs, at least two (one on one CPU) and at most 10.
int encoderThreadsFor(int usableCpus);

/// Whether the process's address space is limited (ulimit -v): a thread's stack may not fit.
bool addressSpaceLimited();

/// Whether the threads this process may still start are few: a process limit (ulimit -u, which
/// root is not held to) or a control group's (systemd's TasksMax, a container's pids.max) below a
/// few thousand.
bool threadsScarce();

/// The same from the numbers: the user's process limit (-1: none), whether root, and the control
/// group's room left (-1: no limit).
bool threadsScarce(long processLimit, bool root, long groupRoom);

/// Whether the CPU has AVX2, which the build's baseline leaves out.
bool hasAvx2();

}  // namespace tandemreel
