#pragma once

#include "common/file_identity.h"
#include "compose/metrics/pair_metrics.h"

#include <mutex>
#include <string>
#include <vector>

namespace tandemreel {

/// One pair made, as the file says it: both frame numbers and times (negative: not known).
struct MeasuredPair {
    long frames[2] = {0, 0};
    double times[2] = {-1, -1};
    PairMetrics metrics;
};

/// The file of the pairs' figures: CSV, or JSON Lines where the name ends in ".jsonl". Each
/// line is in the file as soon as it is written, so that a killed run leaves the pairs made so
/// far; a file that was there is replaced only by a finished one, written beside it until then.
class MetricsFile {
public:
    MetricsFile() = default;
    MetricsFile(const MetricsFile&) = delete;
    MetricsFile& operator=(const MetricsFile&) = delete;
    ~MetricsFile();

    /// Opens it for writing and writes the CSV header; never where a file the inputs read (or
    /// the recording) is. Why it could not, or "".
    std::string open(const std::string& path, const std::vector<FileIdentity>& refused);

    bool isOpen() const { return fd_ >= 0; }

    /// The pair's line; false once a write failed (said once).
    bool write(const MeasuredPair& pair);

    /// Finishes the file: in place of the one there, if any. Why it could not, or "".
    std::string finish();

    const std::string& path() const { return path_; }

private:
    bool writeAll(const std::string& text);

    std::string path_;
    std::string written_;   // the file written to: the path, or a file beside it
    std::string replaces_;  // the file the finished one takes the place of, or ""
    bool json_ = false;
    bool failed_ = false;
    int fd_ = -1;
    std::mutex lock_;  // a line is written whole before the file is finished, by whichever thread
};

/// A pair's line of the file, without its end: CSV, or a JSON object.
std::string metricsLine(const MeasuredPair& pair, bool json);

/// The CSV file's header.
extern const char* const kMetricsHeader;

}  // namespace tandemreel
