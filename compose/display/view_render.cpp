/*
 * Paints one input's part of the window picture: its pixels, a text label and a small map of the
 * part in view. A caller sizes the input with reducedSize, and drawPane then copies or magnifies
 * it according to the same PaneMapping. drawLabel and drawOverview blend into what the picture
 * already holds, so they must follow drawPane, which blackens the pane first. overlayCorners picks
 * the corners to pass to them. Nothing is kept between calls, and each drawing is clipped to the
 * picture or left out.
 */
#include "compose/display/view_render.h"

#include "common/cv_rect.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace tandemreel {

namespace {

constexpr int kLabelFont = cv::FONT_HERSHEY_SIMPLEX;
constexpr double kLabelScale = 0.5;
constexpr int kLabelInset = 6;  // from the place's corner, and around the text

// Darkens the area as a box behind what is drawn, then lights the mask's pixels up white, both
// as strongly as the opacity says.
void overlay(cv::Mat& area, const cv::Mat& mask, double opacity) {
    // Written in place, so the picture itself darkens: at opacity 1 a value of 200 becomes 80, at
    // 0.5 it becomes 140. The white is blended from this darkened box.
    area.convertTo(area, -1, 1 - 0.6 * std::min(opacity, 1.0));
    cv::Mat lit;
    cv::addWeighted(area, 1 - opacity, cv::Mat(area.size(), area.type(), cv::Scalar::all(255)), opacity, 0,
                    lit);
    lit.copyTo(area, mask);
}

}  // namespace

// The test must stay the exact opposite of the one in drawPane, which takes an input with either
// scale below 1 as already reduced. At least one pixel is kept each way, however small the scale.
cv::Size reducedSize(const PaneMapping& mapping, int inputWidth, int inputHeight) {
    if (mapping.scaleX >= 1 && mapping.scaleY >= 1) {
        return {inputWidth, inputHeight};
    }
    return {std::max(1, static_cast<int>(std::lround(inputWidth * mapping.scaleX))),
            std::max(1, static_cast<int>(std::lround(inputHeight * mapping.scaleY)))};
}

void drawPane(const cv::Mat& input, const PaneMapping& mapping, cv::Mat& picture) {
    const cv::Rect rect = cvRect(mapping.pane) & cv::Rect(0, 0, picture.cols, picture.rows);
    if (rect.empty() || input.empty()) {
        return;
    }
    cv::Mat pane = picture(rect);
    // Blackened first because the copy below may cover only part of the pane.
    pane.setTo(cv::Scalar::all(0));
    if (mapping.scaleX < 1 || mapping.scaleY < 1) {
        // Reduced already: the part in view lands a whole number of pixels off the corner.
        const cv::Point from(static_cast<int>(std::lround(mapping.originX * mapping.scaleX)),
                             static_cast<int>(std::lround(mapping.originY * mapping.scaleY)));
        // A negative start leaves a black margin: with from.x = -20 the copy begins at input
        // column 0 and lands at pane column 20.
        const cv::Rect shown = cv::Rect(from, pane.size()) & cv::Rect(0, 0, input.cols, input.rows);
        if (!shown.empty()) {
            input(shown).copyTo(pane(shown - from));
        }
        return;
    }
    // Each picture pixel takes the input pixel its middle falls in.
    const double stepX = 1 / mapping.scaleX;
    const double stepY = 1 / mapping.scaleY;
    // The half steps go from a picture pixel's middle to an input pixel index. At scale 4 and
    // origin 10, columns 0 to 3 map to 9.625 up to 10.375 and round to 10; column 4 gives 10.625,
    // so 11.
    const cv::Matx23d toInput(stepX, 0, mapping.originX + stepX / 2 - 0.5,  //
                              0, stepY, mapping.originY + stepY / 2 - 0.5);
    cv::warpAffine(input, pane, toInput, pane.size(), cv::INTER_NEAREST | cv::WARP_INVERSE_MAP,
                   cv::BORDER_CONSTANT, cv::Scalar::all(0));
}

void drawLabel(cv::Mat& picture, const PixelRect& place, const std::vector<std::string>& lines,
               double opacity, Corner corner, const cv::Scalar* mark) {
    if (opacity <= 0 || lines.empty()) {
        return;
    }
    int width = 0;
    int lineHeight = 0;
    for (const std::string& line : lines) {
        int baseline = 0;
        const cv::Size size = cv::getTextSize(line, kLabelFont, kLabelScale, 1, &baseline);
        width = std::max(width, size.width);
        // The tallest line sets the spacing for all, baseline included, so that descenders fit.
        lineHeight = std::max(lineHeight, size.height + baseline);
    }
    const int gap = 4;
    // The last line has no gap after it: two lines of 15 give 2 * 19 - 4 + 12 = 46.
    const int height = static_cast<int>(lines.size()) * (lineHeight + gap) - gap + 2 * kLabelInset;
    const int boxWidth = width + 2 * kLabelInset;
    const bool right = corner == Corner::TopRight || corner == Corner::BottomRight;
    const bool bottom = corner == Corner::BottomLeft || corner == Corner::BottomRight;
    const int x = right ? place.x + place.width - kLabelInset - boxWidth : place.x + kLabelInset;
    const int y0 = bottom ? place.y + place.height - kLabelInset - height : place.y + kLabelInset;
    const cv::Rect box = cv::Rect(x, y0, boxWidth, height) & cvRect(place) & cv::Rect(0, 0, picture.cols, picture.rows);
    if (box.empty()) {
        return;
    }
    cv::Mat area = picture(box);
    cv::Mat text(area.size(), CV_8U, cv::Scalar(0));
    int y = kLabelInset;
    for (const std::string& line : lines) {
        int baseline = 0;
        const cv::Size size = cv::getTextSize(line, kLabelFont, kLabelScale, 1, &baseline);
        // putText takes the baseline's left end, hence the added text height. Unsmoothed lines
        // suit the mask, where any nonzero pixel counts in full.
        cv::putText(text, line, cv::Point(kLabelInset, y + size.height), kLabelFont, kLabelScale,
                    cv::Scalar(255), 1, cv::LINE_8);
        y += lineHeight + gap;
    }
    overlay(area, text, opacity);
    // Drawn after the overlay so that the darkening doesn't dull its colour.
    if (mark != nullptr && area.cols > 3) {
        cv::Mat bar = area.colRange(0, 3);
        cv::addWeighted(bar, 1 - opacity, cv::Mat(bar.size(), bar.type(), *mark), opacity, 0, bar);
    }
}

OverlayCorners overlayCorners(bool pointerOver, double shareX, double shareY) {
    if (!pointerOver) {
        return {};
    }
    const bool right = shareX >= 0.5;
    const bool bottom = shareY >= 0.5;
    const auto corner = [](bool r, bool b) {
        return b ? (r ? Corner::BottomRight : Corner::BottomLeft) : (r ? Corner::TopRight : Corner::TopLeft);
    };
    OverlayCorners corners;
    const Corner nearest = corner(right, bottom);
    corners.overview = corner(!right, !bottom);
    // The pointer's corner and the overview's are diagonal opposites, so one top corner is free. A
    // pointer at (0.2, 0.3) puts the overview bottom right and the label top right.
    for (const Corner label : {Corner::TopLeft, Corner::TopRight, Corner::BottomLeft}) {
        if (label != nearest && label != corners.overview) {
            corners.label = label;
            break;
        }
    }
    return corners;
}

cv::Size overviewSize(const PixelRect& pane, int inputWidth, int inputHeight) {
    if (inputWidth < 1 || inputHeight < 1) {
        return {};
    }
    // A pane 800 wide gives 100, and a 4000 x 3000 input then makes the height 75. Panes under 64
    // across get no overview.
    const int width = std::min(160, pane.width / 8);
    const int height = static_cast<int>(std::lround(static_cast<double>(width) * inputHeight / inputWidth));
    if (width < 8 || height < 8 || height + 2 * kLabelInset > pane.height) {
        return {};
    }
    return {width, height};
}

void drawOverview(cv::Mat& picture, const PaneMapping& mapping, const cv::Mat& whole, int inputWidth,
                  int inputHeight, double opacity, Corner corner) {
    const PixelRect& pane = mapping.pane;
    const cv::Size size = overviewSize(pane, inputWidth, inputHeight);
    if (opacity <= 0 || size.empty()) {
        return;
    }
    const int width = size.width;
    const int height = size.height;
    const bool atRight = corner == Corner::TopRight || corner == Corner::BottomRight;
    const bool atBottom = corner == Corner::BottomLeft || corner == Corner::BottomRight;
    const cv::Rect box = cv::Rect(atRight ? pane.x + pane.width - width - kLabelInset : pane.x + kLabelInset,
                                  atBottom ? pane.y + pane.height - height - kLabelInset : pane.y + kLabelInset,
                                  width, height) &
                         cvRect(pane) & cv::Rect(0, 0, picture.cols, picture.rows);
    // Unlike a label, an overview is drawn whole or not at all, since the outline's coordinates
    // assume its full size.
    if (box.width != width || box.height != height) {
        return;  // no room for it
    }
    const double shrink = static_cast<double>(width) / inputWidth;
    const auto at = [shrink](double input, int room) {
        // Held inside the overview so that an edge at the input's far side still shows: 4000 *
        // 0.025 = 100 becomes 99.
        return std::clamp(static_cast<int>(std::lround(input * shrink)), 0, room - 1);
    };
    const int left = at(mapping.originX, width);
    const int top = at(mapping.originY, height);
    // The pane's width over the scale is the input width in view: 800 / 0.8 = 1000, so from origin
    // 1000 the outline runs from 25 to 50.
    const int right = at(mapping.originX + pane.width / mapping.scaleX, width);
    const int bottom = at(mapping.originY + pane.height / mapping.scaleY, height);
    cv::Mat area = picture(box);
    // Where the small picture doesn't match in size or type, the outlines are still drawn, over
    // the pane itself.
    if (whole.size() == area.size() && whole.type() == area.type()) {
        cv::addWeighted(area, 1 - opacity, whole, opacity, 0, area);
    }
    cv::Mat lines(area.size(), CV_8U, cv::Scalar(0));
    cv::rectangle(lines, cv::Rect(0, 0, width, height), cv::Scalar(255));
    cv::rectangle(lines, cv::Point(left, top), cv::Point(right, bottom), cv::Scalar(255));
    // The outlines white over the picture, nothing darkened.
    cv::Mat white;
    // Computed after the small picture is blended in, so the lines lighten what is now there.
    cv::addWeighted(area, 1 - opacity, cv::Mat(area.size(), area.type(), cv::Scalar::all(255)), opacity, 0, white);
    white.copyTo(area, lines);
}

}  // namespace tandemreel
