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

/// A key pressed, as a trigger of the commands table: its character, or the code of a key that
/// has none.
using KeyPressed = std::function<void(int trigger)>;

/// While it lives, every key pressed goes to `pressed` before the toolkit sees it, in the order
/// pressed (the toolkit's own key wait keeps only the last of those that come between two
/// waits): its picture view would scroll on the arrows and the page keys, its focus move on
/// Tab, and its shortcuts (with Ctrl: a save dialog that would hold the run, zooming behind the
/// program's back) act; none of them does.
class KeyTap {
public:
    explicit KeyTap(KeyPressed pressed);
    KeyTap(const KeyTap&) = delete;
    KeyTap& operator=(const KeyTap&) = delete;
    ~KeyTap();

private:
    std::unique_ptr<QObject> filter_;
};

}  // namespace tandemreel
