#include "compose/pass_canvas.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace tandemreel {

PassCanvas::PassCanvas(Canvas& canvas, const InputFrames& frames, BothAtOnce& both)
    : canvas_(canvas),
      frames_(frames),
      both_(both),
      places_{canvas.place(0), canvas.place(1)},
      converters_{PictureConverter(SWS_BICUBIC), PictureConverter(SWS_BICUBIC)} {}

const cv::Mat& PassCanvas::image(long id) {
    fill(id);
    return canvas_.image();
}

const cv::Mat& PassCanvas::storage(long id) {
    fill(id);
    return canvas_.storage();
}

void PassCanvas::fill(long id) {
    if (filledId_ == id) {
        return;
    }
    cv::Mat regions[2] = {canvas_.region(0), canvas_.region(1)};  // made here, on first use
    both_.run([&](int k) {
        const DecodedPicture picture = frames_.picture(k);
        if (picture.frame != nullptr) {
            converters_[k].put(*picture.frame, picture.orientation, regions[k]);
        }
    });
    filledId_ = id;
}

}  // namespace tandemreel
