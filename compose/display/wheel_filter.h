#pragma once

#include <functional>
#include <memory>

class QObject;

namespace tandemreel {

/// A turn of the wheel at a point of the window's picture, given as a share of its width and
/// height; delta 120 a notch.
using WheelTurn = std::function<void(double shareX, double shareY, int delta)>;

/// While it lives, the wheel's turns over the window go to `turn` before the window toolkit's
/// picture view sees them: that view would zoom its picture by itself, and cannot be told not to.
/// Where the toolkit runs no application of its own, there is nothing to take them from.
class WheelTap {
public:
    explicit WheelTap(WheelTurn turn);
    WheelTap(const WheelTap&) = delete;
    WheelTap& operator=(const WheelTap&) = delete;
    ~WheelTap();

private:
    std::unique_ptr<QObject> filter_;
};

/// Keys the program acts on that the toolkit would take for itself: its picture view scrolls on
/// the arrows and the page keys, and its focus moves on Tab.
enum class TakenKey { Left, Right, PageUp, PageDown, Tab };
using KeyTaken = std::function<void(TakenKey key)>;

/// While it lives, those keys go to `taken` before the toolkit sees them, and the toolkit's own
/// shortcuts (with Ctrl: a save dialog that would hold the run, zooming behind the program's
/// back) do nothing. Other keys reach the window as ever.
class KeyTap {
public:
    explicit KeyTap(KeyTaken taken);
    KeyTap(const KeyTap&) = delete;
    KeyTap& operator=(const KeyTap&) = delete;
    ~KeyTap();

private:
    std::unique_ptr<QObject> filter_;
};

}  // namespace tandemreel
