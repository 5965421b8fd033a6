#pragma once

#include "common/av_handles.h"
#include "common/orientation.h"

#include <opencv2/core.hpp>

struct AVFrame;
struct SwsContext;

namespace tandemreel {

/// The colour matrix a picture is tagged with, as the number the stream gives: FFmpeg passes on
/// values its enumeration has no member for (an MPEG-4 header may say 127), which C++ may not
/// read through the enumeration's type.
int colourMatrixOf(const AVFrame& picture);

/// An image turned upright as asked, into `to`.
void turnUpright(const cv::Mat& from, cv::Mat& to, Orientation orientation);

/// Decoded pictures as upright 8-bit BGR through FFmpeg's scaler, which is kept while the
/// pictures and their target stay alike. The library writes only into padded images of the
/// converter's own; a place in a larger image gets a copy.
class PictureConverter {
public:
    /// With the library's filter (SWS_BICUBIC, SWS_AREA...) for pictures scaled on the way.
    explicit PictureConverter(int filter);
    PictureConverter(const PictureConverter&) = delete;
    PictureConverter& operator=(const PictureConverter&) = delete;
    ~PictureConverter();

    /// The picture, turned upright as asked, into frame in place when frame has a size already
    /// (scaled to it when the picture's own differs), else into a new padded image at the
    /// picture's own size. A picture the library cannot convert shows black.
    void put(const AVFrame& picture, Orientation orientation, cv::Mat& frame);

    /// Rows `first` to `first + count - 1` of the picture as stored, scaled to `size`, into an
    /// image of the converter's own at that size, which it returns (more rows, to the scaler's
    /// alignment): each as the whole picture's conversion would make it. The other rows are as
    /// the last conversion left them; an image of a new size starts black.
    const cv::Mat& putRows(const AVFrame& picture, cv::Size size, int first, int count);

    /// Lets go of the scaler and the images.
    void reset();

private:
    /// What the scaler was set up for.
    struct Key {
        int width = 0;
        int height = 0;
        int format = -1;
        int targetWidth = 0;
        int targetHeight = 0;
        int colorspace = -1;
        bool fullRange = false;
        bool operator==(const Key& other) const;
    };

    void convert(const AVFrame& picture, cv::Mat& target, cv::Size size);
    /// The scaler for the picture into a target of that size; false where none can be made.
    bool prepare(const AVFrame& picture, cv::Size size);
    /// Rows first to first + count - 1 of the target, all where count is 0.
    bool scale(const AVFrame& picture, cv::Mat& target, int first = 0, int count = 0);

    const int flags_;
    ScalerHandle context_;
    Key key_;
    cv::Mat stored_;  // as stored, before it is turned upright
    cv::Mat staged_;  // rows the library may write past, copied into the place given
    cv::Mat rows_;    // the rows made by putRows
};

}  // namespace tandemreel
