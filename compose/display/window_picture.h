#pragma once

#include "common/canvas_layout.h"
#include "common/decoded_picture.h"
#include "common/picture_converter.h"
#include "common/side_thread.h"
#include "compose/display/view.h"

#include <opencv2/core.hpp>

namespace tandemreel {

/// The window's picture of each pass, as the view shows the pair: the canvas itself where the
/// window shows it as it is; else made at the window's size from the decoded pictures, scaled
/// down straight from them, or zoomed in from each input's own pixels, and labelled. Each input
/// is done on a side thread of its own, both at once, while the caller waits.
class WindowPicture {
public:
    WindowPicture(const CanvasLayout& canvas, BothAtOnce& both);

    /// Whether the picture at that size is the canvas as it is (labelled on a copy): then the
    /// caller hands over the canvas holding the pass's pair.
    bool showsCanvas(cv::Size size, const ViewFrame& view) const;

    /// The picture of the pair `id` (another for each pair shown) at that size, as the view shows
    /// it, from its decoded pictures; canvas is the canvas image where it holds that pair, else null.
    const cv::Mat& make(cv::Size size, const ViewFrame& view, const DecodedPicture (&pictures)[2],
                        long id, const cv::Mat* canvas);

private:
    const cv::Mat& inputPicture(int k, cv::Size size, const DecodedPicture& picture, long id,
                                const cv::Mat* canvas);

    CanvasLayout canvas_;
    BothAtOnce& both_;
    cv::Mat picture_;  // where it is not the canvas itself
    bool pictureFitted_ = true;
    PictureConverter ownSize_[2];  // each input at its own size, as the canvas has it
    PictureConverter reduced_[2];  // each input reduced: averages the pixels each of the window's covers
    cv::Mat converted_[2];  // each input's picture for a zoomed view, at its own size or reduced
    long convertedId_[2] = {0, 0};
    cv::Mat canvasViews_[2];  // each input's region of the canvas, where it holds the pass
};

}  // namespace tandemreel
