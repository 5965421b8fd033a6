/*
 * Identifies files by device and inode, and tracks whether the files a run writes are open on
 * other descriptors of this process. Guards register their files in one list under guardLock. A
 * check copies that list, scans /proc/self/fd without the lock, then takes it again to mark the
 * entries found. The mark stays until the guard is released.
 */
#include "common/file_identity.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace tandemreel {

FileIdentity identityOf(const struct stat& info) {
    // The modification time is joined into nanoseconds: 2 s and 5 ns become 2000000005.
    return {true, info.st_dev, info.st_ino, info.st_size,
            static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec};
}

FileIdentity identityOf(int fd) {
    struct stat info {};
    return fstat(fd, &info) == 0 ? identityOf(info) : FileIdentity{};
}

FileIdentity identityAt(const char* path) {
    struct stat info {};
    return stat(path, &info) == 0 ? identityOf(info) : FileIdentity{};
}

bool filesOpenForReading(std::vector<FileIdentity>& files, const std::vector<int>& except) {
    files.clear();
    DIR* open = opendir("/proc/self/fd");
    if (open == nullptr) {
        return false;
    }
    // Listing the folder opens a descriptor of its own, which must not be counted.
    const int own = dirfd(open);
    while (const dirent* entry = readdir(open)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || fd == own ||
            std::find(except.begin(), except.end(), static_cast<int>(fd)) != except.end()) {
            continue;
        }
        const int flags = fcntl(static_cast<int>(fd), F_GETFL);
        struct stat info {};
        // Write-only descriptors and character devices such as terminals are left out; one open
        // for both reading and writing counts. A descriptor that cannot be queried is skipped.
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
    // An unknown identity matches nothing, not even another unknown one, so two failed lookups
    // never pass for the same file.
    return a.known && b.known && a.device == b.device && a.inode == b.inode;
}

bool sameContents(const FileIdentity& a, const FileIdentity& b) {
    return sameFile(a, b) && a.size == b.size && a.modified == b.modified;
}

namespace {

// The files the run writes, set and read on different threads.
struct Guarded {
    const OutputGuard* owner = nullptr;
    FileIdentity files[2];
    int own = -1;
    bool reached = false;
};
std::mutex guardLock;
std::vector<Guarded>& guards() {
    static std::vector<Guarded> all;
    return all;
}

// Call with guardLock held, and drop the result before letting go: adding or erasing a guard can
// move the entries.
Guarded* guardOf(const OutputGuard* owner) {
    for (Guarded& guarded : guards()) {
        if (guarded.owner == owner) {
            return &guarded;
        }
    }
    return nullptr;
}

// Which of them a descriptor other than the writers' own is open on (each so found noted as
// reached); every one where the descriptors cannot be listed.
bool noteOpenedElsewhere(const OutputGuard* only) {
    std::vector<Guarded> now;
    std::vector<int> own;
    {
        // Only the copy is made under the lock, so other threads are not held up during the scan.
        const std::lock_guard<std::mutex> hold(guardLock);
        now = guards();
    }
    for (const Guarded& guarded : now) {
        // Every guard's descriptor is excluded, even when one guard is asked about, so another
        // writer's own does not count as a reader.
        own.push_back(guarded.own);
    }
    std::vector<FileIdentity> open;
    const bool listed = filesOpenForReading(open, own);
    bool found = false;
    const std::lock_guard<std::mutex> hold(guardLock);
    for (const Guarded& seen : now) {
        if (only != nullptr && seen.owner != only) {
            continue;
        }
        const bool opened = !listed || std::any_of(open.begin(), open.end(), [&](const FileIdentity& file) {
                                return sameFile(file, seen.files[0]) || sameFile(file, seen.files[1]);
                            });
        // A failed listing counts as opened, but only for a guard with at least one known file.
        if (opened && (seen.files[0].known || seen.files[1].known)) {
            // Looked up afresh, since the guard may have been released during the scan; found is
            // set even then.
            if (Guarded* guarded = guardOf(seen.owner)) {
                guarded->reached = true;
            }
            found = true;
        }
    }
    return found;
}

}  // namespace

void OutputGuard::guard(const FileIdentity& replaced, const FileIdentity& written, int own) {
    const std::lock_guard<std::mutex> hold(guardLock);
    Guarded* guarded = guardOf(this);
    if (guarded == nullptr) {
        guards().push_back({this, {}, -1, false});
        guarded = &guards().back();
    }
    // Guarding again replaces the files and the descriptor but keeps reached as it was.
    guarded->files[0] = replaced;
    guarded->files[1] = written;
    guarded->own = own;
    guarded_ = true;
}

void OutputGuard::release() {
    if (!guarded_) {
        return;
    }
    const std::lock_guard<std::mutex> hold(guardLock);
    std::vector<Guarded>& all = guards();
    all.erase(std::remove_if(all.begin(), all.end(), [this](const Guarded& guarded) { return guarded.owner == this; }),
              all.end());
    guarded_ = false;
}

bool OutputGuard::openedElsewhere() { return guarded_ && noteOpenedElsewhere(this); }

bool OutputGuard::reached() const {
    const std::lock_guard<std::mutex> hold(guardLock);
    // Without an entry, before guard() or after release(), the answer is false.
    const Guarded* guarded = guardOf(this);
    return guarded != nullptr && guarded->reached;
}

void OutputGuard::noteReached() {
    const std::lock_guard<std::mutex> hold(guardLock);
    if (Guarded* guarded = guardOf(this)) {
        guarded->reached = true;
    }
}

bool isGuarded(const FileIdentity& file) {
    const std::lock_guard<std::mutex> hold(guardLock);
    for (const Guarded& guarded : guards()) {
        if (sameFile(file, guarded.files[0]) || sameFile(file, guarded.files[1])) {
            return true;
        }
    }
    return false;
}

bool anyOutputOpenedElsewhere() {
    {
        // The block ends the lock before noteOpenedElsewhere takes it again; std::mutex is not
        // recursive, so holding on would deadlock. With no guards the scan is spared.
        const std::lock_guard<std::mutex> hold(guardLock);
        if (guards().empty()) {
            return false;
        }
    }
    return noteOpenedElsewhere(nullptr);
}

}  // namespace tandemreel
