#pragma once

#include "common/canvas_layout.h"
#include "common/decoded_picture.h"
#include "common/picture_converter.h"
#include "common/side_thread.h"
#include "compose/display/view.h"
#include "compose/display/value_blocks.h"
#include "compose/display/view_render.h"

#include <opencv2/core.hpp>

#include <memory>
#include <vector>

namespace tandemreel {

/// The window's picture of each pass, as the view shows the row: the canvas itself where the
/// window shows it as it is; else made at the window's size from the decoded pictures, scaled
/// down straight from them, or zoomed in from each input's own pixels, and labelled. Each input
/// is done on a side thread of its own, all at once, while the caller waits.
class WindowPicture {
public:
    WindowPicture(const CanvasLayout& canvas, EachAtOnce& each);

    /// Whether the picture at that size is the canvas as it is (labelled on a copy): then the
    /// caller hands over the canvas holding the pass's pair.
    bool showsCanvas(cv::Size size, const ViewFrame& view) const;

    /// The picture of the row `id` (another for each row shown) at that size, as the view shows
    /// it, from its decoded pictures (by track); canvas is the canvas image where it holds that
    /// row, else null.
    const cv::Mat& make(cv::Size size, const ViewFrame& view, const std::vector<DecodedPicture>& pictures, long id,
                        const cv::Mat* canvas);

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
    /// Track k's own size.
    cv::Size sizeOf(int k) const;
    /// Input k's overview drawn in its corner of the pane, zoomed in.
    void overview(int k, const ViewFrame& view, const PaneMapping& mapping, Corner corner);
    /// Input k's picture at that size, of which rows `rows` are shown.
    const cv::Mat& inputPicture(int k, cv::Size size, cv::Range rows, const DecodedPicture& picture, long id,
                                const cv::Mat* canvas, Converted& converted);
    void makeDifference(int k, int place, const ViewFrame& view, const std::vector<DecodedPicture>& pictures, long id,
                        const cv::Mat* canvas);
    void clearFor(cv::Size size, const ViewFrame& view);
    void differenceInPlace(const ViewFrame& view, const PixelRect& first, const PixelRect& second);
    void makeWipe(const ViewFrame& view, const std::vector<DecodedPicture>& pictures, long id, const cv::Mat* canvas);

    /// What one track's pictures are made with, on its own side thread.
    struct Track {
        PictureConverter reduced;  // fitted, reduced as a zoomed picture is
        Converted zoomed;          // its picture for a zoomed view
        ValueBlocks values;        // its samples written over its pixels, zoomed in far
        cv::Mat overview;          // small, for its overview
        cv::Mat overviewSample;
        PictureConverter overviewSampler;
        long overviewId = 0;
        Track();
    };

    CanvasLayout canvas_;
    EachAtOnce& each_;
    cv::Mat picture_;  // where it is not the canvas itself
    int pictureAs_ = -1;  // what its margins and gaps were cleared for
    std::vector<std::unique_ptr<Track>> tracks_;
    // The other of the two compared in the compared's place, for its difference, and in the
    // whole picture, for a wipe: on that place's side thread alone.
    PictureConverter otherFitted_;
    Converted otherZoomed_;
    cv::Mat other_;
    cv::Mat wipe_;
};

}  // namespace tandemreel
