#include "compose/display/window.h"

#include "compose/display/screen.h"
#include "compose/display/view.h"
#include "compose/display/window_fit.h"

#include <opencv2/highgui.hpp>

#include <X11/Xlib.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace tandemreel {

namespace {

constexpr const char* kWindowTitle = "Tandemreel";

// The window toolkit's key wait returns this much after the time asked for.
constexpr auto kWaitKeyLateness = std::chrono::microseconds(2500);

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

void feedView(int event, int x, int y, int flags, void* view) {
    static_cast<ComparingView*>(view)->mouse(event, x, y, flags);
}

int pollKey() {
    try {
        return cv::waitKey(1);
    } catch (const cv::Exception&) {
        return -1;
    }
}

// The toolkit's platform: X unless told otherwise.
std::string toolkitPlatform() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    return platform != nullptr && *platform != '\0' ? platform : "xcb";
}

bool toolkitUsesX() {
    return toolkitPlatform().rfind("xcb", 0) == 0;
}

}  // namespace

bool displayAvailable() {
    // The toolkit takes Wayland only when told to, and X otherwise; its other platforms
    // (offscreen, framebuffer, VNC) need no display of ours.
    const std::string chosen = toolkitPlatform();
    if (toolkitUsesX()) {
        return x11DisplayAnswers();
    }
    if (chosen.rfind("wayland", 0) == 0) {
        return waylandDisplayAnswers();
    }
    return true;
}

bool openWindow(RunState& state) {
    PixelRect usable;
    FrameExtents frame;
    // Elsewhere than on X the screen is not known: the window takes the canvas's size, where
    // the toolkit puts it.
    const bool screenKnown = toolkitUsesX() && usableScreenArea(usable, frame);
    const CanvasLayout& canvas = state.layout;
    const WindowFit fit = screenKnown
                              ? fitWindow(canvas.canvasWidth, canvas.canvasHeight, usable, frame)
                              : WindowFit{};
    // No toolbar or status bar: the toolbar alone is wider than many screens. The program
    // draws the zoomed view itself.
    try {
        if (fit.scaled) {
            cv::namedWindow(kWindowTitle,
                            cv::WINDOW_NORMAL | cv::WINDOW_KEEPRATIO | cv::WINDOW_GUI_NORMAL);
            cv::resizeWindow(kWindowTitle, fit.width, fit.height);
            cv::moveWindow(kWindowTitle, fit.x, fit.y);
        } else {
            cv::namedWindow(kWindowTitle, cv::WINDOW_AUTOSIZE | cv::WINDOW_GUI_NORMAL);
            if (screenKnown) {
                cv::moveWindow(kWindowTitle, fit.x, fit.y);  // where a scaled one would be centred
            }
        }
        state.windowOpen = true;
        state.windowScaled = fit.scaled;
    } catch (const cv::Exception&) {
        state.windowOpen = false;
    }
    return state.windowOpen;
}

cv::Size shownPictureSize(const RunState& state) {
    const cv::Size canvas(state.layout.canvasWidth, state.layout.canvasHeight);
    if (!state.windowScaled) {
        return canvas;
    }
    cv::Rect view;
    try {
        view = cv::getWindowImageRect(kWindowTitle);
    } catch (const cv::Exception&) {
        return canvas;
    }
    const PictureSize size = pictureSizeFor(canvas.width, canvas.height, view.width, view.height);
    return {size.width, size.height};
}

int showPicture(const cv::Mat& picture) {
    try {
        cv::imshow(kWindowTitle, picture);
    } catch (const cv::Exception&) {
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
        if (slice.count() < 1) {
            // Too short for the toolkit's wait; a key pressed now is seen after the next show.
            std::this_thread::sleep_until(deadline);
            return -1;
        }
        int key = -1;
        try {
            key = cv::waitKey(static_cast<int>(slice.count()));
        } catch (const cv::Exception&) {
            std::this_thread::sleep_until(deadline);
            return -1;
        }
        if (key != -1) {
            return key;
        }
    }
}

MouseFeed::MouseFeed(ComparingView& view)
    : wheel_([&view](double shareX, double shareY, int delta) { view.wheel(shareX, shareY, delta); }) {
    try {
        cv::setMouseCallback(kWindowTitle, feedView, &view);
    } catch (const cv::Exception&) {
        // No window to feed it.
    }
}

MouseFeed::~MouseFeed() {
    try {
        cv::setMouseCallback(kWindowTitle, nullptr, nullptr);
    } catch (const cv::Exception&) {
        // The window is gone already.
    }
}

bool windowClosed() {
    try {
        return cv::getWindowProperty(kWindowTitle, cv::WND_PROP_VISIBLE) < 1.0;
    } catch (const cv::Exception&) {
        return true;
    }
}

void closeWindow(RunState& state) {
    if (!state.windowOpen) {
        return;
    }
    state.windowOpen = false;
    state.windowScaled = false;
    try {
        cv::destroyWindow(kWindowTitle);
        cv::waitKey(1);  // let the toolkit take the window off the screen
    } catch (const cv::Exception&) {
        // Already gone: the user closed it.
    }
}

}  // namespace tandemreel
