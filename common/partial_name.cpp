#include "common/partial_name.h"

#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tandemreel {

std::string partialNameFor(const std::string& target) {
    const std::string::size_type slash = target.find_last_of('/');
    const std::string::size_type nameAt = slash == std::string::npos ? 0 : slash + 1;
    std::string::size_type dot = target.find_last_of('.');
    if (dot == std::string::npos || dot <= nameAt) {
        dot = target.size();
    }
    std::string name = target.substr(0, dot) + ".partial-XXXXXX" + target.substr(dot);
    // A name near the longest a folder takes has no room for the words: a short hidden one
    // always fits, rather than none, which would leave the recording to write over the file.
    if (name.size() - nameAt > NAME_MAX) {
        name = target.substr(0, nameAt) + ".tandemreel-XXXXXX";
    }
    return name;
}

int openPartialBeside(const std::string& path, const struct stat& there, std::string& written, std::string& replaces) {
    char resolved[PATH_MAX] = {};
    if (realpath(path.c_str(), resolved) == nullptr) {
        return -1;
    }
    std::string name = partialNameFor(resolved);
    const int suffix = static_cast<int>(name.size() - (name.rfind("XXXXXX") + 6));
    const int fd = mkostemps(name.data(), suffix, O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    if (fchown(fd, there.st_uid, there.st_gid) != 0) {
        // Only the file's own group and owner may be given; the user's stays.
    }
    if (fchmod(fd, there.st_mode & 07777) != 0) {
        // The new file keeps the user's default mode.
    }
    written = name;
    replaces = resolved;
    return fd;
}

}  // namespace tandemreel
