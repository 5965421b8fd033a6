#include "compose/canvas/composition.h"

#include <opencv2/imgproc.hpp>

#include <cstdio>

namespace tandemreel {

namespace {

void copyInto(const cv::Mat& frame, cv::Mat region, ConversionImages& images) {
    if (frame.data == region.data) {
        return;  // already read straight into its place
    }
    normalizedFrame(frame, region.size(), images).copyTo(region);
}

// The canvas, made on first use.
const cv::Mat& canvasOf(RunState& state) {
    if (state.canvas.empty()) {
        // A run that only records the decoded pictures never needs it: no canvas-sized block
        // to fault in and hand back. Margins, gap and slack are never written again: they get
        // a defined colour once.
        const cv::Size stored = state.canvasStored;
        if (stored == cv::Size(state.canvasWidth, state.canvasHeight)) {
            state.canvas = cv::Mat(stored, CV_8UC3, cv::Scalar::all(0));
        } else {
            state.paddedCanvas = cv::Mat(stored, CV_8UC3, cv::Scalar::all(0));
            state.canvas = state.paddedCanvas(cv::Rect(0, 0, state.canvasWidth, state.canvasHeight));
        }
    }
    return state.canvas;
}

}  // namespace

const cv::Mat& normalizedFrame(const cv::Mat& frame, cv::Size size, ConversionImages& images) {
    const cv::Mat* current = &frame;
    if (current->depth() != CV_8U) {
        // Scale the depth's full range onto 0..255.
        const double scale = current->depth() == CV_16U   ? 1.0 / 257.0
                             : current->depth() == CV_16S ? 1.0 / 128.0
                                                          : 1.0;
        current->convertTo(images.eightBit, CV_8U, scale);
        current = &images.eightBit;
    }
    if (current->channels() != 3) {
        switch (current->channels()) {
        case 1: cv::cvtColor(*current, images.colour, cv::COLOR_GRAY2BGR); break;
        case 4: cv::cvtColor(*current, images.colour, cv::COLOR_BGRA2BGR); break;
        default:
            cv::extractChannel(*current, images.channel, 0);
            cv::cvtColor(images.channel, images.colour, cv::COLOR_GRAY2BGR);
        }
        current = &images.colour;
    }
    if (current->size() != size) {
        cv::resize(*current, images.sized, size, 0, 0, cv::INTER_AREA);
        current = &images.sized;
    }
    return *current;
}

CanvasLayout canvasLayoutOf(const RunState& state) {
    return computeLayout(state.width1, state.height1, state.width2, state.height2,
                         state.vertical);
}

void layoutCanvas(RunState& state) {
    const CanvasLayout layout = canvasLayoutOf(state);
    state.canvasWidth = layout.canvasWidth;
    state.canvasHeight = layout.canvasHeight;
    // The recording's 4:2:0 takes pixels in pairs of rows and columns: an odd size gets a
    // storage one larger, whose last row or column the recording leaves out again.
    state.canvasStored = cv::Size((state.canvasWidth + 1) / 2 * 2, (state.canvasHeight + 1) / 2 * 2);
    state.canvas.release();
    state.paddedCanvas.release();
    std::printf("Combining the videos into a resolution of %dx%d at %d fps.\n", state.canvasWidth,
                state.canvasHeight, state.outputFps);
}

cv::Mat canvasRegion(RunState& state, const PixelRect& rect) {
    return canvasOf(state)(cv::Rect(rect.x, rect.y, rect.width, rect.height));
}

void composeFrame(RunState& state, const cv::Mat& frame1, const cv::Mat& frame2) {
    const CanvasLayout layout = canvasLayoutOf(state);
    copyInto(frame1, canvasRegion(state, layout.first), state.conversion1);
    copyInto(frame2, canvasRegion(state, layout.second), state.conversion2);
}

}  // namespace tandemreel
