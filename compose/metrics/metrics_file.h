#pragma once

#include "common/figures.h"
#include "common/file_identity.h"

#include <mutex>
#include <string>
#include <vector>

namespace tandemreel {

/// One compared input's figures on a row made, as the file says them: the input's number (2 on)
/// and name as given, the reference's frame number and time and the input's (negative times:
/// not known).
struct MeasuredLine {
    int input = 2;
    std::string name;
    long frames[2] = {0, 0};
    double times[2] = {-1, -1};
    Figures figures;
};

/// The file of the rows' figures: CSV, or JSON Lines where the name ends in ".jsonl". With two
/// inputs a line a row; with more, a line for each compared input on each row, which starts by
/// naming it. Each line is in the file as soon as it is written, so that a killed run leaves the
/// rows made so far; a file that was there is replaced only by a finished one, written beside it
/// until then.
class MetricsFile {
public:
    MetricsFile() = default;
    MetricsFile(const MetricsFile&) = delete;
    MetricsFile& operator=(const MetricsFile&) = delete;
    ~MetricsFile();

    /// Opens it for writing and writes the CSV header, for a run of that many inputs; never where
    /// a file the inputs read (or the recording) is. Why it could not, or "".
    std::string open(const std::string& path, const std::vector<FileIdentity>& refused, int inputs = 2);

    bool isOpen() const { return fd_ >= 0; }

    /// The line; false once a write failed (said once).
    bool write(const MeasuredLine& line);

    /// Finishes the file: in place of the one there, if any. Why it could not, or "".
    std::string finish();

    const std::string& path() const { return path_; }

private:
    bool writeAll(const std::string& text);

    std::string path_;
    std::string written_;   // the file written to: the path, or a file beside it
    std::string replaces_;  // the file the finished one takes the place of, or ""
    bool json_ = false;
    bool named_ = false;  // lines name their input: more than two inputs
    bool failed_ = false;
    int fd_ = -1;
    std::mutex lock_;  // a line is written whole before the file is finished, by whichever thread
};

/// A line of the file, without its end: CSV, or a JSON object; `named` starts it with the
/// input's number and name.
std::string metricsLine(const MeasuredLine& line, bool json, bool named = false);

/// The CSV file's header, for two inputs, and for more.
extern const char* const kMetricsHeader;
extern const char* const kNamedMetricsHeader;

}  // namespace tandemreel
