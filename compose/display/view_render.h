#pragma once

#include "compose/layout/view_geometry.h"

#include <opencv2/core.hpp>

#include <string>
#include <vector>

namespace tandemreel {

/// The size a mapping that reduces an input shows it at: the input's whole picture at the
/// mapping's scale. Where the mapping does not reduce, the input's own size.
cv::Size reducedSize(const PaneMapping& mapping, int inputWidth, int inputHeight);

/// Draws an input's picture (8-bit BGR at its reducedSize) into its pane of the window's picture
/// as the mapping shows it: where magnified, each of its pixels a sharp block; black where the
/// pane shows no part of it.
void drawPane(const cv::Mat& input, const PaneMapping& mapping, cv::Mat& picture);

/// A corner of a place.
enum class Corner { TopLeft, TopRight, BottomLeft, BottomRight };

/// Where a place's label and overview go for a pointer at that share of the place's width and
/// height (none where the pointer is not over a place): the overview in the corner farthest from
/// it, the label in the top-left corner unless the pointer or the overview is there, then the
/// top-right, then the bottom-left.
struct OverlayCorners {
    Corner label = Corner::TopLeft;
    Corner overview = Corner::BottomRight;
};
OverlayCorners overlayCorners(bool pointerOver, double shareX, double shareY);

/// Lines of small white text on a dark box in a corner of the place (the top-left unless told),
/// at the opacity given (1 opaque, 0 nothing drawn); a bar of the colour `mark` along the box's
/// left edge, where one is given.
void drawLabel(cv::Mat& picture, const PixelRect& place, const std::vector<std::string>& lines,
               double opacity, Corner corner = Corner::TopLeft, const cv::Scalar* mark = nullptr);

/// The size of a pane's overview of an input of that size: an eighth of the pane across, at most
/// 160 pixels, the input's aspect kept; empty where there is no room for one.
cv::Size overviewSize(const PixelRect& pane, int inputWidth, int inputHeight);

/// Where a zoomed pane's view lies in its whole input: the whole input small (a picture of
/// overviewSize), the part shown outlined in it, in the corner given, at the opacity given.
void drawOverview(cv::Mat& picture, const PaneMapping& mapping, const cv::Mat& whole, int inputWidth,
                  int inputHeight, double opacity, Corner corner);

}  // namespace tandemreel
