// A virtual screen to look at, with a desktop on it where a test needs one.
#pragma once

#include "harness.h"

#include <opencv2/core.hpp>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef None  // Xlib's macros; Display::None is ours, and the test framework has a Bool
#undef Bool

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

namespace tandemreel::testing {

/// An X connection for looking at a screen.
class Screen {
public:
    explicit Screen(const std::string& name) : display_(XOpenDisplay(name.c_str())) {}
    ~Screen() {
        if (display_ != nullptr) {
            XCloseDisplay(display_);
        }
    }
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    cv::Size size() const {
        return {DisplayWidth(display_, DefaultScreen(display_)),
                DisplayHeight(display_, DefaultScreen(display_))};
    }
    /// The window's picture on the screen.
    cv::Rect windowRect(const std::string& id) const {
        const Window window = std::stoul(id);
        XWindowAttributes attributes{};
        XGetWindowAttributes(display_, window, &attributes);
        int x = 0;
        int y = 0;
        Window child = 0;
        XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
        return {x, y, attributes.width, attributes.height};
    }
    /// A property of 32-bit cardinals; empty when not set.
    std::vector<long> cardinals(Window window, const char* name) const {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0;
        unsigned long remaining = 0;
        unsigned char* data = nullptr;
        std::vector<long> values;
        if (XGetWindowProperty(display_, window, XInternAtom(display_, name, False), 0, 64, False,
                               AnyPropertyType, &type, &format, &count, &remaining, &data) == Success &&
            data != nullptr && format == 32) {
            values.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + count);
        }
        if (data != nullptr) {
            XFree(data);
        }
        return values;
    }
    Window root() const { return DefaultRootWindow(display_); }
    cv::Mat shot() const;

private:
    ::Display* display_;
};

/// openbox and a tint2 panel on a screen of their own, running while this lives.
class Desktop {
public:
    Desktop(int width, int height)
        : screen_(width, height),
          env_{"DISPLAY=" + screen_.name()},
          windowManager_({"openbox"}, Display::None, env_),
          panel_({"tint2"}, Display::None, env_) {}
    ~Desktop() {
        windowManager_.signal(SIGTERM);
        panel_.signal(SIGTERM);
    }
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;
    const std::string& name() const { return screen_.name(); }

    /// The work area, once the panel has taken its strip of the screen; empty when it took none.
    cv::Rect workArea() const {
        const Screen look(screen_.name());
        std::vector<long> work;
        using std::chrono::steady_clock;
        for (auto until = steady_clock::now() + std::chrono::seconds(20); steady_clock::now() < until;
             std::this_thread::sleep_for(std::chrono::milliseconds(50))) {
            work = look.cardinals(look.root(), "_NET_WORKAREA");
            if (work.size() >= 4 && work[3] < look.size().height) {
                return {static_cast<int>(work[0]), static_cast<int>(work[1]), static_cast<int>(work[2]),
                        static_cast<int>(work[3])};
            }
        }
        return {};
    }

private:
    VirtualScreen screen_;
    std::vector<std::string> env_;
    Program windowManager_;
    Program panel_;
};

}  // namespace tandemreel::testing
