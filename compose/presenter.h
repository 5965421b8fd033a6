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

    /// The step due is still being decoded on the tracks' threads: waits a little for them,
    /// acting meanwhile on what the user asks (a newer step in place of the one under way).
    /// False where the run is to end.
    virtual bool waitForFrames() = 0;

    /// What measures the rows made, if anything: the loop hands it each new pass.
    virtual Measuring* measuring() = 0;

    /// Whether what it was given to do ran out of memory (a key it could not keep): the run's
    /// failure.
    virtual bool ranOutOfMemory() const { return false; }

    /// Ends what it runs beside the passes; false where that failed (said as it happened).
    virtual bool finishAside() { return true; }

    /// What it had no memory for, as the run's last line says it; none where the inputs' frames
    /// are what it could not hold.
    virtual const char* noMemoryFor() const { return nullptr; }
};

}  // namespace tandemreel
