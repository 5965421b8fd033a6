/*
 * Measures rows of frames on a thread pool and gathers the figures into a file, a row table,
 * summaries and report series. A row enters through measure() as a Job, becomes a Done in work()
 * on a pool thread, and goes through deliver() and deliverLines(), where it is added to the shared
 * results. The summaries, the series and the first failure are guarded by lock_, since other
 * threads may ask for them while rows are still delivered. The run's totals are complete after
 * drain(), so that call comes before the summaries and the report are taken. The free functions at
 * the end turn a Summary into text.
 */
#include "compose/metrics/measuring.h"

#include "common/cpus.h"
#include "common/no_memory.h"
#include "compose/metrics/frame_facts.h"
#include "compose/metrics/pair_metrics.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

namespace tandemreel {

namespace {

// Rows measured at once: each row's planes are shared among the CPUs too.
int measuringThreads() { return std::clamp(usableCpus() / 2, 1, 8); }

}  // namespace

Measuring::Measuring(MetricsFile* file, RowTable* rows, std::vector<std::string> names, const char* threadName,
                     FigureChoice choice, bool report)
    : file_(file), rows_(rows), choice_(choice), report_(report), names_(std::move(names)) {
    // Starts at 1 because name 0 is the reference's. With fewer than two names there is still one
    // summary, for input 2 with an empty name. Input n has its summary and series at index n - 2:
    // three names give inputs 2 and 3 at 0 and 1.
    for (std::size_t k = 1; k < std::max<std::size_t>(names_.size(), 2); ++k) {
        Summary summary;
        summary.input = static_cast<int>(k) + 1;
        summary.name = k < names_.size() ? names_[k] : "";
        summary.choice = choice_;
        summaries_.push_back(summary);
    }
    series_.resize(summaries_.size());
    // Half the usable CPUs, held between 1 and 8: 12 give 6 threads, 1 gives 0 raised to 1, and 64
    // give 32 cut to 8.
    const int threads = measuringThreads();
    // The meters exist before the pool starts, as work() picks one by its thread number without a
    // lock.
    for (int k = 0; k < threads; ++k) {
        meters_.push_back(std::make_unique<Meter>());
    }
    pool_ = std::make_unique<OrderedPool<Job, Done>>([this](std::size_t thread, Job& job) { return work(thread, job); },
                                                     [this](Done& done, std::exception_ptr failure) {
                                                         deliver(done, failure);
                                                     });
    // A pool that starts fewer threads than asked for is accepted; none at all ends the
    // construction, as rows handed over would never be measured.
    if (pool_->start(threads, threadName) == 0) {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                                "no thread could be started to measure the pairs");
    }
}

// The pool goes first, while the meters, summaries and lock its callbacks reach through `this` are
// still alive.
Measuring::~Measuring() { pool_.reset(); }

void Measuring::measure(const DecodedPicture& reference, long number, double time,
                        const std::vector<Compared>& compared, bool written, bool kept) {
    Job job;
    job.reference = referenceTo(*reference.frame);
    // The reference's orientation takes index 0, so the k-th compared picture's is at k + 1;
    // work() and keepForReport() count on that shift.
    job.orientations.push_back(reference.orientation);
    for (const Compared& other : compared) {
        job.others.push_back(referenceTo(*other.picture.frame));
        job.orientations.push_back(other.picture.orientation);
        MeasuredLine line;
        line.input = other.input;
        // Inputs count from 1 and names from 0, so input 2 is names_[1]; an input past the names
        // gets an empty one.
        const auto at = static_cast<std::size_t>(other.input - 1);
        line.name = at < names_.size() ? names_[at] : "";
        line.frames[0] = number;
        line.frames[1] = other.number;
        line.times[0] = time;
        line.times[1] = other.time;
        job.lines.push_back(std::move(line));
    }
    job.written = written;
    // The frames of the rows waiting are memory: a few for each thread at most.
    const long most = 2L * pool_->threads();
    // With 4 threads a row waits until fewer than 8 are in flight. For kept frames waiting would
    // save no memory, so the condition holds at once.
    pool_->hand(std::move(job), [&](long inFlight) { return kept || inFlight < most; });
}

void Measuring::drain() { pool_->drain(); }

Measuring::Done Measuring::work(std::size_t thread, Job& job) {
    Done done;
    done.lines = std::move(job.lines);
    done.written = job.written;
    std::vector<DecodedPicture> others;
    std::vector<int> inputs;
    for (std::size_t k = 0; k < job.others.size(); ++k) {
        // These are bare pointers into the job's handles, which must stay in the job until the
        // measuring and the facts are done.
        others.push_back({job.others[k].get(), job.orientations[k + 1]});
        inputs.push_back(done.lines[k].input);
    }
    const bool held = job.reference != nullptr && std::all_of(others.begin(), others.end(), [](const DecodedPicture& other) {
                          return other.frame != nullptr;
                      });
    if (!held) {
        done.why = "no memory to hold the pair's frames";
        return done;
    }
    const std::vector<Figures> figures =
        meters_[thread]->measure({job.reference.get(), job.orientations[0]}, others, inputs, done.why, choice_.vif);
    // Bounded by the figures returned, not by the lines: a line that got none keeps its initial
    // figures, and deliverLines() judges it by `known`.
    for (std::size_t k = 0; k < figures.size(); ++k) {
        done.lines[k].figures = figures[k];
    }
    const FrameFacts reference = factsOf(*job.reference);
    for (std::size_t k = 0; k < done.lines.size(); ++k) {
        done.lines[k].facts[0] = reference;
        done.lines[k].facts[1] = factsOf(*job.others[k]);
        // The facts are stored twice because the file is given the whole line, while the row table
        // is given its figures alone.
        done.lines[k].figures.facts[0] = done.lines[k].facts[0];
        done.lines[k].figures.facts[1] = done.lines[k].facts[1];
    }
    // Moved last, since the facts above still read the job's frames. Rows that no report needs
    // leave their frames in the job, to be released with it.
    if (report_ && job.written) {
        done.reference = std::move(job.reference);
        done.others = std::move(job.others);
        done.orientations = std::move(job.orientations);
    }
    return done;
}

// Said once, the first failure: the run's, never a line passed over in silence.
void Measuring::fail(const std::string& why) {
    // The mutex is not recursive, so no caller may hold it: deliverLines() calls this before
    // taking the lock itself.
    const std::lock_guard<std::mutex> hold(lock_);
    if (failure_.empty()) {
        failure_ = why;
        std::fprintf(stderr, "The pairs cannot be measured: %s.\n", failure_.c_str());
    }
}

void Measuring::fail(const std::exception_ptr& thrown) {
    std::string why = "no memory to measure them";
    if (!isNoMemory(thrown)) {
        try {
            // An exception_ptr shows its message only when thrown again and caught by type.
            std::rethrow_exception(thrown);
        } catch (const std::exception& failure) {
            why = failure.what();
        } catch (...) {
        }
    }
    fail(why);
}

void Measuring::deliver(Done& done, std::exception_ptr failure) {
    if (failure) {
        fail(failure);  // the row's lines went with what its measuring threw
        return;
    }
    // A line the file or the rows had no memory for is the run's failure, said as the others.
    try {
        deliverLines(done);
    } catch (...) {
        // Unwinding has already released the lock deliverLines() may have held, so fail() can take
        // it here.
        fail(std::current_exception());
    }
}

void Measuring::deliverLines(const Done& done) {
    for (std::size_t m = 0; m < done.lines.size(); ++m) {
        const MeasuredLine& line = done.lines[m];
        if (!line.figures.known) {
            fail(done.why.empty() ? "they could not be measured" : done.why);
            // An unmeasured line reaches neither the file, the table nor the sums, but the row's
            // other lines are still handled.
            continue;
        }
        if (file_ != nullptr && done.written) {
            file_->write(line);  // in the order made, one line at a time
        }
        if (rows_ != nullptr) {
            rows_->setFigures(line.input - 1, line.frames[0], line.frames[1], line.figures);
        }
        // Rows outside a pass stop here: their figures are in the table, but they must not count
        // in the summary or the report.
        if (!done.written) {
            continue;
        }
        const std::lock_guard<std::mutex> hold(lock_);
        Summary& summary = summaries_[static_cast<std::size_t>(line.input - 2)];
        // The count is tested first because `worst` holds no measured line until then; the strict
        // comparison keeps the earlier of two equal lines.
        if (summary.count == 0 || line.figures.psnr[0] < summary.worst.figures.psnr[0]) {
            summary.worst = line;
        }
        ++summary.count;
        summary.lumaMse += line.figures.mse[0];
        summary.ssim += line.figures.ssimAll;
        summary.averageMse.add(line.figures.mseAverage);
        summary.ssimAll.add(line.figures.ssimAll);
        summary.ssimLuma.add(line.figures.ssim[0]);
        for (int scale = 0; scale < 4 && line.figures.vifKnown; ++scale) {
            summary.vif[scale].add(line.figures.vif[scale]);
        }
        if (report_) {
            // Called with lock_ held, as it changes series_, which takeReport() hands out under
            // the same lock.
            keepForReport(line, done, m);
        }
    }
}

// The figures are added for each line that comes here, before the early return, so the report's
// curves are whole even where the frames are not kept.
void Measuring::keepForReport(const MeasuredLine& line, const Done& done, std::size_t k) {
    ReportSeries& series = series_[static_cast<std::size_t>(line.input - 2)];
    series.frames.push_back(line.frames[0]);
    series.lumaPsnr.push_back(line.figures.psnr[0]);
    series.ssimAll.push_back(line.figures.ssimAll);
    if (line.figures.vifKnown) {
        series.vif.push_back(line.figures.vif[0]);
    }
    // Among the worst so far (the first of those alike stays first): its frames held.
    const auto worse = [&](const KeptPair& kept) { return line.figures.psnr[0] < kept.line.figures.psnr[0]; };
    // Finds the first kept pair with a higher PSNR and inserts before it, so the list stays in
    // rising order. With 30, 32 and 35 kept, a 31 goes in before 32 and 35 drops off the end;
    // another 35 finds no place and returns before its frames are referenced.
    const auto at = std::find_if(series.worst.begin(), series.worst.end(), worse);
    if ((at == series.worst.end() && series.worst.size() >= kReportPairs) || done.reference == nullptr ||
        k >= done.others.size() || done.others[k] == nullptr) {
        return;
    }
    KeptPair kept;
    kept.line = line;
    // New references rather than moves: the row's reference frame may also be kept for another
    // compared input.
    kept.frames[0] = referenceTo(*done.reference);
    kept.frames[1] = referenceTo(*done.others[k]);
    kept.orientations[0] = done.orientations[0];
    kept.orientations[1] = done.orientations[k + 1];
    series.worst.insert(at, std::move(kept));
    if (series.worst.size() > kReportPairs) {
        series.worst.pop_back();
    }
}

std::vector<Summary> Measuring::summaries() const {
    const std::lock_guard<std::mutex> hold(lock_);
    return summaries_;
}

std::vector<ReportSeries> Measuring::takeReport() {
    const std::lock_guard<std::mutex> hold(lock_);
    // Moves the series out, so it is for one call after drain(), with no written row to follow:
    // keepForReport() would then index a vector already given away.
    return std::move(series_);
}

bool Measuring::failed() const {
    const std::lock_guard<std::mutex> hold(lock_);
    // The pool is asked as well, since fail() can itself throw inside deliver(), for instance
    // while copying its message.
    return !failure_.empty() || pool_->deliveryFailure() != nullptr;
}

std::vector<std::string> Measuring::summary() const {
    const std::lock_guard<std::mutex> hold(lock_);
    std::vector<std::string> lines;
    for (const Summary& summary : summaries_) {
        lines.push_back(summaryLine(summary, summaries_.size() > 1));
        // The spread divides by the count, so an input without lines gives just its "Measured no
        // pair." line.
        if (summary.count > 0) {
            for (std::string& line : spreadLines(summary)) {
                lines.push_back(std::move(line));
            }
        }
    }
    return lines;
}

std::string summaryLine(const Summary& summary, bool named) {
    const std::string lead = named ? "Input " + std::to_string(summary.input) + ", '" + summary.name + "': " : "";
    if (summary.count == 0) {
        return lead + "Measured no pair.";
    }
    const Figures& w = summary.worst.figures;
    const double count = static_cast<double>(summary.count);
    // The errors are averaged before the conversion, as PSNR is logarithmic: at peak 255, errors
    // of 10 and 30 average 20, about 35.12 dB, whereas the mean of their own 38.13 and 33.36 dB
    // would be about 35.75.
    const double psnr = psnrOf(summary.lumaMse / count, w.lumaMaximum);
    char line[256];
    // A text longer than the buffer is cut, not overrun. The input's name stays outside it, in
    // `lead`, so a long name is kept whole.
    std::snprintf(line, sizeof line,
                  "Measured %ld pairs: PSNR y %s dB, SSIM All %s on average; the worst, frames %ld and %ld: PSNR y %s dB, "
                  "SSIM All %s.",
                  summary.count, figureText(psnr, 2).c_str(), figureText(summary.ssim / count, 4).c_str(),
                  summary.worst.frames[0], summary.worst.frames[1], figureText(w.psnr[0], 2).c_str(),
                  figureText(w.ssimAll, 4).c_str());
    return lead + line;
}

// Needs a count above zero, which summary() checks before it gets here through spreadLines().
std::vector<NamedFigure> spreadFigures(const Summary& summary) {
    const Figures& w = summary.worst.figures;
    const double count = static_cast<double>(summary.count);
    // The average PSNR's peak: the luma's, as ffmpeg weighs the planes of one depth.
    const auto psnr = [&](double mse) { return figureText(psnrOf(mse, w.lumaMaximum), 2); };
    const auto share = [](double value) { return figureText(value, 4); };
    const auto spread = [&](const Summary::Spread& figure) {
        return share(figure.sum / count) + " (least " + share(figure.least) + ", most " + share(figure.most) + ")";
    };
    std::vector<NamedFigure> figures;
    if (summary.choice.psnr) {
        // Least and most swap places because a larger error means a lower PSNR: at peak 255,
        // errors from 10 to 30 read as least 33.36, most 38.13.
        figures.push_back({"PSNR avg", psnr(summary.averageMse.sum / count) + " dB (least " +
                                           psnr(summary.averageMse.most) + ", most " + psnr(summary.averageMse.least) +
                                           ")",
                           false});
    }
    if (summary.choice.ssim) {
        figures.push_back({"SSIM All", spread(summary.ssimAll), false});
        figures.push_back({"SSIM Y", spread(summary.ssimLuma), false});
    }
    for (int scale = 0; scale < 4 && summary.choice.vif; ++scale) {
        figures.push_back({"VIF scale " + std::to_string(scale), spread(summary.vif[scale]), true});
    }
    return figures;
}

std::vector<std::string> spreadLines(const Summary& summary) {
    // ffmpeg's figures on a line, VIF's scales on one of their own, named once.
    std::string figures;
    std::string vif;
    for (const NamedFigure& figure : spreadFigures(summary)) {
        std::string& line = figure.vif ? vif : figures;
        // Dropping four characters takes "VIF " off each name after the first, so the line reads "
        // VIF scale 0 ...; scale 1 ...".
        const std::string name = figure.vif && !line.empty() ? figure.name.substr(4) : figure.name;
        line += (line.empty() ? "  " : "; ") + name + " " + figure.value;
    }
    std::vector<std::string> lines;
    for (const std::string* line : {&figures, &vif}) {
        // A group of figures the run did not choose leaves its string empty and adds no line.
        if (!line->empty()) {
            lines.push_back(*line + ".");
        }
    }
    return lines;
}

}  // namespace tandemreel
