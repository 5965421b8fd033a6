#include "compose/canvas.h"

#include "compose/sources.h"

#include <cstdio>

namespace tandemreel {

namespace {

void copyInto(const cv::Mat& frame, cv::Mat region, ConversionImages& images) {
    if (frame.data == region.data) {
        return;  // already read straight into its place
    }
    normalizedFrame(frame, region.size(), images).copyTo(region);
}

}  // namespace

CanvasLayout canvasLayoutOf(const RunState& state) {
    return computeLayout(state.width1, state.height1, state.width2, state.height2,
                         state.vertical);
}

void layoutCanvas(RunState& state) {
    const CanvasLayout layout = canvasLayoutOf(state);
    state.canvasWidth = layout.canvasWidth;
    state.canvasHeight = layout.canvasHeight;
    // Margins, gap and slack are never written again: give them a defined colour once.
    // GStreamer takes rows of packed pixels in whole 4-byte words; other widths get a padded
    // storage whose padding the recording pipeline crops again.
    const int storedWidth = (state.canvasWidth + 3) / 4 * 4;
    if (storedWidth == state.canvasWidth) {
        state.canvas = cv::Mat(state.canvasHeight, state.canvasWidth, CV_8UC3, cv::Scalar::all(0));
    } else {
        state.paddedCanvas = cv::Mat(state.canvasHeight, storedWidth, CV_8UC3, cv::Scalar::all(0));
        state.canvas = state.paddedCanvas(cv::Rect(0, 0, state.canvasWidth, state.canvasHeight));
    }
    std::printf("Combining the videos into a resolution of %dx%d at %d fps.\n", state.canvasWidth,
                state.canvasHeight, state.outputFps);
}

cv::Mat canvasRegion(RunState& state, const PixelRect& rect) {
    return state.canvas(cv::Rect(rect.x, rect.y, rect.width, rect.height));
}

void composeFrame(RunState& state, const cv::Mat& frame1, const cv::Mat& frame2) {
    const CanvasLayout layout = canvasLayoutOf(state);
    copyInto(frame1, canvasRegion(state, layout.first), state.conversion1);
    copyInto(frame2, canvasRegion(state, layout.second), state.conversion2);
}

}  // namespace tandemreel
