#include "compose/display/window_picture.h"

#include "common/cv_rect.h"
#include "compose/display/difference.h"
#include "compose/display/timeline.h"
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

// Where track k lies on the canvas, at its own size.
const PixelRect& placeOf(const CanvasLayout& canvas, int k) { return canvas.places[static_cast<std::size_t>(k)]; }

// Where a wipe's geometry has a track: the reference's side first, the compared's second.
int sideOf(int track) { return track == 0 ? 0 : 1; }


}  // namespace

WindowPicture::Converted::Converted() : own(SWS_BICUBIC), reduced(SWS_AREA) {}

WindowPicture::Track::Track() : reduced(SWS_AREA), overviewSampler(SWS_POINT) {}

WindowPicture::WindowPicture(const CanvasLayout& canvas, EachAtOnce& each)
    : canvas_(canvas), each_(each), otherFitted_(SWS_AREA) {
    for (std::size_t k = 0; k < canvas_.places.size(); ++k) {
        tracks_.push_back(std::make_unique<Track>());
    }
}

cv::Size WindowPicture::sizeOf(int k) const {
    const PixelRect& place = placeOf(canvas_, k);
    return {place.width, place.height};
}

bool WindowPicture::showsCanvas(cv::Size size, const ViewFrame& view) const {
    return size == cv::Size(canvas_.canvasWidth, canvas_.canvasHeight) && view.position.fitted() &&
           view.comparison == Comparison::SideBySide && !view.swapped && view.plane == Plane::Picture;
}

const cv::Mat& WindowPicture::make(cv::Size size, const ViewFrame& view, const std::vector<DecodedPicture>& pictures,
                                   long id, const cv::Mat* canvas) {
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
    const int places = static_cast<int>(canvas_.places.size());
    std::vector<PaneMapping> mappings(static_cast<std::size_t>(places));
    for (int place = 0; place < places; ++place) {
        mappings[static_cast<std::size_t>(place)] = paneMappingIn(view.geometry, view.position, view.trackIn(place), place);
    }
    const auto shown = [&](int place) {
        const PixelRect& pane = mappings[static_cast<std::size_t>(place)].pane;
        return pane.width >= 1 && pane.height >= 1 &&
               pictures[static_cast<std::size_t>(view.trackIn(place))].frame != nullptr;
    };
    // The difference shows in the compared input's place. Where its place and the reference's
    // are of one size, the reference's place's picture is the other input as the compared place
    // would show it: the difference is made from the two, half the rows a thread.
    const int compared = view.compared;
    const PixelRect& first = mappings[0].pane;
    const PixelRect& second = mappings[static_cast<std::size_t>(compared)].pane;
    const bool difference = view.comparison == Comparison::Difference;
    const bool alike = difference && first.width == second.width && first.height == second.height;
    // Places of different sizes show the difference at the reference's, in its place: the
    // compared input brought to it, as the figures measure it.
    int differencePlace = compared;
    if (difference && !alike) {
        for (int place = 0; place < places; ++place) {
            differencePlace = view.trackIn(place) == 0 ? place : differencePlace;
        }
    }
    each_.run(places, [&](int place) {
        if (!shown(place)) {
            return;
        }
        const int k = view.trackIn(place);
        const PaneMapping& mapping = mappings[static_cast<std::size_t>(place)];
        Track& track = *tracks_[static_cast<std::size_t>(k)];
        const DecodedPicture& picture = pictures[static_cast<std::size_t>(k)];
        if (whole) {
            const cv::Rect rect = cvRect(mapping.pane);
            (*canvas)(rect).copyTo(picture_(rect));  // the labels go on the window's copy alone
        } else if (draw(k, mapping, picture, id, canvas, fitted, {track.reduced, track.zoomed}, picture_)) {
            makeOverview(k, view, mapping, picture, id);
        }
        if (difference && place == differencePlace && !alike) {
            makeDifference(k, place, view, pictures, id, canvas);
        }
    });
    if (alike && pictures[0].frame != nullptr && pictures[static_cast<std::size_t>(compared)].frame != nullptr) {
        differenceInPlace(view, first, second);
    }
    // Zoomed in far, each pixel's samples over it, once the difference has taken the pictures.
    if (!fitted && view.overlays) {
        each_.run(places, [&](int place) {
            if (shown(place) && !(difference && place == differencePlace)) {
                const int k = view.trackIn(place);
                tracks_[static_cast<std::size_t>(k)]->values.draw(picture_, mappings[static_cast<std::size_t>(place)],
                                                                  pictures[static_cast<std::size_t>(k)]);
            }
        });
    }
    const OverlayCorners corners = overlayCorners(view.pointerOver, view.pointerShareX, view.pointerShareY);
    for (int place = 0; place < places; ++place) {
        if (!shown(place)) {
            continue;
        }
        const int k = view.trackIn(place);
        const PaneMapping& mapping = mappings[static_cast<std::size_t>(place)];
        overview(k, view, mapping, corners.overview);
        const bool differs = difference && place == differencePlace;
        const std::vector<std::string> label =
            differs ? differenceLabel(view.difference, view.swapped, view.compared + 1) : view.labels[static_cast<std::size_t>(k)];
        // With more than two inputs each compared one's label has its colour, the strip's.
        const cv::Scalar colour = trackColour(k + 1);
        drawLabel(picture_, mapping.pane, label, view.labelOpacity, corners.label,
                  places > 2 && k > 0 ? &colour : nullptr);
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
    each_.run(2, [&](int half) {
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
    Track& track = *tracks_[static_cast<std::size_t>(k)];
    const cv::Size own = sizeOf(k);
    const cv::Size size = overviewSize(mapping.pane, own.width, own.height);
    if (size.empty() || !view.overlays || view.labelOpacity <= 0 || (track.overviewId == id && track.overview.size() == size)) {
        return;
    }
    // Averaged from a sample four times its size, each of its pixels one of the input's: an
    // average over the whole picture would take a large picture's every pixel, each row.
    const cv::Size sample(std::min(size.width * 4, own.width), std::min(size.height * 4, own.height));
    track.overviewSample.create(sample, CV_8UC3);
    track.overviewSampler.put(*picture.frame, picture.orientation, track.overviewSample);
    cv::resize(track.overviewSample, track.overview, size, 0, 0, cv::INTER_AREA);
    track.overviewId = id;
}

void WindowPicture::overview(int k, const ViewFrame& view, const PaneMapping& mapping, Corner corner) {
    const Track& track = *tracks_[static_cast<std::size_t>(k)];
    if (view.position.fitted() || !view.overlays || view.labelOpacity <= 0 || track.overview.empty()) {
        return;
    }
    const cv::Size own = sizeOf(k);
    drawOverview(picture_, mapping, track.overview, own.width, own.height, view.labelOpacity, corner);
}

// A place showing track k (the compared input's, or the reference's where the places' sizes
// differ) becomes the difference of the two compared, the compared less the reference: the
// other drawn as it would be there, on this side thread's own converters.
void WindowPicture::makeDifference(int k, int place, const ViewFrame& view, const std::vector<DecodedPicture>& pictures,
                                   long id, const cv::Mat* canvas) {
    const int other = k == 0 ? view.compared : 0;
    if (pictures[static_cast<std::size_t>(other)].frame == nullptr) {
        return;
    }
    PaneMapping mapping = paneMappingIn(view.geometry, view.position, other, place);
    const cv::Rect rect = cvRect(mapping.pane) & cv::Rect(0, 0, picture_.cols, picture_.rows);
    if (rect.empty()) {
        return;
    }
    mapping.pane.x = 0;
    mapping.pane.y = 0;
    other_.create(rect.size(), CV_8UC3);
    other_.setTo(cv::Scalar::all(0));
    draw(other, mapping, pictures[static_cast<std::size_t>(other)], id, canvas, view.position.fitted(),
         {otherFitted_, otherZoomed_}, other_);
    cv::Mat into = picture_(rect);
    const cv::Mat shown = into.clone();
    // The compared input less the reference, in whichever place it is drawn.
    if (k == 0) {
        drawDifference(shown, other_, into, view.difference);
    } else {
        drawDifference(other_, shown, into, view.difference);
    }
}

// The reference left of the split (above it, stacked), the compared input right of it, over the
// whole picture: each drawn whole on a side thread, into the picture and into one of its own.
void WindowPicture::makeWipe(const ViewFrame& view, const std::vector<DecodedPicture>& pictures, long id,
                             const cv::Mat* canvas) {
    const bool fitted = view.position.fitted();
    if (wipe_.size() != picture_.size()) {
        wipe_.create(picture_.size(), CV_8UC3);
        wipe_.setTo(cv::Scalar::all(0));
    }
    PaneMapping mappings[2];
    each_.run(2, [&](int side) {
        const int k = view.trackOnSide(side);
        const DecodedPicture& picture = pictures[static_cast<std::size_t>(k)];
        mappings[side] = paneMappingIn(view.geometry, view.position, sideOf(k), side);
        if (mappings[side].pane.width < 1 || mappings[side].pane.height < 1 || picture.frame == nullptr) {
            return;
        }
        Track& track = *tracks_[static_cast<std::size_t>(k)];
        const bool zoomed = draw(k, mappings[side], picture, id, canvas, fitted,
                                 side == 0 ? Drawing{track.reduced, track.zoomed} : Drawing{otherFitted_, otherZoomed_},
                                 side == 0 ? picture_ : wipe_);
        if (side == 0 && zoomed) {
            makeOverview(k, view, mappings[side], picture, id);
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
    overview(view.trackOnSide(0), view, mappings[0], corners.overview);
    // The first's label in its corner, the second's in the corner across the split.
    const PixelRect& shown = mappings[0].pane;
    drawLabel(picture_, shown, view.labels[static_cast<std::size_t>(view.trackOnSide(0))], view.labelOpacity);
    drawLabel(picture_, shown, view.labels[static_cast<std::size_t>(view.trackOnSide(1))], view.labelOpacity,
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
