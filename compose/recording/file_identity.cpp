/*
 * Identifies files by device and inode, so that one file opened under two names still compares
 * equal. The identities come from a single descriptor or from a walk over the process's own list
 * in /proc/self/fd.
 */
#include "compose/recording/file_identity.h"

#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace tandemreel {

FileIdentity identityOf(int fd) {
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        return {};
    }
    return {true, info.st_dev, info.st_ino};
}

bool filesOpenForReading(std::vector<FileIdentity>& files, int except) {
    files.clear();
    DIR* open = opendir("/proc/self/fd");
    if (open == nullptr) {
        return false;
    }
    const int own = dirfd(open);
    while (const dirent* entry = readdir(open)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        // Passes over "." and "..", and the descriptor the listing itself holds open.
        if (end == entry->d_name || *end != '\0' || fd == own || fd == except) {
            continue;
        }
        const int flags = fcntl(static_cast<int>(fd), F_GETFL);
        struct stat info {};
        // Descriptors open for both reading and writing count too.
        if (flags < 0 || (flags & O_ACCMODE) == O_WRONLY || fstat(static_cast<int>(fd), &info) != 0 ||
            S_ISCHR(info.st_mode)) {
            continue;
        }
        files.push_back({true, info.st_dev, info.st_ino});
    }
    closedir(open);
    return true;
}

bool sameFile(const FileIdentity& a, const FileIdentity& b) {
    // Two unknown identities never match, though their zeros are equal.
    return a.known && b.known && a.device == b.device && a.inode == b.inode;
}

}  // namespace tandemreel
