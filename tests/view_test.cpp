/*
 * Checks the comparing view from plain geometry up to the mouse, labels and status text. The
 * geometry tests lay out two inputs, fit them to a picture and send a view position through
 * zooming, panning and resizing, then read the result back as one mapping per input. Such a
 * mapping ties a pane of the picture to a part of the input, and the drawing test paints through
 * hand-written ones. The later tests feed events and times to a view object, or compare text
 * exactly. Times are passed in, so no test waits for a clock.
 */
#include "compose/layout/layout.h"
#include "compose/layout/window_fit.h"
#include "compose/display/commands.h"
#include "compose/display/view.h"
#include "compose/layout/view_geometry.h"
#include "compose/display/view_render.h"

#include <gtest/gtest.h>
#include <opencv2/highgui.hpp>

#include <array>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

namespace tandemreel {
namespace {

// Two input sizes, how they are arranged, and the size of the picture they are fitted to. The
// picture size is written out by hand rather than derived, so it has to suit the layout of the two
// inputs.
struct Pair {
    int w1, h1, w2, h2;
    bool vertical;
    int pictureWidth, pictureHeight;  // the window's picture
};

CanvasLayout layoutOf(int w1, int h1, int w2, int h2, bool vertical) {
    return computeLayout({{w1, h1}, {w2, h2}}, vertical ? Arrangement::Column : Arrangement::Row);
}

// Repeats the steps from input sizes to geometry: lay the inputs out at their own sizes, scale
// that layout to the picture, then combine the scaled places with the input sizes. The order of
// the two inputs must be the same in both calls, because index 0 and 1 stand for them from here
// on.
ViewGeometry geometryOf(const Pair& p) {
    const CanvasLayout canvas = layoutOf(p.w1, p.h1, p.w2, p.h2, p.vertical);
    return viewGeometryFor(scaledLayout(canvas, p.pictureWidth, p.pictureHeight), {{p.w1, p.h1}, {p.w2, p.h2}});
}

// The point of the input's own picture that a picture point shows.
cv::Point2d inputPointAt(const PaneMapping& m, double x, double y) {
    // Takes the pane's corner off, divides by the scale and adds the origin. With a pane at x 2,
    // scale 4 and origin 1, picture x 5 gives (5 - 2) / 4 + 1 = 1.75, which lies in input pixel 1.
    // Nothing is clamped, so a point outside the pane gives a point outside the part in view.
    return {(x - m.pane.x) / m.scaleX + m.originX, (y - m.pane.y) / m.scaleY + m.originY};
}

// Two widths of 512 make 1024, which leaves 12 of the 1036 columns uncovered; likewise 8 of the
// 392 rows.
const Pair kEqual{512, 384, 512, 384, false, 1036, 392};         // shown as it is
const Pair kEqualScaled{1920, 1080, 1920, 1080, false, 1920, 544};  // fitted to a 1080p screen
const Pair kUpscaled{640, 360, 1920, 1080, false, 1286, 544};       // a source beside its upscale
const Pair kStacked{640, 360, 1280, 720, true, 646, 546};

TEST(View, TheWheelZoomsBothPicturesAroundTheSamePointOfTheScene) {
    const struct {
        const char* what;
        Pair pair;
        int input;          // the picture the pointer is over
        double atX, atY;    // where in it, as a share of its place
        double zoom;        // the view's zoom before
        double notches;
    } cases[] = {
        {"equal, over the first", kEqual, 0, 0.3, 0.4, 1, 3},
        {"equal, over the second", kEqual, 1, 0.8, 0.1, 1, 5},
        {"equal and scaled down", kEqualScaled, 0, 0.5, 0.5, 1, 8},
        {"equal, zoomed in already", kEqualScaled, 1, 0.2, 0.7, 3, 2},
        // Differing inputs take equal panes once zoomed: the first notch only lands the point
        // as near as the scene's edges let it.
        {"a source beside its upscale, over the source", kUpscaled, 0, 0.25, 0.75, 2, 4},
        {"a source beside its upscale, over the upscale", kUpscaled, 1, 0.6, 0.3, 2, 6},
        {"stacked, over the lower", kStacked, 1, 0.4, 0.6, 1.5, 2},
    };
    // Each case starts from the fit with its own zoom, turns the wheel over one input and compares
    // the scene under the pointer before and after.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ViewGeometry g = geometryOf(c.pair);
        ViewPosition from = fittedView(g);
        // Only the zoom is replaced, so the view stays centred where the fit is centred.
        from.zoom = c.zoom;
        // The pane is taken at the starting zoom, because panes of differing inputs change between
        // the fit and a zoomed view. Where paneMapping returns by value, binding a reference to
        // its pane member keeps the whole temporary alive.
        const PixelRect& place = paneMapping(g, from, c.input).pane;
        const double x = place.x + c.atX * place.width;
        const double y = place.y + c.atY * place.height;
        const ScenePoint before = sceneAt(g, from, x, y);
        // A fatal check leaves the whole test, so the remaining cases are not run when the
        // starting point is not over an input.
        ASSERT_TRUE(before.found);
        const ViewPosition zoomed = zoomedAt(g, from, x, y, c.notches);
        // Each notch multiplies the zoom by 1.25: three notches from 1 give 1.953125. The cases
        // stay below the upper limit, where this would no longer hold.
        EXPECT_NEAR(zoomed.zoom, c.zoom * std::pow(1.25, c.notches), 1e-9);
        // The scene's point under the pointer stays under it.
        const ScenePoint after = sceneAt(g, zoomed, x, y);
        ASSERT_TRUE(after.found);
        EXPECT_NEAR(after.x, before.x, 1e-6);
        EXPECT_NEAR(after.y, before.y, 1e-6);
        // Both pictures show the same part of the scene, each in a pane of one size, the smaller
        // input magnified as much more as it is smaller.
        const PaneMapping m0 = paneMapping(g, zoomed, 0);
        const PaneMapping m1 = paneMapping(g, zoomed, 1);
        EXPECT_LE(std::abs(m0.pane.width - m1.pane.width), 1);
        EXPECT_LE(std::abs(m0.pane.height - m1.pane.height), 1);
        // Scale times input size is the size the whole input would have on screen, and it must
        // agree for both. For 640 beside 1920 the first scale is therefore three times the second.
        EXPECT_NEAR(m0.scaleX * c.pair.w1, m1.scaleX * c.pair.w2, 1e-6);
        EXPECT_NEAR(m0.scaleY * c.pair.h1, m1.scaleY * c.pair.h2, 1e-6);
        // The same offset from each pane's corner must show the same share of each input. Stopping
        // at 0.9 keeps the point inside both panes even if one is a pixel smaller.
        for (const double share : {0.0, 0.5, 0.9}) {
            const double dx = share * m0.pane.width;
            const double dy = share * m0.pane.height;
            const cv::Point2d p0 = inputPointAt(m0, m0.pane.x + dx, m0.pane.y + dy);
            const cv::Point2d p1 = inputPointAt(m1, m1.pane.x + dx, m1.pane.y + dy);
            EXPECT_NEAR(p0.x / c.pair.w1, p1.x / c.pair.w2, 1e-6);
            EXPECT_NEAR(p0.y / c.pair.h1, p1.y / c.pair.h2, 1e-6);
        }
        // The panes lie within the picture and apart.
        for (const PaneMapping& m : {m0, m1}) {
            EXPECT_GE(m.pane.x, 0);
            EXPECT_GE(m.pane.y, 0);
            EXPECT_LE(m.pane.x + m.pane.width, c.pair.pictureWidth);
            EXPECT_LE(m.pane.y + m.pane.height, c.pair.pictureHeight);
        }
        // Right and bottom edges are exclusive, so panes that just touch would still count as
        // apart.
        EXPECT_TRUE(c.pair.vertical ? m0.pane.y + m0.pane.height <= m1.pane.y
                                    : m0.pane.x + m0.pane.width <= m1.pane.x);
    }
}

TEST(View, FittedThePairIsShownAsLaidOut) {
    const ViewGeometry g = geometryOf(kUpscaled);
    const ViewPosition fitted = fittedView(g);
    for (int k = 0; k < 2; ++k) {
        const PaneMapping m = paneMapping(g, fitted, k);
        // At the fit a mapping uses the laid-out places, not the panes meant for zoomed views. An
        // origin of 0 means the input is shown from its top left corner.
        EXPECT_EQ(m.pane.x, g.places[k].x);
        EXPECT_EQ(m.pane.width, g.places[k].width);
        EXPECT_EQ(m.originX, 0);
        EXPECT_EQ(m.originY, 0);
    }
    // Equal inputs keep their places when zoomed: zooming in changes no pane.
    const ViewGeometry equal = geometryOf(kEqualScaled);
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(equal.panes[k].x, equal.places[k].x);
        EXPECT_EQ(equal.panes[k].width, equal.places[k].width);
        EXPECT_EQ(equal.panes[k].height, equal.places[k].height);
    }
}

TEST(View, ZoomStopsAtTheFitAndAtThirtyTwoPicturePixelsAPixel) {
    const struct {
        const char* what;
        Pair pair;
    } cases[] = {
        {"shown as it is", kEqual},
        {"scaled down", kEqualScaled},
        {"a source beside its upscale", kUpscaled},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ViewGeometry g = geometryOf(c.pair);
        // Ten pixels inside the first input, so the pointer is over a picture and not over the
        // gap.
        const double x = g.places[0].x + 10;
        const double y = g.places[0].y + 10;
        ViewPosition v = fittedView(g);
        // Far more notches than needed: unlimited, 60 would multiply the zoom by about 650,000.
        // For the pair shown at its own size, 1.25 to the 15th is about 28 and to the 16th about
        // 36, so the limit of 32 bites at the sixteenth.
        for (int notch = 0; notch < 60; ++notch) {
            v = zoomedAt(g, v, x, y, 1);
        }
        // The larger input's pixels at 32 picture pixels; the smaller's larger still.
        const int larger = c.pair.w1 * c.pair.h1 >= c.pair.w2 * c.pair.h2 ? 0 : 1;
        EXPECT_NEAR(paneMapping(g, v, larger).scaleX, 32, 1e-9);
        EXPECT_GE(paneMapping(g, v, 1 - larger).scaleX, 32 - 1e-9);
        // Out again, and further: the fit, as laid out, whatever rounding the steps left.
        for (int notch = 0; notch < 70; ++notch) {
            v = zoomedAt(g, v, x, y, -1);
        }
        // The centre is compared exactly, not within a tolerance: reaching the lowest zoom has to
        // restore the fit's own centre, not merely come close to it.
        EXPECT_TRUE(v.fitted());
        EXPECT_EQ(v.centreX, fittedView(g).centreX);
        EXPECT_EQ(v.centreY, fittedView(g).centreY);
    }
}

TEST(View, DragsPanBothPicturesAndKeepTheSceneInView) {
    const ViewGeometry g = geometryOf(kUpscaled);
    const ViewPosition fitted = fittedView(g);
    EXPECT_EQ(pannedBy(g, fitted, 50, 20).centreX, fitted.centreX) << "the fit does not pan";
    // Six notches zoom to about 3.8, which leaves enough of the scene out of view for the small
    // drag to move freely.
    const ViewPosition zoomed = zoomedAt(g, fitted, g.places[1].x + 300, g.places[1].y + 200, 6);
    const struct {
        const char* what;
        double dx, dy;
    } cases[] = {
        {"a little right and down", 30, 12},
        {"far left, beyond the scene's edge", -100000, 0},
        {"far up and right", 100000, -100000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ViewPosition panned = pannedBy(g, zoomed, c.dx, c.dy);
        for (int k = 0; k < 2; ++k) {
            const PaneMapping m = paneMapping(g, panned, k);
            const double w = k == 0 ? kUpscaled.w1 : kUpscaled.w2;
            const double h = k == 0 ? kUpscaled.h1 : kUpscaled.h2;
            // Origin plus pane size over scale is the far edge of the part in view. Both edges
            // must stay within the input, however far the drag goes; the tolerances only absorb
            // rounding.
            EXPECT_GE(m.originX, -1e-9);
            EXPECT_GE(m.originY, -1e-9);
            EXPECT_LE(m.originX + m.pane.width / m.scaleX, w + 1e-6);
            EXPECT_LE(m.originY + m.pane.height / m.scaleY, h + 1e-6);
        }
        // The huge drags end at the scene's edge, so the picture moves less than the pointer there
        // and the exact comparison is left out.
        if (std::abs(c.dx) < 1000) {
            // Within the scene the picture follows the pointer, pixel for pixel.
            const PaneMapping before = paneMapping(g, zoomed, 1);
            const PaneMapping after = paneMapping(g, panned, 1);
            // Dragging right lowers the origin, because the picture moves with the pointer and
            // uncovers what lies to the left. At a scale of 2, a drag of 30 would lower it by 15
            // input pixels.
            EXPECT_NEAR((before.originX - after.originX) * after.scaleX, c.dx, 1e-6);
            EXPECT_NEAR((before.originY - after.originY) * after.scaleY, c.dy, 1e-6);
        }
    }
}

TEST(View, AResizedPictureKeepsTheZoomAndThePointInTheMiddle) {
    // The same inputs in a smaller picture, so the centres of both geometries are in the same
    // scene units and can be compared directly.
    const ViewGeometry small = geometryOf({1920, 1080, 1920, 1080, false, 1280, 363});
    const ViewGeometry large = geometryOf(kEqualScaled);
    const ViewPosition zoomed = zoomedAt(small, fittedView(small), 500, 200, 6);
    const ViewPosition moved = resized(small, large, zoomed);
    EXPECT_EQ(moved.zoom, zoomed.zoom);
    EXPECT_NEAR(moved.centreX, zoomed.centreX, 1e-9);
    EXPECT_NEAR(moved.centreY, zoomed.centreY, 1e-9);
    EXPECT_TRUE(resized(small, large, fittedView(small)).fitted());
    // The first picture's size is the first geometry: nothing to keep.
    EXPECT_TRUE(resized(ViewGeometry{}, large, zoomed).fitted());
}

TEST(View, OverTheGapTheWheelZoomsAboutTheMiddle) {
    const ViewGeometry g = geometryOf(kEqual);
    // The pane's last column is x + width - 1, so this is the second column past it.
    const double gapX = g.places[0].x + g.places[0].width + 1;
    EXPECT_EQ(inputAt(g, fittedView(g), gapX, 100), -1);
    EXPECT_FALSE(sceneAt(g, fittedView(g), gapX, 100).found);
    const ViewPosition zoomed = zoomedAt(g, fittedView(g), gapX, 100, 2);
    EXPECT_GT(zoomed.zoom, 1);
    // The middle of a 512x384 input, which is where the fit is centred: the pointer's position has
    // no effect here.
    EXPECT_EQ(zoomed.centreX, 256);
    EXPECT_EQ(zoomed.centreY, 192);
}

// The values are pane, scales, then origin. At four picture pixels an input pixel, the 8x8 pane
// has room for 2x2 input pixels.
PaneMapping fourTimes() { return {{0, 0, 8, 8}, 4, 4, 0, 0}; }

TEST(View, APaneShowsEachPixelAsASharpBlockOrItsReducedPicturesPart) {
    // A 4x4 input whose pixels all differ.
    cv::Mat input(4, 4, CV_8UC3);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            // The third channel is 200 throughout, so no input pixel can be mistaken for black or
            // for the picture's starting colour (1, 2, 3).
            input.at<cv::Vec3b>(y, x) =
                cv::Vec3b(static_cast<uchar>(16 * x), static_cast<uchar>(16 * y), 200);
        }
    }
    const struct {
        const char* what;
        // In the second case x 1 maps to 1 / 4 + 0.5 = 0.75, still pixel 0, while x 2 maps to
        // exactly 1. Pixel 0 is thus two columns wide and the next ones four. In the third, x 4
        // maps to 4, one past the last pixel, hence black.
        PaneMapping mapping;
        // picture point, the input pixel it shows (-1: black; -2: left as it was)
        std::vector<std::array<int, 4>> expected;
    } cases[] = {
        {"4 picture pixels a pixel, from the input's (1, 1)",
         {{2, 3, 8, 8}, 4, 4, 1, 1},
         {{2, 3, 1, 1}, {5, 6, 1, 1}, {6, 3, 2, 1}, {9, 10, 2, 2}, {1, 3, -2, -2}}},
        {"a block cut by the pane's edge: from the middle of pixel 0",
         {{0, 0, 8, 8}, 4, 4, 0.5, 0.5},
         {{0, 0, 0, 0}, {1, 1, 0, 0}, {2, 2, 1, 1}, {5, 5, 1, 1}, {6, 6, 2, 2}, {7, 7, 2, 2}}},
        {"beyond the input's edge: black",
         {{0, 0, 8, 8}, 4, 4, 3, 3},
         {{3, 3, 3, 3}, {4, 3, -1, -1}, {7, 7, -1, -1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        cv::Mat picture(12, 12, CV_8UC3, cv::Scalar(1, 2, 3));
        drawPane(input, c.mapping, picture);
        for (const auto& e : c.expected) {
            // Points are listed as x, y, but at() takes the row first.
            const cv::Vec3b shown = picture.at<cv::Vec3b>(e[1], e[0]);
            // Must come before the test for negative values, as -2 would otherwise be taken for
            // black.
            if (e[2] == -2) {
                EXPECT_EQ(shown, cv::Vec3b(1, 2, 3)) << e[0] << "," << e[1];
            } else if (e[2] < 0) {
                EXPECT_EQ(shown, cv::Vec3b(0, 0, 0)) << e[0] << "," << e[1];
            } else {
                EXPECT_EQ(shown, input.at<cv::Vec3b>(e[3], e[2])) << e[0] << "," << e[1];
            }
        }
        EXPECT_EQ(picture.at<cv::Vec3b>(11, 11), cv::Vec3b(1, 2, 3)) << "drawn outside its pane";
    }
    // Reduced, the picture comes at the mapping's scale and its part in view is placed.
    const PaneMapping half{{1, 0, 2, 2}, 0.5, 0.5, 2, 0};
    EXPECT_EQ(reducedSize(half, 4, 4), cv::Size(2, 2));
    EXPECT_EQ(reducedSize(fourTimes(), 4, 4), cv::Size(4, 4)) << "magnified: its own size";
    cv::Mat reduced(2, 2, CV_8UC3);
    reduced.at<cv::Vec3b>(0, 0) = {1, 1, 1};
    reduced.at<cv::Vec3b>(0, 1) = {2, 2, 2};
    reduced.at<cv::Vec3b>(1, 0) = {3, 3, 3};
    reduced.at<cv::Vec3b>(1, 1) = {4, 4, 4};
    cv::Mat picture(2, 3, CV_8UC3, cv::Scalar::all(7));
    drawPane(reduced, half, picture);
    EXPECT_EQ(picture.at<cv::Vec3b>(0, 0), cv::Vec3b(7, 7, 7)) << "outside the pane";
    // Column 1 of the picture is the pane's first and shows reduced column 1. The pane's second
    // column would need reduced column 2, which a picture two wide does not have.
    EXPECT_EQ(picture.at<cv::Vec3b>(0, 1), cv::Vec3b(2, 2, 2));
    EXPECT_EQ(picture.at<cv::Vec3b>(1, 1), cv::Vec3b(4, 4, 4));
    EXPECT_EQ(picture.at<cv::Vec3b>(0, 2), cv::Vec3b(0, 0, 0)) << "beyond the input";
}

// The mouse as the window toolkit reports it: its clicks are triggers of the commands, its drags
// pan and are none.
TEST(View, ClicksAreTriggersDragsAreNot) {
    const CanvasLayout canvas = layoutOf(512, 384, 512, 384, false);
    constexpr int down = cv::EVENT_LBUTTONDOWN;
    constexpr int up = cv::EVENT_LBUTTONUP;
    constexpr int move = cv::EVENT_MOUSEMOVE;
    const struct {
        const char* what;
        std::vector<std::array<int, 4>> events;  // event, x, y, flags
        std::vector<int> triggers;
    } cases[] = {
        {"a click", {{down, 100, 100, 1}, {up, 100, 100, 0}}, {kClick}},
        {"a small slip is still a click", {{down, 100, 100, 1}, {move, 102, 101, 1}, {up, 102, 101, 0}}, {kClick}},
        {"a drag is no click", {{down, 100, 100, 1}, {move, 120, 100, 1}, {up, 120, 100, 0}}, {}},
        {"a quick second click is another",
         {{down, 100, 100, 1}, {up, 100, 100, 0}, {cv::EVENT_LBUTTONDBLCLK, 100, 100, 1}, {up, 100, 100, 0}},
         {kClick, kClick}},
        {"right clicks, one each",
         {{cv::EVENT_RBUTTONDOWN, 100, 100, 2}, {cv::EVENT_RBUTTONUP, 100, 100, 0},
          {cv::EVENT_RBUTTONDOWN, 100, 100, 2}, {cv::EVENT_RBUTTONUP, 100, 100, 0}},
         {kRightClick, kRightClick}},
        {"a release without its press is no click", {{up, 100, 100, 0}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto start = ComparingView::Clock::now();
        // A new view for each case, so no press left over from one can turn a release in the next
        // into a click.
        ComparingView view(canvas, {"a.mp4", "b.mp4"}, start);
        std::vector<int> triggers;
        for (const auto& e : c.events) {
            // The view returns -1 when an event triggers nothing, so only real triggers are
            // collected, in order. The time passed is the same for all events: what separates
            // click from drag here is the distance moved, 2 pixels against 20.
            const int trigger = view.mouse(e[0], e[1], e[2], e[3], start);
            if (trigger != -1) {
                triggers.push_back(trigger);
            }
        }
        EXPECT_EQ(triggers, c.triggers);
    }
}

// The labels show for three seconds after the start and after each move, then fade out over one.
TEST(View, LabelsFadeOutAfterThePointerRestsAndComeBackOnAMove) {
    using std::chrono::milliseconds;
    const CanvasLayout canvas = layoutOf(64, 48, 64, 48, false);
    // A fixed time, not the present one, so the fade values do not depend on when the test runs.
    const auto start = ComparingView::Clock::time_point() + std::chrono::hours(1);
    ComparingView view(canvas, {"a.mp4", "b.mp4"}, start);
    const std::vector<double> times = {0, 0};
    const std::vector<long> frames = {0, 0};
    const struct {
        const char* what;
        milliseconds at;   // from the start
        bool moveFirst;    // the pointer moves at that time
        double opacity;
    } cases[] = {
        {"at the start", milliseconds(0), false, 1},
        {"until three seconds", milliseconds(3000), false, 1},
        {"half faded", milliseconds(3500), false, 0.5},
        {"gone after four", milliseconds(4000), false, 0},
        {"a move calls them up", milliseconds(10000), true, 1},
        {"and they fade again", milliseconds(13250), false, 0.75},
        {"gone again", milliseconds(14500), false, 0},
    };
    // The cases share one view and must run in this order. The move at 10 s restarts the count, so
    // at 13.25 s the fade is a quarter through and the opacity is 0.75.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.moveFirst) {
            view.mouse(cv::EVENT_MOUSEMOVE, 10, 10, 0, start + c.at);
        }
        const ViewFrame frame = view.frame(frames, times, start + c.at);
        EXPECT_NEAR(frame.labelOpacity, c.opacity, 1e-9);
        EXPECT_EQ(frame.labels[0].empty(), c.opacity == 0);
        // Has to follow frame() at the same time: the question is whether the frame just made is
        // already out of date.
        EXPECT_FALSE(view.changed(start + c.at)) << "the picture made shows the view as it is";
    }
}

// Each input's frame number as ffmpeg counts them and its own time; with more than two, which
// is compared with the reference; and the compared one's offset when not 0.
TEST(View, TheStatusLineSaysEachInputsFrameAndTime) {
    // Three names are passed even with two inputs; the number of frames decides whether the line
    // says which input is compared.
    const std::vector<std::string> names = {"a.mp4", "b.mp4", "c.mkv"};
    const struct {
        std::vector<long> frames;
        std::vector<double> seconds;
        int compared;
        const char* line;
    } cases[] = {
        {{0, 0}, {0, 0}, 1, "1: frame 0, 0.000 s | 2: frame 0, 0.000 s"},
        {{26, 29}, {0.867, 1.2}, 1, "1: frame 26, 0.867 s | 2: frame 29, 1.200 s | offset +3"},
        {{5, 2}, {-1, 0.08}, 1, "1: frame 5 | 2: frame 2, 0.080 s | offset -3"},
        {{5, 5, 7}, {0.2, 0.2, 0.28}, 2,
         "1: frame 5, 0.200 s | 2: frame 5, 0.200 s | 3: frame 7, 0.280 s | 3 (c.mkv) against 1 (a.mp4) | offset +2"},
        {{5, 6, 5}, {0.2, 0.24, 0.2}, 2,
         "1: frame 5, 0.200 s | 2: frame 6, 0.240 s | 3: frame 5, 0.200 s | 3 (c.mkv) against 1 (a.mp4)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // The offset is the compared input's frame less the first one's: 29 - 26 gives +3 and 2 -
        // 5 gives -3. With three inputs, the one not compared has no part in it. A negative time
        // means unknown and is left out. Inputs are counted from 0 in the code and from 1 in the
        // text.
        EXPECT_EQ(statusLine(c.frames, c.seconds, c.compared, names), c.line);
    }
}

TEST(View, LabelsNameTheInputAndWhileHeldItsFrameAsFfmpegNumbersItAndItsTime) {
    const struct {
        const char* what;
        const char* path;
        bool held;
        double seconds;
        std::vector<std::string> lines;
    } cases[] = {
        {"playing", "/videos/before.mp4", false, 1.5, {"before.mp4"}},
        {"held", "after.mkv", true, 12.04, {"after.mkv", "frame 302, 12.040 s"}},
        {"held, no time known", "pipe:0", true, -1, {"pipe:0", "frame 302"}},
        {"a URL", "http://host/live/", false, 0, {"http://host/live/"}},
    };
    for (const auto& c : cases) {
        // The name is cut to what follows the last slash, but a path that ends in a slash is kept
        // whole. While playing, frame and time are left out even though they are passed in; while
        // held, a negative time drops only the time.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(labelLines(labelName(c.path), c.held, 302, c.seconds), c.lines);
    }
}

}  // namespace
}  // namespace tandemreel
