#pragma once

namespace tandemreel {

/// How much more memory the process's limits let it have: the address space (ulimit -v) and the
/// data (ulimit -d) each as far from its limit as the kernel counts them now, the lesser of the
/// two in bytes; -1 where neither is limited.
long long memoryLeft();

/// What the process takes now as its limits count it, in bytes: its address space and its data.
struct MemoryTaken {
    long long addressSpace = 0;
    long long data = 0;
};
MemoryTaken memoryTaken();

/// Whether the window toolkit has room to paint a picture of that many bytes with `left` bytes
/// left (-1: no limit): it copies the picture on its way to the screen, and its own allocations
/// failing would end the process without a word.
bool roomToPaint(long long left, long long pictureBytes);

}  // namespace tandemreel
