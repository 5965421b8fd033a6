#pragma once

#include "common/run_state.h"
#include "compose/canvas/yuv.h"

namespace tandemreel {

/// Prints the storing line and makes the writer; reports on stderr what it could not make.
void setUpRecording(RunState& state, const char* outputPath);

/// Writes the whole canvas as the next frame, when recording: from the two inputs' decoded
/// planes where decoded gives them (as recordsFromPlanes said it takes them), else from the
/// canvas. False when the recording has just stopped because it could not be completed
/// (reported, the file finished).
bool recordCanvas(RunState& state, const PlacedPair* decoded = nullptr);

/// Whether the recording takes the next canvas from these decoded planes rather than the canvas.
bool recordsFromPlanes(const RunState& state, const PlacedPair& decoded);

/// Whether a writer takes the canvases.
bool isRecording(const RunState& state);

/// Finishes the file: only after this is it complete. Reports a file that does not hold every frame.
void releaseRecording(RunState& state);

}  // namespace tandemreel
