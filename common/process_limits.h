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
/// its control group's limits leave (each group up to the root), and what its address-space
/// limit leaves; 0 where none of them can be told.
long long memoryLeftToProcess();

}  // namespace tandemreel
