/*
 * Holds what the window shows of the inputs and turns mouse and wheel input into changes of it.
 * Events either move the shared zoom and pan or come back as triggers for the caller to act on.
 * What alters the picture sets drawnChanged_, which changed() reports together with the labels'
 * fading; frame() then copies the state into a ViewFrame and clears the mark. The geometry depends
 * on the picture size, the comparison and the compared track, so a change to these has to pass
 * through settleGeometry(). The free functions at the end build the label and status texts.
 */
#include "compose/display/view.h"

#include "compose/display/commands.h"
#include "compose/layout/window_fit.h"

#include <opencv2/highgui.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tandemreel {

namespace {

// A press that moves less than this before its release is a click, not a drag.
constexpr int kDragThreshold = 3;
// The labels stay this long after the start or the pointer's last move, then fade out.
constexpr auto kLabelsShown = std::chrono::milliseconds(3000);
constexpr auto kLabelsFade = std::chrono::milliseconds(1000);

}  // namespace

ComparingView::ComparingView(const CanvasLayout& canvas, std::vector<std::string> names, Clock::time_point start)
    : canvas_(canvas),
      vertical_(canvas.columns == 1),
      names_(std::move(names)),
      active_(start) {
    // One name a place, so the labels frame() sizes by names_ match the tracks; absent names
    // become empty.
    names_.resize(canvas_.places.size());
    setPictureSize(canvas.canvasWidth, canvas.canvasHeight);
}

void ComparingView::setPictureSize(int width, int height) {
    // A repeated size returns before settleGeometry(), so it causes no redraw.
    if (width == pictureWidth_ && height == pictureHeight_) {
        return;
    }
    pictureWidth_ = width;
    pictureHeight_ = height;
    settleGeometry();
}

// Reads the comparison, the compared track and the picture size, so these are set before the call.
// The old geometry is copied first because resized() needs both it and the new one to carry the
// position over.
void ComparingView::settleGeometry() {
    const ViewGeometry before = geometry_;
    std::vector<PictureSize> sizes;
    for (const PixelRect& place : canvas_.places) {
        sizes.push_back({place.width, place.height});
    }
    const auto sizeOf = [&](int track) { return sizes[static_cast<std::size_t>(track)]; };
    geometry_ = comparison_ == Comparison::Wipe
                    ? wipeGeometryFor(pictureWidth_, pictureHeight_, sizeOf(0), sizeOf(compared_))
                    : filledPanes(viewGeometryFor(fittedLayout(canvas_, pictureWidth_, pictureHeight_), sizes),
                                  fittedCanvas(canvas_, pictureWidth_, pictureHeight_), pictureWidth_,
                                  pictureHeight_);
    position_ = resized(before, geometry_, position_);
    drawnChanged_ = true;
}

void ComparingView::swap() {
    // Geometry and position stay as they are: ViewFrame's trackIn() and trackOnSide() apply the
    // exchange when a place or side is looked up.
    swapped_ = !swapped_;
    drawnChanged_ = true;
}

void ComparingView::choose(int track) {
    // Track 0 is the reference and cannot be compared with itself: with three places, only 1 and 2
    // are accepted. Choosing the present track again causes no redraw.
    if (track < 1 || track >= static_cast<int>(canvas_.places.size()) || track == compared_) {
        return;
    }
    compared_ = track;
    if (comparison_ == Comparison::Wipe) {
        settleGeometry();  // the wipe's scene is the two compared
    }
    drawnChanged_ = true;
}

void ComparingView::toggleDifference() {
    const bool wipe = comparison_ == Comparison::Wipe;
    comparison_ = comparison_ == Comparison::Difference ? Comparison::SideBySide : Comparison::Difference;
    // Side by side and the difference share one geometry; only leaving a wipe, whose scene holds
    // two inputs, calls for a new one.
    if (wipe) {
        settleGeometry();
    }
    drawnChanged_ = true;
}

void ComparingView::toggleWipe() {
    // Coming from the difference, the first call gives a wipe and the second side by side, not the
    // difference again.
    comparison_ = comparison_ == Comparison::Wipe ? Comparison::SideBySide : Comparison::Wipe;
    settleGeometry();
}

void ComparingView::changeGain(int step) {
    difference_.gain = nextGain(difference_.gain, step);
    drawnChanged_ = true;
}

void ComparingView::setGain(int gain) {
    difference_.gain = std::clamp(gain, kLeastDifferenceGain, kMostDifferenceGain);
    drawnChanged_ = true;
}

void ComparingView::toggleDifferenceLuma() {
    difference_.luma = !difference_.luma;
    drawnChanged_ = true;
}

void ComparingView::toggleDifferenceHeat() {
    difference_.heat = !difference_.heat;
    drawnChanged_ = true;
}

void ComparingView::toggleTimeline() {
    timeline_ = !timeline_;
    drawnChanged_ = true;
}

void ComparingView::cyclePlane() {
    plane_ = nextPlane(plane_);
    drawnChanged_ = true;
}

void ComparingView::cycleFigure() {
    figure_ = nextFigure(figure_);
    drawnChanged_ = true;
}

void ComparingView::toggleOverlays(Clock::time_point now) {
    overlays_ = !overlays_;
    // Restarting the clock brings the labels back at full strength; while switched off,
    // labelOpacity() gives 0 whatever the clock says.
    active_ = overlays_ ? now : active_;
    drawnChanged_ = true;
}

// Finds the place under the pointer, then maps that spot into each input's own pixels. It answers
// false, with points left empty, before the pointer's first move, during a wipe and outside the
// places.
bool ComparingView::pointedAt(std::vector<ScenePoint>& points) const {
    points.clear();
    if (!pointerSeen_ || comparison_ == Comparison::Wipe) {
        return false;
    }
    for (int place = 0; place < static_cast<int>(geometry_.places.size()); ++place) {
        const PixelRect& pane = paneMapping(geometry_, position_, place).pane;
        if (lastX_ < pane.x || lastY_ < pane.y || lastX_ >= pane.x + pane.width || lastY_ >= pane.y + pane.height) {
            continue;
        }
        for (int k = 0; k < static_cast<int>(geometry_.inputs.size()); ++k) {
            const PaneMapping m = paneMappingIn(geometry_, position_, k, place);
            // The half takes the centre of the pointer's pixel. With the pointer at 110, a pane at
            // 100, scale 4 and origin 20, x is 10.5 / 4 + 20 = 22.625, inside pixel 22.
            points.push_back({true, (lastX_ + 0.5 - m.pane.x) / m.scaleX + m.originX,
                              (lastY_ + 0.5 - m.pane.y) / m.scaleY + m.originY});
        }
        return true;
    }
    return false;
}

int ComparingView::mouse(int event, int x, int y, int flags, Clock::time_point now) {
    int trigger = -1;
    // In the strip a press or a drag picks a pair made; it neither holds nor pans.
    const bool pressing = event == cv::EVENT_LBUTTONDOWN || event == cv::EVENT_LBUTTONDBLCLK;
    if (timeline_ && pressing && timelineRect(cv::Size(pictureWidth_, pictureHeight_)).contains(cv::Point(x, y))) {
        inStrip_ = true;
    }
    // Once pressed in the strip, the pointer stays with it until the release, even when dragged
    // out of it. A press at column 200 gives kStripClick, a move to 230 kStripDrag, and the
    // release kStripClick with the column still 230; without a drag the release gives nothing, as
    // the press was already reported.
    if (inStrip_) {
        if (event == cv::EVENT_LBUTTONUP) {
            inStrip_ = false;
            trigger = stripDragged_ ? kStripClick : -1;  // the exact pair where the drag ends
            stripDragged_ = false;
        } else if (pressing) {
            stripColumn_ = x;
            trigger = kStripClick;
        } else if (event == cv::EVENT_MOUSEMOVE && (flags & cv::EVENT_FLAG_LBUTTON) != 0 && x != stripColumn_) {
            stripColumn_ = x;
            stripDragged_ = true;
            trigger = kStripDrag;
        }
        active_ = now;
        return trigger;
    }
    switch (event) {
    case cv::EVENT_MOUSEMOVE:
        active_ = now;
        pointerSeen_ = true;
        // A wipe's split follows the pointer.
        drawnChanged_ = drawnChanged_ || comparison_ == Comparison::Wipe;
        if (pressed_ && (flags & cv::EVENT_FLAG_LBUTTON) != 0) {
            // Stays set until the release or a new press, so returning to the starting point does
            // not make a click of a drag.
            dragging_ = dragging_ || std::abs(x - pressX_) > kDragThreshold ||
                        std::abs(y - pressY_) > kDragThreshold;
            if (dragging_) {
                // Pans by the step since the last move, so lastX_ and lastY_ are updated only
                // afterwards. Pressed at 100 and moved to 102, then 104, the view pans by 2: the
                // first move was within the threshold.
                position_ = pannedBy(geometry_, position_, x - lastX_, y - lastY_);
                drawnChanged_ = true;
            }
        }
        // A move without the button's flag during a drag leaves the last point alone, so the next
        // flagged move pans the whole distance from there.
        if (!dragging_ || (flags & cv::EVENT_FLAG_LBUTTON) != 0) {
            lastX_ = x;
            lastY_ = y;
        }
        break;
    case cv::EVENT_LBUTTONDOWN:
    case cv::EVENT_LBUTTONDBLCLK:  // the second press of a quick pair of clicks
        pressed_ = true;
        dragging_ = false;
        pressX_ = lastX_ = x;
        pressY_ = lastY_ = y;
        break;
    case cv::EVENT_LBUTTONUP:
        // A drag ends without a trigger, and so does a release whose press was not seen here.
        if (pressed_ && !dragging_) {
            trigger = kClick;
        }
        pressed_ = false;
        dragging_ = false;
        break;
    case cv::EVENT_RBUTTONUP:
        trigger = kRightClick;
        break;
    default:
        break;
    }
    return trigger;
}

void ComparingView::wheel(double shareX, double shareY, int delta, Clock::time_point now) {
    if (delta == 0 || shareX < 0 || shareY < 0 || shareX >= 1 || shareY >= 1) {
        return;
    }
    // The division keeps fractions of a notch: a delta of 60 zooms by half a notch.
    const ViewPosition zoomed =
        zoomedAt(geometry_, position_, shareX * pictureWidth_, shareY * pictureHeight_, delta / 120.0);
    // An unchanged position needs no redraw, yet the turn still calls up the labels below.
    if (zoomed.zoom != position_.zoom || zoomed.centreX != position_.centreX ||
        zoomed.centreY != position_.centreY) {
        position_ = zoomed;
        drawnChanged_ = true;
    }
    active_ = now;
}

void ComparingView::fit(Clock::time_point now) {
    position_ = fittedView(geometry_);
    active_ = now;
    drawnChanged_ = true;
}

double ComparingView::labelOpacity(Clock::time_point now) const {
    if (!overlays_) {
        return 0;
    }
    const auto since = now - active_;
    if (since <= kLabelsShown) {
        return 1;
    }
    // With the full second of fade, 3.25 s after the last activity gives 1 - 0.25 = 0.75, and from
    // 4 s on 0.
    const double fading = std::chrono::duration<double>(since - kLabelsShown) /
                          std::chrono::duration<double>(kLabelsFade);
    return fading >= 1 ? 0 : 1 - fading;
}

bool ComparingView::changed(Clock::time_point now) const {
    // The exact comparison works because frame() stores the very value it drew: it differs while
    // the labels fade and settles at 0. The initial -1 equals no opacity, so the first picture
    // counts as changed.
    return drawnChanged_ || labelOpacity(now) != drawnOpacity_;
}

ViewFrame ComparingView::frame(const std::vector<long>& frames, const std::vector<double>& times,
                               Clock::time_point now, bool held) {
    ViewFrame frame;
    frame.geometry = geometry_;
    frame.position = position_;
    frame.comparison = comparison_;
    frame.difference = difference_;
    frame.swapped = swapped_;
    frame.compared = compared_;
    frame.vertical = vertical_;
    frame.overlays = overlays_;
    frame.timeline = timeline_;
    frame.figure = figure_;
    frame.plane = plane_;
    const int middle = vertical_ ? pictureHeight_ / 2 : pictureWidth_ / 2;
    // Until the pointer has been seen, a wipe splits in the middle: at column 960 of a picture
    // 1920 wide.
    frame.split = pointerSeen_ ? (vertical_ ? lastY_ : lastX_) : middle;
    if (pointerSeen_) {
        for (int k = 0; k < static_cast<int>(geometry_.places.size()) && !frame.pointerOver; ++k) {
            const PixelRect& place = paneMapping(geometry_, position_, k).pane;
            if (lastX_ >= place.x && lastY_ >= place.y && lastX_ < place.x + place.width &&
                lastY_ < place.y + place.height) {
                frame.pointerOver = true;
                frame.pointerShareX = (lastX_ - place.x) / static_cast<double>(place.width);
                frame.pointerShareY = (lastY_ - place.y) / static_cast<double>(place.height);
            }
        }
    }
    frame.labelOpacity = labelOpacity(now);
    // Each track gets an entry even when the labels are hidden or its frame or time is absent; the
    // entry is then empty.
    frame.labels.resize(names_.size());
    if (frame.labelOpacity > 0) {
        for (std::size_t k = 0; k < names_.size() && k < frames.size() && k < times.size(); ++k) {
            frame.labels[k] = labelLines(names_[k], held, frames[k], times[k]);
        }
    }
    // From here changed() takes this frame as the one on screen, so a frame fetched but not shown
    // would suppress the redraw.
    drawnChanged_ = false;
    drawnOpacity_ = frame.labelOpacity;
    return frame;
}

std::vector<std::string> labelLines(const std::string& name, bool held, long frame, double seconds) {
    std::vector<std::string> lines = {name};
    if (held) {
        char line[64];
        // A negative time means unknown and is left out: frame 48 at 2 seconds reads "frame 48,
        // 2.000 s", without a time just "frame 48".
        if (seconds >= 0) {
            std::snprintf(line, sizeof line, "frame %ld, %.3f s", frame, seconds);
        } else {
            std::snprintf(line, sizeof line, "frame %ld", frame);
        }
        lines.emplace_back(line);
    }
    return lines;
}

std::string statusLine(const std::vector<long>& frames, const std::vector<double>& seconds, int compared,
                       const std::vector<std::string>& names, const std::vector<FrameFacts>& facts) {
    const auto c = static_cast<std::size_t>(compared);
    // The bounds test also covers an empty row, where frames[0] must not be read.
    const long offset = c < frames.size() ? frames[c] - frames[0] : 0;
    std::string line;
    // Inputs are numbered from 1 here though tracks count from 0. Frames 10 and 12 at 0.4 and 0.48
    // s give "1: frame 10, 0.400 s | 2: frame 12, 0.480 s | offset +2".
    for (std::size_t k = 0; k < frames.size(); ++k) {
        char part[96];
        const double time = k < seconds.size() ? seconds[k] : -1;
        if (time >= 0) {
            std::snprintf(part, sizeof part, "%s%zu: frame %ld, %.3f s", k > 0 ? " | " : "", k + 1, frames[k], time);
        } else {
            std::snprintf(part, sizeof part, "%s%zu: frame %ld", k > 0 ? " | " : "", k + 1, frames[k]);
        }
        line += part;
        if (k < facts.size()) {
            line += ", " + facts[k].typeText();
            // A negative size or a NaN quantiser stands for unknown and adds nothing to the line.
            if (facts[k].size >= 0) {
                line += " " + std::to_string(facts[k].size) + " B";
            }
            if (!std::isnan(facts[k].qp)) {
                char qp[32];
                std::snprintf(qp, sizeof qp, " QP %.1f", facts[k].qp);
                line += qp;
            }
        }
    }
    if (frames.size() > 2) {
        const auto named = [&](std::size_t k) {
            return std::to_string(k + 1) + (k < names.size() ? " (" + names[k] + ")" : "");
        };
        line += " | " + named(c) + " against " + named(0);
    }
    if (offset != 0) {
        // Only the plus is added by hand; std::to_string writes the minus itself.
        line += " | offset " + std::string(offset > 0 ? "+" : "") + std::to_string(offset);
    }
    return line;
}

std::string labelName(const std::string& path) {
    const std::string::size_type slash = path.find_last_of('/');
    // "clips/a.mp4" gives "a.mp4", while "clips/" is returned whole, since nothing follows its
    // last slash.
    if (slash == std::string::npos || slash + 1 == path.size()) {
        return path;
    }
    return path.substr(slash + 1);
}

}  // namespace tandemreel
