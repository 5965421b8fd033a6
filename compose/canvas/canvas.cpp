#include "compose/canvas/canvas.h"

#include "common/cv_rect.h"

#include <cstdio>

namespace tandemreel {

void Canvas::layOut(const CanvasLayout& layout) {
    layout_ = layout;
    storage_.release();
    image_.release();
    regions_.clear();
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
    regions_.clear();
    for (const PixelRect& place : layout_.places) {
        regions_.push_back(image_(cvRect(place)));
    }
}

cv::Mat Canvas::region(int k) {
    make();
    return regions_[static_cast<std::size_t>(k)];
}

const cv::Mat& Canvas::image() {
    make();
    return image_;
}

const cv::Mat& Canvas::storage() {
    make();
    return storage_;
}

void layoutCanvas(Canvas& canvas, const std::vector<cv::Size>& sizes, Arrangement arrangement, int outputFps) {
    std::vector<PictureSize> pictures;
    for (const cv::Size& size : sizes) {
        pictures.push_back({size.width, size.height});
    }
    canvas.layOut(computeLayout(pictures, arrangement));
    const cv::Size size = canvas.size();
    std::printf("Combining the videos into a resolution of %dx%d at %d fps.\n", size.width,
                size.height, outputFps);
}

}  // namespace tandemreel
