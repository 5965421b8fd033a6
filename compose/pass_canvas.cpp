/*
 * Converts each track's decoded picture into its own region of the shared canvas when the image or
 * storage is asked for, skipping the work while the row's id is the one last filled.
 */
#include "compose/pass_canvas.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace tandemreel {

PassCanvas::PassCanvas(Canvas& canvas, EachAtOnce& each) : canvas_(canvas), each_(each) {
    for (std::size_t k = 0; k < canvas.layout().places.size(); ++k) {
        converters_.push_back(std::make_unique<PictureConverter>(SWS_BICUBIC));
    }
}

const cv::Mat& PassCanvas::image(const ShownRow& row) {
    fill(row);
    return canvas_.image();
}

const cv::Mat& PassCanvas::storage(const ShownRow& row) {
    fill(row);
    return canvas_.storage();
}

void PassCanvas::fill(const ShownRow& row) {
    if (filledId_ == row.id) {
        return;
    }
    // All regions are taken before the tasks start, so each task touches just its own region and
    // converter.
    std::vector<cv::Mat> regions;  // made here, on first use
    for (std::size_t k = 0; k < converters_.size(); ++k) {
        regions.push_back(canvas_.region(static_cast<int>(k)));
    }
    each_.run(static_cast<int>(converters_.size()), [&](int k) {
        const DecodedPicture picture = row.picture(k);
        // A track without a frame leaves its region as it was.
        if (picture.frame != nullptr) {
            converters_[static_cast<std::size_t>(k)]->put(*picture.frame, picture.orientation,
                                                         regions[static_cast<std::size_t>(k)]);
        }
    });
    filledId_ = row.id;
}

}  // namespace tandemreel
