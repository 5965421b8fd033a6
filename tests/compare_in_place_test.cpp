// The window's ways of comparing in one place: an input shown in the other's place, the wipe's
// one pane, the difference about mid grey and the luma PSNR as ffmpeg's psnr filter gives it,
// and the names a saved picture takes.
#include "compose/layout/layout.h"
#include "compose/display/difference.h"
#include "compose/display/snapshot.h"
#include "compose/display/view.h"
#include "compose/layout/view_geometry.h"
#include "compose/display/view_render.h"
#include "compose/layout/window_fit.h"

#include <gtest/gtest.h>
#include <opencv2/highgui.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tandemreel {
namespace {

// The scene's point a picture point of a mapping shows.
cv::Point2d scenePointAt(const ViewGeometry& g, const PaneMapping& m, int k, double x, double y) {
    const double inputX = (x - m.pane.x) / m.scaleX + m.originX;
    const double inputY = (y - m.pane.y) / m.scaleY + m.originY;
    const PictureSize& input = g.inputs[static_cast<std::size_t>(k)];
    return {inputX * g.sceneWidth / input.width, inputY * g.sceneHeight / input.height};
}

CanvasLayout layoutOf(int w1, int h1, int w2, int h2, bool vertical) {
    return computeLayout({{w1, h1}, {w2, h2}}, vertical ? Arrangement::Column : Arrangement::Row);
}

// In another input's place an input shows the same part of the scene as that input does, at
// its place's size: fitted and zoomed, for inputs of one size and of two.
TEST(CompareInPlace, AnInputInTheOthersPlaceShowsTheSamePartOfTheScene) {
    const struct {
        const char* what;
        int w1, h1, w2, h2;
        double zoom;
    } cases[] = {
        {"one size, fitted", 640, 360, 640, 360, 1},
        {"one size, zoomed", 640, 360, 640, 360, 3},
        {"a source beside its upscale, fitted", 640, 360, 1920, 1080, 1},
        {"a source beside its upscale, zoomed", 640, 360, 1920, 1080, 2.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CanvasLayout canvas = layoutOf(c.w1, c.h1, c.w2, c.h2, false);
        const ViewGeometry g = viewGeometryFor(scaledLayout(canvas, 1280, 400), {{c.w1, c.h1}, {c.w2, c.h2}});
        ViewPosition position = fittedView(g);
        position.zoom = c.zoom;
        for (int place = 0; place < 2; ++place) {
            const PaneMapping own = paneMappingIn(g, position, place, place);
            const PaneMapping other = paneMappingIn(g, position, 1 - place, place);
            EXPECT_EQ(cv::Rect(own.pane.x, own.pane.y, own.pane.width, own.pane.height),
                      cv::Rect(other.pane.x, other.pane.y, other.pane.width, other.pane.height));
            for (const cv::Point2d at : {cv::Point2d(0.5, 0.5), cv::Point2d(0.25, 0.75)}) {
                const double x = own.pane.x + at.x * own.pane.width;
                const double y = own.pane.y + at.y * own.pane.height;
                const cv::Point2d a = scenePointAt(g, own, place, x, y);
                const cv::Point2d b = scenePointAt(g, other, 1 - place, x, y);
                EXPECT_NEAR(a.x, b.x, 1e-6);
                EXPECT_NEAR(a.y, b.y, 1e-6);
            }
        }
    }
}

// A wipe's one pane is the whole picture; fitted, the scene lies in the middle, its aspect kept.
TEST(CompareInPlace, AWipeShowsBothInputsInTheWholePicture) {
    const struct {
        const char* what;
        int pictureWidth, pictureHeight, w1, h1, w2, h2;
        cv::Rect fitted;
    } cases[] = {
        {"wider than the scene", 1000, 400, 640, 360, 640, 360, {144, 0, 711, 400}},
        {"taller than the scene", 640, 720, 1280, 720, 1280, 720, {0, 180, 640, 360}},
        {"the larger input is the scene", 960, 540, 640, 360, 1920, 1080, {0, 0, 960, 540}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ViewGeometry g = wipeGeometryFor(c.pictureWidth, c.pictureHeight, {c.w1, c.h1}, {c.w2, c.h2});
        const ViewPosition fitted = fittedView(g);
        for (int k = 0; k < 2; ++k) {
            const PaneMapping m = paneMapping(g, fitted, k);
            EXPECT_EQ(cv::Rect(m.pane.x, m.pane.y, m.pane.width, m.pane.height), c.fitted);
            const PixelRect& pane = g.panes[k];
            EXPECT_EQ(cv::Rect(pane.x, pane.y, pane.width, pane.height),
                      cv::Rect(0, 0, c.pictureWidth, c.pictureHeight));
        }
        // Zoomed, both inputs map every picture point to the same point of the scene.
        const ViewPosition zoomed = zoomedAt(g, fitted, c.pictureWidth / 3.0, c.pictureHeight / 2.0, 3);
        ASSERT_GT(zoomed.zoom, 1);
        const PaneMapping a = paneMapping(g, zoomed, 0);
        const PaneMapping b = paneMapping(g, zoomed, 1);
        const cv::Point2d pa = scenePointAt(g, a, 0, 17, 23);
        const cv::Point2d pb = scenePointAt(g, b, 1, 17, 23);
        EXPECT_NEAR(pa.x, pb.x, 1e-6);
        EXPECT_NEAR(pa.y, pb.y, 1e-6);
    }
}

// The view's keys: the difference and the wipe take each other's place; a wipe's split follows
// the pointer, across or down as the inputs are laid out.
TEST(CompareInPlace, TheComparisonsTakeTurnsAndTheWipeFollowsThePointer) {
    for (const bool vertical : {false, true}) {
        SCOPED_TRACE(vertical ? "stacked" : "side by side");
        const CanvasLayout canvas = layoutOf(320, 240, 320, 240, vertical);
        const auto start = ComparingView::Clock::time_point() + std::chrono::hours(1);
        ComparingView view(canvas, {"a.mp4", "b.mp4"}, start);
        const std::vector<long> frames = {0, 0};
        const std::vector<double> times = {0, 0};
        EXPECT_EQ(view.frame(frames, times, start).comparison, Comparison::SideBySide);
        view.toggleDifference();
        EXPECT_EQ(view.frame(frames, times, start).comparison, Comparison::Difference);
        view.toggleWipe();
        EXPECT_EQ(view.frame(frames, times, start).comparison, Comparison::Wipe);
        EXPECT_EQ(view.frame(frames, times, start).split,
                  vertical ? canvas.canvasHeight / 2 : canvas.canvasWidth / 2) << "before the pointer moves";
        view.mouse(cv::EVENT_MOUSEMOVE, 100, 70, 0, start);
        EXPECT_TRUE(view.changed(start));
        const ViewFrame wiped = view.frame(frames, times, start);
        EXPECT_EQ(wiped.split, vertical ? 70 : 100);
        EXPECT_EQ(wiped.vertical, vertical);
        view.toggleDifference();
        EXPECT_EQ(view.frame(frames, times, start).comparison, Comparison::Difference);
        view.toggleDifference();
        EXPECT_EQ(view.frame(frames, times, start).comparison, Comparison::SideBySide);
        view.swap();
        view.toggleOverlays(start);
        const ViewFrame plain = view.frame(frames, times, start);
        EXPECT_TRUE(plain.swapped);
        EXPECT_FALSE(plain.overlays);
        EXPECT_EQ(plain.labelOpacity, 0) << "labels off, even right after a move";
        // On again long after the pointer last moved, they show at once.
        const auto later = start + std::chrono::seconds(30);
        view.toggleOverlays(later);
        EXPECT_EQ(view.frame(frames, times, later).labelOpacity, 1);
    }
}

// In a window of another shape the pair is fitted in its middle, its aspect kept, and zoomed in
// its panes reach out to the window's edges but for the gap between them.
TEST(CompareInPlace, ZoomedInThePanesFillAWindowOfAnyShape) {
    const struct {
        const char* what;
        bool vertical;
        int pictureWidth, pictureHeight;
        cv::Rect canvas;     // where the canvas lies
        cv::Rect panes[2];
    } cases[] = {
        {"the canvas's shape", false, 652, 248, {0, 0, 652, 248}, {{4, 4, 320, 240}, {328, 4, 320, 240}}},
        {"taller", false, 652, 448, {0, 100, 652, 248}, {{4, 4, 320, 440}, {328, 4, 320, 440}}},
        {"wider", false, 852, 248, {100, 0, 652, 248}, {{4, 4, 420, 240}, {428, 4, 420, 240}}},
        {"stacked, wider", true, 528, 492, {100, 0, 328, 492}, {{4, 4, 520, 240}, {4, 248, 520, 240}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CanvasLayout canvas = layoutOf(320, 240, 320, 240, c.vertical);
        const PixelRect at = fittedCanvas(canvas, c.pictureWidth, c.pictureHeight);
        EXPECT_EQ(cv::Rect(at.x, at.y, at.width, at.height), c.canvas);
        const CanvasLayout fitted = fittedLayout(canvas, c.pictureWidth, c.pictureHeight);
        EXPECT_EQ(fitted.places[0].x, canvas.places[0].x * at.width / canvas.canvasWidth + at.x);
        const ViewGeometry before = viewGeometryFor(fitted, {{320, 240}, {320, 240}});
        const ViewGeometry g = filledPanes(before, at, c.pictureWidth, c.pictureHeight);
        for (std::size_t k = 0; k < 2; ++k) {
            EXPECT_EQ(cv::Rect(g.panes[k].x, g.panes[k].y, g.panes[k].width, g.panes[k].height), c.panes[k]);
            EXPECT_EQ(g.places[k].x, before.places[k].x) << "fitted, the pair stays as laid out";
        }
        EXPECT_EQ(g.fit, before.fit) << "the first notch goes on from the fitted pair";
    }
}

// The overview goes in the corner farthest from the pointer, the label where neither is.
TEST(CompareInPlace, TheOverviewAndTheLabelKeepOffThePartThePointerIsOver) {
    const struct {
        bool over;
        double x, y;
        Corner label, overview;
    } cases[] = {
        {false, 0, 0, Corner::TopLeft, Corner::BottomRight},
        {true, 0.7, 0.8, Corner::TopRight, Corner::TopLeft},
        {true, 0.2, 0.1, Corner::TopRight, Corner::BottomRight},
        {true, 0.8, 0.2, Corner::TopLeft, Corner::BottomLeft},
        {true, 0.3, 0.9, Corner::TopLeft, Corner::TopRight},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.y));
        const OverlayCorners corners = overlayCorners(c.over, c.x, c.y);
        EXPECT_EQ(corners.overview, c.overview);
        EXPECT_EQ(corners.label, c.label);
    }
}

TEST(CompareInPlace, TheDifferenceIsTheSecondLessTheFirstAboutMidGrey) {
    const struct {
        int first, second, shown;
    } cases[] = {
        {100, 100, 128}, {100, 101, 144}, {101, 100, 112}, {100, 102, 160},
        {100, 108, 255}, {108, 100, 0},   {0, 255, 255},   {255, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + " then " + std::to_string(c.second));
        const cv::Mat first(2, 3, CV_8UC3, cv::Scalar(c.first, c.first, c.first));
        const cv::Mat second(2, 3, CV_8UC3, cv::Scalar(c.second, 50, c.second));
        cv::Mat shown;
        drawDifference(first, second, shown);
        ASSERT_EQ(shown.type(), CV_8UC3);
        EXPECT_EQ(shown.at<cv::Vec3b>(1, 2)[0], c.shown);
        EXPECT_EQ(shown.at<cv::Vec3b>(1, 2)[2], c.shown);
    }
}

// The gain a pair's difference starts at fits its error: its root mean square at most a quarter of
// the way from mid grey, so that a typical encode does not saturate; alike, the most; not known,
// the usual.
TEST(CompareInPlace, TheDifferenceStartsAtAGainThatFitsThePairsError) {
    const struct {
        double psnr;
        int gain;
    } pairs[] = {{34.6, 4}, {40.0, 8}, {45.0, 16}, {52.0, 32}, {60.0, 64}, {80.0, 64},
                 {28.0, 2}, {20.0, 1}, {5.0, 1},   {INFINITY, 64}, {NAN, 16}};
    for (const auto& p : pairs) {
        SCOPED_TRACE(p.psnr);
        EXPECT_EQ(gainFitting(p.psnr), p.gain);
        if (std::isfinite(p.psnr) && p.gain < 64 && p.gain > 1) {
            const double rms = 255.0 * std::pow(10.0, -p.psnr / 20.0);
            EXPECT_LE(rms * p.gain, 32.0);
            EXPECT_GT(rms * p.gain * 2, 32.0) << "the largest such gain";
        }
    }
}

// Each gain from 1 to 64, halved and doubled within them; the luma alone is grey about mid grey;
// the size of a difference is a heat map that is black where there is none; the label and the
// title say how it is shown, and which input is subtracted.
TEST(CompareInPlace, TheDifferenceShownAtEachGainOnTheLumaOrAsAHeatMap) {
    const struct {
        int gain, step, next;
    } gains[] = {{16, 1, 32}, {64, 1, 64}, {16, -1, 8}, {1, -1, 1}, {2, -1, 1}, {32, 1, 64}};
    for (const auto& g : gains) {
        EXPECT_EQ(nextGain(g.gain, g.step), g.next);
    }
    const cv::Mat first(2, 32, CV_8UC3, cv::Scalar(100, 100, 100));
    const cv::Mat second(2, 32, CV_8UC3, cv::Scalar(101, 100, 97));
    for (const int gain : {1, 4, 64}) {
        SCOPED_TRACE(gain);
        cv::Mat shown;
        drawDifference(first, second, shown, {gain, false, false});
        EXPECT_EQ(shown.at<cv::Vec3b>(1, 31), cv::Vec3b(cv::saturate_cast<uchar>(128 + gain), 128,
                                                         cv::saturate_cast<uchar>(128 - 3 * gain)));
    }
    cv::Mat luma;
    drawDifference(first, second, luma, {4, true, false});
    const cv::Vec3b grey = luma.at<cv::Vec3b>(0, 0);
    EXPECT_EQ(grey[0], grey[1]);
    EXPECT_EQ(grey[1], grey[2]);
    EXPECT_LT(grey[0], 128) << "the luma went down";
    cv::Mat none;
    drawDifference(first, first, none, {64, false, true});
    EXPECT_EQ(cv::norm(none, cv::NORM_INF), 0) << "no difference is black on the heat map";
    cv::Mat heat;
    drawDifference(first, second, heat, {16, false, true});
    EXPECT_GT(cv::norm(heat, cv::NORM_INF), 0);
    EXPECT_EQ(differenceLabel({16, false, false}, false),
              (std::vector<std::string>{"difference, 2 less 1", "grey: none, x16"}));
    EXPECT_EQ(differenceLabel({4, true, true}, true),
              (std::vector<std::string>{"difference |1 less 2|, luma", "black: none, x4"}));
    EXPECT_EQ(differenceLabel({16, false, false}, false, 4),
              (std::vector<std::string>{"difference, 4 less 1", "grey: none, x16"}));
    EXPECT_EQ(differenceTitle({8, true, false}), "difference x8 luma");
}

// Every pair of levels, in a region of a larger picture whose rows are not a whole number of
// vector widths, drawn over the second picture itself as the window does.
TEST(CompareInPlace, TheDifferenceOfEveryPairOfLevelsIsTheSameInPlaceAndInARegion) {
    cv::Mat first(256, 90, CV_8UC3);
    cv::Mat second(256, 90, CV_8UC3);
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 90 * 3; ++x) {
            first.ptr<uchar>(y)[x] = static_cast<uchar>(y);
            second.ptr<uchar>(y)[x] = static_cast<uchar>((x * 97 + y) % 256);
        }
    }
    cv::Mat expected(256, 89, CV_8UC3);
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 89 * 3; ++x) {
            const int d = second.ptr<uchar>(y)[x + 3] - first.ptr<uchar>(y)[x + 3];
            expected.ptr<uchar>(y)[x] = static_cast<uchar>(std::clamp(128 + 16 * d, 0, 255));
        }
    }
    cv::Mat place = second(cv::Rect(1, 0, 89, 256));
    drawDifference(first(cv::Rect(1, 0, 89, 256)), place, place);
    EXPECT_EQ(cv::norm(place, expected, cv::NORM_INF), 0);
}

// The difference view's title says the luma PSNR as the status line does.
TEST(CompareInPlace, ThePsnrIsSaidToTwoDecimals) {
    const struct {
        double psnr;
        bool known;
        const char* said;
    } cases[] = {
        {INFINITY, true, "PSNR y inf"},
        {10 * std::log10(255.0 * 255.0 / 0.5), true, "PSNR y 51.14 dB"},
        {0, false, "PSNR y -"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(psnrText(c.psnr, c.known), c.said);
    }
}

TEST(CompareInPlace, ASavedPictureIsNamedAfterBothFramesAndNeverTakesAnotherFilesName) {
    EXPECT_EQ(snapshotName({26, 29}, 1), "tandemreel-26-29.png");
    EXPECT_EQ(snapshotName({0, 0}, 2), "tandemreel-0-0-2.png");
    EXPECT_EQ(snapshotName({26, 29, 26, 30}, 1), "tandemreel-26-29-26-30.png") << "every input's frame";
    EXPECT_EQ(snapshotName({1234, 7}, 10), "tandemreel-1234-7-10.png");
}

}  // namespace
}  // namespace tandemreel
