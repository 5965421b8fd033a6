#pragma once

#include "compose/display/difference.h"
#include "compose/display/timeline.h"
#include "compose/display/view_geometry.h"

#include <chrono>
#include <string>
#include <vector>

namespace tandemreel {

/// How the window compares the pair: each input in its place, the second's place showing the
/// difference of the two, or both in one picture split at the pointer.
enum class Comparison { SideBySide, Difference, Wipe };

/// What one picture of the window shows: fixed while it is made, so the side threads that make
/// it read no state the mouse changes.
struct ViewFrame {
    ViewGeometry geometry;
    ViewPosition position;
    Comparison comparison = Comparison::SideBySide;
    DifferenceLook difference;  // how the difference view shows it
    bool swapped = false;    // each place shows the other input; the difference is first less second
    bool vertical = false;   // the inputs stacked: a wipe splits across
    int split = 0;           // a wipe's split: the picture's column (row, stacked) the second starts at
    bool overlays = true;    // the labels and the overview
    bool timeline = false;   // the strip of the pairs' figures along the bottom
    TimelineFigure figure = TimelineFigure::LumaPsnr;
    bool pointerOver = false;  // the pointer is over a place, at these shares of its width and height
    double pointerShareX = 0;
    double pointerShareY = 0;
    double labelOpacity = 0;      // 0: no labels
    std::vector<std::string> labels[2];  // each input's lines
};

/// The window's view of the pair, as the mouse sets it: zoom and pan shared by both pictures,
/// whether the pair is held, and the labels. Fed with the mouse by the window, asked by the
/// frame loop whether to make the next pass and what each picture shows.
class ComparingView {
public:
    using Clock = std::chrono::steady_clock;

    /// For the canvas laid out, whose places have the inputs' own sizes; the labels show from
    /// the time given.
    ComparingView(const CanvasLayout& canvas, bool vertical, std::string name1, std::string name2,
                  Clock::time_point start);

    /// The window's picture is made at this size from now on; the view keeps its place in the
    /// scene.
    void setPictureSize(int width, int height);

    /// A mouse event as the window toolkit reports it (its event and flags), at a point of the
    /// window's picture, at the time given: the drags pan, and the clicks are reported as the
    /// triggers of the commands table (kClick, kRightClick); -1 for anything else.
    int mouse(int event, int x, int y, int flags, Clock::time_point now);
    /// A turn of the wheel by delta (120 a notch, positive away from the user) at the point of
    /// the picture given as a share of its width and height, at the time given.
    void wheel(double shareX, double shareY, int delta, Clock::time_point now);

    /// The pair shown changed, or whether it is held: it is shown again, the labels called up.
    void pairChanged(Clock::time_point now) {
        active_ = now;
        drawnChanged_ = true;
    }
    /// Back to the fitted view, the whole pair.
    void fit(Clock::time_point now);
    /// Each place shows the other input, or its own again.
    void swap();
    /// The second place shows the difference of the two, or its input again; leaves a wipe.
    void toggleDifference();
    /// Both inputs in one picture split at the pointer, or side by side again; leaves the
    /// difference.
    void toggleWipe();
    /// The difference's gain halved (-1) or doubled (+1); its luma alone or every channel; its
    /// size as a heat map or its sign about mid grey.
    void changeGain(int step);
    void toggleDifferenceLuma();
    void toggleDifferenceHeat();
    const DifferenceLook& differenceLook() const { return difference_; }

    /// The strip of the pairs' figures shown or not; its figure the other.
    void toggleTimeline();
    void cycleFigure();
    bool timeline() const { return timeline_; }
    TimelineFigure figure() const { return figure_; }
    /// The column of the picture the last click or drag in the strip was at.
    int stripColumn() const { return stripColumn_; }
    bool swapped() const { return swapped_; }

    /// The labels and the overview off, or on again: shown at once, as after a move.
    void toggleOverlays(Clock::time_point now);
    Comparison comparison() const { return comparison_; }

    /// Whether the picture shown differs from what the view would show now.
    bool changed(Clock::time_point now) const;

    /// What the picture of the pair shows now, given each input's frame number and its own time
    /// in seconds (negative where unknown), and whether the pair is held (its labels then say
    /// which frames).
    ViewFrame frame(const long (&frames)[2], const double (&times)[2], Clock::time_point now, bool held = false);

private:
    double labelOpacity(Clock::time_point now) const;
    /// The geometry of the comparison at the picture's size, the view's place in the scene kept.
    void settleGeometry();

    CanvasLayout canvas_;
    bool vertical_;
    std::string names_[2];
    int pictureWidth_ = 0;
    int pictureHeight_ = 0;
    ViewGeometry geometry_;
    ViewPosition position_;

    Comparison comparison_ = Comparison::SideBySide;
    DifferenceLook difference_;
    bool timeline_ = false;
    TimelineFigure figure_ = TimelineFigure::LumaPsnr;
    bool inStrip_ = false;  // the left button went down in the strip
    int stripColumn_ = 0;
    bool swapped_ = false;
    bool overlays_ = true;
    bool pointerSeen_ = false;  // lastX_ and lastY_ say where it is

    bool pressed_ = false;  // the left button is down
    bool dragging_ = false;
    int pressX_ = 0;
    int pressY_ = 0;
    int lastX_ = 0;
    int lastY_ = 0;

    Clock::time_point active_;  // when the labels were last called up
    bool drawnChanged_ = true;  // something the picture shows changed since it was made
    double drawnOpacity_ = -1;
};

/// The lines of an input's label: its file name and, while held, its frame number (from 0) and
/// its own time.
std::vector<std::string> labelLines(const std::string& name, bool held, long frame, double seconds);

/// The window's status line: each input's frame number (from 0, as ffmpeg counts them) and its
/// own time, and the offset between them when it is not 0.
std::string statusLine(const long (&frames)[2], const double (&seconds)[2]);

/// The name a path's label gives: its last component, or the path itself where that is empty.
std::string labelName(const std::string& path);

}  // namespace tandemreel
