#include "common/file_identity.h"

#include <sys/stat.h>

namespace tandemreel {

namespace {

FileIdentity fromStat(const struct stat& info) {
    return {true, info.st_dev, info.st_ino};
}

}  // namespace

FileIdentity identityOf(const char* path) {
    struct stat info {};
    return stat(path, &info) == 0 ? fromStat(info) : FileIdentity{};
}

FileIdentity identityOfDescriptor(int fd) {
    struct stat info {};
    return fstat(fd, &info) == 0 ? fromStat(info) : FileIdentity{};
}

bool sameFile(const FileIdentity& a, const FileIdentity& b) {
    return a.known && b.known && a.device == b.device && a.inode == b.inode;
}

}  // namespace tandemreel
