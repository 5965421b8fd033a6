#include "compose/display/window_picture.h"

#include "common/cv_rect.h"
#include "compose/display/difference.h"
#include "compose/display/view_render.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace tandemreel {

namespace {

// Where input k lies on the canvas, at its own size.
const PixelRect& placeOf(const CanvasLayout& canvas, int k) {
    return k == 0 ? canvas.first : canvas.second;
}

// The input a place shows.
int inputIn(const ViewFrame& view, int place) { return view.swapped ? 1 - place : place; }


}  // namespace

WindowPicture::Converted::Converted() : own(SWS_BICUBIC), reduced(SWS_AREA) {}

WindowPicture::WindowPicture(const CanvasLayout& canvas, BothAtOnce& both)
    : canvas_(canvas), both_(both), reduced_{PictureConverter(SWS_AREA), PictureConverter(SWS_AREA)},
      otherFitted_(SWS_AREA), overviewSamplers_{PictureConverter(SWS_POINT), PictureConverter(SWS_POINT)} {}

bool WindowPicture::showsCanvas(cv::Size size, const ViewFrame& view) const {
    return size == cv::Size(canvas_.canvasWidth, canvas_.canvasHeight) && view.position.fitted() &&
           view.comparison == Comparison::SideBySide && !view.swapped;
}

bool WindowPicture::psnr(const DecodedPicture (&pictures)[2], long id, double& psnr) {
    measurePsnr(pictures, id);
    psnr = psnr_;
    return psnrKnown_;
}

const cv::Mat& WindowPicture::make(cv::Size size, const ViewFrame& view,
                                   const DecodedPicture (&pictures)[2], long id,
                                   const cv::Mat* canvas) {
    const bool fitted = view.position.fitted();
    const bool whole = showsCanvas(size, view) && canvas != nullptr;
    if (whole && view.labelOpacity <= 0) {
        return *canvas;
    }
    clearFor(size, view);
    if (view.comparison == Comparison::Wipe) {
        makeWipe(view, pictures, id, canvas);
        return picture_;
    }
    PaneMapping mappings[2];
    for (int place = 0; place < 2; ++place) {
        mappings[place] = paneMappingIn(view.geometry, view.position, inputIn(view, place), place);
    }
    const auto shown = [&](int place) {
        const PixelRect& pane = mappings[place].pane;
        return pane.width >= 1 && pane.height >= 1 && pictures[inputIn(view, place)].frame != nullptr;
    };
    // Where both places are of one size the first place's picture is the other input as the
    // second place would show it: the difference is made from the two, half the rows a thread.
    const PixelRect& first = mappings[0].pane;
    const PixelRect& second = mappings[1].pane;
    const bool difference = view.comparison == Comparison::Difference;
    const bool alike = difference && first.width == second.width && first.height == second.height;
    both_.run([&](int place) {
        if (!shown(place)) {
            return;
        }
        const int k = inputIn(view, place);
        const PaneMapping& mapping = mappings[place];
        if (whole) {
            const cv::Rect rect = cvRect(mapping.pane);
            (*canvas)(rect).copyTo(picture_(rect));  // the labels go on the window's copy alone
        } else if (draw(k, mapping, pictures[k], id, canvas, fitted, {reduced_[k], converted_[k]}, picture_)) {
            makeOverview(k, view, mapping, pictures[k], id);
        }
        if (difference && place == 1 && !alike) {
            makeDifference(k, view, pictures, id, canvas);
        }
    });
    if (alike && pictures[0].frame != nullptr && pictures[1].frame != nullptr) {
        differenceInPlace(view, first, second);
    }
    const OverlayCorners corners = overlayCorners(view.pointerOver, view.pointerShareX, view.pointerShareY);
    for (int place = 0; place < 2; ++place) {
        if (!shown(place)) {
            continue;
        }
        const int k = inputIn(view, place);
        overview(k, view, mappings[place], corners.overview);
        const bool differs = difference && place == 1;
        const std::vector<std::string> label = differs ? differenceLabel(view.difference, view.swapped) : view.labels[k];
        drawLabel(picture_, mappings[place].pane, label, view.labelOpacity, corners.label);
    }
    return picture_;
}

// Margins and gaps are black; what is drawn where changes with the fit and the comparison.
void WindowPicture::clearFor(cv::Size size, const ViewFrame& view) {
    const int as = (view.position.fitted() ? 1 : 0) + 2 * static_cast<int>(view.comparison);
    if (picture_.size() != size || pictureAs_ != as) {
        picture_.create(size, CV_8UC3);
        picture_.setTo(cv::Scalar::all(0));
        pictureAs_ = as;
        wipe_.release();  // cleared as it is made again
    }
}

// The second place, of the first's size, becomes the difference of the two places as drawn, the
// second place's input less the first's, half the rows a thread.
void WindowPicture::differenceInPlace(const ViewFrame& view, const PixelRect& first, const PixelRect& second) {
    const cv::Rect into = cvRect(second) & cv::Rect(0, 0, picture_.cols, picture_.rows);
    const cv::Rect from = cv::Rect(first.x, first.y, into.width, into.height);
    both_.run([&](int half) {
        const cv::Range rows = halfOfRows(into.height, half);
        if (rows.empty()) {
            return;
        }
        const cv::Mat shownFirst = picture_(cv::Rect(from.x, from.y + rows.start, from.width, rows.size()));
        cv::Mat place = picture_(cv::Rect(into.x, into.y + rows.start, into.width, rows.size()));
        drawDifference(shownFirst, place, place, view.difference);
    });
}

bool WindowPicture::draw(int k, const PaneMapping& mapping, const DecodedPicture& picture, long id,
                         const cv::Mat* canvas, bool fitted, Drawing drawing, cv::Mat& into) {
    if (fitted) {
        cv::Mat region = into(cvRect(mapping.pane) & cv::Rect(0, 0, into.cols, into.rows));
        drawing.fitted.put(*picture.frame, picture.orientation, region);
        return false;
    }
    const int width = placeOf(canvas_, k).width;
    const int height = placeOf(canvas_, k).height;
    const cv::Size size = reducedSize(mapping, width, height);
    // Only the rows the pane shows: reduced, from where its view starts on; at the input's own
    // size, those its pixels' middles fall in, a row spare each side.
    const bool reduced = size != cv::Size(width, height);
    const int top = reduced ? static_cast<int>(std::lround(mapping.originY * mapping.scaleY))
                            : static_cast<int>(std::floor(mapping.originY)) - 1;
    const int bottom = reduced ? top + mapping.pane.height
                               : static_cast<int>(std::ceil(mapping.originY + mapping.pane.height / mapping.scaleY)) + 1;
    const cv::Mat& whole = inputPicture(k, size, cv::Range(top, bottom), picture, id, canvas, drawing.zoomed);
    drawPane(whole, mapping, into);
    return true;
}

// Zoomed in, while the labels show: the whole input small, the part in view outlined, made
// once a pair on the input's side thread, from its decoded picture: the picture drawn from may
// hold only the rows in view.
void WindowPicture::makeOverview(int k, const ViewFrame& view, const PaneMapping& mapping,
                                 const DecodedPicture& picture, long id) {
    const cv::Size size = overviewSize(mapping.pane, view.geometry.inputWidth[k], view.geometry.inputHeight[k]);
    if (size.empty() || !view.overlays || view.labelOpacity <= 0 ||
        (overviewIds_[k] == id && overviews_[k].size() == size)) {
        return;
    }
    // Averaged from a sample four times its size, each of its pixels one of the input's: an
    // average over the whole picture would take a large picture's every pixel, each pair.
    const cv::Size sample(std::min(size.width * 4, view.geometry.inputWidth[k]),
                          std::min(size.height * 4, view.geometry.inputHeight[k]));
    overviewSample_[k].create(sample, CV_8UC3);
    overviewSamplers_[k].put(*picture.frame, picture.orientation, overviewSample_[k]);
    cv::resize(overviewSample_[k], overviews_[k], size, 0, 0, cv::INTER_AREA);
    overviewIds_[k] = id;
}

void WindowPicture::overview(int k, const ViewFrame& view, const PaneMapping& mapping, Corner corner) {
    if (view.position.fitted() || !view.overlays || view.labelOpacity <= 0 || overviews_[k].empty()) {
        return;
    }
    drawOverview(picture_, mapping, overviews_[k], view.geometry.inputWidth[k], view.geometry.inputHeight[k],
                 view.labelOpacity, corner);
}

// The second place, showing input k, becomes the difference of the two, its input less the first
// place's: the other input drawn as it would be there, on this side thread's own converters.
void WindowPicture::makeDifference(int k, const ViewFrame& view, const DecodedPicture (&pictures)[2], long id,
                                   const cv::Mat* canvas) {
    const int other = 1 - k;
    if (pictures[other].frame == nullptr) {
        return;
    }
    PaneMapping mapping = paneMappingIn(view.geometry, view.position, other, 1);
    const cv::Rect rect = cvRect(mapping.pane) & cv::Rect(0, 0, picture_.cols, picture_.rows);
    if (rect.empty()) {
        return;
    }
    mapping.pane.x = 0;
    mapping.pane.y = 0;
    other_.create(rect.size(), CV_8UC3);
    other_.setTo(cv::Scalar::all(0));
    draw(other, mapping, pictures[other], id, canvas, view.position.fitted(), {otherFitted_, otherZoomed_},
         other_);
    cv::Mat place = picture_(rect);
    const cv::Mat shown = place.clone();
    drawDifference(other_, shown, place, view.difference);
}

// Luma PSNR of the pair's decoded pictures, once a pair.
void WindowPicture::measurePsnr(const DecodedPicture (&pictures)[2], long id) {
    if (psnrId_ == id) {
        return;
    }
    psnrId_ = id;
    psnrKnown_ = false;
    if (pictures[0].frame == nullptr || pictures[1].frame == nullptr ||
        pictures[0].orientation != pictures[1].orientation) {
        return;
    }
    const cv::Mat first = lumaOf(*pictures[0].frame);
    const cv::Mat second = lumaOf(*pictures[1].frame);
    if (first.empty() || second.empty() || first.size() != second.size()) {
        return;
    }
    psnr_ = planePsnr(first, second, both_);
    psnrKnown_ = true;
}

// The first input left of the split (above it, stacked), the second right of it, over the whole
// picture: each drawn whole on a side thread, into the picture and into one of its own.
void WindowPicture::makeWipe(const ViewFrame& view, const DecodedPicture (&pictures)[2], long id,
                             const cv::Mat* canvas) {
    const bool fitted = view.position.fitted();
    if (wipe_.size() != picture_.size()) {
        wipe_.create(picture_.size(), CV_8UC3);
        wipe_.setTo(cv::Scalar::all(0));
    }
    PaneMapping mappings[2];
    both_.run([&](int side) {
        const int k = inputIn(view, side);
        mappings[side] = paneMappingIn(view.geometry, view.position, k, side);
        if (mappings[side].pane.width < 1 || mappings[side].pane.height < 1 || pictures[k].frame == nullptr) {
            return;
        }
        const bool zoomed = draw(k, mappings[side], pictures[k], id, canvas, fitted,
                                 side == 0 ? Drawing{reduced_[k], converted_[k]} : Drawing{otherFitted_, otherZoomed_},
                                 side == 0 ? picture_ : wipe_);
        if (side == 0 && zoomed) {
            makeOverview(k, view, mappings[side], pictures[k], id);
        }
    });
    const int across = view.vertical ? picture_.rows : picture_.cols;
    const int split = std::clamp(view.split, 0, across);
    const cv::Rect second = view.vertical ? cv::Rect(0, split, picture_.cols, picture_.rows - split)
                                          : cv::Rect(split, 0, picture_.cols - split, picture_.rows);
    if (!second.empty()) {
        wipe_(second).copyTo(picture_(second));
    }
    // A thin line where one gives way to the other, off with the labels: across the pictures
    // alone, which are drawn anew each time, never a margin that would keep it.
    const cv::Rect shownRect = cvRect(mappings[0].pane) & cv::Rect(0, 0, picture_.cols, picture_.rows);
    const cv::Rect line = view.vertical ? cv::Rect(shownRect.x, split, shownRect.width, 1)
                                        : cv::Rect(split, shownRect.y, 1, shownRect.height);
    if (view.overlays && split > 0 && split < across && (line & shownRect) == line && !line.empty()) {
        picture_(line).setTo(cv::Scalar::all(255));
    }
    const OverlayCorners corners = overlayCorners(view.pointerOver, view.pointerShareX, view.pointerShareY);
    overview(inputIn(view, 0), view, mappings[0], corners.overview);
    // The first's label in its corner, the second's in the corner across the split.
    const PixelRect& shown = mappings[0].pane;
    drawLabel(picture_, shown, view.labels[inputIn(view, 0)], view.labelOpacity);
    drawLabel(picture_, shown, view.labels[inputIn(view, 1)], view.labelOpacity,
              view.vertical ? Corner::BottomLeft : Corner::TopRight);
}

// Input k's picture of the pair at the size given: at its own size, its region of the canvas
// where the canvas holds that pair; else converted once a pair and size straight from the
// decoded picture, only the rows shown where it needs no turning.
const cv::Mat& WindowPicture::inputPicture(int k, cv::Size size, cv::Range rows, const DecodedPicture& picture,
                                           long id, const cv::Mat* canvas, Converted& converted) {
    const PixelRect& place = placeOf(canvas_, k);
    const bool own = size == cv::Size(place.width, place.height);
    if (own && canvas != nullptr) {
        converted.canvasView = (*canvas)(cvRect(place));
        return converted.canvasView;
    }
    if (picture.orientation == Orientation::AsStored) {
        // Only the rows shown are made, once a pair: the rest of a large input's picture would be
        // most of the work.
        PictureConverter& converter = own ? converted.own : converted.reduced;
        rows = cv::Range(std::clamp(rows.start, 0, size.height), std::clamp(rows.end, 0, size.height));
        const bool same = converted.id == id && converted.picture.size() == size;
        if (!same || rows.start < converted.rows.start || rows.end > converted.rows.end) {
            const bool joins = same && rows.start <= converted.rows.end && rows.end >= converted.rows.start;
            const cv::Range made = joins ? cv::Range(std::min(rows.start, converted.rows.start),
                                                     std::max(rows.end, converted.rows.end))
                                         : rows;
            // Of what joins the rows made already, only the rows not made yet.
            if (joins && made.start < converted.rows.start) {
                converter.putRows(*picture.frame, size, made.start, converted.rows.start - made.start);
            }
            if (joins && made.end > converted.rows.end) {
                converter.putRows(*picture.frame, size, converted.rows.end, made.end - converted.rows.end);
            }
            converted.picture = joins ? converted.picture
                                      : converter.putRows(*picture.frame, size, made.start, made.size());
            converted.rows = made;
            converted.id = id;
        }
        return converted.picture;
    }
    if (converted.id != id || converted.picture.size() != size) {
        if (converted.picture.size() != size) {
            converted.picture.create(size, CV_8UC3);
        }
        (own ? converted.own : converted.reduced).put(*picture.frame, picture.orientation, converted.picture);
        converted.id = id;
        converted.rows = cv::Range(0, size.height);
    }
    return converted.picture;
}

}  // namespace tandemreel
