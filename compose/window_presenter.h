#pragma once

#include "common/side_thread.h"
#include "compose/clip_pass.h"
#include "compose/display/view.h"
#include "compose/display/window.h"
#include "compose/display/window_picture.h"
#include "compose/metrics/measuring.h"
#include "compose/metrics/pair_metrics.h"
#include "compose/pass_canvas.h"
#include "compose/player/player.h"
#include "compose/presenter.h"
#include "compose/run_state.h"
#include "compose/tracks/track_frames.h"

#include <opencv2/core.hpp>

#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace tandemreel {

/// What the window shows: the picture, and the frame numbers of the row in it.
struct ShownPicture {
    cv::Mat picture;  // the window picture's own memory, until the next is made
    std::vector<long> frames;
    long id = 0;      // the player's row
};

/// The window's side of the run: the row the player shows, as the view has it, and the keys
/// and buttons, each acted on in the order they came through the one table of commands.
class WindowPresenter : public Presenter {
public:
    using Clock = std::chrono::steady_clock;

    /// The title says the row's figures where `measuring` measures the rows; the strip of them
    /// measures them from then on where nothing does.
    WindowPresenter(RunState& state, Player& player, TrackFrames& frames, PassCanvas& canvas, EachAtOnce& each,
                    Measuring* measuring = nullptr);

    Measuring* measuring() override { return measuring_; }

    /// Shows the row the player shows now.
    void show() override;

    /// Waits until the player has a step due: its pass's time come while playing, or a step
    /// asked for. Meanwhile acts on what the user asks and shows again whatever changes.
    /// False where the run is to end: ESC, the window closed, a stop signal.
    bool waitForStep() override;

    bool waitForFrames() override;

    bool finishAside() override { return clipPass_ == nullptr || clipPass_->finish(); }

    bool ranOutOfMemory() const override { return noMemory_; }
    const char* noMemoryFor() const override { return noMemoryFor_; }

private:
    /// Acts on the triggers that came, in order, until one asks for a step: those after it wait
    /// for the row it shows, but for steps in time while one is still decoded (`replacing`),
    /// which take its place. False on ESC, which acts at once wherever it stands.
    bool takeCommands(bool replacing = false);
    /// Whether ESC came, wherever it stands among the triggers not yet acted on.
    bool quitAsked() const;
    void act(int trigger);
    /// A trigger while a frame or a time to go to is typed: true where it was taken as typing.
    bool typeGoTo(int trigger);
    void take(int key);
    /// A trigger the toolkit's callbacks hand over, inside its frames: nothing thrown may leave.
    void takeTrigger(int trigger) noexcept;
    /// Whether the picture shown differs from what the view shows now, the window's size too.
    bool viewChanged(Clock::time_point now);
    void showStatus(const ShownRow& row, const ViewFrame& frame, Clock::time_point now);
    /// The compared input's figures of the row shown, once measured.
    std::optional<Figures> shownFigures() const;
    bool differencePsnr(const ShownRow& row, int compared, double& psnr);
    /// The strip, where it is on, drawn on the window's picture alone.
    cv::Mat withTimeline(const cv::Mat& picture);
    /// Has the rows made so far measured, those whose frames are still at hand.
    void measureRowsMade();
    /// The figures asked for: the rows measured from now on, and the whole clip beside.
    void askFigures();
    /// The whole clip measured beside the window, once every input's frames are known.
    void startClipPass();
    /// Shows the row made that is `rank` from the worst by the strip's figure: for the compared
    /// input, or for any (which is then the one compared).
    void goToWorst(long rank, bool ofAll);
    /// Shows the row at a column of the strip; while a drag moves, the reference's key frame at
    /// or before it, which comes at once.
    void goToColumn(int column, bool keyFrame = false);
    /// The rows the strip is laid across: the reference's, less those the offsets leave out.
    long timelineLength(long made) const;
    /// Where along the strip the first row made lies.
    long timelineFirst() const;

    /// What the window shows, as a PNG in the current folder.
    void save();
    /// Each input's frame of the row shown, at its own size, as a PNG in the current folder.
    void saveFrames();

    const Window& window_;
    int outputFps_;  // rows a second, as the page keys step
    Player& player_;
    const TrackFrames& frames_;
    PassCanvas& canvas_;
    std::vector<std::string> names_;  // the labels' names
    Measuring* measuring_;
    std::unique_ptr<Measuring> ownMeasuring_;  // where the strip asked for the figures
    bool clipWanted_ = false;             // the whole clip's figures are asked for
    std::unique_ptr<ClipPass> clipPass_;  // ...and measured
    long worstRank_ = -1;  // of the rows made, from the worst: the one the worst-row keys went to
    bool worstOfAll_ = false;  // ...by any input's figures
    ComparingView view_;
    std::deque<int> triggers_;  // keys and buttons not yet acted on
    const MouseFeed mouse_;
    const KeyFeed keys_;
    WindowPicture picture_;
    ShownPicture shown_;
    cv::Mat timelined_;  // the picture shown with the strip on it
    std::string status_;  // the title's, shown last
    Clock::time_point statusAt_{};
    bool figuresPending_ = false;  // the title waits for the row's figures
    bool typing_ = false;          // a frame or a time to go to is typed, as the title shows
    std::string typed_;
    bool typedWrong_ = false;      // what Enter found typed was neither
    bool retitle_ = false;         // the title is to say what changed
    bool scrubbing_ = false;       // a drag along the strip moved: the exact row once it rests
    bool pointerMoved_ = false;    // the title's samples under the pointer are to be read again
    ViewFrame shownFrame_;         // how the row shown was shown
    std::vector<FrameHandle> planes_;  // each track's plane shown in grey, while one is
    Clock::time_point scrubbedAt_{};
    bool noMemory_ = false;        // a trigger or the toolkit's paint could not be had: the run ends
    const char* noMemoryFor_ = nullptr;
    bool gainChosen_ = false;  // the user set the difference's gain: it is not fitted to a pair
    Meter differenceMeter_;  // the difference view's PSNR where the row's figures are not known
    long psnrRow_ = -1;
    int psnrCompared_ = 0;
    bool psnrKnown_ = false;
    double psnr_ = 0;
};

/// The name a path's label gives each track.
std::vector<std::string> labelNames(const Tracks& tracks);

}  // namespace tandemreel
