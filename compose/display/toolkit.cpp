#include "compose/display/toolkit.h"

#include "compose/display/window.h"

#include "common/process_limits.h"
#include "common/stop_request.h"
#include "compose/display/screen.h"
#include "compose/layout/window_fit.h"

#include <opencv2/highgui.hpp>

#include <X11/Xlib.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <spawn.h>
#include <sys/wait.h>
#include <utility>
#include <vector>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace tandemreel {

namespace {

constexpr const char* kWindowTitle = "Tandemreel";

// How long the toolkit may take to start on a platform that is tried first: a platform that
// cannot start ends the trial at once, so only one that hangs waits this long, while a loaded
// machine (or a sanitized build) may take several seconds to start one that works.
constexpr auto kToolkitTrial = std::chrono::seconds(30);

// The window toolkit's key wait returns this much after the time asked for.
constexpr auto kWaitKeyLateness = std::chrono::microseconds(2500);

// A display that goes away ends the process as the libraries on it do, through exit() (which
// finishes the recording on the way out), but without Xlib's own line about it.
int quietlyEnd(Display*) {
    std::exit(1);
}

bool x11DisplayAnswers() {
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0') {
        return false;
    }
    Display* display = XOpenDisplay(name);
    if (display == nullptr) {
        return false;
    }
    XCloseDisplay(display);
    return true;
}

bool waylandDisplayAnswers() {
    const char* name = std::getenv("WAYLAND_DISPLAY");
    if (name == nullptr || *name == '\0') {
        return false;
    }
    std::string path = name;
    if (path.front() != '/') {
        const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR");
        if (runtimeDir == nullptr) {
            return false;
        }
        path = std::string(runtimeDir) + "/" + path;
    }
    sockaddr_un address{};
    if (path.size() >= sizeof(address.sun_path)) {
        return false;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    const bool answers = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    close(fd);
    return answers;
}

void feedMouseEvent(int event, int x, int y, int flags, void* feed) {
    (*static_cast<MouseEvent*>(feed))(event, x, y, flags);
}

// Runs a call into the window toolkit; false when it threw, as it does once the window or its
// display is gone.
template <typename Call>
bool toolkit(Call call) {
    try {
        call();
        return true;
    } catch (const cv::Exception&) {
        return false;
    }
}

int pollKey() {
    int key = -1;
    toolkit([&] { key = cv::waitKey(1); });
    return key;
}

bool toolkitUsesX() {
    return toolkitPlatform().rfind("xcb", 0) == 0;
}

// Whether the toolkit starts on its platform, tried in a process of its own (this program, started
// anew, not forked: a fork of a process with threads may hang in what they held): a platform
// that cannot start (no framebuffer, no screen, a misspelt name) ends the process that tries it.
bool toolkitStarts(const std::string& trial = "1") {
    std::vector<std::string> variables = {std::string(kToolkitTrialVariable) + "=" + trial};
    for (char** entry = environ; *entry != nullptr; ++entry) {
        variables.emplace_back(*entry);
    }
    std::vector<char*> envp;
    for (std::string& variable : variables) {
        envp.push_back(variable.data());
    }
    envp.push_back(nullptr);
    char self[] = "/proc/self/exe";
    char* argv[] = {self, nullptr};
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = -1;
    const int spawned = posix_spawn(&child, self, &quiet, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&quiet);
    if (spawned != 0) {
        return false;
    }
    int status = 0;
    const auto until = std::chrono::steady_clock::now() + kToolkitTrial;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= until || stopSignal() != 0) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Under a memory limit, whether the toolkit starts and paints a picture of the canvas's size with
// what this process has taken already taken in the trial's too: the toolkit's allocations
// that fail end the process without a word (or hang it, waiting on the session's bus), which
// the trial's process alone may do.
bool toolkitPaintsUnderTheLimit(cv::Size canvas) {
    const MemoryTaken taken = memoryTaken();
    return toolkitStarts("paint " + std::to_string(canvas.width) + " " + std::to_string(canvas.height) + " " +
                         std::to_string(taken.addressSpace) + " " + std::to_string(taken.data));
}

// In the trial's process: the memory the program has taken, taken here too, without using it.
bool takeAsTheProgramHas(long long addressSpace, long long data) {
    const MemoryTaken own = memoryTaken();
    const long long moreData = std::max(0LL, data - own.data);
    const long long moreSpace = std::max(0LL, addressSpace - own.addressSpace - moreData);
    const int anonymous = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE;
    return (moreData == 0 || mmap(nullptr, static_cast<std::size_t>(moreData), PROT_READ | PROT_WRITE, anonymous,
                                  -1, 0) != MAP_FAILED) &&
           (moreSpace == 0 || mmap(nullptr, static_cast<std::size_t>(moreSpace), PROT_NONE, anonymous, -1, 0) !=
                                  MAP_FAILED);
}

}  // namespace

// What the program calls, through the table at the end.
namespace module {

// Only in the trial's process, which the program's side of the window tells: "1" asks whether
// the toolkit starts; "paint W H SPACE DATA" whether it paints a picture of that size with the
// program's memory taken.
void answerToolkitTrial() {
    const char* asked = std::getenv(kToolkitTrialVariable);
    int width = 0;
    int height = 0;
    long long space = 0;
    long long data = 0;
    const bool paints =
        asked != nullptr && std::sscanf(asked, "paint %d %d %lld %lld", &width, &height, &space, &data) == 4;
    if (paints && (width < 1 || height < 1 || !takeAsTheProgramHas(space, data))) {
        _exit(1);
    }
    const bool made = toolkit([&] {
        cv::namedWindow(kWindowTitle, cv::WINDOW_AUTOSIZE | cv::WINDOW_GUI_NORMAL);
        if (paints) {
            cv::imshow(kWindowTitle, cv::Mat(height, width, CV_8UC3, cv::Scalar::all(0)));
            cv::waitKey(1);
        }
    });
    _exit(made ? 0 : 1);
}

bool displayAvailable() {
    // The toolkit takes Wayland only when told to, and X otherwise; its other platforms
    // (offscreen, framebuffer, VNC) need no display of ours, but may not start.
    const std::string chosen = toolkitPlatform();
    if (toolkitUsesX()) {
        return x11DisplayAnswers();
    }
    if (chosen.rfind("wayland", 0) == 0) {
        return waylandDisplayAnswers();
    }
    return toolkitStarts();
}

bool openWindow(Window& window, cv::Size canvas) {
    window.noMemory = memoryLeft() >= 0 && !toolkitPaintsUnderTheLimit(canvas);
    if (window.noMemory) {
        return false;
    }
    PixelRect usable;
    FrameExtents frame;
    // Elsewhere than on X the screen is not known: the window takes the canvas's size, where
    // the toolkit puts it.
    const bool screenKnown = toolkitUsesX() && usableScreenArea(usable, frame);
    const WindowFit fit =
        screenKnown ? fitWindow(canvas.width, canvas.height, usable, frame) : WindowFit{};
    // No toolbar or status bar: the toolbar alone is wider than many screens. The program
    // draws the zoomed view itself.
    window.open = toolkit([&] {
        if (fit.scaled) {
            // The program fits the pair into the window's picture itself, and fills it zoomed in.
            cv::namedWindow(kWindowTitle,
                            cv::WINDOW_NORMAL | cv::WINDOW_FREERATIO | cv::WINDOW_GUI_NORMAL);
            cv::resizeWindow(kWindowTitle, fit.width, fit.height);
            cv::moveWindow(kWindowTitle, fit.x, fit.y);
        } else {
            cv::namedWindow(kWindowTitle, cv::WINDOW_AUTOSIZE | cv::WINDOW_GUI_NORMAL);
            if (screenKnown) {
                cv::moveWindow(kWindowTitle, fit.x, fit.y);  // where a scaled one would be centred
            }
        }
    });
    window.scaled = window.open && fit.scaled;
    if (window.open && toolkitUsesX()) {
        XSetIOErrorHandler(quietlyEnd);
    }
    window.canvas = canvas;
    return window.open;
}

cv::Size windowPictureSize(const Window& window) {
    if (!window.scaled) {
        return window.canvas;
    }
    cv::Rect view;
    if (!toolkit([&] { view = cv::getWindowImageRect(kWindowTitle); }) || view.width < 1 || view.height < 1) {
        return window.canvas;
    }
    return view.size();
}

int showPicture(const cv::Mat& picture) {
    if (!toolkit([&] { cv::imshow(kWindowTitle, picture); })) {
        return -1;
    }
    // The toolkit paints only while it handles events, so handle them now.
    return pollKey();
}

int waitKeyUntil(std::chrono::steady_clock::time_point deadline) {
    using std::chrono::steady_clock;
    for (;;) {
        const auto remaining = deadline - steady_clock::now();
        if (remaining <= steady_clock::duration::zero()) {
            return -1;
        }
        const auto slice =
            std::chrono::duration_cast<std::chrono::milliseconds>(remaining - kWaitKeyLateness);
        int key = -1;
        // Too short for the toolkit's wait, or no window to wait in: a key pressed now is seen
        // after the next show.
        if (slice.count() < 1 ||
            !toolkit([&] { key = cv::waitKey(static_cast<int>(slice.count())); })) {
            std::this_thread::sleep_until(deadline);
            return -1;
        }
        if (key != -1) {
            return key;
        }
    }
}

// The mouse's buttons and moves through the toolkit's callback, its wheel taken before the
// toolkit's own view would zoom.
struct MouseFeed {
    MouseFeed(MouseEvent event, WheelTurn turn) : events(std::move(event)), wheel(std::move(turn)) {
        // Without a window there is nothing to feed it.
        toolkit([&] { cv::setMouseCallback(kWindowTitle, feedMouseEvent, &events); });
    }
    ~MouseFeed() {
        toolkit([] { cv::setMouseCallback(kWindowTitle, nullptr, nullptr); });
    }

    MouseEvent events;
    WheelTap wheel;
};

void showStatus(const std::string& status) {
    const std::string title = std::string(kWindowTitle) + " | " + status;
    toolkit([&] { cv::setWindowTitle(kWindowTitle, title); });
}

bool windowClosed() {
    double visible = 0;
    return !toolkit([&] { visible = cv::getWindowProperty(kWindowTitle, cv::WND_PROP_VISIBLE); }) ||
           visible < 1.0;
}

void closeWindow(Window& window) {
    if (!window.open) {
        return;
    }
    window.open = false;
    window.scaled = false;
    // Already gone where the user closed it.
    toolkit([] {
        cv::destroyWindow(kWindowTitle);
        cv::waitKey(1);  // let the toolkit take the window off the screen
    });
}

}  // namespace module
}  // namespace tandemreel

extern "C" __attribute__((visibility("default"))) const tandemreel::ToolkitCalls* tandemreel_toolkit_calls() {
    using namespace tandemreel;
    static const ToolkitCalls calls = {
        module::answerToolkitTrial,
        module::displayAvailable,
        module::openWindow,
        module::windowPictureSize,
        module::showPicture,
        module::waitKeyUntil,
        pollKey,
        module::showStatus,
        module::windowClosed,
        module::closeWindow,
        [](MouseEvent event, WheelTurn wheel) -> void* {
            return new module::MouseFeed(std::move(event), std::move(wheel));
        },
        [](void* feed) { delete static_cast<module::MouseFeed*>(feed); },
        [](KeyPressed pressed) -> void* { return new KeyTap(std::move(pressed)); },
        [](void* tap) { delete static_cast<KeyTap*>(tap); },
    };
    return &calls;
}
