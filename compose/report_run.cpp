/*
 * Turns the measured run into the report page and puts it at the path asked for. writeReport
 * drains the measuring, takes its summaries and series, and reshapes them into the types
 * reportPage reads. The kept pairs' pictures are then drawn and encoded in parallel, and the page
 * is built whole in memory before the output file is opened. Failures in opening, checking,
 * writing or closing meet in one message, after which the output is discarded.
 */
#include "compose/report_run.h"

#include "common/file_descriptor.h"
#include "common/file_identity.h"
#include "common/output_file.h"
#include "common/picture_converter.h"
#include "common/png_encoding.h"
#include "compose/display/difference.h"
#include "compose/metrics/pair_metrics.h"
#include "compose/report/report_page.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

extern "C" {
#include <libswscale/swscale.h>
}

namespace tandemreel {

namespace {

// A pair as the summary names it: its frames and its figures.
std::string pairText(const MeasuredLine& line) {
    // Used for the summary's worst pair and for the picture captions, so both describe a pair in
    // the same words.
    return "frames " + std::to_string(line.frames[0]) + " and " + std::to_string(line.frames[1]) + ": PSNR y " +
           figureText(line.figures.psnr[0], 2) + " dB, SSIM All " + figureText(line.figures.ssimAll, 4);
}

// The summary's figures, named as the run's last lines name them.
std::vector<std::pair<std::string, std::string>> summaryOf(const Summary& s) {
    std::vector<std::pair<std::string, std::string>> rows = {{"Pairs measured", std::to_string(s.count)}};
    // With no pairs there is no mean to divide out and no worst pair to name, so the count stands
    // alone.
    if (s.count == 0) {
        return rows;
    }
    // lumaMse is a sum over the pairs, so the mean error is taken first and turned into decibels
    // after. Errors of 0 and 2 average to 1, about 48.13 dB at a maximum of 255, where averaging
    // the pairs' own PSNRs would give infinity.
    rows.emplace_back("PSNR y, from the mean squared error",
                      figureText(psnrOf(s.lumaMse / static_cast<double>(s.count), s.worst.figures.lumaMaximum), 2) +
                          " dB");
    for (const NamedFigure& figure : spreadFigures(s)) {
        rows.emplace_back(figure.name, figure.value);
    }
    rows.emplace_back("The worst pair", pairText(s.worst));
    return rows;
}

// A kept pair's three pictures, at the reference's size as shown: the reference, the compared
// input (brought to it, as the figures measure it), their difference at the gain that fits it.
void picturesOf(const KeptPair& pair, cv::Size size, cv::Mat (&pictures)[3]) {
    // Made anew in each call, so pairs handled on different threads do not share a converter.
    PictureConverter converter(SWS_BICUBIC);
    for (int k = 0; k < 2; ++k) {
        pictures[k].create(size, CV_8UC3);
        converter.put(*pair.frames[k], pair.orientations[k], pictures[k]);
    }
    DifferenceLook look;
    look.gain = gainFitting(pair.line.figures.psnr[0]);
    drawDifference(pictures[0], pictures[1], pictures[2], look);
}

}  // namespace

bool writeReport(const RunState& state, Measuring& measuring) {
    if (state.reportPath == nullptr) {
        return true;
    }
    measuring.drain();
    const std::vector<Summary> summaries = measuring.summaries();
    std::vector<ReportSeries> series = measuring.takeReport();
    std::vector<ReportInput> inputs;
    // A track without a reader is still listed, with rate 0 and no codec. The size is that of its
    // place on the canvas.
    for (std::size_t k = 0; k < state.tracks.size(); ++k) {
        const Track& track = state.tracks[k];
        const PixelRect& place = state.canvas.place(static_cast<int>(k));
        inputs.push_back({track.path, place.width, place.height, track.reader ? track.reader->fps() : 0,
                          track.reader ? track.reader->codecName() : ""});
    }
    const PixelRect& first = state.canvas.place(0);
    const cv::Size size(first.width, first.height);
    std::vector<ReportCompared> compared;
    // These point into series, which must therefore outlive the drawing and keep its worst lists
    // in place. Only the lists of figures are moved out of it below.
    std::vector<const KeptPair*> kept;  // by picture's turn
    for (std::size_t c = 0; c < summaries.size() && c < series.size(); ++c) {
        ReportCompared input;
        input.input = summaries[c].input;
        input.name = summaries[c].name;
        input.summary = summaryOf(summaries[c]);
        input.frames = std::move(series[c].frames);
        input.lumaPsnr = std::move(series[c].lumaPsnr);
        input.ssimAll = std::move(series[c].ssimAll);
        input.vif = std::move(series[c].vif);
        for (const KeptPair& pair : series[c].worst) {
            // The reference's frame number, which is what the curves look the ring's position up
            // by.
            input.worstFrames.push_back(pair.line.frames[0]);
            input.worst.push_back({pairText(pair.line), {}});
            kept.push_back(&pair);
        }
        compared.push_back(std::move(input));
    }
    // Each pair's pictures made and turned into PNG files on the CPUs at once.
    std::vector<std::string*> into;
    // Addresses are taken only now that the worst lists have stopped growing, as growth would move
    // the pairs. The order matches kept: if the first input has two pairs, index 2 is the second
    // input's first pair in both lists.
    for (ReportCompared& input : compared) {
        for (ReportPair& pair : input.worst) {
            into.push_back(pair.png);
        }
    }
    // Each turn writes only to its own pair's strings, so no lock is needed.
    cv::parallel_for_(cv::Range(0, static_cast<int>(kept.size())), [&](const cv::Range& range) {
        for (int k = range.start; k < range.end; ++k) {
            cv::Mat pictures[3];
            picturesOf(*kept[static_cast<std::size_t>(k)], size, pictures);
            for (int p = 0; p < 3; ++p) {
                std::vector<unsigned char> png;
                // A picture that cannot be encoded leaves its string empty, and the report goes on
                // without it.
                if (pngOf(pictures[p], png, 1)) {
                    into[static_cast<std::size_t>(k)][p].assign(png.begin(), png.end());
                }
            }
        }
    });
    const std::string page = reportPage(inputs, compared);

    OutputFile out;
    std::string why = openOutputFile(state.reportPath, out);
    std::string untold;
    // Both the file just opened and the one it would replace are checked, before a byte is
    // written. The reason put into untold is not used, as the message below has its own words.
    if (why.empty() && (isOneOfTheInputs(out, untold) || isGuarded(identityOf(out.fd.get())) || isGuarded(out.existing))) {
        why = "it is a file the run reads or records";
    }
    if (why.empty() && !writeAll(out.fd.get(), page.data(), page.size())) {
        why = std::strerror(errno);
    }
    if (why.empty()) {
        // Released from its owner so that it is closed once, here, where the result can be seen:
        // some write errors show only at close.
        const int fd = out.fd.release();
        if (close(fd) != 0) {
            why = std::strerror(errno);
        } else if (!out.replaces.empty() && !replaceWithWritten(out)) {
            // The page itself is complete at this point, so it is kept under its temporary name,
            // which the message gives, and the discard below is skipped.
            why = std::string("the page is in '") + out.created + "' (" + std::strerror(errno) + ")";
            std::fprintf(stderr, "Could not replace report file '%s'; %s.\n", state.reportPath, why.c_str());
            return false;
        }
    }
    if (!why.empty()) {
        discardOutputFile(out);
        std::fprintf(stderr, "Could not write report file '%s': %s.\n", state.reportPath, why.c_str());
        return false;
    }
    std::printf("The report is in '%s'.\n", state.reportPath);
    return true;
}

}  // namespace tandemreel
