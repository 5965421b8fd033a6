#include "compose/metrics/metrics_file.h"

#include "common/file_descriptor.h"
#include "common/partial_name.h"
#include "compose/metrics/pair_metrics.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <utility>
#include <vector>
#include <unistd.h>

namespace tandemreel {

const char* const kMetricsHeader =
    "frame1,time1,frame2,time2,psnr_y,psnr_u,psnr_v,psnr_avg,ssim_y,ssim_u,ssim_v,ssim_all";
const char* const kNamedMetricsHeader =
    "input,name,frame1,time1,frame2,time2,psnr_y,psnr_u,psnr_v,psnr_avg,ssim_y,ssim_u,ssim_v,ssim_all";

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

// A name as a CSV field (quoted where it holds a comma, a quote or a line's end, its quotes
// doubled) or a JSON string.
std::string nameText(const std::string& name, bool json) {
    if (json) {
        std::string text = "\"";
        for (const char c : name) {
            const auto byte = static_cast<unsigned char>(c);
            if (c == '"' || c == '\\') {
                text += '\\';
                text += c;
            } else if (byte < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
                text += escaped;
            } else {
                text += c;
            }
        }
        return text + "\"";
    }
    if (name.find_first_of(",\"\r\n") == std::string::npos) {
        return name;
    }
    std::string text = "\"";
    for (const char c : name) {
        text += c == '"' ? std::string("\"\"") : std::string(1, c);
    }
    return text + "\"";
}

}  // namespace

std::string metricsLine(const MeasuredLine& measured, bool json, bool named) {
    const Figures& m = measured.figures;
    const bool chroma = m.planes >= 3;
    std::vector<std::pair<const char*, std::string>> fields;
    if (named) {
        fields.emplace_back("input", std::to_string(measured.input));
        fields.emplace_back("name", nameText(measured.name, json));
    }
    fields.insert(fields.end(), {
        {"frame1", std::to_string(measured.frames[0])},   {"time1", timeText(measured.times[0], json)},
        {"frame2", std::to_string(measured.frames[1])},   {"time2", timeText(measured.times[1], json)},
        {"psnr_y", figure(m.psnr[0], true, json)},        {"psnr_u", figure(m.psnr[1], chroma, json)},
        {"psnr_v", figure(m.psnr[2], chroma, json)},      {"psnr_avg", figure(m.psnrAverage, true, json)},
        {"ssim_y", figure(m.ssim[0], true, json)},        {"ssim_u", figure(m.ssim[1], chroma, json)},
        {"ssim_v", figure(m.ssim[2], chroma, json)},      {"ssim_all", figure(m.ssimAll, true, json)},
    });
    std::string line = json ? "{" : "";
    for (std::size_t k = 0; k < fields.size(); ++k) {
        if (k > 0) {
            line += json ? ", " : ",";
        }
        line += json ? "\"" + std::string(fields[k].first) + "\": " + fields[k].second : fields[k].second;
    }
    return json ? line + "}" : line;
}

MetricsFile::~MetricsFile() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

std::string MetricsFile::open(const std::string& path, const std::vector<FileIdentity>& refused, int inputs) {
    path_ = path;
    json_ = endsWith(path, ".jsonl");
    named_ = inputs > 2;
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
    if (!json_ && !writeAll(std::string(named_ ? kNamedMetricsHeader : kMetricsHeader) + "\n")) {
        return std::strerror(errno);
    }
    return "";
}

bool MetricsFile::writeAll(const std::string& text) { return tandemreel::writeAll(fd_, text.data(), text.size()); }

bool MetricsFile::write(const MeasuredLine& line) {
    const std::lock_guard<std::mutex> hold(lock_);
    if (fd_ < 0 || failed_) {
        return false;
    }
    if (!writeAll(metricsLine(line, json_, named_) + "\n")) {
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
