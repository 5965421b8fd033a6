// The window on screens of the sizes people have: where it goes and what it shows.
#include "clip_maker.h"
#include "desktop.h"
#include "harness.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <csignal>
#include <thread>

namespace tandemreel::testing {
namespace {

using namespace std::chrono_literals;

// Which input a screen pixel shows, by the blue that tells the clips apart; -1 for neither.
int inputOf(const cv::Vec3b& pixel) {
    if (pixel[1] > 240 && pixel[2] > 240) {
        return -1;  // the moving white bar
    }
    for (int tag = 0; tag < 2; ++tag) {
        if (std::abs(pixel[0] - frameColour(tag, 0)[0]) <= 20) {
            return tag;
        }
    }
    return -1;
}

// The share of the region's pixels that show the input.
double shareOf(const cv::Mat& region, int tag) {
    int count = 0;
    for (int y = 0; y < region.rows; ++y) {
        for (int x = 0; x < region.cols; ++x) {
            count += inputOf(region.at<cv::Vec3b>(y, x)) == tag ? 1 : 0;
        }
    }
    return count / static_cast<double>(region.total());
}

struct Pair {
    int width;
    int height;
    bool vertical;
};

cv::Size canvasOf(const Pair& p) {
    return p.vertical ? cv::Size(p.width + 8, 2 * p.height + 12) : cv::Size(2 * p.width + 12, p.height + 8);
}

// Where an input's picture lies in the window, scaled as the window is.
cv::Rect inputInWindow(const Pair& p, int input, const cv::Rect& window) {
    const double scale = static_cast<double>(window.width) / canvasOf(p).width;
    const int x = p.vertical || input == 0 ? 4 : p.width + 8;
    const int y = !p.vertical || input == 0 ? 4 : p.height + 8;
    return {window.x + static_cast<int>(x * scale), window.y + static_cast<int>(y * scale),
            static_cast<int>(p.width * scale), static_cast<int>(p.height * scale)};
}

// How much neighbouring columns differ, on average over the region: one-pixel stripes shown
// pixel for pixel differ by far more than stripes blurred or merged by a reduced picture.
double columnContrast(const cv::Mat& region) {
    cv::Mat grey;
    cv::cvtColor(region, grey, cv::COLOR_BGR2GRAY);
    cv::Mat difference;
    cv::absdiff(grey.colRange(1, grey.cols), grey.colRange(0, grey.cols - 1), difference);
    return cv::mean(difference)[0];
}

// Moves the pointer to the window's middle and turns the wheel: up zooms in, down out.
void turnWheel(const std::string& display, const cv::Rect& rect, int notches) {
    const std::vector<std::string> env = {"DISPLAY=" + display};
    Program({"xdotool", "mousemove", std::to_string(rect.x + rect.width / 2),
             std::to_string(rect.y + rect.height / 2)},
            Display::None, env)
        .wait(10s);
    for (int k = 0; k < std::abs(notches); ++k) {
        Program({"xdotool", "click", notches > 0 ? "4" : "5"}, Display::None, env).wait(10s);
        std::this_thread::sleep_for(50ms);
    }
}

/// The program shows the pair on the screen; what the screen shows is checked while it runs.
class WindowTest : public ::testing::Test {
protected:
    void makeInputs(const Pair& p) {
        ASSERT_TRUE(makeClip(first, {p.width, p.height, 25, 40, 0, false}));
        ASSERT_TRUE(makeClip(second, {p.width, p.height, 25, 40, 1, false}));
    }
    // Shows the pair on the named display; the window's rectangle and a shot of the screen.
    void show(const Pair& p, const std::string& display, cv::Rect& window, cv::Mat& shot) {
        std::vector<std::string> args = {TANDEMREEL_BINARY, first, second, "--FPS", "10"};
        if (p.vertical) {
            args.push_back("--VERTICAL");
        }
        Program run(args, Display::None, {"DISPLAY=" + display});
        const std::string id = waitForPaintedWindow(run, display);
        ASSERT_FALSE(id.empty()) << run.soFar().out << run.soFar().err;
        const Screen screen(display);
        // Once both inputs stand where the canvas has them: the window manager may still move
        // the window after it is first drawn, and the window draws itself again there.
        waitUntil([&] {
            window = screen.windowRect(id);
            shot = screen.shot();
            return bothInputsShown(p, window, shot);
        });
        run.signal(SIGTERM);
        const RunResult r = run.wait(20s);
        EXPECT_EQ(r.err, "");
    }
    // The part of an input above its moving bar, less a pixel of scaling at its edges and the
    // label in its corner.
    static cv::Rect aboveTheBar(const cv::Rect& rect) {
        return {rect.x + 2, rect.y + 44, rect.width - 4, rect.height * 3 / 4 - 46};
    }
    static bool bothInputsShown(const Pair& p, const cv::Rect& window, const cv::Mat& shot) {
        const cv::Rect onScreen(0, 0, shot.cols, shot.rows);
        for (int input = 0; input < 2; ++input) {
            const cv::Rect above = aboveTheBar(inputInWindow(p, input, window));
            if ((above & onScreen) != above || above.empty() || shareOf(shot(above), input) <= 0.97) {
                return false;
            }
        }
        return true;
    }
    // Both inputs whole on the screen, each where the canvas has it.
    void expectBothInputsShown(const Pair& p, const cv::Rect& window, const cv::Mat& shot) {
        const cv::Rect onScreen(0, 0, shot.cols, shot.rows);
        EXPECT_EQ(window & onScreen, window) << "the window lies off the screen";
        for (int input = 0; input < 2; ++input) {
            SCOPED_TRACE(input);
            const cv::Rect above = aboveTheBar(inputInWindow(p, input, window));
            ASSERT_EQ(above & onScreen, above);
            EXPECT_GT(shareOf(shot(above), input), 0.97);
        }
    }
    TempDir dir;
    std::string first = dir.file("first.avi");
    std::string second = dir.file("second.avi");
};

TEST_F(WindowTest, ACanvasLargerThanTheScreenIsShownWhole) {
    const struct {
        const char* what;
        cv::Size screen;
        Pair pair;
    } cases[] = {
        {"two 640x480 on 1280x720", {1280, 720}, {640, 480, false}},
        {"two 720p stacked on 1366x768", {1366, 768}, {1280, 720, true}},
        {"two 1080p on 1920x1080", {1920, 1080}, {1920, 1080, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        makeInputs(c.pair);
        const VirtualScreen screen(c.screen.width, c.screen.height);
        cv::Rect window;
        cv::Mat shot;
        show(c.pair, screen.name(), window, shot);
        ASSERT_FALSE(shot.empty());
        // Scaled down to fill the screen one way, the canvas's aspect kept.
        const cv::Size canvas = canvasOf(c.pair);
        EXPECT_TRUE(window.width == c.screen.width || window.height == c.screen.height) << window;
        EXPECT_NEAR(static_cast<double>(window.width) / window.height,
                    static_cast<double>(canvas.width) / canvas.height, 0.01);
        expectBothInputsShown(c.pair, window, shot);
    }
}

TEST_F(WindowTest, ASmallCanvasIsShownPixelForPixel) {
    const Pair pair{320, 240, false};
    makeInputs(pair);
    const VirtualScreen screen(1920, 1080);
    cv::Rect window;
    cv::Mat shot;
    show(pair, screen.name(), window, shot);
    ASSERT_FALSE(shot.empty());
    EXPECT_EQ(window.size(), canvasOf(pair));
    const cv::Mat picture = shot(window);
    // Margin, first input, gap, second input: each starts at its own column and row.
    const int y = 40;
    EXPECT_EQ(picture.at<cv::Vec3b>(3, 40), cv::Vec3b(0, 0, 0));
    EXPECT_EQ(inputOf(picture.at<cv::Vec3b>(4, 40)), 0);
    EXPECT_EQ(picture.at<cv::Vec3b>(y, 3), cv::Vec3b(0, 0, 0));
    EXPECT_EQ(inputOf(picture.at<cv::Vec3b>(y, 4)), 0);
    EXPECT_EQ(inputOf(picture.at<cv::Vec3b>(y, 323)), 0);
    for (int x = 324; x < 328; ++x) {
        EXPECT_EQ(picture.at<cv::Vec3b>(y, x), cv::Vec3b(0, 0, 0)) << x;
    }
    EXPECT_EQ(inputOf(picture.at<cv::Vec3b>(y, 328)), 1);
    EXPECT_EQ(inputOf(picture.at<cv::Vec3b>(y, 647)), 1);
    EXPECT_EQ(picture.at<cv::Vec3b>(y, 648), cv::Vec3b(0, 0, 0));
    expectBothInputsShown(pair, window, shot);
}

TEST_F(WindowTest, OnADesktopTheWindowOpensCentredItsFrameWithinTheWorkArea) {
    const struct {
        const char* what;
        cv::Size screen;
        Pair pair;
    } cases[] = {
        {"scaled to fit", {1920, 1080}, {1920, 1080, false}},
        {"at the canvas's size", {1280, 720}, {320, 240, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        makeInputs(c.pair);
        const Desktop desktop(c.screen.width, c.screen.height);
        const cv::Rect workArea = desktop.workArea();
        ASSERT_FALSE(workArea.empty()) << "the panel took no room";
        cv::Rect window;
        cv::Mat shot;
        show(c.pair, desktop.name(), window, shot);
        ASSERT_FALSE(shot.empty());
        // The frame around the picture: a title bar at the least.
        const cv::Rect framed(window.x - 1, window.y - 10, window.width + 2, window.height + 11);
        EXPECT_EQ(framed & workArea, framed) << window << " in " << workArea;
        // Within the frame's size of the middle of the work area.
        const cv::Point middle = (window.tl() + window.br()) / 2;
        const cv::Point areaMiddle = (workArea.tl() + workArea.br()) / 2;
        EXPECT_LE(std::abs(middle.x - areaMiddle.x), 25) << window << " in " << workArea;
        EXPECT_LE(std::abs(middle.y - areaMiddle.y), 25) << window << " in " << workArea;
        expectBothInputsShown(c.pair, window, shot);
    }
}

TEST_F(WindowTest, ZoomedInTheCanvasIsShownPixelForPixel) {
    // Two 1080p inputs of one-pixel stripes on a 1080p screen: shown at about half size,
    // zoomed in 4 notches (a quarter each) to a little above their own size.
    const cv::Size size(1920, 1080);
    cv::Mat stripes(size, CV_8UC3, cv::Scalar::all(0));
    for (int x = 0; x < size.width; x += 2) {
        stripes.col(x).setTo(cv::Scalar::all(255));
    }
    for (const std::string& path : {first, second}) {
        cv::VideoWriter writer(path, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 10, size);
        ASSERT_TRUE(writer.isOpened());
        writer.set(cv::VIDEOWRITER_PROP_QUALITY, 100);
        for (int k = 0; k < 100; ++k) {
            writer.write(stripes);
        }
    }
    const VirtualScreen screen(1920, 1080);
    Program run({TANDEMREEL_BINARY, first, second, "--FPS", "10"}, Display::None,
                {"DISPLAY=" + screen.name()});
    const std::string id = waitForPaintedWindow(run, screen.name());
    ASSERT_FALSE(id.empty()) << run.soFar().out << run.soFar().err;
    const Screen look(screen.name());
    const cv::Rect window = look.windowRect(id);
    ASSERT_LT(window.width, 1920 * 2) << "not fitted";
    // The middle of the window: the inner edges of the inputs and the gap between them.
    const cv::Rect middle(window.x + window.width / 2 - 200, window.y + window.height / 4, 400,
                          window.height / 2);
    const double fitted = columnContrast(look.shot()(middle));
    turnWheel(screen.name(), window, 4);
    double zoomed = 0;
    waitUntil([&] { return (zoomed = columnContrast(look.shot()(middle))) > 100; });
    turnWheel(screen.name(), window, -4);
    waitUntil([&] { return columnContrast(look.shot()(middle)) < 40; });
    const cv::Mat again = look.shot();
    run.signal(SIGTERM);
    const RunResult r = run.wait(20s);
    EXPECT_EQ(r.err, "");
    EXPECT_LT(fitted, 40) << "the fitted picture shows each stripe";
    EXPECT_GT(zoomed, 100) << "zoomed in, the stripes are not shown one by one";
    EXPECT_LT(columnContrast(again(middle)), 40) << "zoomed out, the fit does not come back";
}

}  // namespace
}  // namespace tandemreel::testing
