// The window as people compare in it, driven with xdotool on a desktop: both pictures zoomed and
// panned together, a pair held and stepped, each picture labelled; what the screen shows is
// checked against ffmpeg's own decoding.
#include "compose/layout/layout.h"
#include "compose/display/difference.h"
#include "compose/display/timeline.h"
#include "compose/layout/window_fit.h"
#include "compose/layout/view_geometry.h"
#include "compose/display/view_render.h"
#include "desktop.h"
#include "harness.h"
#include "recording_reader.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace tandemreel::testing {
namespace {

using namespace std::chrono_literals;
using Command = std::vector<std::string>;

constexpr int kFps = 10;
constexpr int kLabelHeight = 64;     // the rows a label may take at the top of a picture
constexpr int kOverviewHeight = 56;  // and the overview at the bottom of a zoomed one, here

int runFfmpeg(Command args) {
    args.insert(args.begin(), {"ffmpeg", "-v", "error", "-y", "-nostdin"});
    return runTool(args);
}

// Frame `index` of a file as ffmpeg decodes it, as 8-bit BGR; reduced by ffmpeg's scaler,
// averaging, where the size asked for is not the input's own.
cv::Mat decodedFrame(const std::string& path, int index, cv::Size own, cv::Size size,
                     const std::string& into) {
    std::string filter = "select=eq(n\\," + std::to_string(index) + ")";
    if (size != own) {
        filter += ",scale=" + std::to_string(size.width) + ":" + std::to_string(size.height) + ":flags=area";
    }
    if (runFfmpeg({"-i", path, "-vf", filter, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "bgr24",
                   into}) != 0) {
        return {};
    }
    std::ifstream in(into, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() != static_cast<size_t>(size.area()) * 3) {
        return {};
    }
    return cv::Mat(size, CV_8UC3, const_cast<char*>(bytes.data())).clone();
}

// The frames written to a recording so far.
int packetsIn(const std::string& path) {
    std::string out;
    runTool({"ffprobe", "-v", "error", "-select_streams", "v:0", "-count_packets", "-show_entries",
             "stream=nb_read_packets", "-of", "csv=p=0", path},
            &out);
    return std::atoi(out.c_str());
}

// The frames written to a recording once no more come for a while: the writer has caught up.
int settledPacketsIn(const std::string& path) {
    int count = packetsIn(path);
    for (auto until = std::chrono::steady_clock::now() + kPatience; std::chrono::steady_clock::now() < until;) {
        std::this_thread::sleep_for(300ms);
        const int again = packetsIn(path);
        if (again == count) {
            break;
        }
        count = again;
    }
    return count;
}

// The window's title: the frame numbers and times of the pair shown.
std::string titleOn(const Desktop& desktop) {
    return Program({"xdotool", "search", "--name", "^Tandemreel", "getwindowname"}, Display::None,
                   {"DISPLAY=" + desktop.name()})
        .wait(10s)
        .out;
}

// The title once it names that frame of the first input (and holds the text given), or as it is
// after a while.
std::string titleShowing(const Desktop& desktop, int frame, const std::string& also = "") {
    const std::string wanted = "| 1: frame " + std::to_string(frame) + ", ";
    std::string title = titleOn(desktop);
    for (auto until = std::chrono::steady_clock::now() + kPatience;
         (title.find(wanted) == std::string::npos || title.find(also) == std::string::npos) &&
         std::chrono::steady_clock::now() < until;) {
        std::this_thread::sleep_for(100ms);
        title = titleOn(desktop);
    }
    return title;
}

// The first input's frame the title names, or -1.
int frameNamed(const std::string& title) {
    const std::string lead = "| 1: frame ";
    const std::size_t at = title.find(lead);
    return at == std::string::npos ? -1 : std::atoi(title.c_str() + at + lead.size());
}

// Waits until the run has played past that frame of the first input, as its title says.
bool playedPast(const Desktop& desktop, int frame) {
    return waitUntil([&] { return frameNamed(titleOn(desktop)) > frame; });
}

// The mouse, as a user moves it.
class Mouse {
public:
    explicit Mouse(const std::string& display) : env_{"DISPLAY=" + display} {}
    void moveTo(cv::Point at) const { xdo({"mousemove", std::to_string(at.x), std::to_string(at.y)}); }
    void click(int button) const { xdo({"click", std::to_string(button)}); }
    /// A key (xdotool's name for it) to the window that has the focus.
    void press(const std::string& key) const { xdo({"key", key}); }
    /// Keys in turn, that many ms apart.
    void pressInTurn(const std::vector<std::string>& keys, int apart) const {
        Command args = {"key", "--delay", std::to_string(apart)};
        args.insert(args.end(), keys.begin(), keys.end());
        xdo(args);
    }
    /// The window resized to that size, as a user drags its frame; where it is once it has it.
    cv::Rect resize(const Screen& look, const std::string& window, cv::Size size) const {
        xdo({"windowsize", window, std::to_string(size.width), std::to_string(size.height)});
        cv::Rect rect = look.windowRect(window);
        for (auto until = std::chrono::steady_clock::now() + kPatience;
             rect.size() != size && std::chrono::steady_clock::now() < until;) {
            std::this_thread::sleep_for(50ms);
            rect = look.windowRect(window);
        }
        return rect;
    }
    void wheelUp(int notches) const {
        for (int k = 0; k < notches; ++k) {
            click(4);
            std::this_thread::sleep_for(30ms);
        }
    }
    /// The left button pressed at a point and held, and let go.
    void hold(cv::Point at) const {
        moveTo(at);
        xdo({"mousedown", "1"});
    }
    void letGo() const { xdo({"mouseup", "1"}); }
    void drag(cv::Point from, cv::Point by) const {
        moveTo(from);
        xdo({"mousedown", "1"});
        for (int step = 1; step <= 4; ++step) {
            moveTo(from + by * step / 4);
            std::this_thread::sleep_for(30ms);
        }
        xdo({"mouseup", "1"});
    }

private:
    void xdo(Command args) const {
        args.insert(args.begin(), "xdotool");
        Program(args, Display::None, env_).wait(10s);
    }
    std::vector<std::string> env_;
};

struct Input {
    const char* file;
    cv::Size size;
};

/// One fixture set, made with ffmpeg: a test picture, a lossy encode of it at its size, and a
/// lossy encode of it scaled up twice, pixel for pixel.
class ComparingTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string source = "testsrc2=size=320x240:rate=10:duration=30";
        ASSERT_EQ(runFfmpeg({"-f", "lavfi", "-i", source, "-pix_fmt", "yuv420p", "-c:v", "ffv1",
                             dir.file(kSource.file)}),
                  0);
        ASSERT_EQ(runFfmpeg({"-f", "lavfi", "-i", source, "-pix_fmt", "yuv420p", "-c:v", "mpeg4", "-q:v",
                             "12", dir.file(kEncoded.file)}),
                  0);
        ASSERT_EQ(runFfmpeg({"-f", "lavfi", "-i", source, "-vf", "scale=640:480:flags=neighbor", "-pix_fmt",
                             "yuv420p", "-c:v", "mpeg4", "-q:v", "6", dir.file(kUpscaled.file)}),
                  0);
    }

    /// The source's scene as an H.264 MP4 with B-frames and a key frame every 100 frames (ten
    /// seconds): frames far from their key frame.
    static bool makeLongIntervalClip(const std::string& path) {
        return runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=10:duration=30", "-pix_fmt", "yuv420p",
                          "-c:v", "libx264", "-g", "100", "-bf", "3", "-preset", "veryfast", path}) == 0;
    }

    /// An input's first frame as ffmpeg decodes it, its 4:2:0 planes one after the other; ""
    /// where it could not.
    std::string firstPlanesOf(const Input& input) {
        const std::string planes = dir.file("planes.yuv");
        if (runFfmpeg({"-i", dir.file(input.file), "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "yuv420p", planes}) !=
            0) {
            return "";
        }
        return contentsOf(planes);
    }

    /// ESC ends the run at once, well: status 0, nothing said on standard error.
    static void endsOnEscape(const Mouse& mouse, Program& run) {
        mouse.press("Escape");
        const RunResult r = run.wait(20s);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
    }

    /// The program on a desktop of its own, with the mouse and keys a user has and a look at the
    /// screen; run in the test's folder where asked, so that what it saves lands there.
    struct WindowedRun {
        WindowedRun(cv::Size screen, std::vector<std::string> args, const std::string& folder = "",
                    const std::string& variable = "")
            : desktop(screen.width, screen.height),
              run(commandOf(std::move(args), folder), Display::None,
                  variable.empty() ? std::vector<std::string>{"DISPLAY=" + desktop.name()}
                                   : std::vector<std::string>{"DISPLAY=" + desktop.name(), variable}),
              mouse(desktop.name()),
              look(desktop.name()) {}

        /// Whether the window came up and was painted; where it lies on the screen then.
        bool up() {
            id = waitForPaintedWindow(run, desktop.name());
            if (id.empty()) {
                ADD_FAILURE() << run.soFar().out << run.soFar().err;
                return false;
            }
            window = look.windowRect(id);
            return !window.empty();
        }

        static std::vector<std::string> commandOf(std::vector<std::string> args, const std::string& folder) {
            args.insert(args.begin(), TANDEMREEL_BINARY);
            if (!folder.empty()) {
                args.insert(args.begin(), {"sh", "-c", "cd \"$0\" && exec \"$@\"", folder});
            }
            return args;
        }

        Desktop desktop;
        Program run;
        Mouse mouse;
        Screen look;
        std::string id;
        cv::Rect window;
    };

    // The window's picture on the screen, once it is up and painted.
    cv::Rect windowOf(Program& run, const std::string& display) {
        const std::string id = waitForPaintedWindow(run, display);
        if (id.empty()) {
            ADD_FAILURE() << run.soFar().out << run.soFar().err;
            return {};
        }
        return Screen(display).windowRect(id);
    }

    // The window's picture on the screen after the window is resized to that size, as a user
    // drags its frame or maximises it.
    cv::Rect resizedWindowOf(Program& run, const std::string& display, cv::Size size) {
        const std::string id = waitForPaintedWindow(run, display);
        if (id.empty()) {
            ADD_FAILURE() << run.soFar().out << run.soFar().err;
            return {};
        }
        const Screen look(display);
        const cv::Rect resized = Mouse(display).resize(look, id, size);
        // Drawn anew at its new size: its last column no longer one colour down its middle.
        waitUntil([&] {
            const cv::Rect now = look.windowRect(id);
            if (now.size() != resized.size()) {
                return false;
            }
            const cv::Mat screen = look.shot();
            const cv::Rect at = cv::Rect(now.x + now.width * 3 / 4, now.y, 1, now.height) &
                                cv::Rect(0, 0, screen.cols, screen.rows);
            if (at.empty()) {
                return false;
            }
            const cv::Mat column = screen(at);
            double low = 0;
            double high = 0;
            cv::minMaxLoc(column.reshape(1), &low, &high);
            return high > low;
        });
        return look.windowRect(id);  // where the window manager put it after
    }

    // The window on the screen with its labels: they fade three seconds after the pointer's last
    // move, however long the checks before a shot took, so a move calls them up again, and the
    // window shows them soon after.
    static cv::Mat labelledShotOf(const Mouse& mouse, const Screen& look, const cv::Rect& window,
                                  cv::Point at) {
        mouse.moveTo(at + cv::Point(1, 0));
        mouse.moveTo(at);
        std::this_thread::sleep_for(300ms);
        return look.shot()(window).clone();
    }

    // The window with its labels once a region of it shows what is expected there, or after a few
    // seconds: a loaded machine may take a while to draw what a key changed.
    static cv::Mat labelledShotShowing(const Mouse& mouse, const Screen& look, const cv::Rect& window, cv::Point at,
                                       const cv::Rect& region, const cv::Mat& expected) {
        const auto until = std::chrono::steady_clock::now() + kPatience;
        for (;;) {
            cv::Mat shot = labelledShotOf(mouse, look, window, at);
            if (cv::norm(shot(region), expected, cv::NORM_INF) == 0 || std::chrono::steady_clock::now() >= until) {
                return shot;
            }
        }
    }

    // How far the window's picture is from a reference once it has come to it (same) or away
    // from it (not same), or after a few seconds: a loaded machine may take a while to draw what
    // a key changed.
    static double distanceOnceDrawn(const std::function<cv::Mat()>& shot, const cv::Mat& reference,
                                    bool same) {
        const auto until = std::chrono::steady_clock::now() + kPatience;
        for (;;) {
            const double distance = cv::norm(shot(), reference, cv::NORM_INF);
            if ((distance == 0) == same || std::chrono::steady_clock::now() >= until) {
                return distance;
            }
        }
    }

    // The window on the screen once it shows the same three times in a row: a loaded machine may
    // take a while to draw what the mouse changed, a notch of the wheel after another.
    static cv::Mat settledShot(const Screen& look, const cv::Rect& window) {
        cv::Mat shot = look.shot()(window).clone();
        int alike = 0;
        for (auto until = std::chrono::steady_clock::now() + kPatience;
             alike < 2 && std::chrono::steady_clock::now() < until;) {
            std::this_thread::sleep_for(150ms);
            cv::Mat again = look.shot()(window).clone();
            alike = cv::norm(again, shot, cv::NORM_INF) == 0 ? alike + 1 : 0;
            shot = again;
        }
        return shot;
    }

    // How the window's picture of this pair is laid out.
    static ViewGeometry geometryOf(const Input& first, const Input& second, cv::Size picture) {
        const std::vector<PictureSize> sizes = {{first.size.width, first.size.height},
                                                {second.size.width, second.size.height}};
        const CanvasLayout canvas = computeLayout(sizes, Arrangement::Row);
        // The pair fitted into the picture, its aspect kept; zoomed, the panes fill the picture.
        return filledPanes(viewGeometryFor(fittedLayout(canvas, picture.width, picture.height), sizes),
                           fittedCanvas(canvas, picture.width, picture.height), picture.width, picture.height);
    }

    static inline const Input kSource{"source.mkv", {320, 240}};
    static inline const Input kEncoded{"encoded.avi", {320, 240}};
    static inline const Input kUpscaled{"upscaled.avi", {640, 480}};
    TempDir dir;
};

cv::Rect rectOf(const PixelRect& r) { return {r.x, r.y, r.width, r.height}; }

// The share of a region's horizontal neighbours that are the same colour: near 1 - 1/m where
// each pixel is shown as a block m wide, far less where enlarged smoothly.
double sameNeighbours(const cv::Mat& region) {
    int same = 0;
    for (int y = 0; y < region.rows; ++y) {
        for (int x = 1; x < region.cols; ++x) {
            same += region.at<cv::Vec3b>(y, x) == region.at<cv::Vec3b>(y, x - 1) ? 1 : 0;
        }
    }
    return same / static_cast<double>(region.rows * (region.cols - 1));
}

TEST_F(ComparingTest, ZoomedAndPannedBothPicturesShowTheSameRegionAsFfmpegDecodesIt) {
    const struct {
        const char* what;
        cv::Size screen;
        Input second;
        int notches;
        cv::Size resized;  // the window's, by the user; none: as it opened
    } cases[] = {
        {"shown pixel for pixel", {1280, 720}, kEncoded, 5, {}},
        {"scaled down to the screen", {640, 480}, kEncoded, 5, {}},
        {"a source beside its upscale", {1280, 720}, kUpscaled, 5, {}},
        // The upscale below 1:1 beside its source above.
        {"scaled down, one notch in", {640, 480}, kUpscaled, 1, {}},
        // Zoomed in, the pictures fill a window of any shape.
        {"made taller", {640, 480}, kEncoded, 3, {600, 420}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Desktop desktop(c.screen.width, c.screen.height);
        // A file of its own: the one before stays what it was until this run's is finished.
        const std::string output = dir.file(std::string("compared-") + std::to_string(&c - cases) + ".avi");
        Program run({TANDEMREEL_BINARY, dir.file(kSource.file), dir.file(c.second.file), output, "--FPS",
                     std::to_string(kFps)},
                    Display::None, {"DISPLAY=" + desktop.name()});
        const cv::Rect window =
            c.resized.empty() ? windowOf(run, desktop.name()) : resizedWindowOf(run, desktop.name(), c.resized);
        ASSERT_FALSE(window.empty());
        const ViewGeometry g = geometryOf(kSource, c.second, window.size());
        // Held, then zoomed in at a point of the first picture, then dragged.
        const PixelRect& place = g.places[0];
        const cv::Point at(place.x + place.width * 2 / 5, place.y + place.height * 9 / 20);
        const cv::Point by(-40, -25);
        const Mouse mouse(desktop.name());
        mouse.moveTo(window.tl() + at);
        mouse.click(1);
        settledPacketsIn(output);  // held
        const Screen look(desktop.name());
        const auto shotNow = [&] { return look.shot()(window).clone(); };
        const cv::Mat heldShot = settledShot(look, window);
        mouse.wheelUp(c.notches);
        distanceOnceDrawn(shotNow, heldShot, false);
        const cv::Mat zoomedShot = settledShot(look, window);
        mouse.drag(window.tl() + at, by);
        distanceOnceDrawn(shotNow, zoomedShot, false);
        const cv::Mat pannedShot = settledShot(look, window);
        const int held = settledPacketsIn(output) - 1;  // the pair held: the last one recorded
        run.signal(SIGTERM);
        const RunResult r = run.wait(20s);
        EXPECT_EQ(r.err, "");
        ASSERT_GE(held, 0);

        ViewPosition zoomed = fittedView(g);
        for (int notch = 0; notch < c.notches; ++notch) {
            zoomed = zoomedAt(g, zoomed, at.x, at.y, 1);
        }
        const ViewPosition panned = pannedBy(g, zoomed, by.x, by.y);
        const Input inputs[2] = {kSource, c.second};
        for (const auto& [shot, position] : {std::pair{zoomedShot, zoomed}, std::pair{pannedShot, panned}}) {
            cv::Mat shownPanes[2];
            for (int k = 0; k < 2; ++k) {
                SCOPED_TRACE(k);
                const PaneMapping mapping = paneMapping(g, position, k);
                const cv::Size own = inputs[k].size;
                const cv::Mat decoded = decodedFrame(dir.file(inputs[k].file), held, own,
                                                     reducedSize(mapping, own.width, own.height),
                                                     dir.file("frame.bgr"));
                ASSERT_FALSE(decoded.empty());
                cv::Mat expected(shot.size(), CV_8UC3, cv::Scalar::all(0));
                drawPane(decoded, mapping, expected);
                // Between the label in the pane's top corner and the overview in its bottom one.
                cv::Rect pane = rectOf(mapping.pane);
                pane = {pane.x, pane.y + kLabelHeight, pane.width,
                        pane.height - kLabelHeight - kOverviewHeight};
                EXPECT_GT(cv::PSNR(shot(pane), expected(pane)), 35) << "not what ffmpeg decodes there";
                if (mapping.scaleX >= 2) {
                    EXPECT_GT(sameNeighbours(shot(pane)), 0.45) << "pixels not shown as blocks";
                }
                shownPanes[k] = shot(pane);
                if (!c.resized.empty()) {
                    EXPECT_GE(mapping.pane.height, window.height - 8) << "the pane does not fill the window";
                }
            }
            // Both show the same part of the scene: alike as the encodes are, not as unlike
            // as two parts would be.
            cv::Mat second = shownPanes[1](cv::Rect(0, 0, std::min(shownPanes[0].cols, shownPanes[1].cols),
                                                    std::min(shownPanes[0].rows, shownPanes[1].rows)));
            EXPECT_GT(cv::PSNR(shownPanes[0](cv::Rect(0, 0, second.cols, second.rows)), second), 20);
        }
    }
}

TEST_F(ComparingTest, AHeldPairStaysARightClickStepsAndAClickGoesOnAtTheOutputRate) {
    const std::string output = dir.file("held.avi");
    WindowedRun on({1280, 720}, {dir.file(kSource.file), dir.file(kEncoded.file), output, "--FPS", std::to_string(kFps)});
    ASSERT_TRUE(on.up());
    auto& [desktop, run, mouse, look, id, window] = on;
    const cv::Point at = window.tl() + cv::Point(160, 140);
    mouse.moveTo(at);
    const auto labelledShot = [&] { return labelledShotOf(mouse, look, window, at); };
    mouse.click(1);
    const int heldCount = settledPacketsIn(output);
    const cv::Mat heldShot = labelledShot();
    std::this_thread::sleep_for(1000ms);
    const int stillCount = packetsIn(output);
    const cv::Mat stillShot = labelledShot();
    mouse.click(3);
    std::this_thread::sleep_for(500ms);
    const int steppedCount = settledPacketsIn(output);
    const cv::Mat steppedShot = labelledShot();
    mouse.click(1);
    const auto wentOn = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(500ms);
    const int soonCount = packetsIn(output);
    const auto soon = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(2000ms);
    const int laterCount = packetsIn(output);
    const auto later = std::chrono::steady_clock::now();
    run.signal(SIGTERM);
    const RunResult r = run.wait(20s);
    EXPECT_EQ(r.err, "");

    EXPECT_EQ(stillCount, heldCount) << "passes made while held";
    EXPECT_EQ(cv::norm(heldShot, stillShot, cv::NORM_INF), 0) << "the held pair changed on the screen";
    EXPECT_EQ(steppedCount, stillCount + 1) << "a right click makes one pass";
    EXPECT_GT(cv::norm(stillShot, steppedShot, cv::NORM_INF), 0) << "the next pair is not shown";
    // At the output rate from the click on, not a burst to make up for the time held.
    const auto seconds = [](auto span) { return std::chrono::duration<double>(span).count(); };
    EXPECT_LE(soonCount - steppedCount, seconds(soon - wentOn) * kFps + 3) << "a burst of passes";
    // It goes on, never faster than the output rate; a loaded machine may make it slower.
    EXPECT_GT(laterCount, soonCount) << "no pass after the click";
    EXPECT_LE((laterCount - soonCount) / seconds(later - soon), kFps + 3) << "faster than the output rate";

    // The held pair and the stepped one are recorded as composed, without the window's labels,
    // which the window shows over each picture's corner.
    const Recording recording = readRecording(output);
    ASSERT_GE(recording.frames.size(), static_cast<size_t>(steppedCount));
    const cv::Rect label(4, 4, 140, 48);
    for (const auto& [index, shot] :
         {std::pair{heldCount - 1, heldShot}, std::pair{steppedCount - 1, steppedShot}}) {
        SCOPED_TRACE(index);
        const cv::Mat decoded = decodedFrame(dir.file(kSource.file), index, kSource.size,
                                             kSource.size, dir.file("frame.bgr"));
        ASSERT_FALSE(decoded.empty());
        const cv::Mat& recorded = recording.frames[static_cast<size_t>(index)];
        const cv::Rect first(4, 4, 320, 240);
        const cv::Rect belowLabel(0, kLabelHeight, 320, 240 - kLabelHeight);  // in the first
        EXPECT_GT(cv::PSNR(recorded(first), decoded), 30) << "the recording does not hold the pair";
        EXPECT_GT(cv::PSNR(shot(first)(belowLabel), decoded(belowLabel)), 35)
            << "the window does not show the pair";
        EXPECT_LT(cv::PSNR(shot(label), recorded(label)), 20) << "no label in the window";
    }
}


// The keys players have: space holds and goes on, '.' and Right show the next pair held, Left
// and ',' the one before, from the pairs kept, '0' the whole pair again; the toolkit's own keys
// (a save dialog on Ctrl+S, its view's scrolling on the arrows) do nothing behind the program's
// back.
TEST_F(ComparingTest, PlayersKeysHoldStepBackAndForthAndFitAndTheToolkitsKeysDoNothing) {
    const std::string output = dir.file("keys.avi");
    WindowedRun on({1280, 720}, {dir.file(kSource.file), dir.file(kEncoded.file), output, "--FPS", std::to_string(kFps)});
    ASSERT_TRUE(on.up());
    auto& [desktop, run, mouse, look, id, window] = on;
    const cv::Point at = window.tl() + cv::Point(160, 140);
    mouse.moveTo(at);
    const auto labelledShot = [&] { return labelledShotOf(mouse, look, window, at); };
    mouse.press("space");
    const int held = settledPacketsIn(output);
    const cv::Mat fitted = labelledShot();
    std::this_thread::sleep_for(800ms);
    EXPECT_EQ(packetsIn(output), held) << "space did not hold the pair";
    mouse.press("period");
    EXPECT_EQ(settledPacketsIn(output), held + 1) << "'.' is one pass";
    mouse.press("Right");
    EXPECT_EQ(settledPacketsIn(output), held + 2) << "Right is one pass";
    mouse.press("ctrl+s");
    mouse.press("Down");
    mouse.press("period");
    EXPECT_EQ(settledPacketsIn(output), held + 3) << "a toolkit's dialog holds the run";
    const cv::Mat stepped = labelledShot();
    mouse.wheelUp(4);
    EXPECT_GT(distanceOnceDrawn(labelledShot, stepped, false), 0) << "not zoomed";
    settledShot(look, window);  // every notch taken before '0'
    mouse.press("0");
    EXPECT_EQ(distanceOnceDrawn(labelledShot, stepped, true), 0) << "'0' is not the whole pair again";
    EXPECT_GT(cv::norm(fitted, stepped, cv::NORM_INF), 0) << "the steps showed the same pair";
    // Back through the pairs kept, and forward again: shown as made, nothing recorded.
    const int newest = held + 2;  // the frame the last pass showed
    mouse.press("Left");
    mouse.press("comma");
    titleShowing(desktop, newest - 2);
    const cv::Mat back = labelledShot();
    mouse.press("Right");
    titleShowing(desktop, newest - 1);
    const cv::Mat forward = labelledShot();
    EXPECT_EQ(packetsIn(output), held + 3) << "a pair shown again was recorded again";
    const cv::Rect first(4, kLabelHeight, 320, 240 - kLabelHeight);  // the first picture, below its label
    for (const auto& [frame, shot] : {std::pair{newest - 2, back}, std::pair{newest - 1, forward}}) {
        SCOPED_TRACE(frame);
        const cv::Mat decoded = decodedFrame(dir.file(kSource.file), frame, kSource.size, kSource.size,
                                             dir.file("frame.bgr"));
        ASSERT_FALSE(decoded.empty());
        EXPECT_GT(cv::PSNR(shot(first), decoded(first - cv::Point(4, 4))), 35) << "not that pair";
    }
    mouse.press("space");
    std::this_thread::sleep_for(1000ms);
    EXPECT_GT(packetsIn(output), held + 5) << "space did not go on";
    endsOnEscape(mouse, run);
}


// A copy with three frames more at its start is lined up by three presses of ']': both pictures
// show the same frame, the passes made from then on pair the inputs so, and the run's last line
// says which --OFFSET pairs them so from the start.
TEST_F(ComparingTest, LiningUpInTheWindowPairsTheInputsAnewAndSaysTheOffset) {
    const std::string later = dir.file("later.mkv");  // the source from its fourth frame on
    ASSERT_EQ(runFfmpeg({"-i", dir.file(kSource.file), "-vf", "trim=start_frame=3,setpts=PTS-STARTPTS",
                         "-c:v", "ffv1", later}),
              0);
    const std::string output = dir.file("lined.avi");
    WindowedRun on({1280, 720}, {later, dir.file(kSource.file), output, "--FPS", std::to_string(kFps)});
    ASSERT_TRUE(on.up());
    auto& [desktop, run, mouse, look, id, window] = on;
    const cv::Point at = window.tl() + cv::Point(160, 140);
    mouse.moveTo(at);
    const cv::Rect first(4, kLabelHeight, 320, 240 - kLabelHeight);  // below the labels
    const cv::Rect second(328, kLabelHeight, 320, 240 - kLabelHeight);
    mouse.press("space");
    const int held = settledPacketsIn(output);
    const cv::Mat before = labelledShotOf(mouse, look, window, at);
    EXPECT_GT(cv::norm(before(first), before(second), cv::NORM_INF), 0) << "lined up already";
    for (int k = 0; k < 3; ++k) {
        mouse.press("bracketright");
    }
    titleShowing(desktop, held - 1, "| offset +3");
    const cv::Mat lined = labelledShotShowing(mouse, look, window, at, second, settledShot(look, window)(first));
    EXPECT_EQ(cv::norm(lined(first), lined(second), cv::NORM_INF), 0) << "not the same frame";
    // The title says which frame of each input is shown, as ffmpeg counts them, and the offset.
    const std::string title = titleOn(desktop);
    const std::string shown = std::to_string(held - 1);
    const std::string later3 = std::to_string(held + 2);
    EXPECT_NE(title.find("| 1: frame " + shown + ", "), std::string::npos) << title;
    EXPECT_NE(title.find("| 2: frame " + later3 + ", "), std::string::npos) << title;
    EXPECT_NE(title.find("| offset +3"), std::string::npos) << title;
    EXPECT_EQ(packetsIn(output), held) << "lining up made a pass";
    mouse.press("space");
    std::this_thread::sleep_for(800ms);
    mouse.press("Escape");
    const RunResult r = run.wait(20s);
    EXPECT_EQ(r.status, 0);
    const std::string last = "The inputs were lined up in the window: --OFFSET 3 pairs them so from the start.\n";
    ASSERT_GE(r.out.size(), last.size());
    EXPECT_EQ(r.out.substr(r.out.size() - last.size()), last);
    const Recording recording = readRecording(output);
    ASSERT_GT(recording.frames.size(), static_cast<size_t>(held));
    const cv::Rect wholeFirst(4, 4, 320, 240);
    const cv::Rect wholeSecond(328, 4, 320, 240);
    for (size_t k = static_cast<size_t>(held); k < recording.frames.size(); ++k) {
        SCOPED_TRACE(k);
        const cv::Mat& frame = recording.frames[k];
        EXPECT_GT(cv::PSNR(frame(wholeFirst), frame(wholeSecond)), 40) << "a pass made after it not lined up";
    }
}



// With room for a few pairs only, stepping back past them decodes the pairs made again, from
// the key frame before them (an H.264 input with B-frames beside an MPEG-4 one in AVI): the
// pictures are those frames as ffmpeg decodes them, forward from there too, back to the first
// pair, and nothing is recorded again.
TEST_F(ComparingTest, SteppingBackPastThePairsKeptDecodesThemAgainAsTheyWere) {
    const std::string stepped = dir.file("stepped.mp4");
    ASSERT_EQ(runFfmpeg({"-i", dir.file(kSource.file), "-c:v", "libx264", "-g", "25", "-bf", "3", "-crf", "20",
                         stepped}),
              0);
    const std::string output = dir.file("back.avi");
    WindowedRun on({1280, 720}, {stepped, dir.file(kEncoded.file), output, "--FPS", std::to_string(kFps)}, "",
                   "TANDEMREEL_HISTORY_MB=1");
    ASSERT_TRUE(on.up());
    auto& [desktop, run, mouse, look, id, window] = on;
    const cv::Point at = window.tl() + cv::Point(160, 140);
    mouse.moveTo(at);
    for (auto until = std::chrono::steady_clock::now() + 30s;
         packetsIn(output) < 45 && std::chrono::steady_clock::now() < until;) {
        std::this_thread::sleep_for(200ms);
    }
    mouse.press("space");
    const int held = settledPacketsIn(output);
    ASSERT_GE(held, 45);
    const int newest = held - 1;  // as ffmpeg numbers the frames
    const cv::Rect first(4, kLabelHeight, 320, 240 - kLabelHeight);  // below the labels
    const cv::Rect second(328, kLabelHeight, 320, 240 - kLabelHeight);
    const auto showsFrame = [&](int frame, const std::string& keys) {
        SCOPED_TRACE(keys + " to frame " + std::to_string(frame));
        const std::string title = titleShowing(desktop, frame);
        EXPECT_NE(title.find("| 1: frame " + std::to_string(frame) + ", "), std::string::npos) << title;
        EXPECT_NE(title.find("| 2: frame " + std::to_string(frame) + ", "), std::string::npos) << title;
        const cv::Mat shot = labelledShotOf(mouse, look, window, at);
        const cv::Rect below = first - cv::Point(4, 4);
        for (const auto& [file, place] : {std::pair{stepped, first}, std::pair{dir.file(kEncoded.file), second}}) {
            const cv::Mat decoded = decodedFrame(file, frame, kSource.size, kSource.size, dir.file("frame.bgr"));
            ASSERT_FALSE(decoded.empty());
            EXPECT_EQ(cv::norm(shot(place), decoded(below), cv::NORM_INF), 0) << file << " not as ffmpeg decodes it";
        }
    };
    mouse.press("Prior");
    mouse.press("Prior");
    mouse.press("Left");
    showsFrame(newest - 21, "Page Up twice and Left");
    mouse.press("Right");
    mouse.press("period");
    showsFrame(newest - 19, "Right and '.'");
    for (int k = 0; k < held / kFps + 1; ++k) {
        mouse.press("Prior");
    }
    showsFrame(0, "Page Up past the first pair");
    mouse.press("Next");
    showsFrame(kFps, "Page Down");
    EXPECT_EQ(packetsIn(output), held) << "a pair shown again was recorded again";
    endsOnEscape(mouse, run);
}


// The luma PSNR ffmpeg's psnr filter gives frame `index` of two clips.
double ffmpegPsnrY(const std::string& one, const std::string& two, int index, const std::string& log,
                   bool scaled = false) {
    runFfmpeg({"-i", one, "-i", two, "-lavfi",
               (scaled ? "[1][0]scale2ref[b][a];[a][b]psnr=stats_file=" : "[0][1]psnr=stats_file=") + log, "-f", "null",
               "-"});
    std::ifstream in(log);
    const std::string wanted = "n:" + std::to_string(index + 1) + " ";
    for (std::string line; std::getline(in, line);) {
        const std::string::size_type y = line.find("psnr_y:");
        if (line.rfind(wanted, 0) == 0 && y != std::string::npos) {
            return line.compare(y + 7, 3, "inf") == 0 ? INFINITY : std::atof(line.c_str() + y + 7);
        }
    }
    return NAN;
}

// The PSNR the window's title gives, or NaN.
double titlePsnr(const std::string& title) {
    const std::string::size_type at = title.find("PSNR y ");
    if (at == std::string::npos) {
        return NAN;
    }
    return title.compare(at + 7, 3, "inf") == 0 ? INFINITY : std::atof(title.c_str() + at + 7);
}

// Held on one pair of a clip beside a copy with a box drawn into it: Tab swaps the places, 'd'
// shows the difference (mid grey but for the box; everywhere, beside the clip itself) and the
// title the PSNR of ffmpeg's psnr filter, 'w' splits one picture at the pointer, 'l' keeps the
// labels off, 's' saves what the window shows, next to a file of its name that it leaves alone;
// the recording holds the canvas as composed all along.
TEST_F(ComparingTest, TheInputsComparedInOnePlaceSwappedAsADifferenceAndWiped) {
    const std::string boxed = dir.file("boxed.mkv");
    const cv::Rect box(100, 100, 40, 30);  // in the input's pixels
    ASSERT_EQ(runFfmpeg({"-i", dir.file(kSource.file), "-vf", "drawbox=x=100:y=100:w=40:h=30:color=white:t=fill",
                         "-c:v", "ffv1", boxed}),
              0);
    const cv::Rect first(4, kLabelHeight, 320, 240 - kLabelHeight);  // below the labels
    const cv::Rect second(328, kLabelHeight, 320, 240 - kLabelHeight);
    const cv::Rect below = first - cv::Point(4, 4);  // the same, of an input's own picture
    for (const bool itself : {true, false}) {
        SCOPED_TRACE(itself ? "beside itself" : "beside a boxed copy");
        const std::string other = itself ? dir.file(kSource.file) : boxed;
        const std::string output = dir.file(itself ? "itself.avi" : "boxed.avi");
        WindowedRun on({1280, 720}, {dir.file(kSource.file), other, output, "--FPS", std::to_string(kFps)},
                       dir.file(""));
        ASSERT_TRUE(on.up());
        auto& [desktop, run, mouse, look, id, window] = on;
        const cv::Point at = window.tl() + cv::Point(160, 140);
        mouse.moveTo(at);
        mouse.press("space");
        const int held = settledPacketsIn(output);
        const int frame = held - 1;
        const cv::Mat source = decodedFrame(dir.file(kSource.file), frame, kSource.size, kSource.size,
                                            dir.file("frame.bgr"));
        const cv::Mat copy = decodedFrame(other, frame, kSource.size, kSource.size, dir.file("frame.bgr"));
        ASSERT_FALSE(source.empty());
        ASSERT_FALSE(copy.empty());
        const cv::Mat before = labelledShotShowing(mouse, look, window, at, first, source(below));
        EXPECT_EQ(cv::norm(before(first), source(below), cv::NORM_INF), 0);
        mouse.press("Tab");
        const cv::Mat swapped = labelledShotShowing(mouse, look, window, at, second, source(below));
        EXPECT_EQ(cv::norm(swapped(first), copy(below), cv::NORM_INF), 0) << "Tab did not swap the places";
        EXPECT_EQ(cv::norm(swapped(second), source(below), cv::NORM_INF), 0) << "Tab did not swap the places";
        mouse.press("Tab");
        mouse.press("d");
        labelledShotShowing(mouse, look, window, at, first, source(below));  // swapped back
        const cv::Mat difference = settledShot(look, window);
        EXPECT_EQ(cv::norm(difference(first), source(below), cv::NORM_INF), 0) << "the first place changed";
        cv::Mat changed;
        cv::compare(difference(cv::Rect(328, 4, 320, 240)), cv::Scalar::all(128), changed, cv::CMP_NE);
        cv::Mat anyChannel;
        cv::reduce(changed.reshape(1, changed.rows * changed.cols), anyChannel, 1, cv::REDUCE_MAX);
        anyChannel = anyChannel.reshape(1, changed.rows);
        anyChannel(cv::Rect(0, 0, 320, kLabelHeight)).setTo(0);  // under the label
        const cv::Rect changedAt = cv::boundingRect(anyChannel);
        if (itself) {
            EXPECT_TRUE(changedAt.empty()) << "a difference at " << changedAt;
        } else {
            EXPECT_EQ(changedAt, box) << "the difference is not the box alone";
        }
        const std::string title = titleOn(desktop);
        const double expected = ffmpegPsnrY(dir.file(kSource.file), other, frame, dir.file("psnr.log"));
        const double shown = titlePsnr(title);
        if (itself) {
            EXPECT_TRUE(std::isinf(shown) && std::isinf(expected)) << title;
        } else {
            EXPECT_NEAR(shown, expected, 0.1) << title;
        }
        // The wipe: left of the pointer the first input, right of it the second.
        mouse.press("w");
        // The scene fitted to the whole picture, in its middle.
        const PixelRect scene = wipeGeometryFor(window.width, window.height, {320, 240}, {320, 240}).places[0];
        const double scale = scene.width / 320.0;
        const auto shownX = [&](int x) { return scene.x + static_cast<int>(x * scale); };
        const int boxMiddleX = window.x + shownX(box.x + box.width / 2);
        mouse.moveTo({boxMiddleX - 60, at.y});
        const cv::Mat secondOverBox = settledShot(look, window);
        mouse.moveTo({boxMiddleX + 60, at.y});
        const cv::Mat firstOverBox = settledShot(look, window);
        const cv::Rect boxShown(shownX(box.x) + 3, scene.y + static_cast<int>(box.y * scale) + 3, 34, 24);
        const cv::Rect farRight(560, 150, 60, 60);
        EXPECT_EQ(cv::norm(firstOverBox(farRight), secondOverBox(farRight), cv::NORM_INF), 0)
            << "right of the split both show the second";
        if (!itself) {
            EXPECT_GT(cv::norm(firstOverBox(boxShown), secondOverBox(boxShown), cv::NORM_INF), 50)
                << "the box is not the second's right of the split alone";
        }
        mouse.press("w");
        // Labels off: a move no longer calls them up. Then saved, as shown.
        mouse.press("l");
        const cv::Mat plain = labelledShotShowing(mouse, look, window, at, cv::Rect(4, 4, 320, 240), source);
        EXPECT_EQ(cv::norm(plain(cv::Rect(4, 4, 320, 240)), source, cv::NORM_INF), 0) << "a label is drawn";
        const std::string taken = dir.file("tandemreel-" + std::to_string(frame) + "-" + std::to_string(frame) + ".png");
        std::ofstream(taken) << "someone's file";
        mouse.press("s");
        const std::string saved =
            dir.file("tandemreel-" + std::to_string(frame) + "-" + std::to_string(frame) + "-2.png");
        for (auto until = std::chrono::steady_clock::now() + kPatience;
             !std::ifstream(saved) && std::chrono::steady_clock::now() < until;) {
            std::this_thread::sleep_for(100ms);
        }
        EXPECT_EQ(contentsOf(taken), "someone's file") << "a file was written over";
        const cv::Mat png = cv::imread(saved, cv::IMREAD_COLOR);
        ASSERT_FALSE(png.empty());
        EXPECT_EQ(png.size(), plain.size());
        if (png.size() == plain.size()) {
            EXPECT_EQ(cv::norm(png, plain, cv::NORM_INF), 0) << "the PNG is not what the window shows";
        }
        for (const auto& entry : std::filesystem::directory_iterator(dir.file(""))) {
            EXPECT_EQ(entry.path().filename().string().find(".partial-"), std::string::npos)
                << "the PNG is written beside its name and put there whole: " << entry.path();
        }
        std::remove(saved.c_str());
        std::remove(taken.c_str());
        // Stepping goes on in the difference view, the PSNR with it.
        mouse.press("d");
        mouse.press("period");
        EXPECT_EQ(settledPacketsIn(output), held + 1) << "'.' in the difference view is not one pass";
        const std::string stepped = titleShowing(desktop, frame + 1);
        EXPECT_NE(stepped.find("| 1: frame " + std::to_string(frame + 1) + ", "), std::string::npos) << stepped;
        EXPECT_NE(stepped.find("PSNR y "), std::string::npos) << stepped;
        mouse.press("Escape");
        const RunResult r = run.wait(20s);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_NE(r.out.find("Saved the window's picture as tandemreel-" + std::to_string(frame) + "-" +
                             std::to_string(frame) + "-2.png.\n"),
                  std::string::npos)
            << r.out;
        const Recording recording = readRecording(output);
        ASSERT_GE(recording.frames.size(), static_cast<size_t>(held));
        EXPECT_GT(cv::PSNR(recording.frames[static_cast<size_t>(frame)](cv::Rect(328, 4, 320, 240)), copy), 30)
            << "the recording is not the canvas as composed";
    }
}


// Keys a millisecond apart, as a hand on the keyboard may send them: a save right after a step
// keeps the pair the step shows, under that pair's own frame numbers, whatever the window was
// doing when the keys came.
TEST_F(ComparingTest, ASaveRightAfterAStepKeepsThePairTheStepShowsByItsOwnNumbers) {
    WindowedRun on({1280, 720}, {dir.file(kSource.file), dir.file(kSource.file), "--FPS", std::to_string(kFps)},
                   dir.file(""));
    ASSERT_TRUE(on.up());
    auto& [desktop, run, mouse, look, id, window] = on;
    ASSERT_TRUE(playedPast(desktop, 2)) << "pairs to step back to";
    mouse.press("l");
    mouse.press("space");
    mouse.pressInTurn({"Left", "s", "Left", "s", "Right", "s"}, 1);
    const std::string said = "Saved the window's picture as tandemreel-";
    EXPECT_TRUE(run.waitForOutput(said, 20s, 3)) << run.soFar().out << run.soFar().err;
    mouse.press("Escape");
    const RunResult r = run.wait(20s);
    EXPECT_EQ(r.status, 0);
    std::vector<int> frames;
    std::vector<std::string> names;
    for (std::size_t at = r.out.find(said); at != std::string::npos; at = r.out.find(said, at + 1)) {
        const std::size_t from = at + said.size() - std::string("tandemreel-").size();
        names.push_back(r.out.substr(from, r.out.find(".\n", from) - from));
        int first = -1;
        int second = -1;
        ASSERT_EQ(std::sscanf(names.back().c_str(), "tandemreel-%d-%d", &first, &second), 2);
        EXPECT_EQ(first, second) << "an input beside itself";
        frames.push_back(first);
    }
    ASSERT_EQ(frames.size(), 3u) << r.out;
    EXPECT_EQ(frames[1], frames[0] - 1) << "Left, then a save";
    EXPECT_EQ(frames[2], frames[0]) << "Right, then a save";
    for (std::size_t k = 0; k < frames.size(); ++k) {
        const int frame = frames[k];
        const std::string& name = names[k];
        SCOPED_TRACE(name);
        const cv::Mat png = cv::imread(dir.file(name), cv::IMREAD_COLOR);
        const cv::Mat decoded =
            decodedFrame(dir.file(kSource.file), frame, kSource.size, kSource.size, dir.file("frame.bgr"));
        ASSERT_FALSE(png.empty());
        ASSERT_FALSE(decoded.empty());
        EXPECT_EQ(cv::norm(png(cv::Rect(4, 4, 320, 240)), decoded, cv::NORM_INF), 0)
            << "the picture saved is not that frame";
        std::remove(dir.file(name).c_str());
    }
}


// A window the user resizes while the pair is held shows the pair made again at its new size at
// once, fitted with its aspect kept, not the picture before stretched to it.
TEST_F(ComparingTest, AHeldPairIsShownAgainAtOnceWhenTheWindowIsResized) {
    const std::string output = dir.file("resized.avi");
    // The pair is wider than the screen: the window opens scaled down, and can be resized.
    WindowedRun on({640, 480}, {dir.file(kSource.file), dir.file(kEncoded.file), output, "--FPS", std::to_string(kFps)});
    ASSERT_TRUE(on.up());
    auto& [desktop, run, mouse, look, id, window] = on;
    mouse.press("space");
    const int held = settledPacketsIn(output);
    const cv::Size size(400, 400);
    ASSERT_EQ(mouse.resize(look, id, size).size(), size);
    // The pair, four times as wide as high, fitted across the window's middle: black above it.
    const cv::Rect above(0, 0, size.width, size.height / 4);
    const cv::Rect middle(0, size.height * 7 / 16, size.width, size.height / 8);
    cv::Mat shot;
    for (auto until = std::chrono::steady_clock::now() + kPatience; std::chrono::steady_clock::now() < until;) {
        shot = look.shot()(look.windowRect(id)).clone();
        if (shot.size() == size && cv::norm(shot(above), cv::NORM_INF) == 0) {
            break;
        }
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_EQ(shot.size(), size);
    EXPECT_EQ(cv::norm(shot(above), cv::NORM_INF), 0) << "the picture before, stretched";
    EXPECT_GT(cv::norm(shot(middle), cv::NORM_INF), 0) << "the pair is not shown";
    EXPECT_EQ(packetsIn(output), held) << "no longer held";
    mouse.press("Escape");
    EXPECT_EQ(run.wait(20s).status, 0);
}


// Keys sent with no time between them all count: forty '.' are forty passes, in order.
TEST_F(ComparingTest, KeysSentAtOnceAllCount) {
    const std::string output = dir.file("keys.avi");
    WindowedRun on({1280, 720}, {dir.file(kSource.file), dir.file(kEncoded.file), output, "--FPS", std::to_string(kFps)});
    ASSERT_TRUE(on.up());
    auto& [desktop, run, mouse, look, id, window] = on;
    mouse.press("space");
    const int held = settledPacketsIn(output);
    mouse.pressInTurn(std::vector<std::string>(40, "period"), 0);
    EXPECT_EQ(settledPacketsIn(output), held + 40);
    EXPECT_NE(titleShowing(desktop, held + 39).find("| 1: frame " + std::to_string(held + 39) + ", "),
              std::string::npos);
    mouse.press("Escape");
    EXPECT_EQ(run.wait(20s).status, 0);
}


// The end stays with the user: started held, steps past the end hold the last pair; kept open,
// the end of a clip played through holds it too; ESC ends the run, the recording one frame a pass.
TEST_F(ComparingTest, TheEndHoldsTheLastPairWhereAskedOrHeld) {
    const std::string clip = dir.file("short.mkv");
    ASSERT_EQ(runFfmpeg({"-i", dir.file(kSource.file), "-frames:v", "4", "-c:v", "ffv1", clip}), 0);
    for (const char* option : {"--PAUSE", "--KEEP-OPEN"}) {
        SCOPED_TRACE(option);
        const std::string output = dir.file(std::string("end") + option + ".avi");
        WindowedRun on({1280, 720}, {clip, clip, output, option, "--FPS", std::to_string(kFps)});
        ASSERT_TRUE(on.up());
        auto& [desktop, run, mouse, look, id, window] = on;
        if (std::string(option) == "--PAUSE") {
            EXPECT_EQ(settledPacketsIn(output), 1) << "not held on the first pair";
            for (int k = 0; k < 6; ++k) {
                mouse.press("Right");
            }
        }
        const std::string title = titleShowing(desktop, 3, "| the last pair");
        EXPECT_NE(title.find("| the last pair"), std::string::npos) << title;
        EXPECT_FALSE(run.outputClosed()) << "the run ended at the end";
        endsOnEscape(mouse, run);
        EXPECT_EQ(readRecording(output).frames.size(), 4u);
    }
}


// 'S' keeps each input's frame of the pair shown as decoded, at its own size.
TEST_F(ComparingTest, EachInputsFrameIsSavedAsDecoded) {
    WindowedRun on({1280, 720}, {dir.file(kSource.file), dir.file(kUpscaled.file), "--PAUSE"}, dir.file(""));
    ASSERT_TRUE(on.up());
    auto& [desktop, run, mouse, look, id, window] = on;
    mouse.press("shift+s");
    const std::string said = "Saved frame 0 of video file ";
    EXPECT_TRUE(run.waitForOutput(said, 20s, 2)) << run.soFar().out << run.soFar().err;
    for (const auto& [input, size] : {std::pair{dir.file(kSource.file), kSource.size},
                                      std::pair{dir.file(kUpscaled.file), kUpscaled.size}}) {
        SCOPED_TRACE(input);
        const int k = input == dir.file(kSource.file) ? 1 : 2;
        const cv::Mat png = cv::imread(dir.file("tandemreel-input" + std::to_string(k) + "-frame-0.png"));
        const cv::Mat decoded = decodedFrame(input, 0, size, size, dir.file("frame.bgr"));
        ASSERT_FALSE(png.empty());
        ASSERT_FALSE(decoded.empty());
        EXPECT_EQ(cv::norm(png, decoded, cv::NORM_INF), 0) << "not the frame as decoded";
    }
    mouse.press("Escape");
    EXPECT_EQ(run.wait(20s).status, 0);
}

// A 10-bit input's frame is kept at 16 bits a sample, as ffmpeg converts it.
TEST_F(ComparingTest, ADeepInputsFrameIsSavedAtSixteenBits) {
    const std::string deep = dir.file("deep.mkv");
    ASSERT_EQ(runFfmpeg({"-i", dir.file(kSource.file), "-frames:v", "2", "-pix_fmt", "yuv420p10le", "-c:v", "ffv1",
                         deep}),
              0);
    WindowedRun on({1280, 720}, {deep, deep, "--PAUSE"}, dir.file(""));
    ASSERT_TRUE(on.up());
    auto& [desktop, run, mouse, look, id, window] = on;
    mouse.press("shift+s");
    EXPECT_TRUE(run.waitForOutput("Saved frame 0 of video file 2", 20s)) << run.soFar().err;
    const cv::Mat png = cv::imread(dir.file("tandemreel-input1-frame-0.png"), cv::IMREAD_UNCHANGED);
    ASSERT_EQ(runFfmpeg({"-i", deep, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "bgr48le", dir.file("deep.raw")}), 0);
    const std::string raw = contentsOf(dir.file("deep.raw"));
    ASSERT_EQ(raw.size(), 320u * 240 * 6);
    const cv::Mat decoded(240, 320, CV_16UC3, const_cast<char*>(raw.data()));
    ASSERT_EQ(png.type(), CV_16UC3);
    EXPECT_EQ(cv::norm(png, decoded, cv::NORM_INF), 0) << "not the frame as decoded";
    mouse.press("Escape");
    EXPECT_EQ(run.wait(20s).status, 0);
}

// Paired by number beside an encode that dropped a frame, the title says from that frame on how
// far the pair's times are apart; paired by time, the pair is of one moment again.
TEST_F(ComparingTest, TheTitleSaysWhereThePairsTimesDriftApart) {
    const std::string dropped = dir.file("dropped.mp4");
    ASSERT_EQ(runFfmpeg({"-i", dir.file(kSource.file), "-vf", "select='not(eq(n\\,5))'", "-fps_mode", "passthrough",
                         "-c:v", "libx264", "-crf", "20", dropped}),
              0);
    for (const bool byTime : {false, true}) {
        SCOPED_TRACE(byTime ? "by time" : "by number");
        std::vector<std::string> args = {dir.file(kSource.file), dropped, "--PAUSE"};
        if (byTime) {
            args.insert(args.end(), {"--SYNC", "TIME"});
        }
        WindowedRun on({1280, 720}, args, dir.file(""));
        ASSERT_TRUE(on.up());
        auto& [desktop, run, mouse, look, id, window] = on;
        mouse.pressInTurn({"Right", "Right", "Right", "Right", "Right", "Right", "Right"}, 20);
        const std::string title = titleShowing(desktop, 7);
        EXPECT_NE(title.find("| 1: frame 7, "), std::string::npos) << title;
        if (byTime) {
            EXPECT_EQ(title.find(" apart"), std::string::npos) << title;
            EXPECT_NE(title.find("| 2: frame 6, "), std::string::npos) << "the frame on show at that time: " << title;
        } else {
            EXPECT_NE(title.find(" | times +0.100 s apart"), std::string::npos) << title;
        }
        mouse.press("Escape");
        EXPECT_EQ(run.wait(20s).status, 0);
    }
}

// --START with --PAUSE opens held on that frame, as ffmpeg decodes it; Home and End go to the
// first and the newest pair made.
TEST_F(ComparingTest, TheWindowStartsHeldAtTheFrameAskedAndGoesToAnyFrame) {
    WindowedRun on({1280, 720}, {dir.file(kSource.file), dir.file(kSource.file), "--START", "7", "--PAUSE"},
                   dir.file(""));
    ASSERT_TRUE(on.up());
    auto& [desktop, run, mouse, look, id, window] = on;
    const cv::Point at = window.tl() + cv::Point(160, 140);
    mouse.moveTo(at);
    const cv::Rect first(4, kLabelHeight, 320, 240 - kLabelHeight);  // below the labels
    const cv::Rect below = first - cv::Point(4, 4);
    const auto showsFrame = [&](int frame) {
        const cv::Mat decoded =
            decodedFrame(dir.file(kSource.file), frame, kSource.size, kSource.size, dir.file("frame.bgr"));
        const cv::Mat shot = labelledShotShowing(mouse, look, window, at, first, decoded(below));
        return cv::norm(shot(first), decoded(below), cv::NORM_INF) == 0;
    };
    EXPECT_NE(titleShowing(desktop, 7).find("| 1: frame 7, "), std::string::npos);
    EXPECT_TRUE(showsFrame(7)) << "not frame 7 as decoded";
    mouse.pressInTurn({"Right", "Right"}, 20);
    EXPECT_NE(titleShowing(desktop, 9).find("| 1: frame 9, "), std::string::npos);
    // The clip's ends, though no pair was made there.
    const struct {
        std::vector<std::string> keys;
        int frame;
        const char* what;
    } goes[] = {
        {{"Home"}, 0, "the first frame, before the start"},
        {{"End"}, 299, "the last frame"},
        {{"colon", "1", "2", "3", "Return"}, 123, "a frame typed"},
        {{"colon", "4", "x", "BackSpace", "period", "5", "s", "Return"}, 45, "a time typed, mended"},
        {{"colon", "9", "Escape", "Right"}, 46, "typing left with ESC, the run goes on"},
    };
    for (const auto& go : goes) {
        SCOPED_TRACE(go.what);
        mouse.pressInTurn(go.keys, 20);
        const std::string title = titleShowing(desktop, go.frame);
        EXPECT_NE(title.find("| 1: frame " + std::to_string(go.frame) + ", "), std::string::npos) << title;
        EXPECT_TRUE(showsFrame(go.frame));
    }
    mouse.pressInTurn({"colon", "7"}, 20);
    const std::string typing = titleShowing(desktop, 46, " | go to: 7_");
    EXPECT_NE(typing.find(" | go to: 7_"), std::string::npos) << typing;
    mouse.pressInTurn({"s", "s", "Return"}, 20);
    const std::string wrong = titleShowing(desktop, 46, "(a frame number, or seconds ending in s)");
    EXPECT_NE(wrong.find(" | go to: 7ss (a frame number, or seconds ending in s)"), std::string::npos) << wrong;
    mouse.pressInTurn({"Escape", "Escape"}, 20);
    EXPECT_EQ(run.wait(20s).status, 0);
}

// In an H.264 MP4 with B-frames and a key frame every 100 frames, each frame gone to is the
// frame as ffmpeg decodes it: where the run starts, a frame typed, a step and a page back before
// it, the clip's ends.
TEST_F(ComparingTest, EachFrameGoneToInALongKeyFrameIntervalIsTheOneDecoded) {
    const std::string encoded = dir.file("long.mp4");
    ASSERT_TRUE(makeLongIntervalClip(encoded));
    WindowedRun on({1280, 720}, {encoded, dir.file(kSource.file), "--START", "250", "--PAUSE"}, dir.file(""));
    ASSERT_TRUE(on.up());
    auto& [desktop, run, mouse, look, id, window] = on;
    const cv::Point at = window.tl() + cv::Point(160, 140);
    mouse.moveTo(at);
    const cv::Rect first(4, kLabelHeight, 320, 240 - kLabelHeight);
    const cv::Rect below = first - cv::Point(4, 4);
    const struct {
        std::vector<std::string> keys;
        int frame;
    } goes[] = {
        {{}, 250}, {{"colon", "1", "2", "3", "Return"}, 123}, {{"Left"}, 122},
        {{"Prior"}, 112}, {{"End"}, 299}, {{"Home"}, 0}, {{"colon", "1", "9", "9", "Return"}, 199},
    };
    // Above the strip, where it is on.
    cv::Rect seen = first;
    cv::Rect seenBelow = below;
    const auto showsDecoded = [&](int frame) {
        const std::string title = titleShowing(desktop, frame);
        EXPECT_NE(title.find("| 1: frame " + std::to_string(frame) + ", "), std::string::npos) << title;
        const cv::Mat decoded = decodedFrame(encoded, frame, kSource.size, kSource.size, dir.file("frame.bgr"));
        const cv::Mat shot = labelledShotShowing(mouse, look, window, at, seen, decoded(seenBelow));
        EXPECT_EQ(cv::norm(shot(seen), decoded(seenBelow), cv::NORM_INF), 0) << "not the frame as decoded";
    };
    for (const auto& go : goes) {
        SCOPED_TRACE(go.frame);
        mouse.pressInTurn(go.keys, 20);
        showsDecoded(go.frame);
    }
    // The title gives each frame's facts: frame 0 a key frame, its packet's size as ffprobe says.
    runTool({"sh", "-c", "ffprobe -v error -select_streams v -read_intervals %+#1 -show_entries frame=pkt_size "
                         "-of csv=p=0 \"$0\" > \"$1\"", encoded, dir.file("size.txt")});
    std::string size;
    std::getline(std::ifstream(dir.file("size.txt")), size, ',');
    mouse.press("Home");
    const std::string facts = titleShowing(desktop, 0, ", K " + size + " B");
    EXPECT_NE(facts.find("| 1: frame 0, 0.000 s, K " + size + " B"), std::string::npos) << facts;
    // Dragged along the strip: where the drag rests, and where it is let go, the exact frame.
    mouse.press("g");
    titleShowing(desktop, 0, " | PSNR ");
    const cv::Rect strip = timelineRect(window.size());
    seen.height = strip.y - seen.y;
    seenBelow.height = seen.height;
    const auto stripAt = [&](int percent) { return cv::Point(strip.width * percent / 100, strip.y + strip.height / 2); };
    const auto frameAt = [&](int percent) {
        return static_cast<int>(pairAtColumn(strip, strip.width * percent / 100, 300, 300));
    };
    mouse.hold(window.tl() + stripAt(10));
    for (const int percent : {20, 30, 45}) {
        mouse.moveTo(window.tl() + stripAt(percent));
    }
    // Resting, the pointer stays on the strip: the title says the frame.
    const std::string resting = titleShowing(desktop, frameAt(45));
    EXPECT_NE(resting.find("| 1: frame " + std::to_string(frameAt(45)) + ", "), std::string::npos) << resting;
    mouse.moveTo(window.tl() + stripAt(70));
    mouse.moveTo(window.tl() + stripAt(80));
    mouse.letGo();
    {
        SCOPED_TRACE("let go");
        showsDecoded(frameAt(80));
    }
    endsOnEscape(mouse, run);
}

// A damaged H.264 clip: its decoder hides the damage differently from one decoding to the next,
// so a frame there decoded again, once it is no longer kept, is the picture first shown, or the
// run says that it differs.
TEST_F(ComparingTest, AFrameOfADamagedClipDecodedAgainIsTheOneShownOrSaidToDiffer) {
    const std::string clean = dir.file("clean.mp4");
    ASSERT_TRUE(makeLongIntervalClip(clean));
    std::ifstream in(clean, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::mt19937 random(5);
    for (const double at : {0.3, 0.31, 0.5}) {
        for (std::size_t k = 0; k < 40; ++k) {
            bytes[static_cast<std::size_t>(static_cast<double>(bytes.size()) * at) + k] = static_cast<char>(random());
        }
    }
    const std::string damaged = dir.file("damaged.mp4");
    std::ofstream(damaged, std::ios::binary) << bytes;
    // Kept are a few frames only: going back, the frame is decoded again.
    WindowedRun on({1280, 720}, {damaged, dir.file(kSource.file), "--PAUSE"}, "", "TANDEMREEL_HISTORY_MB=1");
    ASSERT_TRUE(on.up());
    auto& [desktop, run, mouse, look, id, window] = on;
    const cv::Point at = window.tl() + cv::Point(160, 140);
    const cv::Rect first(4, kLabelHeight, 320, 240 - kLabelHeight);
    std::vector<std::string> pages(15, "Next");
    mouse.pressInTurn(pages, 20);
    mouse.pressInTurn({"Right", "Right", "Right"}, 20);
    titleShowing(desktop, 153);
    mouse.moveTo(at);
    const cv::Mat shown = settledShot(look, window)(first).clone();
    mouse.pressInTurn({"Next", "Next"}, 20);
    titleShowing(desktop, 173);
    mouse.pressInTurn({"colon", "1", "5", "3", "Return"}, 20);
    const std::string again = titleShowing(desktop, 153);
    EXPECT_NE(again.find("| 1: frame 153, "), std::string::npos) << again;
    mouse.moveTo(at);
    const cv::Mat decodedAgain = settledShot(look, window)(first).clone();
    mouse.press("Escape");
    const RunResult r = run.wait(20s);
    EXPECT_EQ(r.status, 0);
    const bool said = r.err.find("Video file 1 decoded again differs from its first decoding at its frame ") !=
                      std::string::npos;
    EXPECT_TRUE(said || cv::norm(shown, decodedAgain, cv::NORM_INF) == 0) << r.err;
}

// 'p' shows each place's Y, U and V planes in turn, in grey at the picture's size (each chroma
// sample over the pixels it covers), as the decoded planes hold them; then the picture again.
TEST_F(ComparingTest, EachPlaceShowsItsPlanesInGreyAsDecoded) {
    WindowedRun on({1280, 720}, {dir.file(kSource.file), dir.file(kEncoded.file), "--PAUSE"}, dir.file(""));
    ASSERT_TRUE(on.up());
    auto& [desktop, run, mouse, look, id, window] = on;
    const std::string bytes = firstPlanesOf(kSource);
    const int w = kSource.size.width;
    const int h = kSource.size.height;
    ASSERT_EQ(bytes.size(), static_cast<std::size_t>(w * h * 3 / 2));
    const cv::Rect place(4, 4, w, h);
    mouse.press("l");  // the labels off: the place shows its picture alone
    const struct {
        const char* plane;
        std::size_t offset;
        int sub;  // the plane's samples cover this many pixels across and down
    } shown[] = {{"Y", 0, 1}, {"U", static_cast<std::size_t>(w * h), 2}, {"V", static_cast<std::size_t>(w * h * 5 / 4), 2}};
    for (const auto& plane : shown) {
        SCOPED_TRACE(plane.plane);
        mouse.press("p");
        const std::string title = titleShowing(desktop, 0, std::string(" | plane ") + plane.plane);
        EXPECT_NE(title.find(std::string(" | plane ") + plane.plane), std::string::npos) << title;
        cv::Mat expected(h, w, CV_8UC3);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const auto v = static_cast<uchar>(
                    bytes[plane.offset + static_cast<std::size_t>((y / plane.sub) * (w / plane.sub) + x / plane.sub)]);
                expected.at<cv::Vec3b>(y, x) = cv::Vec3b(v, v, v);
            }
        }
        EXPECT_EQ(distanceOnceDrawn([&] { return look.shot()(window)(place).clone(); }, expected, true), 0)
            << "not the plane as decoded";
    }
    mouse.press("p");
    EXPECT_TRUE(waitUntil([&] { return titleOn(desktop).find(" | plane ") == std::string::npos; }))
        << "the picture again: " << titleOn(desktop);
    mouse.press("Escape");
    EXPECT_EQ(run.wait(20s).status, 0);
}

// Held, the title gives the samples under the pointer, each input's at the same point of the
// scene, as the decoded planes hold them: the luma's at the point, the chroma's at its half.
TEST_F(ComparingTest, TheTitleGivesTheSamplesUnderThePointer) {
    WindowedRun on({1280, 720}, {dir.file(kSource.file), dir.file(kEncoded.file), "--PAUSE"}, dir.file(""));
    ASSERT_TRUE(on.up());
    auto& [desktop, run, mouse, look, id, window] = on;
    for (const cv::Point at : {cv::Point(100, 60), cv::Point(7, 211)}) {
        SCOPED_TRACE(std::to_string(at.x) + "," + std::to_string(at.y));
        mouse.moveTo(window.tl() + cv::Point(4, 4) + at);  // the first place's corner
        std::string wanted;
        for (const Input* input : {&kSource, &kEncoded}) {
            const std::string bytes = firstPlanesOf(*input);
            ASSERT_FALSE(bytes.empty());
            const int w = input->size.width;
            const int h = input->size.height;
            const auto sample = [&](std::size_t offset) {
                return std::to_string(static_cast<unsigned char>(bytes[offset]));
            };
            const std::size_t chroma = static_cast<std::size_t>((at.y / 2) * (w / 2) + at.x / 2);
            wanted += std::string(wanted.empty() ? "" : "; ") + (input == &kSource ? "1" : "2") + " at " +
                      std::to_string(at.x) + "," + std::to_string(at.y) + ": Y " +
                      sample(static_cast<std::size_t>(at.y * w + at.x)) + " U " +
                      sample(static_cast<std::size_t>(w * h) + chroma) + " V " +
                      sample(static_cast<std::size_t>(w * h + w * h / 4) + chroma);
        }
        const std::string title = titleShowing(desktop, 0, wanted);
        EXPECT_NE(title.find(" | " + wanted), std::string::npos) << title;
    }
    mouse.press("Escape");
    EXPECT_EQ(run.wait(20s).status, 0);
}

// Zoomed in so far that a pixel is a block of 24 screen pixels or more, each block carries its
// samples' values in black or white ink; with the labels off the blocks are the pixels alone.
TEST_F(ComparingTest, ZoomedInFarEachPixelCarriesItsValues) {
    WindowedRun on({1280, 720}, {dir.file(kSource.file), dir.file(kEncoded.file), "--PAUSE"}, dir.file(""));
    ASSERT_TRUE(on.up());
    auto& [desktop, run, mouse, look, id, window] = on;
    const cv::Point at = window.tl() + cv::Point(4, 4) + cv::Point(100, 60);
    const cv::Rect around(at - cv::Point(40, 40) - window.tl(), cv::Size(80, 80));
    const auto region = [&] { return settledShot(look, window)(around).clone(); };
    mouse.moveTo(at);
    mouse.wheelUp(40);  // as far in as it goes: 32 screen pixels a pixel
    const cv::Mat labelled = region();
    mouse.press("l");
    const cv::Mat bare = distanceOnceDrawn(region, labelled, false) > 0 ? region() : labelled;
    cv::Mat changed;
    cv::absdiff(labelled, bare, changed);
    cv::cvtColor(changed, changed, cv::COLOR_BGR2GRAY);
    int ink = 0;
    int notInk = 0;
    for (int y = 0; y < changed.rows; ++y) {
        for (int x = 0; x < changed.cols; ++x) {
            if (changed.at<uchar>(y, x) != 0) {
                const cv::Vec3b p = labelled.at<cv::Vec3b>(y, x);
                (p == cv::Vec3b(0, 0, 0) || p == cv::Vec3b(255, 255, 255) ? ink : notInk) += 1;
            }
        }
    }
    EXPECT_GT(ink, 100) << "the blocks carry no values";
    EXPECT_EQ(notInk, 0) << "what the labels add is not ink alone";
    mouse.press("Escape");
    EXPECT_EQ(run.wait(20s).status, 0);
}

// The difference's keys and Tab say in the title how the pair is shown; the difference starts at
// the gain that fits the pair's error (its luma PSNR, as the title gives it), and keeps the gain
// the user set.
TEST_F(ComparingTest, TheTitleSaysHowTheDifferenceIsShown) {
    WindowedRun on({1280, 720}, {dir.file(kSource.file), dir.file(kEncoded.file), "--PAUSE"}, dir.file(""));
    ASSERT_TRUE(on.up());
    auto& [desktop, run, mouse, look, id, window] = on;
    mouse.press("d");
    const std::string fitted = titleShowing(desktop, 0, " dB");
    const int gain = gainFitting(titlePsnr(fitted));
    EXPECT_LT(gain, 16) << "a lossy encode's error is not shown saturated";
    EXPECT_NE(fitted.find(" | difference x" + std::to_string(gain) + " | PSNR y "), std::string::npos) << fitted;
    mouse.press("minus");
    mouse.press("y");
    mouse.press("Tab");
    const std::string halved = " | swapped | difference x" + std::to_string(std::max(gain / 2, 1)) + " luma | PSNR y ";
    const std::string title = titleShowing(desktop, 0, halved);
    EXPECT_NE(title.find(halved), std::string::npos) << title;
    mouse.press("h");
    mouse.press("plus");
    mouse.press("plus");
    const std::string doubled = "difference x" + std::to_string(std::max(gain / 2, 1) * 4) + " luma heat";
    const std::string heat = titleShowing(desktop, 0, doubled);  // once both keys are taken
    EXPECT_NE(heat.find(doubled), std::string::npos) << heat;
    // Off and on again, the gain set stays.
    mouse.pressInTurn({"d", "d"}, 50);
    const std::string again = titleShowing(desktop, 0, doubled);
    EXPECT_NE(again.find(doubled), std::string::npos) << again;
    endsOnEscape(mouse, run);
}


// Beside an encode at a quarter of its size, the difference is shown at the reference's size,
// in its place, as the figures measure it: the title's PSNR is ffmpeg's with scale2ref.
TEST_F(ComparingTest, ADownscaledEncodesDifferenceIsShownAtTheReferencesSize) {
    const std::string small = dir.file("small.mp4");
    ASSERT_EQ(runFfmpeg({"-i", dir.file(kSource.file), "-vf", "scale=160:120", "-c:v", "libx264", "-crf", "28", small}),
              0);
    WindowedRun on({1280, 720}, {dir.file(kSource.file), small, "--PAUSE"}, dir.file(""));
    ASSERT_TRUE(on.up());
    auto& [desktop, run, mouse, look, id, window] = on;
    const cv::Point at = window.tl() + cv::Point(400, 200);
    mouse.moveTo(at);
    const cv::Mat source = decodedFrame(dir.file(kSource.file), 0, kSource.size, kSource.size, dir.file("frame.bgr"));
    ASSERT_FALSE(source.empty());
    const cv::Rect first(4, kLabelHeight, 320, 240 - kLabelHeight);  // the reference's place, below its label
    const cv::Rect below = first - cv::Point(4, 4);
    labelledShotShowing(mouse, look, window, at, first, source(below));
    mouse.press("d");
    const std::string title = titleShowing(desktop, 0, "| difference x");
    const double expected = ffmpegPsnrY(dir.file(kSource.file), small, 0, dir.file("psnr.log"), true);
    ASSERT_FALSE(std::isnan(expected));
    EXPECT_NEAR(titlePsnr(title), expected, 0.005) << title;
    // The reference's place is now the difference about mid grey, no longer the picture.
    const auto greyInFirst = [&](const cv::Mat& shot) {
        const cv::Scalar mean = cv::mean(shot(first));
        return std::abs(mean[0] - 128) < 12 && std::abs(mean[1] - 128) < 12 && std::abs(mean[2] - 128) < 12;
    };
    waitUntil([&] { return greyInFirst(look.shot()(window)); });
    const cv::Mat difference = settledShot(look, window);
    const cv::Scalar mean = cv::mean(difference(first));
    for (int channel = 0; channel < 3; ++channel) {
        EXPECT_NEAR(mean[channel], 128, 12) << "the reference's place is not the difference";
    }
    EXPECT_GT(cv::norm(difference(first), source(below), cv::NORM_INF), 0);
    endsOnEscape(mouse, run);
}

// The strip of the pairs' figures: the worst-pair key shows the pair ffmpeg's stats name worst,
// a click in the strip the pair made there; the recording holds the canvas as composed.
TEST_F(ComparingTest, TheStripOfFiguresShowsTheWorstPairAndThePairClickedAt) {
    const std::string blurred = dir.file("blurred.mkv");
    ASSERT_EQ(runFfmpeg({"-i", dir.file(kSource.file), "-vf", "boxblur=3:enable='eq(n\\,4)'", "-frames:v", "10",
                         "-c:v", "ffv1", blurred}),
              0);
    const std::string output = dir.file("strip.avi");
    WindowedRun on({1280, 720}, {dir.file(kSource.file), blurred, output, "--PAUSE", "--METRICS", dir.file("m.csv")});
    ASSERT_TRUE(on.up());
    auto& [desktop, run, mouse, look, id, window] = on;
    mouse.press("g");
    for (int k = 0; k < 9; ++k) {
        mouse.press("period");
    }
    // Every pair measured: the last one's figures are in the title.
    EXPECT_NE(titleShowing(desktop, 9, " dB, SSIM All ").find(" dB, SSIM All "), std::string::npos);
    mouse.press("x");
    EXPECT_NE(titleShowing(desktop, 4).find("| 1: frame 4, "), std::string::npos) << "not the worst pair";
    // The strip lies across the first input's 300 frames: the pair made at its left end.
    const cv::Rect strip = timelineRect(window.size());
    const int column = static_cast<int>(2.5 * strip.width / 300);
    mouse.moveTo(window.tl() + cv::Point(column, strip.y + strip.height / 2));
    mouse.click(1);
    const std::string clicked = titleShowing(desktop, static_cast<int>(pairAtColumn(strip, column, 300, 10)));
    EXPECT_NE(clicked.find("| 1: frame 2, "), std::string::npos) << clicked;
    mouse.press("Escape");
    const RunResult r = run.wait(20s);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("the worst, frames 4 and 4:"), std::string::npos) << r.out;
    EXPECT_EQ(readRecording(output).frames.size(), 10u) << "the strip is on the window alone";
}

// Asked for on a held first pair, the whole clip is measured beside the window: the worst pair of
// the clip is a key away, its figures ffmpeg's, and a click anywhere along the strip shows the
// frame at that share of the clip's frames, also where the frames come at varying times.
TEST_F(ComparingTest, TheWholeClipIsMeasuredBesideTheWindowAndTheStripSpansItsFrames) {
    const std::string blurred = dir.file("blurred.mkv");
    ASSERT_EQ(runFfmpeg({"-i", dir.file(kSource.file), "-vf", "boxblur=3:enable='eq(n\\,200)'", "-c:v", "ffv1",
                         blurred}),
              0);
    // 200 frames: the first 100 a tenth of a second apart, the rest half a second.
    const std::string varying = dir.file("varying.mkv");
    ASSERT_EQ(runFfmpeg({"-i", dir.file(kSource.file), "-vf",
                         "trim=end_frame=200,setpts='if(lt(N,100),N/10,10+(N-100)/2)/TB'", "-fps_mode",
                         "passthrough", "-c:v", "ffv1", varying}),
              0);
    const struct {
        std::string reference, other;
        int worst;       // -1: none asked
        int clickShare;  // in hundredths of the strip
        int clicked;
    } cases[] = {
        {dir.file(kSource.file), blurred, 200, 50, 150},
        {varying, varying, -1, 75, 150},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reference);
        WindowedRun on({1280, 720}, {c.reference, c.other, "--PAUSE"});
        ASSERT_TRUE(on.up());
        auto& [desktop, run, mouse, look, id, window] = on;
        mouse.press("g");
        titleShowing(desktop, 0, " | PSNR ");  // the strip is on
        if (c.worst >= 0) {
            // The worst of those measured so far, until the clip is measured to it.
            const std::string at = "| 1: frame " + std::to_string(c.worst) + ", ";
            waitUntil([&] {
                mouse.press("x");
                return windowTitle(desktop.name()).find(at) != std::string::npos;
            });
            const std::string worst = titleShowing(desktop, c.worst, " dB, SSIM All ");
            EXPECT_NE(worst.find("| 1: frame " + std::to_string(c.worst) + ", "), std::string::npos) << worst;
            const std::size_t psnr = worst.find("| PSNR ");
            ASSERT_NE(psnr, std::string::npos) << worst;
            EXPECT_NEAR(std::atof(worst.c_str() + psnr + 7),
                        ffmpegPsnrY(c.reference, c.other, c.worst, dir.file("psnr.log")), 0.005);
        }
        const cv::Rect strip = timelineRect(window.size());
        const int column = strip.width * c.clickShare / 100;
        mouse.moveTo(window.tl() + cv::Point(column, strip.y + strip.height / 2));
        mouse.click(1);
        const std::string clicked = titleShowing(desktop, c.clicked);
        EXPECT_NE(clicked.find("| 1: frame " + std::to_string(c.clicked) + ", "), std::string::npos) << clicked;
        endsOnEscape(mouse, run);
    }
}

// Without a figures' file the strip measures from the frames kept the pairs made before it came.
TEST_F(ComparingTest, TheStripMeasuresThePairsMadeBeforeIt) {
    const std::string blurred = dir.file("blurred.mkv");
    ASSERT_EQ(runFfmpeg({"-i", dir.file(kSource.file), "-vf", "boxblur=3:enable='eq(n\\,4)'", "-frames:v", "10",
                         "-c:v", "ffv1", blurred}),
              0);
    WindowedRun on({1280, 720}, {dir.file(kSource.file), blurred, "--PAUSE"});
    ASSERT_TRUE(on.up());
    auto& [desktop, run, mouse, look, id, window] = on;
    for (int k = 0; k < 9; ++k) {
        mouse.press("period");
    }
    EXPECT_NE(titleShowing(desktop, 9).find("| 1: frame 9, "), std::string::npos);
    mouse.press("g");
    // Measured in the order made: the figures of the pair shown, the last, come once all are.
    EXPECT_NE(titleShowing(desktop, 9, " dB, SSIM All ").find(" dB, SSIM All "), std::string::npos);
    mouse.press("x");
    const std::string worst = titleShowing(desktop, 4);
    EXPECT_NE(worst.find("| 1: frame 4, "), std::string::npos) << worst;
    EXPECT_NE(worst.find(" dB, SSIM All "), std::string::npos) << worst;
    endsOnEscape(mouse, run);
}

}  // namespace
}  // namespace tandemreel::testing
