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

}  // namespace tandemreel
