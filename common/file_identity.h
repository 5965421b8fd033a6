#pragma once

#include <sys/stat.h>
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
/// Of the file a name leads to (links followed), where there is one.
FileIdentity identityAt(const char* path);
/// Of the file an answer of stat() describes.
FileIdentity identityOf(const struct stat& info);

/// The files this process has open for reading on descriptors other than except, as the kernel
/// sees them (whatever names or URLs they were opened by), character devices such as terminals
/// left out.
/// False (errno set) when they cannot be listed.
bool filesOpenForReading(std::vector<FileIdentity>& files, int except = -1);

/// True when both are known and name the same file.
bool sameFile(const FileIdentity& a, const FileIdentity& b);

/// From now on no input may open these files (the recording's: the file it replaces, the file it
/// writes), the recording's own descriptor on them left out of the check.
void guardOutput(const FileIdentity& replaced, const FileIdentity& written, int own);

/// Lets the recording's files go, once it is finished or abandoned.
void releaseOutputGuard();

/// Whether a descriptor of this process other than the recording's own is open on one of the
/// guarded files; the check fails closed where the descriptors cannot be listed.
bool outputOpenedElsewhere();

/// An input's demuxer opened one of the guarded files (and was refused it).
void noteInputReachedOutput();

/// Whether that happened.
bool inputReachedOutput();

}  // namespace tandemreel
