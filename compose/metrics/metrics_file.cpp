#include "compose/metrics/metrics_file.h"

#include <cmath>

#include "common/file_descriptor.h"
#include "common/output_file.h"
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
    "frame1,time1,frame2,time2,psnr_y,psnr_u,psnr_v,psnr_avg,ssim_y,ssim_u,ssim_v,ssim_all,"
    "mse_y,mse_u,mse_v,mse_avg,type1,size1,qp1,type2,size2,qp2";
const char* const kVifHeader = ",vif_scale_0,vif_scale_1,vif_scale_2,vif_scale_3";
const char* const kNamedMetricsHeader =
    "input,name,frame1,time1,frame2,time2,psnr_y,psnr_u,psnr_v,psnr_avg,ssim_y,ssim_u,ssim_v,ssim_all,"
    "mse_y,mse_u,mse_v,mse_avg,type1,size1,qp1,type2,size2,qp2";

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

std::string metricsLine(const MeasuredLine& measured, bool json, bool named, FigureChoice choice) {
    const Figures& m = measured.figures;
    const bool psnr = choice.psnr;
    const bool ssim = choice.ssim;
    const bool chroma = m.planes >= 3;
    std::vector<std::pair<const char*, std::string>> fields;
    if (named) {
        fields.emplace_back("input", std::to_string(measured.input));
        fields.emplace_back("name", nameText(measured.name, json));
    }
    fields.insert(fields.end(), {
        {"frame1", std::to_string(measured.frames[0])},   {"time1", timeText(measured.times[0], json)},
        {"frame2", std::to_string(measured.frames[1])},   {"time2", timeText(measured.times[1], json)},
        {"psnr_y", figure(m.psnr[0], psnr, json)},        {"psnr_u", figure(m.psnr[1], psnr && chroma, json)},
        {"psnr_v", figure(m.psnr[2], psnr && chroma, json)}, {"psnr_avg", figure(m.psnrAverage, psnr, json)},
        {"ssim_y", figure(m.ssim[0], ssim, json)},        {"ssim_u", figure(m.ssim[1], ssim && chroma, json)},
        {"ssim_v", figure(m.ssim[2], ssim && chroma, json)}, {"ssim_all", figure(m.ssimAll, ssim, json)},
        {"mse_y", figure(m.mse[0], psnr, json)},          {"mse_u", figure(m.mse[1], psnr && chroma, json)},
        {"mse_v", figure(m.mse[2], psnr && chroma, json)}, {"mse_avg", figure(m.mseAverage, psnr, json)},
    });
    // The two frames' facts: type, packet size, mean quantiser (none where not known).
    const char* names[2][3] = {{"type1", "size1", "qp1"}, {"type2", "size2", "qp2"}};
    const std::string none = json ? "null" : "";
    for (int k = 0; k < 2; ++k) {
        const FrameFacts& facts = measured.facts[k];
        fields.emplace_back(names[k][0], json ? "\"" + facts.typeText() + "\"" : facts.typeText());
        fields.emplace_back(names[k][1], facts.size >= 0 ? std::to_string(facts.size) : none);
        char qp[32];
        std::snprintf(qp, sizeof qp, "%.2f", facts.qp);
        fields.emplace_back(names[k][2], std::isnan(facts.qp) ? none : std::string(qp));
    }
    if (choice.vif) {
        const char* scales[4] = {"vif_scale_0", "vif_scale_1", "vif_scale_2", "vif_scale_3"};
        for (int scale = 0; scale < 4; ++scale) {
            fields.emplace_back(scales[scale], figure(m.vif[scale], m.vifKnown, json));
        }
    }
    std::string line = json ? "{" : "";
    for (std::size_t k = 0; k < fields.size(); ++k) {
        if (k > 0) {
            line += json ? ", " : ",";
        }
        line += json ? "\"" + std::string(fields[k].first) + "\": " + fields[k].second : fields[k].second;
    }
    return json ? line + "}" : line;
}

std::string MetricsFile::open(const std::string& path, int inputs, FigureChoice choice) {
    json_ = endsWith(path, ".jsonl");
    named_ = inputs > 2;
    choice_ = choice;
    std::string why = openOutputFile(path, file_);
    std::string untold;
    if (why.empty() && (isOneOfTheInputs(file_, untold) || isGuarded(identityOf(file_.fd.get())) ||
                        isGuarded(file_.existing))) {
        why = "it is a file the run reads or records";
    } else if (why.empty() && !untold.empty()) {
        why = untold;
    }
    if (why.empty() && !json_) {
        const std::string header =
            std::string(named_ ? kNamedMetricsHeader : kMetricsHeader) + (choice.vif ? kVifHeader : "") + "\n";
        const long long written = writeWaiting(file_.fd.get(), header.data(), header.size());
        if (written < 0) {
            why = std::strerror(static_cast<int>(-written));
        } else {
            whole_ = written;
        }
    }
    if (!why.empty()) {
        discardOutputFile(file_);  // nothing left behind, nothing there changed
        return why;
    }
    guard_.guard(file_.existing, identityOf(file_.fd.get()), file_.fd.get());
    watchForOpens(file_);
    return "";
}

void MetricsFile::fail(const std::string& what) {
    if (!failed_) {
        std::fprintf(stderr, "%s\n", what.c_str());
    }
    failed_ = true;
}

bool MetricsFile::write(const MeasuredLine& line) {
    const std::lock_guard<std::mutex> hold(lock_);
    if (!file_.fd.isOpen() || failed_ || abandoned_) {
        return false;
    }
    const std::string text = metricsLine(line, json_, named_, choice_) + "\n";
    const long long written = writeWaiting(file_.fd.get(), text.data(), text.size());
    if (written < 0) {
        // What a write that stopped midway left of the line goes: the lines so far stay whole.
        if (file_.regular && ftruncate(file_.fd.get(), whole_) != 0) {
            // The torn line stays; the message says the lines so far are kept all the same.
        }
        fail("Could not write metrics file '" + file_.path + "': " + std::strerror(static_cast<int>(-written)) +
             "; the lines so far are kept.");
        return false;
    }
    whole_ += written;
    return true;
}

bool MetricsFile::checkAgainstInputs(bool now) {
    const std::lock_guard<std::mutex> hold(lock_);
    if (!file_.fd.isOpen() || abandoned_) {
        return false;
    }
    if (!guard_.reached() && (openedSinceAsked(file_) || now)) {
        guard_.openedElsewhere();
    }
    if (!guard_.reached()) {
        return false;
    }
    stopWatchingForOpens(file_);
    discardOutputFile(file_);
    guard_.release();
    abandoned_ = true;
    fail("Metrics file '" + file_.path + "' is one of the inputs; its lines are not kept.");
    return true;
}

void MetricsFile::abandon() {
    const std::lock_guard<std::mutex> hold(lock_);
    if (!file_.fd.isOpen()) {
        return;
    }
    stopWatchingForOpens(file_);
    discardOutputFile(file_);
    guard_.release();
    abandoned_ = true;
}

std::string MetricsFile::keepLinesBeside() {
    struct stat there {};
    std::string written;
    std::string replaces;
    // Beside the name as a file there would be, its lines copied from the one this run wrote.
    there.st_mode = S_IFREG | 0644;
    const int fd = openPartialBeside(file_.path, there, written, replaces);
    if (fd < 0) {
        return "";
    }
    FileDescriptor copy(fd);
    std::string lines(static_cast<std::size_t>(whole_), '\0');
    const ssize_t got = pread(file_.fd.get(), lines.data(), lines.size(), 0);
    if (got != static_cast<ssize_t>(lines.size()) || !writeAll(fd, lines.data(), lines.size()) ||
        close(copy.release()) != 0) {
        unlink(written.c_str());
        return "";
    }
    return written;
}

bool MetricsFile::finish() {
    const std::lock_guard<std::mutex> hold(lock_);
    if (!file_.fd.isOpen()) {
        return !failed_;
    }
    stopWatchingForOpens(file_);
    // Another run's file put at the name, or the folder removed: the lines written have no name
    // left, and are put beside it where they can be.
    if (!stillWhereMade(file_)) {
        const std::string kept = file_.regular ? keepLinesBeside() : "";
        fail("Metrics file '" + file_.path + "' was removed or replaced meanwhile; " +
             (kept.empty() ? std::string("its lines are lost.") : "its lines are in '" + kept + "'."));
        file_.created.clear();  // nothing of this run's is at the name to remove
        discardOutputFile(file_);
        guard_.release();
        return false;
    }
    const int fd = file_.fd.release();
    const bool closed = close(fd) == 0;
    if (!closed) {
        fail("Could not finish metrics file '" + file_.path + "': " + std::strerror(errno) + ".");
    }
    guard_.release();
    if (file_.replaces.empty()) {
        return !failed_;
    }
    // A file that was there is replaced only by a finished one, of a run that did not break off.
    if (failed_ || keepTheFileThere_) {
        std::fprintf(stderr, "Metrics file '%s' is left as it was; the lines so far are in '%s'.\n", file_.path.c_str(),
                     file_.created.c_str());
        failed_ = true;
        return false;
    }
    if (!replaceWithWritten(file_)) {
        fail("Could not replace metrics file '" + file_.path + "'; the lines are in '" + file_.created + "' (" +
             std::strerror(errno) + ").");
        return false;
    }
    return true;
}

}  // namespace tandemreel
