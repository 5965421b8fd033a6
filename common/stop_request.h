#pragma once

namespace tandemreel {

/// Routes SIGINT, SIGTERM and SIGHUP into a request to stop after the current pass.
void installStopHandlers();

/// The first stop signal received, or 0.
int stopSignal();

}  // namespace tandemreel
