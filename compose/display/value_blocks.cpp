/*
 * Writes sample values as text over the magnified pixels of a pane, straight into the picture.
 * draw() picks one text scale for the whole pane, walks the input's pixels from the pane's origin
 * and stamps each value through a mask from glyph(). Those masks are kept between calls for as
 * long as the scale stays the same.
 */
#include "compose/display/value_blocks.h"

#include "compose/display/pixel_values.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace tandemreel {

namespace {

constexpr int kFont = cv::FONT_HERSHEY_PLAIN;

// The largest scale at which `lines` lines of four digits fit a block that many pixels wide.
double scaleFor(double block, int lines) {
    for (double scale = 1.0; scale > 0.35; scale -= 0.05) {
        int base = 0;
        const cv::Size size = cv::getTextSize("0000", kFont, scale, 1, &base);
        if (size.width + 2 <= block && lines * (size.height + 2) + 1 <= block) {
            return scale;
        }
    }
    return 0;
}

}  // namespace

const cv::Mat& ValueBlocks::glyph(const std::string& text) {
    const auto found = glyphs_.find(text);
    if (found != glyphs_.end()) {
        return found->second;
    }
    int base = 0;
    const cv::Size size = cv::getTextSize(text, kFont, scale_, 1, &base);
    cv::Mat mask(size.height + 2, size.width + 1, CV_8UC1, cv::Scalar::all(0));
    cv::putText(mask, text, cv::Point(0, size.height), kFont, scale_, cv::Scalar::all(255), 1, cv::LINE_8);
    return glyphs_.emplace(text, mask).first->second;
}

void ValueBlocks::draw(cv::Mat& picture, const PaneMapping& mapping, const DecodedPicture& input) {
    if (mapping.scaleX < kValueBlockPixels || mapping.scaleY < kValueBlockPixels || input.frame == nullptr) {
        return;
    }
    // Clipped to the picture, so the whole-block test below also keeps the pixel reads and writes
    // inside it.
    const cv::Rect pane = cv::Rect(mapping.pane.x, mapping.pane.y, mapping.pane.width, mapping.pane.height) &
                          cv::Rect(0, 0, picture.cols, picture.rows);
    const int firstX = static_cast<int>(std::floor(mapping.originX));
    const int firstY = static_cast<int>(std::floor(mapping.originY));
    const SampleValues probe = samplesAt(input, std::max(firstX, 0), std::max(firstY, 0));
    const double scale = scaleFor(std::min(mapping.scaleX, mapping.scaleY), std::max(probe.count, 1));
    if (scale <= 0) {
        return;
    }
    if (scale != scale_) {
        glyphs_.clear();
        scale_ = scale;
    }
    for (int py = firstY;; ++py) {
        const int top = mapping.pane.y + static_cast<int>(std::lround((py - mapping.originY) * mapping.scaleY));
        // Rounded just as the next block's top is, so blocks meet without gap or overlap: at scale
        // 24.5 from origin 0 they run 0 to 25, then 25 to 49.
        const int bottom = mapping.pane.y + static_cast<int>(std::lround((py + 1 - mapping.originY) * mapping.scaleY));
        if (top >= pane.y + pane.height) {
            break;
        }
        for (int px = firstX;; ++px) {
            const int left = mapping.pane.x + static_cast<int>(std::lround((px - mapping.originX) * mapping.scaleX));
            const int right = mapping.pane.x + static_cast<int>(std::lround((px + 1 - mapping.originX) * mapping.scaleX));
            if (left >= pane.x + pane.width) {
                break;
            }
            const cv::Rect block(left, top, right - left, bottom - top);
            if ((block & pane) != block) {
                continue;  // only blocks shown whole carry their values
            }
            const SampleValues samples = samplesAt(input, px, py);
            if (samples.count == 0) {
                continue;
            }
            // Black on light, white on dark, as the block is drawn.
            const cv::Vec3b shown = picture.at<cv::Vec3b>(top + block.height / 2, left + block.width / 2);
            // Weights in OpenCV's blue, green, red order: pure green gives about 150 and black
            // ink, pure red 76 and white.
            const double light = 0.114 * shown[0] + 0.587 * shown[1] + 0.299 * shown[2];
            const cv::Scalar ink = light > 128 ? cv::Scalar::all(0) : cv::Scalar::all(255);
            int y = top + 1;
            for (int c = 0; c < samples.count; ++c) {
                const cv::Mat& mask = glyph(std::to_string(samples.values[c]));
                // The scale was chosen for four digits, so a longer text may be too wide: it is
                // cut at the block's right edge.
                const cv::Rect at(left + 1, y, std::min(mask.cols, block.width - 1), mask.rows);
                if ((at & block) == at) {
                    picture(at).setTo(ink, mask(cv::Rect(0, 0, at.width, at.height)));
                }
                y += mask.rows;
            }
        }
    }
}

}  // namespace tandemreel
