#pragma once

#include <sys/types.h>

#include <vector>

namespace tandemreel {

/// Identity of a file on disk, to tell whether two descriptors are open on the same file.
struct FileIdentity {
    bool known = false;
    dev_t device = 0;
    ino_t inode = 0;
};

/// Device and inode of the file a descriptor is open on, when it can be asked.
FileIdentity identityOf(int fd);

/// The files this process has open for reading on descriptors other than except, as the kernel
/// sees them (whatever names or URLs they were opened by), character devices such as terminals
/// left out.
/// False (errno set) when they cannot be listed.
bool filesOpenForReading(std::vector<FileIdentity>& files, int except = -1);

/// True when both are known and name the same file.
bool sameFile(const FileIdentity& a, const FileIdentity& b);

}  // namespace tandemreel
