#include "common/output_file.h"

#include "common/stop_request.h"
#include "common/file_identity.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tandemreel {

namespace {

// How long a write into a FIFO whose reader does not read goes on waiting after a stop.
constexpr auto kWaitAfterStop = std::chrono::milliseconds(500);
// How often such a write looks whether a stop has come.
constexpr int kPollMilliseconds = 100;
// How often an output FIFO is tried again while nothing reads it.
constexpr auto kFifoRetry = std::chrono::milliseconds(50);

// When a write first waited past a stop signal: every later write gives up by the same time, so
// that the file's end does not wait half a second more.
std::atomic<std::chrono::steady_clock::rep> firstWaitAfterStop{0};

// Until the FIFO takes more; false once a stop has waited long enough.
bool waitWritable(int fd) {
    using Clock = std::chrono::steady_clock;
    for (;;) {
        pollfd ready{fd, POLLOUT, 0};
        if (poll(&ready, 1, kPollMilliseconds) > 0) {
            return true;
        }
        if (endAsked()) {
            const Clock::rep now = Clock::now().time_since_epoch().count();
            Clock::rep first = 0;
            firstWaitAfterStop.compare_exchange_strong(first, now);
            if (Clock::duration(now - firstWaitAfterStop.load()) >= kWaitAfterStop) {
                return false;
            }
        }
    }
}

// Where a descriptor's file lies, as the kernel names it.
std::string pathOf(int fd) {
    char target[PATH_MAX] = {};
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    return n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
}

// A FIFO is written once something reads it; a stop ends the wait.
std::string openFifo(const std::string& path, OutputFile& out) {
    for (;;) {
        const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            out.fd.reset(fd);
            return "";
        }
        if (errno != ENXIO) {
            return std::strerror(errno);
        }
        if (stopSignal() != 0) {
            return "the run was stopped before anything read from it";
        }
        std::this_thread::sleep_for(kFifoRetry);
    }
}

bool isOutOfRoom(int error) {
    return error == ENOSPC || error == EDQUOT || error == EFBIG;
}

}  // namespace

long long writeWaiting(int fd, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = ::write(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno == EAGAIN) {
            if (!waitWritable(fd)) {
                return -EAGAIN;
            }
            continue;
        }
        if (n <= 0) {
            return n < 0 ? -errno : -EIO;
        }
        done += static_cast<std::size_t>(n);
    }
    return static_cast<long long>(size);
}

namespace {

// A new file beside the one there, with its permissions (and owner, where that may be given), for
// the recording to replace it with. False (errno set) when none can be made there.
bool openPartialBeside(const std::string& path, const struct stat& there, OutputFile& out) {
    const int fd = tandemreel::openPartialBeside(path, there, out.created, out.replaces);
    if (fd < 0) {
        return false;
    }
    out.fd.reset(fd);
    out.existing = identityOf(there);
    return true;
}

}  // namespace

std::string openOutputFile(const std::string& path, OutputFile& out) {
    out.path = path;
    struct rlimit limit {};
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        out.sizeLimit = static_cast<long long>(limit.rlim_cur);
    }
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST) {
        struct stat info {};
        if (stat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode)) {
            return openFifo(path, out);
        }
        // Opened for writing, though nothing is written through it: a file the user may not
        // write is refused as ever, never replaced.
        fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT) {
            // A link to a file that is not there yet: the file is made where it points, and only
            // that file is removed again, never the link.
            fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
            if (fd >= 0) {
                out.created = pathOf(fd);
            }
        } else if (fd >= 0 && fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                   openPartialBeside(path, info, out)) {
            close(fd);
            out.regular = true;
            return "";
        }
    } else if (fd >= 0) {
        out.created = path;
    }
    if (fd < 0) {
        return std::strerror(errno);
    }
    out.fd.reset(fd);
    struct stat info {};
    out.regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    // A device that does not drain (a terminal nobody reads) would hold a write for ever: its
    // writes wait in poll, which a stop signal ends.
    const int flags = fcntl(fd, F_GETFL);
    if (S_ISCHR(info.st_mode) && flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
        return std::strerror(errno);
    }
    return "";
}

bool replaceWithWritten(OutputFile& out) {
    if (out.replaces.empty()) {
        return true;
    }
    if (rename(out.created.c_str(), out.replaces.c_str()) != 0) {
        return false;
    }
    out.created.clear();
    out.replaces.clear();
    return true;
}

bool stillWhereMade(const OutputFile& out) {
    if (out.created.empty() || !out.fd.isOpen()) {
        return true;
    }
    return sameFile(identityAt(out.created.c_str()), identityOf(out.fd.get()));
}

void discardOutputFile(OutputFile& out) {
    out.fd.reset();
    if (!out.created.empty()) {
        unlink(out.created.c_str());
        out.created.clear();
    }
    out.replaces.clear();
}

void watchForOpens(OutputFile& out) {
    out.opens.reset(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!out.opens.isOpen()) {
        return;
    }
    const std::string written = !out.created.empty() ? out.created : out.path;
    const std::string* paths[2] = {&out.replaces, &written};
    for (int k = 0; k < 2; ++k) {
        if (!paths[k]->empty()) {
            out.watches[k] = inotify_add_watch(out.opens.get(), paths[k]->c_str(), IN_OPEN);
        }
    }
}

void stopWatchingForOpens(OutputFile& out) {
    for (int& watch : out.watches) {
        if (watch >= 0 && out.opens.isOpen()) {
            inotify_rm_watch(out.opens.get(), watch);
        }
        watch = -1;
    }
}

bool openedSinceAsked(OutputFile& out) {
    if (!out.opens.isOpen()) {
        return false;
    }
    alignas(inotify_event) char events[4096];
    bool opened = false;
    for (ssize_t got; (got = read(out.opens.get(), events, sizeof events)) > 0;) {
        // Openings count, and a queue that overflowed (it may have lost some); the event that
        // says a watch was removed does not.
        for (ssize_t at = 0; at < got;) {
            inotify_event event;
            std::memcpy(&event, events + at, sizeof event);
            opened = opened || (event.mask & (IN_OPEN | IN_Q_OVERFLOW)) != 0;
            at += static_cast<ssize_t>(sizeof event + event.len);
        }
    }
    return opened;
}

bool isOneOfTheInputs(const OutputFile& out, std::string& untold) {
    const FileIdentity output = identityOf(out.fd.get());
    std::vector<FileIdentity> read;
    if (!filesOpenForReading(read, {out.fd.get()})) {
        // Fails closed: a file that may be an input is not recorded over.
        untold = std::string("the files the program reads could not be listed to tell it from them (") +
                 std::strerror(errno) + ")";
        return false;
    }
    untold.clear();
    return std::any_of(read.begin(), read.end(), [&](const FileIdentity& input) {
        return sameFile(input, output) || sameFile(input, out.existing);
    });
}

bool keepSpaceAhead(OutputFile& out, long long headroom) {
    if (!out.regular) {
        return true;
    }
    const int fd = out.fd.get();
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        return true;
    }
    // Past a limit on the file's size the file could not be finished: it is full there.
    if (out.sizeLimit >= 0 && info.st_size + headroom > out.sizeLimit) {
        return false;
    }
    if (info.st_size + headroom <= out.reservedEnd) {
        return true;
    }
    if (out.allocates) {
        // Twice the headroom where there is room, so that this runs once every headroom's
        // worth of frames; the headroom alone is enough to go on.
        int error = 0;
        for (const long long length : {2 * headroom, headroom}) {
            if (fallocate(fd, FALLOC_FL_KEEP_SIZE, info.st_size, length) == 0) {
                out.reservedEnd = info.st_size + length;
                return true;
            }
            error = errno;
            if (!isOutOfRoom(error)) {
                break;
            }
        }
        if (isOutOfRoom(error)) {
            return false;
        }
        out.allocates = false;  // not supported here: watch the free space instead
    }
    struct statvfs space {};
    if (fstatvfs(fd, &space) != 0) {
        return true;
    }
    return static_cast<long long>(space.f_bavail) * static_cast<long long>(space.f_frsize) >=
           headroom;
}

void giveBackSpaceAhead(OutputFile& out) {
    struct stat info {};
    if (out.fd.isOpen() && out.regular && out.reservedEnd > 0 && fstat(out.fd.get(), &info) == 0) {
        if (ftruncate(out.fd.get(), info.st_size) != 0) {
            // The allocation stays with the file; nothing of what it holds is lost.
        }
        out.reservedEnd = 0;
    }
}

}  // namespace tandemreel
