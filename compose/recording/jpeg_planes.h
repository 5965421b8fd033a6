#pragma once

#include <opencv2/core.hpp>

#include <memory>

namespace tandemreel {

/// A decoded picture's studio-range 4:2:0 planes (luma, then the two chroma planes) and where
/// the picture lies on the canvas.
struct PlacedPlanes {
    cv::Mat planes[3];
    cv::Point at;                // even, as the picture's size
    std::shared_ptr<const void> keep;  // holds the planes' memory for as long as it is held
};

/// Both inputs' decoded planes of one pass, each where its picture lies on the canvas.
struct PlacedPair {
    PlacedPlanes inputs[2];
};

/// An even-sized BGR image as planar 4:2:0 in the full range JPEG takes, into i420 (rows*3/2 x
/// cols, one channel), written in place.
void bgrToJpegYuv(const cv::Mat& bgr, cv::Mat& i420);

/// Rows of a decoded frame's studio-range plane (0 luma, 1 and 2 chroma) stretched onto JPEG's
/// full range, into rows of the same size, written in place, on the calling thread alone.
void videoToJpegPlane(const cv::Mat& from, cv::Mat& to, int plane);

}  // namespace tandemreel
