#include "compose/recording/jpeg_planes.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>

namespace tandemreel {

namespace {

// Studio range (luma 16..235, chroma 16..240 about 128) stretched onto 0..255.
constexpr double kLumaScale = 255.0 / 219.0;
constexpr double kLumaShift = -16.0 * kLumaScale;
constexpr double kChromaScale = 255.0 / 224.0;
constexpr double kChromaShift = 128.0 - 128.0 * kChromaScale;
// Rows a thread stretches at a time: a few hundred kilobytes of a large frame.
constexpr int kRowsAPiece = 64;

// Pieces of rows, each scaled on a thread of the library's pool.
class Stretch : public cv::ParallelLoopBody {
public:
    Stretch(const cv::Mat& from, cv::Mat& to, double scale, double shift)
        : from_(from), to_(to), scale_(scale), shift_(shift) {}

    void operator()(const cv::Range& pieces) const override {
        const int first = pieces.start * kRowsAPiece;
        const int last = std::min(from_.rows, pieces.end * kRowsAPiece);
        cv::Mat part = to_.rowRange(first, last);
        from_.rowRange(first, last).convertTo(part, CV_8U, scale_, shift_);
    }

private:
    const cv::Mat& from_;
    cv::Mat& to_;
    double scale_;
    double shift_;
};

// The library's scaling is vectorised, a table look-up is not; the rows are shared among threads.
void stretch(const cv::Mat& from, cv::Mat& to, double scale, double shift) {
    cv::parallel_for_(cv::Range(0, (from.rows + kRowsAPiece - 1) / kRowsAPiece),
                      Stretch(from, to, scale, shift));
}

}  // namespace

void bgrToJpegYuv(const cv::Mat& bgr, cv::Mat& i420) {
    // The library converts to studio range only; its tables are vectorised and threaded, and
    // stretching the planes afterwards costs less than converting by hand.
    cv::cvtColor(bgr, i420, cv::COLOR_BGR2YUV_I420);
    cv::Mat lumaPlane = i420.rowRange(0, bgr.rows);
    cv::Mat chromaPlanes = i420.rowRange(bgr.rows, i420.rows);
    stretch(lumaPlane, lumaPlane, kLumaScale, kLumaShift);
    stretch(chromaPlanes, chromaPlanes, kChromaScale, kChromaShift);
}

void videoToJpegPlane(const cv::Mat& from, cv::Mat& to, int plane) {
    // On the one thread that calls it: each of the writer's threads stretches its own strips
    // while the others and the decoders keep the other CPUs busy. Sharing the rows out cost
    // more CPU than it saved time.
    if (plane == 0) {
        from.convertTo(to, CV_8U, kLumaScale, kLumaShift);
    } else {
        from.convertTo(to, CV_8U, kChromaScale, kChromaShift);
    }
}

}  // namespace tandemreel
