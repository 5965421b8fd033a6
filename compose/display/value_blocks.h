#pragma once

#include "common/decoded_picture.h"
#include "compose/layout/view_geometry.h"

#include <opencv2/core.hpp>

#include <map>
#include <string>

namespace tandemreel {

/// Zoomed in so far that an input's pixel is a block of this many picture pixels or more, each
/// block carries its samples' values.
constexpr double kValueBlockPixels = 24;

/// The values written over a zoomed pane's blocks, their glyphs drawn once.
class ValueBlocks {
public:
    /// Each of the input's pixels the pane shows whole, where it is a block of kValueBlockPixels
    /// or more, written over with its samples (a line a plane: Y, U, V or R, G, B, as whole
    /// numbers at the input's depth), black on a light block, white on a dark one.
    void draw(cv::Mat& picture, const PaneMapping& mapping, const DecodedPicture& input);

private:
    const cv::Mat& glyph(const std::string& text);
    std::map<std::string, cv::Mat> glyphs_;  // each value's text as a mask, at the scale below
    double scale_ = 0;
};

}  // namespace tandemreel
