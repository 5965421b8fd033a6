#pragma once

#include "common/canvas_layout.h"
#include "common/decoded_picture.h"
#include "common/picture_converter.h"
#include "common/side_thread.h"
#include "compose/display/view.h"
#include "compose/display/view_render.h"

#include <opencv2/core.hpp>

namespace tandemreel {

/// The window's picture of each pass, as the view shows the pair: the canvas itself where the
/// window shows it as it is; else made at the window's size from the decoded pictures, scaled
/// down straight from them, or zoomed in from each input's own pixels, and labelled. Each input
/// is done on a side thread of its own, both at once, while the caller waits.
class WindowPicture {
public:
    WindowPicture(const CanvasLayout& canvas, BothAtOnce& both);

    /// Whether the picture at that size is the canvas as it is (labelled on a copy): then the
    /// caller hands over the canvas holding the pass's pair.
    bool showsCanvas(cv::Size size, const ViewFrame& view) const;

    /// The picture of the pair `id` (another for each pair shown) at that size, as the view shows
    /// it, from its decoded pictures; canvas is the canvas image where it holds that pair, else null.
    const cv::Mat& make(cv::Size size, const ViewFrame& view, const DecodedPicture (&pictures)[2],
                        long id, const cv::Mat* canvas);

    /// The luma PSNR of the pair `id`, measured once a pair on the side threads; false where the
    /// pictures cannot be compared (their sizes, formats or turns differ).
    bool psnr(const DecodedPicture (&pictures)[2], long id, double& psnr);

private:
    /// An input's picture for a zoomed view, at its own size (FFmpeg's default filter, as the
    /// canvas's picture is made) or reduced (the average of the pixels each of the window's
    /// covers: fine detail does not alias), made once a pair and size.
    struct Converted {
        PictureConverter own;
        PictureConverter reduced;
        cv::Mat picture;
        long id = 0;
        cv::Mat canvasView;  // its region of the canvas, where that holds the pair
        cv::Range rows;      // the rows made
        Converted();
    };
    /// What draws one input: its fitted picture's converter and its zoomed picture.
    struct Drawing {
        PictureConverter& fitted;
        Converted& zoomed;
    };

    /// Input k as the mapping shows it, drawn into the picture at the mapping's pane; whether
    /// it was zoomed.
    bool draw(int k, const PaneMapping& mapping, const DecodedPicture& picture, long id, const cv::Mat* canvas,
              bool fitted, Drawing drawing, cv::Mat& into);
    /// Input k's overview for the pane of the mapping, made once a pair where it shows.
    void makeOverview(int k, const ViewFrame& view, const PaneMapping& mapping, const DecodedPicture& picture,
                      long id);
    /// Input k's overview drawn in its corner of the pane, zoomed in.
    void overview(int k, const ViewFrame& view, const PaneMapping& mapping, Corner corner);
    /// Input k's picture at that size, of which rows `rows` are shown.
    const cv::Mat& inputPicture(int k, cv::Size size, cv::Range rows, const DecodedPicture& picture, long id,
                                const cv::Mat* canvas, Converted& converted);
    void makeDifference(int k, const ViewFrame& view, const DecodedPicture (&pictures)[2], long id,
                        const cv::Mat* canvas);
    void clearFor(cv::Size size, const ViewFrame& view);
    void differenceInPlace(const ViewFrame& view, const PixelRect& first, const PixelRect& second);
    void measurePsnr(const DecodedPicture (&pictures)[2], long id);
    void makeWipe(const ViewFrame& view, const DecodedPicture (&pictures)[2], long id, const cv::Mat* canvas);

    CanvasLayout canvas_;
    BothAtOnce& both_;
    cv::Mat picture_;  // where it is not the canvas itself
    int pictureAs_ = -1;  // what its margins and gaps were cleared for
    PictureConverter reduced_[2];  // each input fitted, reduced as a zoomed picture is
    Converted converted_[2];  // each input's picture for a zoomed view
    // The other input in the second place, for its difference, and in the whole picture, for a
    // wipe: on the second side thread alone.
    PictureConverter otherFitted_;
    Converted otherZoomed_;
    cv::Mat overviews_[2];  // each input small, for its overview
    cv::Mat overviewSample_[2];
    PictureConverter overviewSamplers_[2];
    long overviewIds_[2] = {0, 0};
    cv::Mat other_;
    cv::Mat wipe_;
    long psnrId_ = 0;  // the pair measured
    bool psnrKnown_ = false;
    double psnr_ = 0;
};

}  // namespace tandemreel
