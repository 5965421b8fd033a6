#pragma once

#include "compose/canvas/canvas.h"
#include "compose/display/window.h"
#include "compose/layout/layout.h"
#include "compose/metrics/metrics_file.h"
#include "compose/player/player.h"
#include "compose/recording/recording.h"
#include "compose/tracks/tracks.h"

#include <vector>

namespace tandemreel {

/// The run's one record: what each phase sets up, each part owned by its own room. The run
/// procedure fills it phase by phase; the frame loop hands each part what it needs.
struct RunState {
    Tracks tracks;  // the inputs, the reference first, decoded by FFmpeg's libraries
    Arrangement arrangement = Arrangement::Row;
    int outputFps = 0;
    std::vector<long> offsets;  // frame k of the reference is paired with frame k + offsets[t] of track t
    Pairing pairing = Pairing::ByNumber;  // then, by number or by the frames' times
    StartRow start;                       // where the first row is
    const char* startOption = nullptr;    // the "--START" value that asked for it, if any
    const char* startHeld = nullptr;  // the option that asks to start held on the first row
    const char* keepOpen = nullptr;   // the option that asks to hold the last row at the end
    const char* metricsPath = nullptr;  // where the rows' figures go, if anywhere
    FigureChoice figures;               // what the file and the summary give
    RecordingCodec codec = RecordingCodec::Mjpeg;  // what the recording is encoded as
    const char* reportPath = nullptr;   // where the page of the run's figures goes, if anywhere
    MetricsFile metrics;
    Canvas canvas;
    Recording recording;
    Window window;
    bool failed = false;  // the run reported a failure: it exits with status 1
};

}  // namespace tandemreel
