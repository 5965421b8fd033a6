#pragma once

#include "compose/display/toolkit_filters.h"

#include <opencv2/core.hpp>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>

namespace tandemreel {

struct Window;

/// The window's calls as the toolkit module makes them on the window toolkit (OpenCV's window
/// module on Qt, and X). The program opens the module only where a window may be made: a run
/// without a display never loads the toolkit's libraries, which took 15 ms of every start.
struct ToolkitCalls {
    void (*answerTrial)();
    bool (*displayAvailable)();
    bool (*openWindow)(Window& window, cv::Size canvas);
    cv::Size (*pictureSize)(const Window& window);
    int (*showPicture)(const cv::Mat& picture);
    int (*waitKeyUntil)(std::chrono::steady_clock::time_point deadline);
    int (*pollKey)();
    void (*showStatus)(const std::string& status);
    bool (*windowClosed)();
    void (*closeWindow)(Window& window);
    void* (*feedMouse)(std::function<void(int event, int x, int y, int flags)> event, WheelTurn wheel);  // a MouseEvent
    void (*stopFeedingMouse)(void* feed);
    void* (*tapKeys)(KeyPressed pressed);
    void (*untapKeys)(void* tap);
};

/// The toolkit's platform: X unless told otherwise.
inline std::string toolkitPlatform() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    return platform != nullptr && *platform != '\0' ? platform : "xcb";
}

/// The variable that names the display server the platform talks to: X's, or Wayland's when
/// told; none for the toolkit's other platforms (offscreen, framebuffer, VNC).
inline const char* displayServerVariable(const std::string& platform) {
    return platform.rfind("xcb", 0) == 0       ? "DISPLAY"
           : platform.rfind("wayland", 0) == 0 ? "WAYLAND_DISPLAY"
                                               : nullptr;
}

/// Set in the environment of a process started only to try whether the toolkit starts.
constexpr const char* kToolkitTrialVariable = "TANDEMREEL_TOOLKIT_TRIAL";

/// The module's file, and its one entry: the calls.
constexpr const char* kToolkitModule = "tandemreel-window.so";
constexpr const char* kToolkitEntry = "tandemreel_toolkit_calls";

}  // namespace tandemreel

extern "C" const tandemreel::ToolkitCalls* tandemreel_toolkit_calls();
