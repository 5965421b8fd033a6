#pragma once

#include "compose/display/toolkit_filters.h"

#include <opencv2/core.hpp>

#include <chrono>
#include <functional>
#include <string>

namespace tandemreel {

/// In a process started only to try whether the toolkit starts on its platform: tries, and ends
/// the process with 0 where it did. Elsewhere, nothing.
void answerToolkitTrial();

/// Whether a window can be made: the display server the window toolkit will use answers, or, on
/// the toolkit's other platforms, the toolkit starts on it.
bool displayAvailable();

/// The window "Tandemreel", once made.
struct Window {
    bool available = false;  // a display to make it on, as found before the run began
    bool open = false;
    bool scaled = false;  // it shows the canvas scaled down to fit the screen
    bool noMemory = false;  // it could not be opened for the memory limit
    cv::Size canvas;
};

/// Creates the window for a canvas of that size: auto-sized when the canvas fits the screen,
/// else scaled down to fit it. Under a memory limit, only where a trial of the toolkit under it
/// painted such a picture (else noMemory).
bool openWindow(Window& window, cv::Size canvas);

/// The size to make the window's picture at: the window's view's, whatever its shape, when it
/// can be resized (it opened scaled down to fit the screen), so that the window needs no scaling
/// of its own; else the canvas's.
cv::Size windowPictureSize(const Window& window);

/// A mouse event as the window toolkit reports it: its event, the point of the window's picture,
/// its flags.
using MouseEvent = std::function<void(int event, int x, int y, int flags)>;

/// While it lives, the window's mouse goes to `event` (its buttons and moves, through the
/// toolkit's callback) and `wheel` (its wheel, taken before the toolkit's own view would zoom).
class MouseFeed {
public:
    MouseFeed(MouseEvent event, WheelTurn wheel);
    MouseFeed(const MouseFeed&) = delete;
    MouseFeed& operator=(const MouseFeed&) = delete;
    ~MouseFeed();

private:
    void* feed_;  // the toolkit's
};

/// While it lives, every key pressed goes to `pressed` first (see KeyTap).
class KeyFeed {
public:
    explicit KeyFeed(KeyPressed pressed);
    KeyFeed(const KeyFeed&) = delete;
    KeyFeed& operator=(const KeyFeed&) = delete;
    ~KeyFeed();

    /// Whether the keys come here: else only the toolkit's own key wait sees them.
    bool taking() const { return tap_ != nullptr; }

private:
    void* tap_;  // the toolkit's
};

/// Shows the window's picture and lets the window paint it now;
/// returns a key that came meanwhile, or -1.
int showPicture(const cv::Mat& picture);

/// Lets the window handle what came (keys, the mouse, a repaint) without waiting; a key that
/// came, or -1.
int pollWindow();

/// Waits for a key until the deadline, not past it; returns the key, or -1.
int waitKeyUntil(std::chrono::steady_clock::time_point deadline);

/// Says what the window shows in its title, after the program's name, where it covers no picture.
void showStatus(const std::string& status);

/// True once the user has closed the window.
bool windowClosed();

/// Destroys the window when one was made.
void closeWindow(Window& window);

}  // namespace tandemreel
