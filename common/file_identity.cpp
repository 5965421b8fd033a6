#include "common/file_identity.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace tandemreel {

FileIdentity identityOf(const struct stat& info) { return {true, info.st_dev, info.st_ino}; }

FileIdentity identityOf(int fd) {
    struct stat info {};
    return fstat(fd, &info) == 0 ? identityOf(info) : FileIdentity{};
}

FileIdentity identityAt(const char* path) {
    struct stat info {};
    return stat(path, &info) == 0 ? identityOf(info) : FileIdentity{};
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
        if (end == entry->d_name || *end != '\0' || fd == own || fd == except) {
            continue;
        }
        const int flags = fcntl(static_cast<int>(fd), F_GETFL);
        struct stat info {};
        if (flags < 0 || (flags & O_ACCMODE) == O_WRONLY || fstat(static_cast<int>(fd), &info) != 0 ||
            S_ISCHR(info.st_mode)) {
            continue;
        }
        files.push_back(identityOf(info));
    }
    closedir(open);
    return true;
}

bool sameFile(const FileIdentity& a, const FileIdentity& b) {
    return a.known && b.known && a.device == b.device && a.inode == b.inode;
}

namespace {

// The recording's files, set and read on different threads.
std::mutex guardLock;
FileIdentity guarded[2];
int guardedOwn = -1;
std::atomic<bool> reachedOutput{false};

}  // namespace

void guardOutput(const FileIdentity& replaced, const FileIdentity& written, int own) {
    const std::lock_guard<std::mutex> hold(guardLock);
    guarded[0] = replaced;
    guarded[1] = written;
    guardedOwn = own;
}

void releaseOutputGuard() {
    const std::lock_guard<std::mutex> hold(guardLock);
    guarded[0] = guarded[1] = FileIdentity{};
    guardedOwn = -1;
}

bool outputOpenedElsewhere() {
    FileIdentity files[2];
    int own = -1;
    {
        const std::lock_guard<std::mutex> hold(guardLock);
        files[0] = guarded[0];
        files[1] = guarded[1];
        own = guardedOwn;
    }
    if (!files[0].known && !files[1].known) {
        return false;
    }
    std::vector<FileIdentity> open;
    if (!filesOpenForReading(open, own)) {
        return true;
    }
    for (const FileIdentity& file : open) {
        if (sameFile(file, files[0]) || sameFile(file, files[1])) {
            return true;
        }
    }
    return false;
}

void noteInputReachedOutput() { reachedOutput = true; }

bool inputReachedOutput() { return reachedOutput; }

}  // namespace tandemreel
