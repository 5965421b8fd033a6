#include "compose/display/snapshot.h"

#include "common/av_handles.h"
#include "common/file_descriptor.h"
#include "common/partial_name.h"
#include "common/process_limits.h"
#include "common/picture_converter.h"
#include "common/png_encoding.h"

#include <opencv2/imgproc.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace tandemreel {

namespace {

constexpr int kAttemptsAtMost = 1000;

// The mode new files get, as the kernel says it: setting the mask to read it would change it
// for every thread meanwhile. mkstemp makes its files the owner's alone.
mode_t currentUmask() {
    const long long mask = statusNumber("Umask", 8);
    return static_cast<mode_t>(mask < 0 ? 022 : mask);
}

// The PNG written at once under a new name, where the folder takes no second link to a file.
bool writeNew(const std::string& name, const std::vector<unsigned char>& png, std::string& why, bool& taken) {
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    taken = fd < 0 && errno == EEXIST;
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    const bool whole = writeAll(fd, png.data(), png.size());
    const int written = errno;
    if (close(fd) != 0 || !whole) {
        why = std::strerror(whole ? errno : written);
        unlink(name.c_str());
        return false;
    }
    return true;
}


// A PNG's name: the first attempt's as it stands, each after it numbered.
std::string pngName(const std::string& stem, int attempt) {
    return stem + (attempt > 1 ? "-" + std::to_string(attempt) : "") + ".png";
}

}  // namespace

std::string snapshotName(const std::vector<long>& frames, int attempt) {
    std::string stem = "tandemreel";
    for (const long frame : frames) {
        stem += "-" + std::to_string(frame);
    }
    return pngName(stem, attempt);
}

namespace {

// The PNG in the current folder under the first name `named` gives for an attempt that no file
// has; never over a file.
template <typename Naming>
std::string savePng(const cv::Mat& picture, const Naming& named, std::string& why) {
    std::vector<unsigned char> png;
    if (picture.empty()) {
        why = "no picture to save";
        return {};
    }
    if (!pngOf(picture, png)) {
        why = "the picture could not be made a PNG";
        return {};
    }
    // Written whole beside its name first: under the name, a snapshot is never part of one.
    std::string partial = partialNameFor(named(1));
    const int suffix = static_cast<int>(partial.size() - (partial.rfind("XXXXXX") + 6));
    const int fd = mkostemps(partial.data(), suffix, O_CLOEXEC);
    if (fd < 0) {
        why = std::strerror(errno);
        return {};
    }
    const bool whole = writeAll(fd, png.data(), png.size()) && fchmod(fd, 0644 & ~currentUmask()) == 0;
    const int written = errno;
    if (close(fd) != 0 || !whole) {
        why = std::strerror(whole ? errno : written);
        unlink(partial.c_str());
        return {};
    }
    for (int attempt = 1; attempt <= kAttemptsAtMost; ++attempt) {
        const std::string name = named(attempt);
        // A file of that name, or a link by it, is never written over: a new link only.
        if (link(partial.c_str(), name.c_str()) == 0) {
            unlink(partial.c_str());
            return name;
        }
        if (errno == EEXIST) {
            continue;
        }
        if (errno == EPERM || errno == EOPNOTSUPP) {
            unlink(partial.c_str());
            for (; attempt <= kAttemptsAtMost; ++attempt) {
                bool taken = false;
                if (writeNew(named(attempt), png, why, taken)) {
                    return named(attempt);
                }
                if (!taken) {
                    return {};
                }
            }
            why = "every name for it is taken";
            return {};
        }
        why = std::strerror(errno);
        unlink(partial.c_str());
        return {};
    }
    unlink(partial.c_str());
    why = "every name for it is taken";
    return {};
}

}  // namespace

std::string saveSnapshot(const cv::Mat& picture, const std::vector<long>& frames, std::string& why) {
    return savePng(picture, [&](int attempt) { return snapshotName(frames, attempt); }, why);
}

std::string frameSnapshotName(int input, long frame, int attempt) {
    return pngName("tandemreel-input" + std::to_string(input) + "-frame-" + std::to_string(frame), attempt);
}

namespace {

// The picture as 16-bit BGR by FFmpeg's scaler (its default filter, as for 8 bits), upright.
cv::Mat deepPictureOf(const DecodedPicture& picture) {
    const AVFrame& frame = *picture.frame;
    const ScalerHandle scaler(sws_getContext(frame.width, frame.height, static_cast<AVPixelFormat>(frame.format),
                                             frame.width, frame.height, AV_PIX_FMT_BGR48LE, SWS_BICUBIC, nullptr,
                                             nullptr, nullptr));
    if (scaler == nullptr) {
        return {};
    }
    // The scaler's vector stores may run past a row's end and the last row: room is left.
    cv::Mat room(frame.height + 1, frame.width + 32, CV_16UC3);
    const cv::Mat stored = room(cv::Rect(0, 0, frame.width, frame.height));
    std::uint8_t* planes[4] = {room.data, nullptr, nullptr, nullptr};
    const int strides[4] = {static_cast<int>(room.step), 0, 0, 0};
    const int rows = sws_scale(scaler.get(), frame.data, frame.linesize, 0, frame.height, planes, strides);
    if (rows != frame.height) {
        return {};
    }
    cv::Mat upright;
    turnUpright(stored, upright, picture.orientation);
    return upright;
}

// Whether a picture has more than 8 bits a sample.
bool deeperThan8Bits(const AVFrame& frame) {
    const AVPixFmtDescriptor* format = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame.format));
    return format != nullptr && format->comp[0].depth > 8;
}

}  // namespace

std::string saveFrameSnapshot(const DecodedPicture& picture, int input, long frame, std::string& why) {
    if (picture.frame == nullptr) {
        why = "no picture to save";
        return {};
    }
    cv::Mat own;  // at the picture's own size, upright
    if (deeperThan8Bits(*picture.frame)) {
        own = deepPictureOf(picture);
    } else {
        PictureConverter(SWS_BICUBIC).put(*picture.frame, picture.orientation, own);
    }
    return savePng(own, [&](int attempt) { return frameSnapshotName(input, frame, attempt); }, why);
}

}  // namespace tandemreel
