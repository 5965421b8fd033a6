#include "compose/display/window_picture.h"

#include "common/cv_rect.h"
#include "compose/display/view_render.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace tandemreel {

namespace {

// Where input k lies on the canvas, at its own size.
const PixelRect& placeOf(const CanvasLayout& canvas, int k) {
    return k == 0 ? canvas.first : canvas.second;
}

}  // namespace

// At its own size, FFmpeg's default filter, as the canvas's picture is made. Reduced, the average
// of the pixels each of the window's covers: fine detail does not alias, at a fraction of the
// CPU that a bicubic filter as wide as the reduction takes.
WindowPicture::WindowPicture(const CanvasLayout& canvas, BothAtOnce& both)
    : canvas_(canvas),
      both_(both),
      ownSize_{PictureConverter(SWS_BICUBIC), PictureConverter(SWS_BICUBIC)},
      reduced_{PictureConverter(SWS_AREA), PictureConverter(SWS_AREA)} {}

bool WindowPicture::showsCanvas(cv::Size size, const ViewFrame& view) const {
    return size == cv::Size(canvas_.canvasWidth, canvas_.canvasHeight) && view.position.fitted();
}

const cv::Mat& WindowPicture::make(cv::Size size, const ViewFrame& view,
                                   const DecodedPicture (&pictures)[2], long id,
                                   const cv::Mat* canvas) {
    const bool fitted = view.position.fitted();
    const bool whole = showsCanvas(size, view) && canvas != nullptr;
    if (whole && view.labelOpacity <= 0) {
        return *canvas;
    }
    if (picture_.size() != size || pictureFitted_ != fitted) {
        picture_.create(size, CV_8UC3);
        picture_.setTo(cv::Scalar::all(0));  // margins and gap
        pictureFitted_ = fitted;
    }
    both_.run([&](int k) {
        const PaneMapping mapping = paneMapping(view.geometry, view.position, k);
        const PixelRect& place = mapping.pane;
        if (place.width < 1 || place.height < 1 || pictures[k].frame == nullptr) {
            return;
        }
        const cv::Rect rect = cvRect(place);
        if (whole) {
            (*canvas)(rect).copyTo(picture_(rect));  // the labels go on the window's copy alone
        } else if (!fitted) {
            const int width = view.geometry.inputWidth[k];
            const int height = view.geometry.inputHeight[k];
            drawPane(inputPicture(k, reducedSize(mapping, width, height), pictures[k], id, canvas),
                     mapping, picture_);
            drawOverview(picture_, mapping, width, height, view.labelOpacity);
        } else {
            cv::Mat region = picture_(rect);
            reduced_[k].put(*pictures[k].frame, pictures[k].orientation, region);
        }
        drawLabel(picture_, place, view.labels[k], view.labelOpacity);
    });
    return picture_;
}

// Input k's picture of the pair at the size given: at its own size, its region of the canvas
// where the canvas holds that pair; else converted once a pair and size, reduced straight from
// the decoded picture.
const cv::Mat& WindowPicture::inputPicture(int k, cv::Size size, const DecodedPicture& picture,
                                           long id, const cv::Mat* canvas) {
    const PixelRect& place = placeOf(canvas_, k);
    const bool own = size == cv::Size(place.width, place.height);
    if (own && canvas != nullptr) {
        canvasViews_[k] = (*canvas)(cvRect(place));
        return canvasViews_[k];
    }
    cv::Mat& converted = converted_[k];
    if (convertedId_[k] != id || converted.size() != size) {
        if (converted.size() != size) {
            converted.create(size, CV_8UC3);
        }
        (own ? ownSize_[k] : reduced_[k]).put(*picture.frame, picture.orientation, converted);
        convertedId_[k] = id;
    }
    return converted;
}

}  // namespace tandemreel
