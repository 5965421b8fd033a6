#pragma once

#include <string>
#include <vector>

namespace tandemreel {

/// A number a kernel file starts with; -1 where it holds none ("max", or no file).
long long numberIn(const std::string& path);

/// One of this process's control groups: the folder of its hierarchy, and its path below it.
struct ControlGroup {
    std::string hierarchy;
    std::string path;
    std::string folder() const { return hierarchy + path; }
};

/// This process's control groups that hold a controller's files: the unified hierarchy's
/// (version 2) and that controller's own (version 1), as /proc/self/cgroup names them.
std::vector<ControlGroup> controlGroupsOf(const std::string& controller);

/// The machine's memory, in bytes; 0 where it cannot be told.
long long physicalMemory();

/// What the process may still take, in bytes: the least of what the system has available, what
/// its control group's limits leave (each group up to the root), and what its own limits leave
/// (memoryLeft); 0 where none of them can be told.
long long memoryLeftToProcess();

/// A number of this process's /proc/self/status by its field's name ("VmSize", "Umask"), read
/// in that base (kB are left as kB); -1 where it has none.
long long statusNumber(const char* field, int base = 10);

/// What the process takes now as its limits count it, in bytes: its address space and its data.
struct MemoryTaken {
    long long addressSpace = 0;
    long long data = 0;
};
MemoryTaken memoryTaken();

/// How much more memory the process's own limits let it have: the address space (ulimit -v) and
/// the data (ulimit -d) each as far from its limit as the kernel counts them now, the lesser of
/// the two in bytes; -1 where neither is limited.
long long memoryLeft();

/// Whether the window toolkit has room to paint a picture of that many bytes with `left` bytes
/// left (-1: no limit): it copies the picture on its way to the screen, and its own allocations
/// failing would end the process without a word.
bool roomToPaint(long long left, long long pictureBytes);

}  // namespace tandemreel
