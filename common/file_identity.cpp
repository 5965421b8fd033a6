#include "common/file_identity.h"

#include <sys/stat.h>

namespace tandemreel {

FileIdentity identityOf(const char* path) {
    struct stat info {};
    if (stat(path, &info) != 0) {
        return {};
    }
    return {true, info.st_dev, info.st_ino};
}

bool sameFile(const FileIdentity& a, const FileIdentity& b) {
    return a.known && b.known && a.device == b.device && a.inode == b.inode;
}

}  // namespace tandemreel
