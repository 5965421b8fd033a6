#include "compose/metrics/metrics_file.h"

#include "common/file_descriptor.h"
#include "common/partial_name.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tandemreel {

const char* const kMetricsHeader =
    "frame1,time1,frame2,time2,psnr_y,psnr_u,psnr_v,psnr_avg,ssim_y,ssim_u,ssim_v,ssim_all";

namespace {

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A time as the title gives it, or nothing where it is not known.
std::string timeText(double seconds, bool json) {
    if (seconds < 0) {
        return json ? "null" : "";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", seconds);
    return text;
}

// A figure; in JSON an infinite one as a string, a plane the picture lacks as null.
std::string figure(double value, bool present, bool json) {
    if (!present) {
        return json ? "null" : "";
    }
    const std::string text = figureText(value);
    return json && (text == "inf" || text == "nan") ? "\"" + text + "\"" : text;
}

}  // namespace

std::string metricsLine(const MeasuredPair& pair, bool json) {
    const PairMetrics& m = pair.metrics;
    const bool chroma = m.planes >= 3;
    const std::string values[12] = {
        std::to_string(pair.frames[0]), timeText(pair.times[0], json), std::to_string(pair.frames[1]),
        timeText(pair.times[1], json),  figure(m.psnr[0], true, json), figure(m.psnr[1], chroma, json),
        figure(m.psnr[2], chroma, json), figure(m.psnrAverage, true, json), figure(m.ssim[0], true, json),
        figure(m.ssim[1], chroma, json), figure(m.ssim[2], chroma, json), figure(m.ssimAll, true, json),
    };
    static const char* const kKeys[12] = {"frame1", "time1",  "frame2", "time2",  "psnr_y", "psnr_u",
                                          "psnr_v", "psnr_avg", "ssim_y", "ssim_u", "ssim_v", "ssim_all"};
    std::string line = json ? "{" : "";
    for (int k = 0; k < 12; ++k) {
        if (k > 0) {
            line += json ? ", " : ",";
        }
        line += json ? "\"" + std::string(kKeys[k]) + "\": " + values[k] : values[k];
    }
    return json ? line + "}" : line;
}

MetricsFile::~MetricsFile() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

std::string MetricsFile::open(const std::string& path, const std::vector<FileIdentity>& refused) {
    path_ = path;
    json_ = endsWith(path, ".jsonl");
    struct stat there {};
    const bool exists = stat(path.c_str(), &there) == 0;
    if (exists) {
        for (const FileIdentity& file : refused) {
            if (sameFile(identityOf(there), file)) {
                return "it is a file the run reads or records";
            }
        }
    }
    if (exists && S_ISREG(there.st_mode)) {
        // Written beside the file there until it is finished.
        fd_ = openPartialBeside(path, there, written_, replaces_);
        if (fd_ < 0) {
            return std::strerror(errno);
        }
    } else {
        fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | (exists ? 0 : O_EXCL) | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd_ < 0) {
            return std::strerror(errno);
        }
        written_ = exists ? "" : path;
    }
    if (!json_ && !writeAll(std::string(kMetricsHeader) + "\n")) {
        return std::strerror(errno);
    }
    return "";
}

bool MetricsFile::writeAll(const std::string& text) { return tandemreel::writeAll(fd_, text.data(), text.size()); }

bool MetricsFile::write(const MeasuredPair& pair) {
    const std::lock_guard<std::mutex> hold(lock_);
    if (fd_ < 0 || failed_) {
        return false;
    }
    if (!writeAll(metricsLine(pair, json_) + "\n")) {
        std::fprintf(stderr, "Could not write metrics file '%s': %s; the lines so far are kept.\n", path_.c_str(),
                     std::strerror(errno));
        failed_ = true;
        return false;
    }
    return true;
}

std::string MetricsFile::finish() {
    const std::lock_guard<std::mutex> hold(lock_);
    if (fd_ < 0) {
        return "";
    }
    const bool closed = close(fd_) == 0;
    fd_ = -1;
    if (!replaces_.empty()) {
        // A file that was there is replaced only by a finished one.
        if (failed_ || !closed) {
            return "the file there is left as it was; the lines so far are in '" + written_ + "'";
        }
        if (rename(written_.c_str(), replaces_.c_str()) != 0) {
            return "the lines are in '" + written_ + "' (" + std::strerror(errno) + ")";
        }
    }
    return closed || failed_ ? "" : std::strerror(errno);
}

}  // namespace tandemreel
