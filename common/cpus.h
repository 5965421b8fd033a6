#pragma once

namespace tandemreel {

/// The CPUs this process may run on (its affinity), not the machine's total; at least 1.
int usableCpus();

/// Sets how many threads the video codecs that choose their own number start from now on: the
/// encoder in GStreamer's plug-in, whose own setting is only "automatic".
void limitAutomaticThreads(int count);

}  // namespace tandemreel
