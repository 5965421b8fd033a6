#include "compose/canvas/composition.h"

#include <cstdio>

namespace tandemreel {

namespace {

// The canvas, made on first use.
const cv::Mat& canvasOf(RunState& state) {
    if (state.canvas.empty()) {
        // A run that only records the decoded pictures never needs it: no canvas-sized block
        // to fault in and hand back. Margins, gap and slack are never written again: they get
        // a defined colour once.
        const cv::Size stored = state.canvasStored;
        if (stored == cv::Size(state.layout.canvasWidth, state.layout.canvasHeight)) {
            state.canvas = cv::Mat(stored, CV_8UC3, cv::Scalar::all(0));
        } else {
            state.paddedCanvas = cv::Mat(stored, CV_8UC3, cv::Scalar::all(0));
            state.canvas = state.paddedCanvas(
                cv::Rect(0, 0, state.layout.canvasWidth, state.layout.canvasHeight));
        }
    }
    return state.canvas;
}

}  // namespace

void layoutCanvas(RunState& state) {
    state.layout = computeLayout(state.width1, state.height1, state.width2, state.height2,
                                 state.vertical);
    const int width = state.layout.canvasWidth;
    const int height = state.layout.canvasHeight;
    // The recording's 4:2:0 takes pixels in pairs of rows and columns: an odd size gets a
    // storage one larger, whose last row or column the recording leaves out again.
    state.canvasStored = cv::Size((width + 1) / 2 * 2, (height + 1) / 2 * 2);
    state.canvas.release();
    state.paddedCanvas.release();
    std::printf("Combining the videos into a resolution of %dx%d at %d fps.\n", width, height,
                state.outputFps);
}

cv::Mat canvasRegion(RunState& state, const PixelRect& rect) {
    return canvasOf(state)(cv::Rect(rect.x, rect.y, rect.width, rect.height));
}

}  // namespace tandemreel
