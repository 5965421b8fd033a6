#include "compose/canvas/canvas.h"

#include "common/cv_rect.h"
#include "compose/canvas/layout.h"

#include <cstdio>

namespace tandemreel {

void Canvas::layOut(const CanvasLayout& layout) {
    layout_ = layout;
    storage_.release();
    image_.release();
    regions_[0].release();
    regions_[1].release();
}

cv::Size Canvas::storageSize() const {
    return {(layout_.canvasWidth + 1) / 2 * 2, (layout_.canvasHeight + 1) / 2 * 2};
}

// A run that only records the decoded pictures never needs the image: no canvas-sized block to
// fault in and hand back. Margins, gap and slack are never written again: they get a defined
// colour once.
void Canvas::make() {
    if (!storage_.empty()) {
        return;
    }
    storage_ = cv::Mat(storageSize(), CV_8UC3, cv::Scalar::all(0));
    image_ = storage_(cv::Rect(cv::Point(), size()));
    for (int k = 0; k < 2; ++k) {
        regions_[k] = image_(cvRect(place(k)));
    }
}

cv::Mat Canvas::region(int k) {
    make();
    return regions_[k];
}

const cv::Mat& Canvas::image() {
    make();
    return image_;
}

const cv::Mat& Canvas::storage() {
    make();
    return storage_;
}

void layoutCanvas(Canvas& canvas, const cv::Size (&sizes)[2], bool vertical, int outputFps) {
    canvas.layOut(computeLayout(sizes[0].width, sizes[0].height, sizes[1].width, sizes[1].height,
                                vertical));
    const cv::Size size = canvas.size();
    std::printf("Combining the videos into a resolution of %dx%d at %d fps.\n", size.width,
                size.height, outputFps);
}

}  // namespace tandemreel
