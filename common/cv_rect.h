#pragma once

#include "common/canvas_layout.h"

#include <opencv2/core/types.hpp>

namespace tandemreel {

/// OpenCV's rectangle for one of the layout's.
inline cv::Rect cvRect(const PixelRect& rect) { return {rect.x, rect.y, rect.width, rect.height}; }

}  // namespace tandemreel
