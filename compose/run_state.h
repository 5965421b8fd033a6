#pragma once

#include "compose/canvas/canvas.h"
#include "compose/display/window.h"
#include "compose/inputs/sources.h"
#include "compose/metrics/metrics_file.h"
#include "compose/recording/recording.h"

namespace tandemreel {

/// The run's one record: what each phase sets up, each part owned by its own room. The run
/// procedure fills it phase by phase; the frame loop hands each part what it needs.
struct RunState {
    Inputs inputs;  // the inputs, decoded by FFmpeg's libraries
    bool vertical = false;
    int outputFps = 0;
    int offset = 0;  // frame k of the first input is paired with frame k + offset of the second
    const char* startHeld = nullptr;  // the option that asks to start held on the first pair
    const char* keepOpen = nullptr;   // the option that asks to hold the last pair at the end
    const char* metricsPath = nullptr;  // where the pairs' figures go, if anywhere
    MetricsFile metrics;
    Canvas canvas;
    Recording recording;
    Window window;
    bool failed = false;  // the run reported a failure: it exits with status 1
};

}  // namespace tandemreel
