#pragma once

#include "common/figure_choice.h"
#include "common/figures.h"
#include "common/frame_facts.h"
#include "common/file_identity.h"
#include "common/output_file.h"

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
    FrameFacts facts[2];  // the reference's frame's, the compared input's
};

/// The file of the rows' figures: CSV, or JSON Lines where the name ends in ".jsonl". With two
/// inputs a line a row; with more, a line for each compared input on each row, which starts by
/// naming it. It is kept as the recording is: never a file the inputs read by any name, a file
/// that was there replaced only by a finished one (written beside it until then), each line in
/// the file whole as soon as it is written, so that a killed run leaves the rows made so far; a
/// write that fails, an input that reaches it, a removal or replacement midway are said, and
/// fail the run.
class MetricsFile {
public:
    MetricsFile() = default;
    MetricsFile(const MetricsFile&) = delete;
    MetricsFile& operator=(const MetricsFile&) = delete;

    /// Opens it for writing and writes the CSV header, for a run of that many inputs (whose
    /// files are open) and those figures: never one of the files they read, by whatever name,
    /// nor a file another of the run's writers writes. Why it could not (nothing changed there),
    /// or "".
    std::string open(const std::string& path, int inputs = 2, FigureChoice choice = {});

    bool isOpen() const { return file_.fd.isOpen(); }

    /// The line, whole or not at all; false once a write failed or an input reached the file
    /// (said once).
    bool write(const MeasuredLine& line);

    /// Whether an input opened the file since it was made (looked into where it was opened since
    /// asked, or `now`): then nothing more is written, the file there left as it was and what
    /// was written removed (said).
    bool checkAgainstInputs(bool now = false);

    /// The run broke off on a failure: a file that was there is not replaced; the lines stay
    /// beside it.
    void keepTheFileThere() { keepTheFileThere_ = true; }
    /// The run made nothing: the file there is left as it was, one made for it removed.
    void abandon();

    /// Finishes the file: in place of the one there, if any. False where that went wrong (said):
    /// a write failed, the file was removed or replaced meanwhile, or the one there was kept.
    bool finish();

    const std::string& path() const { return file_.path; }

private:
    /// Says it once; the run fails by it.
    void fail(const std::string& what);
    /// The lines written, put beside the name where the file written has lost it.
    std::string keepLinesBeside();

    OutputFile file_;
    OutputGuard guard_;  // no input may open it
    bool json_ = false;
    bool named_ = false;
    FigureChoice choice_;  // lines name their input: more than two inputs
    bool failed_ = false;
    bool keepTheFileThere_ = false;
    bool abandoned_ = false;
    long long whole_ = 0;  // bytes of whole lines in the file
    std::mutex lock_;      // a line is written whole before the file is finished, by whichever thread
};

/// A line of the file, without its end: CSV, or a JSON object; `named` starts it with the
/// input's number and name. The figures not chosen are left empty (null).
std::string metricsLine(const MeasuredLine& line, bool json, bool named = false, FigureChoice choice = {});

/// The CSV file's header, for two inputs, and for more; VIF's columns after them where chosen.
extern const char* const kMetricsHeader;
extern const char* const kNamedMetricsHeader;
extern const char* const kVifHeader;

}  // namespace tandemreel
