#include "compose/metrics/metrics_worker.h"

#include "common/cpus.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <system_error>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

namespace tandemreel {

namespace {

// Pairs measured at once: each pair's planes are shared among the CPUs too.
int measuringThreads() { return std::clamp(usableCpus() / 2, 1, 8); }

}  // namespace

MetricsWorker::MetricsWorker(MetricsFile* file) : file_(file) {
    for (int k = measuringThreads(); k > 0; --k) {
        try {
            threads_.emplace_back([this] { run(); });
        } catch (const std::system_error&) {
            break;  // as many as could be had
        }
    }
    if (threads_.empty()) {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                                "no thread could be started to measure the pairs");
    }
}

MetricsWorker::~MetricsWorker() {
    {
        const std::lock_guard<std::mutex> hold(lock_);
        closing_ = true;
    }
    changed_.notify_all();
    for (std::thread& thread : threads_) {
        thread.join();
    }
}

void MetricsWorker::measure(const AVFrame& first, const AVFrame& second, const long (&frames)[2],
                            const double (&times)[2], bool kept) {
    Job job;
    job.first = referenceTo(first);
    job.second = referenceTo(second);
    for (int k = 0; k < 2; ++k) {
        job.pair.frames[k] = frames[k];
        job.pair.times[k] = times[k];
    }
    std::unique_lock<std::mutex> hold(lock_);
    // The frames of the pairs waiting are memory: a few for each thread at most.
    changed_.wait(hold, [&] { return kept || handedOver_ - published_ < 2 * static_cast<long>(threads_.size()); });
    job.order = handedOver_++;
    jobs_.push_back(std::move(job));
    changed_.notify_all();
}

void MetricsWorker::drain() {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [this] { return published_ == handedOver_; });
}

void MetricsWorker::run() {
    PairMeter meter;  // this thread's own scaler
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        changed_.wait(hold, [this] { return closing_ || !jobs_.empty(); });
        if (jobs_.empty()) {
            return;
        }
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        hold.unlock();
        std::string why;
        if (job.first != nullptr && job.second != nullptr) {
            job.pair.metrics = meter.measure(*job.first, *job.second, why);
        } else {
            why = "no memory to hold the pair's frames";
        }
        job.first.reset();
        job.second.reset();
        hold.lock();
        if (!job.pair.metrics.known && failure_.empty()) {
            failure_ = why;
            std::fprintf(stderr, "The pairs cannot be measured: %s.\n", why.c_str());
        }
        finished_.emplace(job.order, std::move(job.pair));
        publish();
        changed_.notify_all();
    }
}

void MetricsWorker::publish() {
    for (auto next = finished_.find(published_); next != finished_.end(); next = finished_.find(published_)) {
        const MeasuredPair& pair = next->second;
        if (pair.metrics.known) {
            if (file_ != nullptr) {
                file_->write(pair);  // in the order made, one line at a time
            }
            byFrames_[{pair.frames[0], pair.frames[1]}] = measured_.size();
            measured_.push_back(pair);
        }
        finished_.erase(next);
        ++published_;
    }
}

std::optional<PairMetrics> MetricsWorker::figuresOf(long frame1, long frame2) const {
    const std::lock_guard<std::mutex> hold(lock_);
    const auto found = byFrames_.find({frame1, frame2});
    return found == byFrames_.end() ? std::nullopt : std::optional<PairMetrics>(measured_[found->second].metrics);
}

long MetricsWorker::indexOf(long frame1, long frame2) const {
    const std::lock_guard<std::mutex> hold(lock_);
    const auto found = byFrames_.find({frame1, frame2});
    return found == byFrames_.end() ? -1 : static_cast<long>(found->second);
}

std::vector<double> MetricsWorker::figures(double (*figure)(const PairMetrics&)) const {
    const std::lock_guard<std::mutex> hold(lock_);
    std::vector<double> values;
    values.reserve(measured_.size());
    for (const MeasuredPair& pair : measured_) {
        values.push_back(figure(pair.metrics));
    }
    return values;
}

std::vector<MeasuredPair> MetricsWorker::measured() const {
    const std::lock_guard<std::mutex> hold(lock_);
    return measured_;
}

std::string metricsSummary(const std::vector<MeasuredPair>& pairs) {
    if (pairs.empty()) {
        return "Measured no pair.";
    }
    double mse = 0;
    double ssim = 0;
    std::size_t worst = 0;
    for (std::size_t k = 0; k < pairs.size(); ++k) {
        mse += pairs[k].metrics.mse[0];
        ssim += pairs[k].metrics.ssimAll;
        if (pairs[k].metrics.psnr[0] < pairs[worst].metrics.psnr[0]) {
            worst = k;
        }
    }
    const PairMetrics& w = pairs[worst].metrics;
    const double count = static_cast<double>(pairs.size());
    const double psnr = psnrOf(mse / count, w.lumaMaximum);
    char line[256];
    std::snprintf(line, sizeof line,
                  "Measured %zu pairs: PSNR y %s dB, SSIM %s on average; the worst, frames %ld and %ld: PSNR y %s dB, "
                  "SSIM %s.",
                  pairs.size(), figureText(psnr, 2).c_str(), figureText(ssim / count, 4).c_str(), pairs[worst].frames[0],
                  pairs[worst].frames[1], figureText(w.psnr[0], 2).c_str(), figureText(w.ssimAll, 4).c_str());
    return line;
}

}  // namespace tandemreel
