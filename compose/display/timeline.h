#pragma once

#include <opencv2/core.hpp>

#include <string>
#include <vector>

namespace tandemreel {

/// Which figure the strip shows.
enum class TimelineFigure { LumaPsnr, Ssim };

/// The strip along the window's bottom: a figure of every pair made, in the order made, across
/// the first input's length where it is known (else the pairs made), the pair shown marked.
struct TimelineStrip {
    TimelineFigure figure = TimelineFigure::LumaPsnr;
    std::vector<double> values;  // by pair made
    long length = 0;             // the pairs the strip is laid across
    long shown = -1;             // the pair made that is shown, -1: none of them
};

/// Where the strip lies in a picture of that size: along its bottom, the whole width.
cv::Rect timelineRect(cv::Size picture);

/// The pair made at a column of the strip, laid across that many pairs, of those made; -1 where
/// none is made there yet.
long pairAtColumn(const cv::Rect& strip, int x, long length, long made);

/// The pairs made from the worst by the figure on (the lowest first; infinite figures last);
/// pairs alike in it in the order made.
std::vector<long> worstFirst(const std::vector<double>& values);

/// Draws the strip into the picture: a dark band, the figure's curve scaled to its range, a mark
/// at the pair shown, the figure's name and the shown pair's value.
void drawTimeline(cv::Mat& picture, const TimelineStrip& strip);

}  // namespace tandemreel
