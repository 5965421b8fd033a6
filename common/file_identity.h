#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <vector>

namespace tandemreel {

/// Identity of a file on disk, to tell whether two descriptors are open on the same file; and its
/// size and last change as they were when it was asked, to tell whether it still holds the same.
struct FileIdentity {
    bool known = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    long long modified = 0;  // in nanoseconds
};

/// Device and inode of the file a descriptor is open on, when it can be asked.
FileIdentity identityOf(int fd);
/// Of the file a name leads to (links followed), where there is one.
FileIdentity identityAt(const char* path);
/// Of the file an answer of stat() describes.
FileIdentity identityOf(const struct stat& info);

/// The files this process has open for reading on descriptors other than those of `except`, as
/// the kernel sees them (whatever names or URLs they were opened by), character devices such as
/// terminals left out. False (errno set) when they cannot be listed.
bool filesOpenForReading(std::vector<FileIdentity>& files, const std::vector<int>& except = {});

/// True when both are known and name the same file.
bool sameFile(const FileIdentity& a, const FileIdentity& b);

/// True when both are the same file of the same size, last changed at the same time: what was
/// read of it may be read again.
bool sameContents(const FileIdentity& a, const FileIdentity& b);

/// A file the run writes (the recording, the figures), guarded from the inputs while it lives: no
/// input may open the file it replaces or the file it writes.
class OutputGuard {
public:
    OutputGuard() = default;
    OutputGuard(const OutputGuard&) = delete;
    OutputGuard& operator=(const OutputGuard&) = delete;
    ~OutputGuard() { release(); }

    /// From now on these files are guarded, the writer's own descriptor on them left out.
    void guard(const FileIdentity& replaced, const FileIdentity& written, int own);
    /// Lets them go, once the file is finished or abandoned.
    void release();

    /// Whether a descriptor of this process other than the writers' own is open on them; the
    /// check fails closed where the descriptors cannot be listed. Noted as reached where one is.
    bool openedElsewhere();
    /// Whether an input reached them: refused an opening, or found with them open.
    bool reached() const;
    void noteReached();

private:
    friend bool anyOutputOpenedElsewhere();
    bool guarded_ = false;
};

/// Whether the file is one the run's writers write or replace.
bool isGuarded(const FileIdentity& file);

/// Whether any guarded file is open on a descriptor other than the writers' own (each one found
/// so noted as reached): what an input's demuxer is refused.
bool anyOutputOpenedElsewhere();

}  // namespace tandemreel
