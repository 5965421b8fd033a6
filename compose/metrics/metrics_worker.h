#pragma once

#include "compose/inputs/frame_run.h"
#include "compose/metrics/metrics_file.h"
#include "compose/metrics/pair_metrics.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace tandemreel {

/// Measures every pair made on threads of its own, a few pairs at once (the window's thread only
/// hands the pictures over), writes each pair's line to the file in the order made as soon as it
/// and those before it are measured, and keeps the figures for the title and the run's summary.
class MetricsWorker {
public:
    /// Writing to the file, where one is given (else keeping the figures alone).
    explicit MetricsWorker(MetricsFile* file);
    MetricsWorker(const MetricsWorker&) = delete;
    MetricsWorker& operator=(const MetricsWorker&) = delete;
    ~MetricsWorker();

    /// A pair made: its frames (another reference each), numbers and times. Waits while a few
    /// are still to be measured, so that the frames held stay few; frames kept anyway (`kept`)
    /// are taken at once.
    void measure(const AVFrame& first, const AVFrame& second, const long (&frames)[2], const double (&times)[2],
                 bool kept = false);

    /// Waits until every pair handed over is measured and written.
    void drain();

    /// The figures of the pair made of those frames, once measured.
    std::optional<PairMetrics> figuresOf(long frame1, long frame2) const;

    /// Where the pair made of those frames is among those measured; -1 where it is not.
    long indexOf(long frame1, long frame2) const;

    /// One figure of every pair measured so far, in the order made.
    std::vector<double> figures(double (*figure)(const PairMetrics&)) const;

    /// Every pair measured so far, in the order made.
    std::vector<MeasuredPair> measured() const;

private:
    struct Job {
        FrameHandle first;
        FrameHandle second;
        MeasuredPair pair;
        long order = 0;
    };
    void run();
    /// Writes and keeps the pairs measured that come next in the order made; under the lock.
    void publish();

    MetricsFile* file_;
    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::deque<Job> jobs_;
    long handedOver_ = 0;
    long published_ = 0;
    std::map<long, MeasuredPair> finished_;  // measured, waiting for those before them
    bool closing_ = false;
    std::vector<MeasuredPair> measured_;
    std::map<std::pair<long, long>, std::size_t> byFrames_;
    std::string failure_;
    std::vector<std::thread> threads_;  // last: they start once the rest is made
};

/// The run's summary of the pairs measured: the averages as ffmpeg's filters give them (PSNR
/// from the mean squared error of all the pairs, SSIM the mean), and the worst pair by luma PSNR.
std::string metricsSummary(const std::vector<MeasuredPair>& pairs);

}  // namespace tandemreel
