#pragma once

#include "compose/metrics/measuring.h"
#include "compose/run_state.h"

namespace tandemreel {

/// Writes the run's report where one is asked for, once its pairs are measured: the inputs, each
/// compared input's summary and curves, its worst pairs' pictures. As the run's other files:
/// never one of its inputs, a file there replaced only by the finished page. False where it
/// could not be written (said).
bool writeReport(const RunState& state, Measuring& measuring);

}  // namespace tandemreel
