#pragma once

#include "common/canvas_layout.h"
#include "compose/layout/layout.h"

#include <opencv2/core.hpp>

#include <vector>

namespace tandemreel {

/// The one canvas: its layout, and its image, made black when something first draws on it or
/// takes it. The recording's 4:2:0 takes pixels in pairs of rows and columns, so an odd-sized
/// canvas is kept in a storage one larger, whose last row or column the recording leaves out.
class Canvas {
public:
    /// Lays the canvas out anew; its image is made again on first use.
    void layOut(const CanvasLayout& layout);

    const CanvasLayout& layout() const { return layout_; }
    cv::Size size() const { return {layout_.canvasWidth, layout_.canvasHeight}; }
    /// The storage's size: the canvas's, each side rounded up to even.
    cv::Size storageSize() const;

    /// Where input k lies, at its own size.
    const PixelRect& place(int k) const { return layout_.places[static_cast<std::size_t>(k)]; }

    /// Input k's area of the image (a view: writing it writes the canvas).
    cv::Mat region(int k);
    /// The image at the canvas's size.
    const cv::Mat& image();
    /// The image's whole storage, even-sized.
    const cv::Mat& storage();

private:
    void make();

    CanvasLayout layout_;
    cv::Mat storage_;
    cv::Mat image_;  // the storage, or its top-left part where the canvas's size is odd
    std::vector<cv::Mat> regions_;
};

/// Settles the canvas's layout from the first pictures' sizes and prints its size and rate.
void layoutCanvas(Canvas& canvas, const std::vector<cv::Size>& sizes, Arrangement arrangement, int outputFps);

}  // namespace tandemreel
