#pragma once

#include "common/run_state.h"

namespace tandemreel {

/// Device and inode of the file a path names, when it names one.
FileIdentity identityOf(const char* path);

/// True when both are known and name the same file.
bool sameFile(const FileIdentity& a, const FileIdentity& b);

}  // namespace tandemreel
