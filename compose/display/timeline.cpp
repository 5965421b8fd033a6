/*
 * Lays out, reads and paints a strip of measured values along the bottom of a picture, and orders
 * rows by those values. drawTimeline takes its band from timelineRect, finds one value range and
 * one length for every curve, then paints curves, marks, words and legend in that order, later
 * ones over earlier ones. pairAtColumn goes the other way, from a column back to a row.
 * Throughout, NaN stands for a row not measured, while an infinite value counts as measured but
 * stays out of the range. Nothing is kept between calls.
 */
#include "compose/display/timeline.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <tuple>
#include <utility>

namespace tandemreel {

namespace {

constexpr int kStripHeight = 56;

}  // namespace

// The switch has no default, so a compiler can warn when a new figure is not given its place in
// the cycle.
TimelineFigure nextFigure(TimelineFigure figure) {
    switch (figure) {
    case TimelineFigure::LumaPsnr: return TimelineFigure::Ssim;
    case TimelineFigure::Ssim: return TimelineFigure::SsimLuma;
    case TimelineFigure::SsimLuma: return TimelineFigure::Size;
    case TimelineFigure::Size: return TimelineFigure::Quantiser;
    case TimelineFigure::Quantiser: break;
    }
    return TimelineFigure::LumaPsnr;
}

namespace {

const char* nameOf(TimelineFigure figure) {
    switch (figure) {
    case TimelineFigure::LumaPsnr: return "PSNR y";
    case TimelineFigure::Ssim: return "SSIM All";
    case TimelineFigure::SsimLuma: return "SSIM Y";
    case TimelineFigure::Size: return "size";
    case TimelineFigure::Quantiser: return "QP";
    }
    return "";
}

// The callers pass finite values only: drawTimeline leaves out NaN and words infinity itself.
std::string valueText(TimelineFigure figure, double value) {
    char text[48];
    switch (figure) {
    case TimelineFigure::LumaPsnr: std::snprintf(text, sizeof text, "%.2f dB", value); break;
    case TimelineFigure::Ssim:
    case TimelineFigure::SsimLuma: std::snprintf(text, sizeof text, "%.4f", value); break;
    case TimelineFigure::Size: std::snprintf(text, sizeof text, "%.0f B", value); break;
    case TimelineFigure::Quantiser: std::snprintf(text, sizeof text, "%.1f", value); break;
    }
    return text;
}

}  // namespace

cv::Rect timelineRect(cv::Size picture) {
    // A third of the picture at most: 120 rows give a strip of 40, 1080 rows the full 56.
    const int height = std::min(kStripHeight, picture.height / 3);
    return {0, picture.height - height, picture.width, height};
}

long pairAtColumn(const cv::Rect& strip, int x, long length, long made) {
    if (strip.width <= 0 || length <= 0 || made <= 0) {
        return -1;
    }
    // The column's middle is taken, and the clamp holds columns outside the strip to its ends.
    // With width 100 and length 50, column 21 gives 0.215 * 50 = 10.75, so row 10.
    const double share = std::clamp((x - strip.x + 0.5) / strip.width, 0.0, 1.0);
    const long pair = std::min(static_cast<long>(share * static_cast<double>(length)), length - 1);
    // A column past the rows made gives the last one made.
    return std::min(pair, made - 1);
}

std::vector<long> worstFirst(const std::vector<double>& values) {
    std::vector<long> order;
    for (std::size_t k = 0; k < values.size(); ++k) {
        // NaN must go before the sort: it compares false with everything, which breaks the
        // ordering the sort relies on. {3, NaN, 1, 3} gives rows 2, 0, 3.
        if (!std::isnan(values[k])) {
            order.push_back(static_cast<long>(k));
        }
    }
    std::stable_sort(order.begin(), order.end(), [&](long a, long b) {
        return values[static_cast<std::size_t>(a)] < values[static_cast<std::size_t>(b)];
    });
    return order;
}

cv::Scalar trackColour(int input) {
    static const cv::Scalar kColours[] = {
        {80, 220, 255},  {255, 170, 80}, {120, 240, 120}, {210, 130, 255},
        {255, 250, 120}, {90, 130, 255}, {255, 130, 210}, {190, 190, 190},
    };
    // Input 2 takes the first colour and input 9 the last, which every later input shares. The
    // colours are in OpenCV's blue, green, red order.
    const int at = std::clamp(input - 2, 0, static_cast<int>(std::size(kColours)) - 1);
    return kColours[at];
}

void drawTimeline(cv::Mat& picture, const TimelineStrip& strip) {
    const cv::Rect band = timelineRect(picture.size());
    // A picture under 24 rows high gets no strip, as a third of it is less than 8.
    if (band.height < 8 || band.width < 8) {
        return;
    }
    // A view of the picture's own pixels, not a copy: what is drawn here lands in the picture,
    // with coordinates counted from the band's corner.
    cv::Mat area = picture(band);
    area *= 0.25;  // the picture dimmed behind it
    long made = 0;
    double lowest = INFINITY;
    double highest = -INFINITY;
    for (const TimelineCurve& curve : strip.curves) {
        made = std::max(made, static_cast<long>(curve.values.size()));
        for (const double value : curve.values) {
            // One infinite value would otherwise leave no usable scale for the rest.
            if (std::isfinite(value)) {
                lowest = std::min(lowest, value);
                highest = std::max(highest, value);
            }
        }
    }
    // Never shorter than the rows made, so that their columns stay inside the band even where the
    // given length is 0 or too small.
    const long length = std::max<long>(strip.length, strip.first + made);
    const int top = 14;
    const int bottom = band.height - 3;
    // Higher values lie higher up. In a band of 56 rows bottom is 53, so with a range of 30 to 40
    // the value 35 lies at 53 - lround(19.5) = 33.
    const auto rowOf = [&](double value) {
        if (!std::isfinite(value) || !(highest > lowest)) {
            return top;  // infinite, or all alike: at the top
        }
        return bottom - static_cast<int>(std::lround((value - lowest) / (highest - lowest) * (bottom - top)));
    };
    // The middle of the row's share of the width: row 10 of 50 across 100 columns lies at column
    // 21.
    const auto columnOf = [&](long row) {
        return length <= 0 ? 0
                           : static_cast<int>((static_cast<double>(strip.first + row) + 0.5) * band.width /
                                              static_cast<double>(length));
    };
    for (const TimelineCurve& curve : strip.curves) {
        const cv::Scalar colour = trackColour(curve.input);
        // A row not measured breaks the curve: what is drawn is only what was measured.
        std::vector<cv::Point> run;
        const auto drawRun = [&] {
            // A lone measured row has no second point to draw a line to, so it is shown as a dot.
            if (run.size() == 1) {
                cv::circle(area, run[0], 1, colour, cv::FILLED);
            } else if (run.size() > 1) {
                cv::polylines(area, run, false, colour, 1, cv::LINE_AA);
            }
            run.clear();
        };
        for (std::size_t k = 0; k < curve.values.size(); ++k) {
            // Done before the NaN check, so a key frame is marked even where its figure is
            // missing.
            if (k < curve.keys.size() && curve.keys[k] > 0) {
                const int x = columnOf(static_cast<long>(k));
                cv::line(area, cv::Point(x, 4), cv::Point(x, 8), colour, 1);
            }
            if (std::isnan(curve.values[k])) {
                drawRun();
                continue;
            }
            if (strip.figure == TimelineFigure::Size) {
                // Sizes as bars from the bottom, each as tall as its share of the largest.
                const int x = columnOf(static_cast<long>(k));
                // Measured from zero rather than from the lowest value: a quarter of the largest
                // size gives a bar 10 pixels tall where the range is 39. Where the largest is 0
                // there is nothing to divide by, and bars stay at the bottom.
                const int y = std::isfinite(highest) && highest > 0
                                  ? bottom - static_cast<int>(std::lround(curve.values[k] / highest * (bottom - top)))
                                  : bottom;
                cv::line(area, cv::Point(x, bottom), cv::Point(x, y), colour, 1);
                continue;
            }
            run.emplace_back(columnOf(static_cast<long>(k)), rowOf(curve.values[k]));
        }
        // The last run has no NaN after it to end it.
        drawRun();
    }
    // The rows not measured yet, by every curve: along the bottom, where they lie.
    long unmeasured = 0;
    for (long row = 0; row < made; ++row) {
        // Measured or not by the rows' facts where given: a frame may have no quantiser.
        const bool none = std::all_of(strip.curves.begin(), strip.curves.end(), [&](const TimelineCurve& curve) {
            const std::vector<double>& told = curve.keys.empty() ? curve.values : curve.keys;
            return row >= static_cast<long>(told.size()) || std::isnan(told[static_cast<std::size_t>(row)]);
        });
        if (none) {
            ++unmeasured;
            // Half a row's width, so that neighbouring marks join: 800 columns over 100 rows give
            // 4 pixels to each side.
            const int half = static_cast<int>(band.width / (2.0 * static_cast<double>(std::max(length, 1L))));
            cv::line(area, cv::Point(columnOf(row) - half, band.height - 2),
                     cv::Point(columnOf(row) + half, band.height - 2), cv::Scalar::all(110), 2);
        }
    }
    for (const auto& [first, last] : strip.drifted) {
        cv::line(area, cv::Point(columnOf(first), 1), cv::Point(columnOf(last), 1), cv::Scalar(60, 60, 255), 2);
    }
    std::string said = nameOf(strip.figure);
    // Some rows have been measured, yet no curve holds a finite value.
    if (strip.figure == TimelineFigure::Quantiser && unmeasured < made && !std::isfinite(lowest)) {
        said += "  none given by the decoders";
    }
    if (strip.shown >= 0 && strip.shown < made) {
        const int x = columnOf(strip.shown);
        cv::line(area, cv::Point(x, 0), cv::Point(x, band.height - 1), cv::Scalar::all(255), 1);
        // A negative index becomes 0 before the cast, which would make it huge; one past the
        // curves leaves the value unsaid.
        const std::size_t curve = static_cast<std::size_t>(std::max(strip.said, 0));
        const std::vector<double>* values = curve < strip.curves.size() ? &strip.curves[curve].values : nullptr;
        if (values != nullptr && strip.shown < static_cast<long>(values->size()) &&
            !std::isnan((*values)[static_cast<std::size_t>(strip.shown)])) {
            const double shown = (*values)[static_cast<std::size_t>(strip.shown)];
            said += std::isinf(shown) ? std::string(" inf") : " " + valueText(strip.figure, shown);
        }
    }
    if (std::isfinite(lowest)) {
        said += "  (" + valueText(strip.figure, lowest) + " to " + valueText(strip.figure, highest) + ")";
    }
    if (unmeasured > 0 && made > 0) {
        char share[48];
        // Rounded down, so 199 rows of 200 read 99% and never 100% while one is missing.
        std::snprintf(share, sizeof share, "  measured %ld%%", (made - unmeasured) * 100 / made);
        said += share;
    }
    cv::putText(area, said, cv::Point(4, 11), cv::FONT_HERSHEY_SIMPLEX, 0.35, cv::Scalar::all(230), 1, cv::LINE_AA);
    if (strip.curves.size() < 2) {
        return;
    }
    // The legend: each curve's input in its colour, from the right, by number and name where
    // they all fit beside the figure's words, else by number alone.
    int baseline = 0;
    const int saidWidth = cv::getTextSize(said, cv::FONT_HERSHEY_SIMPLEX, 0.35, 1, &baseline).width;
    const auto entries = [&](bool named) {
        std::vector<std::string> texts;
        int width = 0;
        for (const TimelineCurve& curve : strip.curves) {
            texts.push_back(std::to_string(curve.input) + (named ? " " + curve.name : ""));
            // Each entry counts 10 pixels of gap after it, the last one too.
            width += cv::getTextSize(texts.back(), cv::FONT_HERSHEY_SIMPLEX, 0.35, 1, &baseline).width + 10;
        }
        return std::make_pair(texts, width);
    };
    auto [texts, width] = entries(true);
    if (width > band.width - saidWidth - 24) {
        std::tie(texts, width) = entries(false);
    }
    // The last entry's gap is given back, so the legend ends 4 pixels from the right edge: with a
    // band of 400 and a width of 170 it starts at 236 and ends at 396.
    int x = band.width - 4 - width + 10;
    if (x < saidWidth + 14) {
        return;  // no room for it
    }
    for (std::size_t k = 0; k < texts.size(); ++k) {
        cv::putText(area, texts[k], cv::Point(x, 11), cv::FONT_HERSHEY_SIMPLEX, 0.35, trackColour(strip.curves[k].input),
                    1, cv::LINE_AA);
        x += cv::getTextSize(texts[k], cv::FONT_HERSHEY_SIMPLEX, 0.35, 1, &baseline).width + 10;
    }
}

}  // namespace tandemreel
