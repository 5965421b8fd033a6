#pragma once

#include "compose/display/difference.h"
#include "common/frame_facts.h"
#include "compose/display/plane_picture.h"
#include "compose/display/timeline.h"
#include "compose/layout/view_geometry.h"

#include <chrono>
#include <string>
#include <vector>

namespace tandemreel {

/// How the window compares the inputs: each in its place, the compared input's place showing
/// its difference from the reference, or the two in one picture split at the pointer.
enum class Comparison { SideBySide, Difference, Wipe };

/// What one picture of the window shows: fixed while it is made, so the side threads that make
/// it read no state the mouse changes.
struct ViewFrame {
    ViewGeometry geometry;  // a wipe's: of the two compared, the reference's side first
    ViewPosition position;
    Comparison comparison = Comparison::SideBySide;
    DifferenceLook difference;  // how the difference view shows it
    int compared = 1;        // the track compared with the reference (track 0)
    bool swapped = false;    // the reference and the compared track show in each other's place; the
                             // difference is the reference less the compared
    bool vertical = false;   // the inputs stacked: a wipe splits across
    int split = 0;           // a wipe's split: the picture's column (row, stacked) the second starts at
    bool overlays = true;    // the labels and the overview
    bool timeline = false;   // the strip of the rows' figures along the bottom
    TimelineFigure figure = TimelineFigure::LumaPsnr;
    Plane plane = Plane::Picture;  // what each place shows of its picture
    bool pointerOver = false;  // the pointer is over a place, at these shares of its width and height
    double pointerShareX = 0;
    double pointerShareY = 0;
    double labelOpacity = 0;      // 0: no labels
    std::vector<std::vector<std::string>> labels;  // each track's lines

    /// The track a place shows, side by side and in the difference.
    int trackIn(int place) const {
        return !swapped ? place : place == 0 ? compared : place == compared ? 0 : place;
    }
    /// The track a side of the wipe shows: the reference's side (0) or the compared's (1).
    int trackOnSide(int side) const { return (side == 0) != swapped ? 0 : compared; }
};

/// The window's view of the inputs, as the mouse sets it: zoom and pan shared by every picture,
/// which input is compared with the reference, and the labels. Fed with the mouse by the window,
/// asked by the frame loop what each picture shows.
class ComparingView {
public:
    using Clock = std::chrono::steady_clock;

    /// For the canvas laid out, whose places have the inputs' own sizes, of the inputs of those
    /// names (the reference first); the labels show from the time given.
    ComparingView(const CanvasLayout& canvas, std::vector<std::string> names, Clock::time_point start);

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
    /// The reference and the compared input show in each other's place, or in their own again.
    void swap();
    /// Track `track` (from 1) is the one compared with the reference from now on, where there
    /// is one; the places stay as they were.
    void choose(int track);
    int compared() const { return compared_; }
    /// The compared input's place shows its difference from the reference, or its input again;
    /// leaves a wipe.
    void toggleDifference();
    /// The reference and the compared input in one picture split at the pointer, or each in its
    /// place again; leaves the difference.
    void toggleWipe();
    /// The difference's gain halved (-1) or doubled (+1); its luma alone or every channel; its
    /// size as a heat map or its sign about mid grey.
    void changeGain(int step);
    /// The difference shown at that gain.
    void setGain(int gain);
    void toggleDifferenceLuma();
    void toggleDifferenceHeat();
    const DifferenceLook& differenceLook() const { return difference_; }

    /// Each place's picture, or its next plane in grey.
    void cyclePlane();
    Plane plane() const { return plane_; }

    /// The strip of the pairs' figures shown or not; its figure the other.
    void toggleTimeline();
    void cycleFigure();
    bool timeline() const { return timeline_; }
    TimelineFigure figure() const { return figure_; }
    /// Where the pointer is over a place (or a wipe's pane): each track's pixel shown there, the
    /// same point of the scene in every input's own pixels; false where it is over none.
    bool pointedAt(std::vector<ScenePoint>& points) const;

    /// The column of the picture the last click or drag in the strip was at.
    int stripColumn() const { return stripColumn_; }
    bool swapped() const { return swapped_; }

    /// The labels and the overview off, or on again: shown at once, as after a move.
    void toggleOverlays(Clock::time_point now);
    Comparison comparison() const { return comparison_; }

    /// Whether the picture shown differs from what the view would show now.
    bool changed(Clock::time_point now) const;

    /// What the picture of the inputs shows now, given each input's frame number and its own time
    /// in seconds (negative where unknown), and whether the row is held (its labels then say
    /// which frames).
    ViewFrame frame(const std::vector<long>& frames, const std::vector<double>& times, Clock::time_point now,
                    bool held = false);

private:
    double labelOpacity(Clock::time_point now) const;
    /// The geometry of the comparison at the picture's size, the view's place in the scene kept.
    void settleGeometry();

    CanvasLayout canvas_;
    bool vertical_;  // the places stacked in one column
    std::vector<std::string> names_;
    int compared_ = 1;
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
    Plane plane_ = Plane::Picture;
    bool stripDragged_ = false;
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

/// The window's status line: each input's frame number (from 0, as ffmpeg counts them), its
/// own time and, where given, its facts (type, packet size, mean quantiser); with more than two
/// inputs, which is compared with the reference (by their numbers and names); and the compared
/// input's offset from the reference when it is not 0.
std::string statusLine(const std::vector<long>& frames, const std::vector<double>& seconds, int compared = 1,
                       const std::vector<std::string>& names = {}, const std::vector<FrameFacts>& facts = {});

/// The name a path's label gives: its last component, or the path itself where that is empty.
std::string labelName(const std::string& path);

}  // namespace tandemreel
