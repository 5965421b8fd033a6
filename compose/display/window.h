#pragma once

#include "common/run_state.h"

#include <chrono>

namespace tandemreel {

/// Whether a window can be made: the display server the window toolkit will use answers.
bool displayAvailable();

/// Creates the window "Tandemreel": auto-sized when the canvas fits the screen, else scaled
/// down to fit it.
bool openWindow(RunState& state);

/// The size to make the picture of the canvas at: the window's view's when it shows the canvas
/// whole and scaled down (so that the window needs no scaling of its own), else the canvas's.
cv::Size shownPictureSize(cv::Size canvas);

/// Shows the canvas, or its picture at the size asked for, and lets the window paint it now;
/// returns a key that came meanwhile, or -1.
int showCanvas(const cv::Mat& canvas);

/// Waits for a key until the deadline, not past it; returns the key, or -1.
int waitKeyUntil(std::chrono::steady_clock::time_point deadline);

/// True once the user has closed the window.
bool windowClosed();

/// Destroys the window when one was made.
void closeWindow(RunState& state);

}  // namespace tandemreel
