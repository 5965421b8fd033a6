#include "compose/display/timeline.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>

namespace tandemreel {

namespace {

constexpr int kStripHeight = 56;

}  // namespace

cv::Rect timelineRect(cv::Size picture) {
    const int height = std::min(kStripHeight, picture.height / 3);
    return {0, picture.height - height, picture.width, height};
}

long pairAtColumn(const cv::Rect& strip, int x, long length, long made) {
    if (strip.width <= 0 || length <= 0 || made <= 0) {
        return -1;
    }
    const double share = std::clamp((x - strip.x + 0.5) / strip.width, 0.0, 1.0);
    const long pair = std::min(static_cast<long>(share * static_cast<double>(length)), length - 1);
    return std::min(pair, made - 1);
}

std::vector<long> worstFirst(const std::vector<double>& values) {
    std::vector<long> order(values.size());
    std::iota(order.begin(), order.end(), 0L);
    std::stable_sort(order.begin(), order.end(), [&](long a, long b) {
        return values[static_cast<std::size_t>(a)] < values[static_cast<std::size_t>(b)];
    });
    return order;
}

void drawTimeline(cv::Mat& picture, const TimelineStrip& strip) {
    const cv::Rect band = timelineRect(picture.size());
    if (band.height < 8 || band.width < 8) {
        return;
    }
    cv::Mat area = picture(band);
    area *= 0.25;  // the picture dimmed behind it
    const long length = std::max<long>(strip.length, static_cast<long>(strip.values.size()));
    double lowest = INFINITY;
    double highest = -INFINITY;
    for (const double value : strip.values) {
        if (std::isfinite(value)) {
            lowest = std::min(lowest, value);
            highest = std::max(highest, value);
        }
    }
    const int top = 14;
    const int bottom = band.height - 3;
    const auto rowOf = [&](double value) {
        if (!std::isfinite(value) || !(highest > lowest)) {
            return top;  // infinite, or all alike: at the top
        }
        return bottom - static_cast<int>(std::lround((value - lowest) / (highest - lowest) * (bottom - top)));
    };
    const auto columnOf = [&](long pair) {
        return length <= 0 ? 0 : static_cast<int>((static_cast<double>(pair) + 0.5) * band.width / static_cast<double>(length));
    };
    std::vector<cv::Point> curve;
    for (std::size_t k = 0; k < strip.values.size(); ++k) {
        curve.emplace_back(columnOf(static_cast<long>(k)), rowOf(strip.values[k]));
    }
    if (curve.size() == 1) {
        cv::circle(area, curve[0], 1, cv::Scalar(80, 220, 255), cv::FILLED);
    } else if (!curve.empty()) {
        cv::polylines(area, curve, false, cv::Scalar(80, 220, 255), 1, cv::LINE_AA);
    }
    std::string said = strip.figure == TimelineFigure::LumaPsnr ? "PSNR y" : "SSIM";
    if (strip.shown >= 0 && strip.shown < static_cast<long>(strip.values.size())) {
        const int x = columnOf(strip.shown);
        cv::line(area, cv::Point(x, 0), cv::Point(x, band.height - 1), cv::Scalar::all(255), 1);
        char value[48];
        const double shown = strip.values[static_cast<std::size_t>(strip.shown)];
        if (std::isinf(shown)) {
            std::snprintf(value, sizeof value, " inf");
        } else {
            std::snprintf(value, sizeof value, strip.figure == TimelineFigure::LumaPsnr ? " %.2f dB" : " %.4f", shown);
        }
        said += value;
    }
    if (std::isfinite(lowest)) {
        char range[64];
        std::snprintf(range, sizeof range, strip.figure == TimelineFigure::LumaPsnr ? "  (%.2f to %.2f)" : "  (%.4f to %.4f)",
                      lowest, highest);
        said += range;
    }
    cv::putText(area, said, cv::Point(4, 11), cv::FONT_HERSHEY_SIMPLEX, 0.35, cv::Scalar::all(230), 1, cv::LINE_AA);
}

}  // namespace tandemreel
