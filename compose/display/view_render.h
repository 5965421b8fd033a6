#pragma once

#include "compose/display/view_geometry.h"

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

/// The corner of its place a label goes in.
enum class Corner { TopLeft, TopRight, BottomLeft };

/// Lines of small white text on a dark box in a corner of the place (the top-left unless told),
/// at the opacity given (1 opaque, 0 nothing drawn).
void drawLabel(cv::Mat& picture, const PixelRect& place, const std::vector<std::string>& lines,
               double opacity, Corner corner = Corner::TopLeft);

/// Where a zoomed pane's view lies in its whole input: a small outline of the input in the
/// pane's bottom-right corner, the part shown marked in it, at the opacity given.
void drawOverview(cv::Mat& picture, const PaneMapping& mapping, int inputWidth, int inputHeight,
                  double opacity);

}  // namespace tandemreel
