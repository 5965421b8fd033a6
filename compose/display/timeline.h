#pragma once

#include <opencv2/core.hpp>

#include <string>
#include <utility>
#include <vector>

namespace tandemreel {

/// What the strip shows, in the order a key cycles it: a figure (luma PSNR, SSIM All, SSIM of the
/// luma), the compared frames' packet sizes (as bars), or their mean quantisers.
enum class TimelineFigure { LumaPsnr, Ssim, SsimLuma, Size, Quantiser };

/// The one after it, the first after the last.
TimelineFigure nextFigure(TimelineFigure figure);

/// One compared input's curve: its figure on each row made, NaN where it is not measured.
struct TimelineCurve {
    int input = 2;  // its number, from 2
    std::string name;
    std::vector<double> values;  // by row made
    std::vector<double> keys;    // by row made: 1 where its frame is a key frame, marked along the top
};

/// The strip along the window's bottom: a figure of every row made for each compared input, a
/// curve each in its input's colour, across the reference's length where it is known (else the
/// rows made), the row shown marked.
struct TimelineStrip {
    TimelineFigure figure = TimelineFigure::LumaPsnr;
    std::vector<TimelineCurve> curves;
    long first = 0;    // where along the strip the first row made lies
    long length = 0;   // the rows the strip is laid across
    long shown = -1;   // the row made that is shown, -1: none of them
    int said = 0;      // the curve whose value at the row shown is said
    /// Rows made whose times drifted apart, paired by number: first and last of each run.
    std::vector<std::pair<long, long>> drifted;
};

/// Where the strip lies in a picture of that size: along its bottom, the whole width.
cv::Rect timelineRect(cv::Size picture);

/// The row made at a column of the strip, laid across that many rows, of those made; -1 where
/// none is made there yet.
long pairAtColumn(const cv::Rect& strip, int x, long length, long made);

/// The rows from the worst by the figure on (the lowest first; infinite figures last, those not
/// measured left out); rows alike in it in the order made.
std::vector<long> worstFirst(const std::vector<double>& values);

/// The colour of compared input `input`'s label and curve (from 2).
cv::Scalar trackColour(int input);

/// Draws the strip into the picture: a dark band, each curve scaled to the curves' range, a mark
/// at the row shown, the figure's name and the shown row's value, and with more than one curve
/// a legend of their colours. Rows made and not yet measured are a grey line along the bottom,
/// and the share measured is said; rows whose times drifted apart a red line along the top.
void drawTimeline(cv::Mat& picture, const TimelineStrip& strip);

}  // namespace tandemreel
