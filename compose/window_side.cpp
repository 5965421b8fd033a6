#include "compose/window_side.h"

#include "common/stop_request.h"
#include "compose/display/commands.h"
#include "compose/display/difference.h"
#include "compose/display/pacing.h"
#include "compose/display/snapshot.h"

#include <algorithm>
#include <array>
#include <cstdio>


namespace tandemreel {

namespace {

// How often the title's frame numbers go on while playing.
constexpr auto kStatusEvery = std::chrono::milliseconds(200);

// How often a wait looks at the view, to show what the mouse changed and the labels fading.
constexpr auto kViewLook = std::chrono::milliseconds(20);

}  // namespace

WindowSide::WindowSide(RunState& state, Player& player, InputFrames& frames, PassCanvas& canvas,
                       BothAtOnce& both, MetricsWorker* metrics)
    : window_(state.window),
      outputFps_(state.outputFps),
      player_(player),
      frames_(frames),
      canvas_(canvas),
      metrics_(metrics),
      view_(state.canvas.layout(), state.vertical, labelName(state.inputs[0].path),
            labelName(state.inputs[1].path), Clock::now()),
      mouse_([this](int event, int x, int y, int flags) {
                 const int trigger = view_.mouse(event, x, y, flags, Clock::now());
                 if (trigger != -1) {
                     triggers_.push_back(trigger);
                 }
             },
             [this](double shareX, double shareY, int delta) { view_.wheel(shareX, shareY, delta, Clock::now()); }),
      keys_([this](int trigger) { triggers_.push_back(trigger); }),
      picture_(state.canvas.layout(), both) {
    frames.checkWhileDecodingAgain([this] { return keepUp(); });
}

// While frames are decoded again, the window handles what comes a few times a second: ESC, its
// closing and a stop signal give the decoding up.
bool WindowSide::keepUp() {
    const auto now = Clock::now();
    if (now - keptUpAt_ < kViewLook) {
        return stopSignal() == 0;
    }
    keptUpAt_ = now;
    take(pollWindow());
    return !quitAsked() && stopSignal() == 0 && !windowClosed();
}

bool WindowSide::quitAsked() const {
    return std::any_of(triggers_.begin(), triggers_.end(),
                       [](int trigger) { return commandFor(trigger) == Command::Quit; });
}

void WindowSide::show() {
    const cv::Size size = windowPictureSize(window_);
    view_.setPictureSize(size.width, size.height);
    const long frames[2] = {player_.frameNumber(0), player_.frameNumber(1)};
    const ShownFrames pair = frames_.shown();
    const long id = player_.shownId();
    const auto now = Clock::now();
    const ViewFrame frame = view_.frame(frames, pair.times, now, player_.held());
    const cv::Mat* canvas = picture_.showsCanvas(size, frame) ? &canvas_.image(id) : canvas_.filled(id);
    shown_ = {withTimeline(picture_.make(size, frame, pair.pictures, id, canvas)), {frames[0], frames[1]}, id};
    showStatus(frames, pair.times, frame, pair.pictures, now);
    take(showPicture(shown_.picture));
}

void WindowSide::showStatus(const long (&frames)[2], const double (&times)[2], const ViewFrame& frame,
                            const DecodedPicture (&pictures)[2], Clock::time_point now) {
    // While playing, the title goes on a few times a second: each change costs the window's
    // thread a round with the toolkit and the window manager.
    if (!player_.held() && now - statusAt_ < kStatusEvery) {
        return;
    }
    std::string status = statusLine(frames, times);
    if (player_.atEnd()) {
        status += " | the last pair";
    }
    if (frame.swapped) {
        status += " | swapped";
    }
    if (metrics_ != nullptr) {
        const std::optional<PairMetrics> figures = metrics_->figuresOf(frames[0], frames[1]);
        status += figures ? " | PSNR " + figureText(figures->psnr[0], 2) + " dB, SSIM " + figureText(figures->ssimAll, 4)
                          : " | PSNR -, SSIM -";
        figuresPending_ = !figures;
    }
    if (frame.comparison == Comparison::Difference) {
        // Measured only when it is shown: a few times a second while playing.
        double psnr = 0;
        status += " | " + differenceTitle(frame.difference) + " | " +
                  psnrText(psnr, picture_.psnr(pictures, player_.shownId(), psnr));
    }
    if (status != status_) {
        tandemreel::showStatus(status);
        status_ = status;
        statusAt_ = now;
    }
}

bool WindowSide::waitForStep(Clock::time_point deadline) {
    for (;;) {
        if (!takeCommands()) {
            return false;
        }
        if (windowClosed() || stopSignal() != 0) {
            return false;
        }
        const auto now = Clock::now();
        if (player_.due(now >= deadline)) {
            return true;
        }
        // The next pass shows what changed when it comes soon: making the picture again then
        // would only put it off.
        const bool passSoon = !player_.held() && deadline - now < kViewLook;
        // The pair's figures, measured beside the window, come to the title once they are known.
        const bool figuresCame =
            figuresPending_ && metrics_->figuresOf(player_.frameNumber(0), player_.frameNumber(1)).has_value();
        if (!passSoon && (viewChanged(now) || figuresCame)) {
            show();
            continue;
        }
        take(waitKeyUntil(player_.held() ? now + kViewLook : std::min(deadline, now + kViewLook)));
    }
}

bool WindowSide::takeCommands() {
    if (quitAsked()) {
        return false;
    }
    while (!triggers_.empty()) {
        // Steps back that came while one was under way join it: one decoding again, not many.
        const Command next = commandFor(triggers_.front());
        const bool joins = player_.backAsked() && (next == Command::StepBack || next == Command::PageBack);
        if (player_.due(false) && !joins) {
            break;
        }
        const int trigger = triggers_.front();
        triggers_.pop_front();
        act(trigger);
    }
    return true;
}

void WindowSide::act(int trigger) {
    const auto now = Clock::now();
    const bool held = player_.held();
    switch (commandFor(trigger)) {
    case Command::None: player_.hurry(); break;
    case Command::HoldOrGo: player_.holdOrGo(); break;
    case Command::StepForward: player_.stepForward(); break;
    case Command::StepWhileHeld:
        if (held) {
            player_.stepForward();
        }
        break;
    case Command::StepBack: player_.stepBack(); break;
    case Command::PageForward: player_.stepForward(outputFps_); break;
    case Command::PageBack: player_.stepBack(outputFps_); break;
    case Command::SecondLater: player_.lineUp(1); break;
    case Command::SecondEarlier: player_.lineUp(-1); break;
    case Command::Fit: view_.fit(now); break;
    case Command::Difference: view_.toggleDifference(); break;
    case Command::GainDown: view_.changeGain(-1); break;
    case Command::GainUp: view_.changeGain(1); break;
    case Command::DifferenceLuma: view_.toggleDifferenceLuma(); break;
    case Command::DifferenceHeat: view_.toggleDifferenceHeat(); break;
    case Command::Wipe: view_.toggleWipe(); break;
    case Command::Labels: view_.toggleOverlays(now); break;
    case Command::Save: save(); break;
    case Command::SaveFrames: saveFrames(); break;
    case Command::Swap: view_.swap(); break;
    case Command::Timeline:
        view_.toggleTimeline();
        if (metrics_ == nullptr) {
            ownMetrics_ = std::make_unique<MetricsWorker>(nullptr);
            metrics_ = ownMetrics_.get();
            measurePairsMade();
        }
        break;
    case Command::TimelineFigure:
        view_.cycleFigure();
        worstRank_ = -1;
        break;
    case Command::WorstPair: goToWorst(worstRank_ = 0); break;
    case Command::NextWorse: goToWorst(++worstRank_); break;
    case Command::TimelineSeek: goToColumn(view_.stripColumn()); break;
    case Command::Quit:
    case Command::Swallowed: break;
    }
    // Held or going on, the labels come up to say so.
    if (player_.held() != held) {
        view_.pairChanged(now);
    }
}

// A key the toolkit's own wait gave, where nothing took it first.
void WindowSide::take(int key) {
    if (key != -1) {
        triggers_.push_back(isEscapeKey(key) ? 27 : key & 0xFF);
    }
}

bool WindowSide::viewChanged(Clock::time_point now) {
    const cv::Size size = windowPictureSize(window_);
    view_.setPictureSize(size.width, size.height);
    return view_.changed(now);
}

namespace {

// How a pair's figure is read for the strip's figure.
double (*figureFor(TimelineFigure figure))(const PairMetrics&) {
    return figure == TimelineFigure::LumaPsnr ? &lumaPsnrOf : &ssimAllOf;
}

}  // namespace

long WindowSide::timelineLength(long made) const {
    const double frames = frames_.reader(0).frameCount() - static_cast<double>(player_.firstFrame(0));
    return std::max(made, frames >= 1 && frames < 1e9 ? static_cast<long>(frames) : 0L);
}

cv::Mat WindowSide::withTimeline(const cv::Mat& picture) {
    if (!view_.timeline() || metrics_ == nullptr) {
        return picture;
    }
    TimelineStrip strip;
    strip.figure = view_.figure();
    strip.values = metrics_->figures(figureFor(strip.figure));
    strip.length = timelineLength(static_cast<long>(strip.values.size()));
    strip.shown = metrics_->indexOf(player_.frameNumber(0), player_.frameNumber(1));
    // On a copy: the picture may be the canvas the recording takes.
    timelined_.create(picture.size(), picture.type());
    picture.copyTo(timelined_);
    drawTimeline(timelined_, strip);
    return timelined_;
}

// The frames are those kept for going back: referring to them costs no memory, and none is
// decoded again for it.
void WindowSide::measurePairsMade() {
    for (const std::array<long, 2>& made : player_.pairsMade()) {
        const long numbers[2] = {made[0], made[1]};
        const KeptFrame* kept[2] = {frames_.kept(0, numbers[0]), frames_.kept(1, numbers[1])};
        if (kept[0] != nullptr && kept[1] != nullptr && kept[0]->frame != nullptr && kept[1]->frame != nullptr) {
            const double times[2] = {kept[0]->time, kept[1]->time};
            metrics_->measure(*kept[0]->frame, *kept[1]->frame, numbers, times, true);
        }
    }
}

void WindowSide::goToWorst(long rank) {
    if (metrics_ == nullptr) {
        return;
    }
    // The pairs and their figures as one list: more may be measured meanwhile.
    const std::vector<MeasuredPair> pairs = metrics_->measured();
    std::vector<double> values;
    for (const MeasuredPair& pair : pairs) {
        values.push_back(figureFor(view_.figure())(pair.metrics));
    }
    const std::vector<long> order = worstFirst(values);
    if (order.empty()) {
        return;
    }
    worstRank_ = std::min(rank, static_cast<long>(order.size()) - 1);
    player_.goTo(pairs[static_cast<std::size_t>(order[static_cast<std::size_t>(worstRank_)])].frames);
}

void WindowSide::goToColumn(int column) {
    if (metrics_ == nullptr) {
        return;
    }
    const std::vector<MeasuredPair> pairs = metrics_->measured();
    const cv::Size size = windowPictureSize(window_);
    const long made = static_cast<long>(pairs.size());
    const long pair = pairAtColumn(timelineRect(size), column, timelineLength(made), made);
    if (pair >= 0) {
        player_.goTo(pairs[static_cast<std::size_t>(pair)].frames);
    }
}

void WindowSide::saveFrames() {
    for (int k = 0; k < 2; ++k) {
        const DecodedPicture picture = frames_.picture(k);
        if (picture.frame == nullptr) {
            continue;
        }
        std::string why;
        const std::string name = saveFrameSnapshot(picture, k + 1, shown_.frames[k], why);
        if (name.empty()) {
            std::fprintf(stderr, "Frame %ld of video file %d could not be saved: %s.\n", shown_.frames[k], k + 1,
                         why.c_str());
        } else {
            std::printf("Saved frame %ld of video file %d as %s.\n", shown_.frames[k], k + 1, name.c_str());
        }
    }
    std::fflush(stdout);
}

void WindowSide::save() {
    if (shown_.picture.empty()) {
        return;
    }
    std::string why;
    const std::string name = saveSnapshot(shown_.picture, shown_.frames[0], shown_.frames[1], why);
    if (name.empty()) {
        std::fprintf(stderr, "The window's picture could not be saved: %s.\n", why.c_str());
    } else {
        std::printf("Saved the window's picture as %s.\n", name.c_str());
        std::fflush(stdout);
    }
}

}  // namespace tandemreel
