#pragma once

#include "common/av_handles.h"
#include "common/decoded_picture.h"
#include "common/figure_choice.h"
#include "common/ordered_pool.h"
#include "common/row_table.h"
#include "compose/metrics/metrics_file.h"

#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct AVFrame;

namespace tandemreel {

/// What the lines written say of one compared input, for the run's summary.
struct Summary {
    int input = 2;
    std::string name;
    long count = 0;
    double lumaMse = 0;  // the sum of the lines' luma mean squared errors
    double ssim = 0;     // and of their SSIM All
    MeasuredLine worst;  // by luma PSNR, the first of those alike
    /// One figure over the lines: the sum, the least and the most.
    struct Spread {
        double sum = 0;
        double least = INFINITY;
        double most = -INFINITY;
        void add(double value) {
            sum += value;
            least = value < least ? value : least;
            most = value > most ? value : most;
        }
    };
    Spread averageMse;  // the planes' weighted mean squared error, as ffmpeg's min and max go by
    Spread ssimAll;
    Spread ssimLuma;
    Spread vif[4];  // by scale, where measured
    FigureChoice choice;  // the figures the run asked for
};

/// How many of each compared input's worst pairs the report shows.
constexpr std::size_t kReportPairs = 3;

/// One of a compared input's worst pairs by luma PSNR, its frames held for the report.
struct KeptPair {
    MeasuredLine line;
    FrameHandle frames[2];  // the reference's and the compared input's
    Orientation orientations[2] = {Orientation::AsStored, Orientation::AsStored};
};

/// What the report takes of one compared input: each line's figures in the order written, and
/// its worst pairs, the worst first.
struct ReportSeries {
    std::vector<long> frames;  // the reference's frame of each line
    std::vector<double> lumaPsnr;
    std::vector<double> ssimAll;
    std::vector<double> vif;  // scale 0's, where measured
    std::vector<KeptPair> worst;
};

/// Measures the rows made on threads of its own, several at once (the window's thread only
/// hands the pictures over), each compared input against the reference: writes each line to
/// the file in the order made as soon as it and those before it are measured, keeps each row's
/// figures in the table of rows, and sums up the lines written for the run's summary.
class Measuring {
public:
    /// For the inputs of those names (the reference first), writing to the file and into the
    /// table where given; its threads named so. VIF is measured where the choice names it.
    Measuring(MetricsFile* file, RowTable* rows, std::vector<std::string> names, const char* threadName = "tr-measure",
              FigureChoice choice = {}, bool report = false);
    Measuring(const Measuring&) = delete;
    Measuring& operator=(const Measuring&) = delete;
    ~Measuring();

    /// One compared input's frame of a row: its number (from 2), the frame, its number and time.
    struct Compared {
        int input = 2;
        DecodedPicture picture;  // its frame, turned as it is shown
        long number = 0;
        double time = -1;
    };

    /// The compared inputs' pictures of a row against the reference's (another reference to each
    /// frame), measured together in one pass over the reference, each turned as it is shown;
    /// lines of the file where `written` (a pass made). Waits while a few rows are still to be
    /// measured, so that the frames held stay few; frames kept anyway (`kept`) are taken at once.
    void measure(const DecodedPicture& reference, long number, double time, const std::vector<Compared>& compared,
                 bool written, bool kept = false);

    /// Whether it takes the lines of the passes: into a file, or for the report.
    bool writes() const { return file_ != nullptr || report_; }

    /// Waits until every row handed over is measured and written.
    void drain();

    /// The run's summary: a line for the two inputs, or one for each compared input.
    std::vector<std::string> summary() const;

    /// Whether a row could not be measured (said as it happened): figures asked for and not
    /// given fail the run.
    bool failed() const;

    /// Once drained: each compared input's summary, and what its report shows (taken).
    std::vector<Summary> summaries() const;
    std::vector<ReportSeries> takeReport();

private:
    struct Job {
        FrameHandle reference;
        std::vector<FrameHandle> others;
        std::vector<Orientation> orientations;  // the reference's, then each other's
        std::vector<MeasuredLine> lines;  // by compared input
        bool written = false;
    };
    struct Done {
        std::vector<MeasuredLine> lines;
        bool written = false;
        std::string why;  // where one could not be measured
        FrameHandle reference;  // the frames, for the report's worst pairs
        std::vector<FrameHandle> others;
        std::vector<Orientation> orientations;
    };
    /// The line (done's k-th) into its input's report: among the worst, its frames held.
    void keepForReport(const MeasuredLine& line, const Done& done, std::size_t k);
    /// On the thread that measures: its own scaler, made once.
    Done work(std::size_t thread, Job& job);
    /// In the order made, one at a time.
    void deliver(Done& done, std::exception_ptr failure);
    void deliverLines(const Done& done);
    void fail(const std::string& why);
    void fail(const std::exception_ptr& thrown);

    MetricsFile* file_;
    RowTable* rows_;
    FigureChoice choice_;
    bool report_ = false;
    std::vector<ReportSeries> series_;  // by compared input
    std::vector<std::string> names_;
    mutable std::mutex lock_;
    std::vector<Summary> summaries_;  // by compared input
    std::string failure_;             // said once
    std::vector<std::unique_ptr<class Meter>> meters_;  // one a thread
    std::unique_ptr<OrderedPool<Job, Done>> pool_;       // last: it starts once the rest is made
};

/// A summary's line: the averages as ffmpeg's filters give them (PSNR from the mean squared error
/// of all the lines, SSIM the mean), and the worst line by luma PSNR; `named` starts it with the
/// input's number and name.
std::string summaryLine(const Summary& summary, bool named = false);

/// A figure of the summary, named: its mean, least and most as the summary gives them.
struct NamedFigure {
    std::string name;   // "PSNR avg", "SSIM All", "VIF scale 0"...
    std::string value;  // "34.87 dB (least 34.35, most 35.76)"
    bool vif = false;
};
std::vector<NamedFigure> spreadFigures(const Summary& summary);

/// The lines after it: each figure asked for named, its mean and its least and most over the
/// lines, as ffmpeg's summaries give them (the average PSNR from the planes' mean squared error,
/// its least and most from the pairs' most and least); VIF's scales on a line of their own.
std::vector<std::string> spreadLines(const Summary& summary);

}  // namespace tandemreel
