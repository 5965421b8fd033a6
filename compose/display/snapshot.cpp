#include "compose/display/snapshot.h"

#include <opencv2/imgcodecs.hpp>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace tandemreel {

namespace {

constexpr int kAttemptsAtMost = 1000;

}  // namespace

std::string snapshotName(long frame1, long frame2, int attempt) {
    std::string name = "tandemreel-" + std::to_string(frame1) + "-" + std::to_string(frame2);
    if (attempt > 1) {
        name += "-" + std::to_string(attempt);
    }
    return name + ".png";
}

std::string saveSnapshot(const cv::Mat& picture, long frame1, long frame2, std::string& why) {
    std::vector<unsigned char> png;
    try {
        if (picture.empty() || !cv::imencode(".png", picture, png)) {
            why = "no picture to save";
            return {};
        }
    } catch (const cv::Exception&) {
        why = "the picture could not be made a PNG";
        return {};
    }
    for (int attempt = 1; attempt <= kAttemptsAtMost; ++attempt) {
        const std::string name = snapshotName(frame1, frame2, attempt);
        // A file of that name, or a link by it, is never written over.
        const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0 && errno == EEXIST) {
            continue;
        }
        if (fd < 0) {
            why = std::strerror(errno);
            return {};
        }
        size_t written = 0;
        while (written < png.size()) {
            const ssize_t n = write(fd, png.data() + written, png.size() - written);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                why = std::strerror(n < 0 ? errno : ENOSPC);
                close(fd);
                unlink(name.c_str());
                return {};
            }
            written += static_cast<size_t>(n);
        }
        if (close(fd) != 0) {
            why = std::strerror(errno);
            unlink(name.c_str());
            return {};
        }
        return name;
    }
    why = "every name for it is taken";
    return {};
}

}  // namespace tandemreel
