#pragma once

#include "common/run_state.h"

#include <vector>

namespace tandemreel {

/// Device and inode of the file a descriptor is open on, when it can be asked.
FileIdentity identityOf(int fd);

/// The files this process has open for reading on descriptors other than except, as the kernel
/// sees them (whatever names or URLs they were opened by), character devices such as terminals
/// left out.
std::vector<FileIdentity> filesOpenForReading(int except = -1);

/// True when both are known and name the same file.
bool sameFile(const FileIdentity& a, const FileIdentity& b);

}  // namespace tandemreel
