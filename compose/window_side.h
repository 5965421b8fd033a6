#pragma once

#include "common/side_thread.h"
#include "compose/display/view.h"
#include "compose/display/window.h"
#include "compose/display/window_picture.h"
#include "compose/inputs/input_frames.h"
#include "compose/metrics/metrics_worker.h"
#include "compose/pass_canvas.h"
#include "compose/player/player.h"
#include "compose/run_state.h"

#include <opencv2/core.hpp>

#include <chrono>
#include <deque>
#include <memory>
#include <string>

namespace tandemreel {

/// What the window shows: the picture, and the frame numbers of the pair in it.
struct ShownPicture {
    cv::Mat picture;  // the window picture's own memory, until the next is made
    long frames[2] = {0, 0};
    long id = 0;      // the player's pair
};

/// The window's side of the run: the pair the player shows, as the view has it, and the keys
/// and buttons, each acted on in the order they came through the one table of commands.
class WindowSide {
public:
    using Clock = std::chrono::steady_clock;

    /// The title says the pair's figures where `metrics` measures the pairs; the strip of them
    /// measures them from then on where nothing does.
    WindowSide(RunState& state, Player& player, InputFrames& frames, PassCanvas& canvas, BothAtOnce& both,
               MetricsWorker* metrics = nullptr);

    /// What measures the pairs made, if anything: the loop hands it each new pass.
    MetricsWorker* metrics() const { return metrics_; }

    /// Shows the pair the player shows now.
    void show();

    /// Waits until the player has a step due: the period over at the deadline while playing, or
    /// a step asked for. Meanwhile acts on what the user asks and shows again whatever changes.
    /// False where the run is to end: ESC, the window closed, a stop signal.
    bool waitForStep(Clock::time_point deadline);

private:
    /// Acts on the triggers that came, in order, until one asks for a step: those after it wait
    /// for the pair it shows. False on ESC, which acts at once wherever it stands.
    bool takeCommands();
    /// Whether ESC came, wherever it stands among the triggers not yet acted on.
    bool quitAsked() const;
    bool keepUp();
    void act(int trigger);
    void take(int key);
    /// Whether the picture shown differs from what the view shows now, the window's size too.
    bool viewChanged(Clock::time_point now);
    void showStatus(const long (&frames)[2], const double (&times)[2], const ViewFrame& frame,
                    const DecodedPicture (&pictures)[2], Clock::time_point now);
    /// The strip, where it is on, drawn on the window's picture alone.
    cv::Mat withTimeline(const cv::Mat& picture);
    /// Has the pairs made so far measured, those whose frames are still at hand.
    void measurePairsMade();
    /// Shows the pair made that is `rank` from the worst by the strip's figure.
    void goToWorst(long rank);
    /// Shows the pair made at a column of the strip.
    void goToColumn(int column);
    /// The pairs the strip is laid across: the first input's, less those an offset leaves out.
    long timelineLength(long made) const;

    /// What the window shows, as a PNG in the current folder.
    void save();
    /// Each input's frame of the pair shown, at its own size, as a PNG in the current folder.
    void saveFrames();

    const Window& window_;
    int outputFps_;  // pairs a second, as the page keys step
    Player& player_;
    const InputFrames& frames_;
    PassCanvas& canvas_;
    MetricsWorker* metrics_;
    std::unique_ptr<MetricsWorker> ownMetrics_;  // where the strip asked for the figures
    long worstRank_ = -1;  // of the pairs made, from the worst: the one the worst-pair keys went to
    ComparingView view_;
    std::deque<int> triggers_;  // keys and buttons not yet acted on
    const MouseFeed mouse_;
    const KeyFeed keys_;
    WindowPicture picture_;
    ShownPicture shown_;
    cv::Mat timelined_;  // the picture shown with the strip on it
    std::string status_;  // the title's, shown last
    Clock::time_point statusAt_{};
    Clock::time_point keptUpAt_{};
    bool figuresPending_ = false;  // the title waits for the pair's figures
};

}  // namespace tandemreel
