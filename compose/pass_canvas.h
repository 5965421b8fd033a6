#pragma once

#include "common/picture_converter.h"
#include "common/side_thread.h"
#include "compose/canvas/canvas.h"
#include "compose/inputs/input_frames.h"

#include <opencv2/core.hpp>

namespace tandemreel {

/// The canvas of the pair shown, filled only when something takes it: the recording, where it
/// cannot take both inputs' decoded planes, or a window that shows it as it is. Each input is
/// put on a side thread of its own, both at once, as the readers convert it: a pair shown again
/// is the picture it was.
class PassCanvas {
public:
    PassCanvas(Canvas& canvas, const InputFrames& frames, BothAtOnce& both);

    /// The canvas holding the pair `id` (the player's: another for each pair shown), filled now
    /// where it was not; its image, or its whole even-sized storage.
    const cv::Mat& image(long id);
    const cv::Mat& storage(long id);

    /// The canvas where it holds the pair `id` already, else null.
    const cv::Mat* filled(long id) { return filledId_ == id ? &canvas_.image() : nullptr; }

    /// Where each input lies on it, at its own size.
    const PixelRect (&places() const)[2] { return places_; }

private:
    void fill(long id);

    Canvas& canvas_;
    const InputFrames& frames_;
    BothAtOnce& both_;
    PixelRect places_[2];
    PictureConverter converters_[2];  // FFmpeg's own default filter, as the readers'
    long filledId_ = 0;
};

}  // namespace tandemreel
