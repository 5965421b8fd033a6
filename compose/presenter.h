#pragma once

namespace tandemreel {

class Measuring;

/// What the passes are shown on: the window, or nothing when the run is headless. The one loop
/// runs every pass for it; what differs between the two is behind it.
class Presenter {
public:
    virtual ~Presenter() = default;

    /// Shows the row the player shows now.
    virtual void show() = 0;

    /// Waits until the player has a step due, acting meanwhile on what the user asks. False
    /// where the run is to end: ESC, the window closed, a stop signal, nothing left to do.
    virtual bool waitForStep() = 0;

    /// What measures the rows made, if anything: the loop hands it each new pass.
    virtual Measuring* measuring() = 0;
};

}  // namespace tandemreel
