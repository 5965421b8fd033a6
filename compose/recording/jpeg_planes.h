#pragma once

#include "common/canvas_layout.h"
#include "common/decoded_picture.h"

#include <opencv2/core.hpp>

#include <memory>
#include <vector>

namespace tandemreel {

/// A decoded picture's studio-range 4:2:0 planes (luma, then the two chroma planes) and where
/// the picture lies on the canvas.
struct PlacedPlanes {
    cv::Mat planes[3];
    cv::Point at;                // even, as the picture's size
    std::shared_ptr<const void> keep;  // holds the planes' memory for as long as it is held
};

/// Every track's decoded planes of one pass, each where its picture lies on the canvas.
struct PlacedPictures {
    std::vector<PlacedPlanes> tracks;
};

/// A decoded picture's 8-bit studio-range BT.601 4:2:0 planes (luma, then the two chroma
/// planes) as decoded, where they stand upright as they are: views into memory that keep holds;
/// false for any other picture. Throws std::bad_alloc where there is no memory for another
/// reference to it: the canvas in its place would be another picture.
bool studioPlanesOf(const DecodedPicture& picture, cv::Mat (&planes)[3], std::shared_ptr<const void>& keep);

/// Every picture's planes where they lie on the canvas at their own size, each at its place;
/// false where any is not such a picture or not of its place's size.
bool placedPicturesOf(const std::vector<DecodedPicture>& pictures, const std::vector<PixelRect>& places,
                      PlacedPictures& placed);

/// Whether every picture lies within a frame of that size on the chroma planes' grid: at even
/// places, of even sizes.
bool liesOnChromaGrid(const PlacedPictures& placed, cv::Size frame);

/// An even-sized BGR image as planar 4:2:0 in the full range JPEG takes, into i420 (rows*3/2 x
/// cols, one channel), written in place.
void bgrToJpegYuv(const cv::Mat& bgr, cv::Mat& i420);

/// Rows of a decoded frame's studio-range plane (0 luma, 1 and 2 chroma) stretched onto JPEG's
/// full range, into rows of the same size, written in place, on the calling thread alone.
void videoToJpegPlane(const cv::Mat& from, cv::Mat& to, int plane);

}  // namespace tandemreel
