#pragma once

#include "common/picture_converter.h"
#include "common/side_thread.h"
#include "compose/canvas/canvas.h"
#include "compose/player/player.h"

#include <opencv2/core.hpp>

#include <memory>
#include <vector>

namespace tandemreel {

/// The canvas of the row shown, filled only when something takes it: the recording, where it
/// cannot take the tracks' decoded planes, or a window that shows it as it is. Each track is put
/// on a side thread of its own, all at once, as the readers convert it: a row shown again is
/// the picture it was.
class PassCanvas {
public:
    PassCanvas(Canvas& canvas, EachAtOnce& each);

    /// The canvas holding the row (filled now where it was not); its image, or its whole
    /// even-sized storage.
    const cv::Mat& image(const ShownRow& row);
    const cv::Mat& storage(const ShownRow& row);

    /// The canvas where it holds the row `id` already, else null.
    const cv::Mat* filled(long id) { return filledId_ == id ? &canvas_.image() : nullptr; }

    /// Where each track lies on it, at its own size.
    const std::vector<PixelRect>& places() const { return canvas_.layout().places; }

private:
    void fill(const ShownRow& row);

    Canvas& canvas_;
    EachAtOnce& each_;
    std::vector<std::unique_ptr<PictureConverter>> converters_;  // FFmpeg's own default filter, as the readers'
    long filledId_ = 0;
};

}  // namespace tandemreel
