#include "compose/window_presenter.h"

#include "common/process_limits.h"
#include "common/start_text.h"
#include "common/stop_request.h"
#include "compose/display/commands.h"
#include "compose/display/difference.h"
#include "compose/display/pacing.h"
#include "compose/display/pixel_values.h"
#include "compose/display/snapshot.h"
#include "compose/metrics/frame_facts.h"
#include "compose/metrics/pair_metrics.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tandemreel {

namespace {

// How often the title's frame numbers go on while playing.
constexpr auto kStatusEvery = std::chrono::milliseconds(200);

// How often a wait looks at the view, to show what the mouse changed and the labels fading.
constexpr auto kViewLook = std::chrono::milliseconds(20);

// How long a drag along the strip rests before the exact row there is gone to.
constexpr auto kScrubRest = std::chrono::milliseconds(150);

// How long a wait for the tracks' frames lets the window's own events wait.
constexpr auto kFramesLook = std::chrono::milliseconds(3);

// The commands that ask the player for another row.
bool movesInTime(Command command) {
    switch (command) {
    case Command::StepForward:
    case Command::StepBack:
    case Command::PageForward:
    case Command::PageBack:
    case Command::StepWhileHeld:
    case Command::TimelineSeek:
    case Command::TimelineScrub:
    case Command::WorstPair:
    case Command::WorstOfAll:
    case Command::NextWorse:
    case Command::FirstRow:
    case Command::NewestRow:
        return true;
    default:
        return false;
    }
}

// The key that starts typing a frame or a time to go to, and the most typed.
constexpr int kGoToKey = ':';
constexpr std::size_t kMostTyped = 24;

bool endsTyping(int trigger) { return trigger == 13 || trigger == 10 || trigger == 27 || trigger >= 0x100; }

// How a row's figure is read for the strip's figure.
double (*figureFor(TimelineFigure figure))(const Figures&) {
    switch (figure) {
    case TimelineFigure::LumaPsnr: return &lumaPsnrOf;
    case TimelineFigure::Ssim: return &ssimAllOf;
    case TimelineFigure::SsimLuma: return &ssimLumaOf;
    case TimelineFigure::Size: return &sizeOf;
    case TimelineFigure::Quantiser: return &quantiserOf;
    }
    return &lumaPsnrOf;
}

// What the worst rows go by: the strip's figure, or the luma PSNR where it shows the frames' facts.
double (*worstBy(TimelineFigure figure))(const Figures&) {
    return figure == TimelineFigure::Size || figure == TimelineFigure::Quantiser ? &lumaPsnrOf : figureFor(figure);
}

}  // namespace

std::vector<std::string> labelNames(const Tracks& tracks) {
    std::vector<std::string> names;
    for (const Track& track : tracks) {
        names.push_back(labelName(track.path));
    }
    return names;
}

WindowPresenter::WindowPresenter(RunState& state, Player& player, TrackFrames& frames, PassCanvas& canvas,
                                 EachAtOnce& each, Measuring* measuring)
    : window_(state.window),
      outputFps_(state.outputFps),
      player_(player),
      frames_(frames),
      canvas_(canvas),
      names_(labelNames(state.tracks)),
      measuring_(measuring),
      view_(state.canvas.layout(), names_, Clock::now()),
      mouse_([this](int event, int x, int y, int flags) {
                 const int trigger = view_.mouse(event, x, y, flags, Clock::now());
                 pointerMoved_ = true;
                 if (trigger != -1) {
                     takeTrigger(trigger);
                 }
             },
             [this](double shareX, double shareY, int delta) { view_.wheel(shareX, shareY, delta, Clock::now()); }),
      keys_([this](int trigger) { takeTrigger(trigger); }),
      picture_(state.canvas.layout(), each) {
    clipWanted_ = measuring != nullptr;
}

// ESC while a frame is typed leaves the typing, not the run.
bool WindowPresenter::quitAsked() const {
    bool typing = typing_;
    for (const int trigger : triggers_) {
        if (!typing && commandFor(trigger) == Command::Quit) {
            return true;
        }
        typing = typing ? !endsTyping(trigger) : trigger == kGoToKey;
    }
    return false;
}

void WindowPresenter::show() {
    const cv::Size size = windowPictureSize(window_);
    view_.setPictureSize(size.width, size.height);
    const ShownRow& row = player_.shown();
    std::vector<double> times;
    std::vector<DecodedPicture> pictures;
    for (int k = 0; k < player_.tracks(); ++k) {
        times.push_back(row.time(k));
        pictures.push_back(row.picture(k));
    }
    const auto now = Clock::now();
    const ViewFrame frame = view_.frame(row.frames, times, now, player_.held());
    shownFrame_ = frame;
    const cv::Mat* canvas = picture_.showsCanvas(size, frame) ? &canvas_.image(row) : canvas_.filled(row.id);
    long id = row.id;
    if (frame.plane != Plane::Picture) {
        // A plane in grey: a picture of its own for each row and plane, never the canvas's.
        planes_.resize(pictures.size());
        for (std::size_t k = 0; k < pictures.size(); ++k) {
            pictures[k] = planePicture(pictures[k], frame.plane, planes_[k]);
        }
        canvas = nullptr;
        id = -(row.id * 4 + static_cast<long>(frame.plane));
    }
    shown_ = {withTimeline(picture_.make(size, frame, pictures, id, canvas)), row.frames, row.id};
    showStatus(row, frame, now);
    // The toolkit's paint that runs out of memory ends the process without a word: the run
    // ends first, said so, with its files finished.
    if (!roomToPaint(memoryLeft(), static_cast<long long>(shown_.picture.total() * shown_.picture.elemSize()))) {
        noMemory_ = true;
        noMemoryFor_ = "show the pairs in the window";
        return;
    }
    take(showPicture(shown_.picture));
}

// The luma PSNR of the difference shown, as the figures give it: the row's own where they are
// known, else measured here once a row, as they would be.
bool WindowPresenter::differencePsnr(const ShownRow& row, int compared, double& psnr) {
    if (const std::optional<Figures> figures = player_.rows().figuresOf(player_.shownIndex(), compared);
        figures && figures->known) {
        psnr = figures->psnr[0];
        return true;
    }
    if (psnrRow_ != row.id || psnrCompared_ != compared) {
        psnrRow_ = row.id;
        psnrCompared_ = compared;
        psnrKnown_ = false;
        const DecodedPicture reference = row.picture(0);
        const DecodedPicture other = row.picture(compared);
        if (reference.frame != nullptr && other.frame != nullptr) {
            std::string why;
            const std::vector<Figures> figures = differenceMeter_.measure(reference, {other}, {compared + 1}, why);
            psnrKnown_ = !figures.empty() && figures.front().known;
            psnr_ = psnrKnown_ ? figures.front().psnr[0] : 0;
        }
    }
    psnr = psnr_;
    return psnrKnown_;
}

std::optional<Figures> WindowPresenter::shownFigures() const {
    return player_.rows().figuresOf(player_.shownIndex(), view_.compared());
}

void WindowPresenter::showStatus(const ShownRow& row, const ViewFrame& frame, Clock::time_point now) {
    // While playing, the title goes on a few times a second: each change costs the window's
    // thread a round with the toolkit and the window manager.
    if (!player_.held() && now - statusAt_ < kStatusEvery) {
        return;
    }
    std::vector<double> times;
    for (int k = 0; k < player_.tracks(); ++k) {
        times.push_back(row.time(k));
    }
    std::vector<FrameFacts> facts;
    for (int k = 0; k < player_.tracks(); ++k) {
        const DecodedPicture picture = row.picture(k);
        facts.push_back(picture.frame != nullptr ? factsOf(*picture.frame) : FrameFacts{});
    }
    std::string status = statusLine(row.frames, times, frame.compared, names_, facts);
    // Paired by number, a row whose times have drifted apart says by how much.
    const DriftWatch& drift = player_.drift(frame.compared);
    if (player_.pairing() == Pairing::ByNumber && drift.drifts(row.time(0), row.time(frame.compared))) {
        char apart[64];
        std::snprintf(apart, sizeof apart, " | times %+.3f s apart", drift.apart(row.time(0), row.time(frame.compared)));
        status += apart;
    }
    if (player_.atEnd()) {
        status += " | the last pair";
    }
    if (player_.atOldest()) {
        status += " | the oldest pair kept";
    }
    if (typing_) {
        status += " | go to: " + typed_ + (typedWrong_ ? " (a frame number, or seconds ending in s)" : "_");
    }
    // The samples under the pointer, each input's at the same point of the scene.
    std::vector<ScenePoint> points;
    if (view_.pointedAt(points)) {
        std::string values;
        for (int k = 0; k < player_.tracks() && k < static_cast<int>(points.size()); ++k) {
            const int x = static_cast<int>(std::floor(points[static_cast<std::size_t>(k)].x));
            const int y = static_cast<int>(std::floor(points[static_cast<std::size_t>(k)].y));
            const std::string samples = sampleValuesAt(row.picture(k), x, y);
            if (!samples.empty()) {
                values += (values.empty() ? "" : "; ") + std::to_string(k + 1) + " at " + std::to_string(x) + "," +
                          std::to_string(y) + ": " + samples;
            }
        }
        if (!values.empty()) {
            status += " | " + values;
        }
    }
    if (frame.swapped) {
        status += " | swapped";
    }
    if (frame.plane != Plane::Picture) {
        const char* names[] = {"", "Y", "U", "V"};
        status += std::string(" | plane ") + names[static_cast<int>(frame.plane)];
    }
    if (measuring_ != nullptr) {
        const std::optional<Figures> figures = shownFigures();
        status += figures ? " | PSNR " + figureText(figures->psnr[0], 2) + " dB, SSIM All " + figureText(figures->ssimAll, 4)
                          : " | PSNR -, SSIM All -";
        figuresPending_ = !figures;
    }
    if (frame.comparison == Comparison::Difference) {
        // Measured only when it is shown: a few times a second while playing.
        double psnr = 0;
        const bool known = differencePsnr(row, frame.compared, psnr);
        status += " | " + differenceTitle(frame.difference) + " | " + psnrText(psnr, known);
    }
    if (status != status_) {
        tandemreel::showStatus(status);
        status_ = status;
        statusAt_ = now;
    }
}

bool WindowPresenter::waitForStep() {
    for (;;) {
        if (noMemory_ || !takeCommands()) {
            return false;
        }
        if (windowClosed() || stopSignal() != 0) {
            return false;
        }
        startClipPass();
        const auto now = Clock::now();
        // A drag resting on the strip: the exact row there.
        if (scrubbing_ && now - scrubbedAt_ >= kScrubRest && !player_.asked()) {
            scrubbing_ = false;
            goToColumn(view_.stripColumn());
        }
        if (player_.due(now)) {
            return true;
        }
        const auto deadline = player_.deadline();
        // The next pass shows what changed when it comes soon: making the picture again then
        // would only put it off.
        const bool passSoon = !player_.held() && deadline - now < kViewLook;
        // The row's figures, measured beside the window, come to the title once they are known.
        const bool figuresCame = figuresPending_ && shownFigures().has_value();
        if (!passSoon && (viewChanged(now) || figuresCame || retitle_)) {
            retitle_ = false;
            pointerMoved_ = false;
            show();
            continue;
        }
        // The pointer moved: the title says the samples under it, the picture stays.
        if (pointerMoved_ && player_.held()) {
            pointerMoved_ = false;
            showStatus(player_.shown(), shownFrame_, now);
        }
        take(waitKeyUntil(player_.held() ? now + kViewLook : std::min(deadline, now + kViewLook)));
    }
}

bool WindowPresenter::waitForFrames() {
    if (noMemory_ || !takeCommands(true) || windowClosed() || stopSignal() != 0) {
        return false;
    }
    const auto now = Clock::now();
    if (viewChanged(now)) {
        show();  // the row shown stays, zoomed and panned as the user likes meanwhile
    }
    frames_.waitForProgress(now + kFramesLook);
    take(pollWindow());
    return true;
}

bool WindowPresenter::takeCommands(bool replacing) {
    if (quitAsked()) {
        return false;
    }
    while (!triggers_.empty()) {
        // Steps back that came while one was under way join it; any step in time while one is
        // decoded takes its place.
        const Command next = commandFor(triggers_.front());
        const bool joins = (player_.backAsked() && (next == Command::StepBack || next == Command::PageBack)) ||
                           (replacing && movesInTime(next));
        if (player_.asked() && !joins) {
            break;
        }
        const int trigger = triggers_.front();
        triggers_.pop_front();
        act(trigger);
    }
    return true;
}

bool WindowPresenter::typeGoTo(int trigger) {
    if (!typing_) {
        if (trigger != kGoToKey) {
            return false;
        }
        typing_ = true;
        typed_.clear();
        typedWrong_ = false;
        retitle_ = true;
        return true;
    }
    retitle_ = true;
    if (trigger >= 0x100) {
        typing_ = false;  // a click or a key of its own: what it asks is done instead
        return false;
    }
    if (trigger == 27) {
        typing_ = false;
    } else if (trigger == 13 || trigger == 10) {
        const std::optional<StartAt> at = parseStart(typed_.c_str());
        typedWrong_ = !at;
        typing_ = !at;
        if (at && at->seconds >= 0) {
            player_.goToTime(at->seconds);
        } else if (at) {
            player_.goToFrame(at->frame);
        }
    } else if (trigger == 8) {
        if (!typed_.empty()) {
            typed_.pop_back();
        }
        typedWrong_ = false;
    } else if (trigger >= ' ' && trigger < 127 && typed_.size() < kMostTyped) {
        typed_ += static_cast<char>(trigger);
        typedWrong_ = false;
    }
    return true;
}

void WindowPresenter::act(int trigger) {
    const auto now = Clock::now();
    const bool held = player_.held();
    if (typeGoTo(trigger)) {
        if (player_.held() != held) {
            view_.pairChanged(now);
        }
        return;
    }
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
    case Command::ComparedLater: player_.lineUp(view_.compared(), 1); break;
    case Command::ComparedEarlier: player_.lineUp(view_.compared(), -1); break;
    case Command::Choose:
        view_.choose(chosenBy(trigger));
        worstRank_ = worstOfAll_ ? worstRank_ : -1;
        break;
    case Command::Fit: view_.fit(now); break;
    case Command::Difference:
        view_.toggleDifference();
        // Until the user sets it, the gain fits the pair shown as the difference comes up.
        if (view_.comparison() == Comparison::Difference && !gainChosen_) {
            double psnr = 0;
            view_.setGain(gainFitting(differencePsnr(player_.shown(), view_.compared(), psnr) ? psnr : NAN));
        }
        break;
    case Command::GainDown:
        gainChosen_ = true;
        view_.changeGain(-1);
        break;
    case Command::GainUp:
        gainChosen_ = true;
        view_.changeGain(1);
        break;
    case Command::DifferenceLuma: view_.toggleDifferenceLuma(); break;
    case Command::DifferenceHeat: view_.toggleDifferenceHeat(); break;
    case Command::Wipe: view_.toggleWipe(); break;
    case Command::Labels: view_.toggleOverlays(now); break;
    case Command::Save: save(); break;
    case Command::SaveFrames: saveFrames(); break;
    case Command::Swap: view_.swap(); break;
    case Command::Planes: view_.cyclePlane(); break;
    case Command::Timeline:
        view_.toggleTimeline();
        askFigures();
        break;
    case Command::TimelineFigure:
        view_.cycleFigure();
        worstRank_ = -1;
        break;
    case Command::WorstPair: askFigures(); goToWorst(worstRank_ = 0, worstOfAll_ = false); break;
    case Command::WorstOfAll: askFigures(); goToWorst(worstRank_ = 0, worstOfAll_ = true); break;
    case Command::NextWorse: goToWorst(++worstRank_, worstOfAll_); break;
    case Command::TimelineSeek:
        scrubbing_ = false;
        goToColumn(view_.stripColumn());
        break;
    case Command::TimelineScrub:
        scrubbing_ = true;
        scrubbedAt_ = now;
        goToColumn(view_.stripColumn(), true);
        break;
    case Command::FirstRow: player_.goToFrame(player_.firstFrame(0)); break;
    case Command::NewestRow: player_.goToLast(); break;
    case Command::Quit:
    case Command::Swallowed: break;
    }
    // Held or going on, the labels come up to say so.
    if (player_.held() != held) {
        view_.pairChanged(now);
    }
}

// A key the toolkit's own wait gave, where nothing took it first.
void WindowPresenter::take(int key) {
    if (key != -1) {
        takeTrigger(isEscapeKey(key) ? 27 : key & 0xFF);
    }
}

void WindowPresenter::takeTrigger(int trigger) noexcept {
    try {
        triggers_.push_back(trigger);
    } catch (...) {
        noMemory_ = true;  // a key lost is no key ignored: the run ends, and says why
        noMemoryFor_ = "keep the window's keys";
    }
}

bool WindowPresenter::viewChanged(Clock::time_point now) {
    const cv::Size size = windowPictureSize(window_);
    view_.setPictureSize(size.width, size.height);
    return view_.changed(now);
}

long WindowPresenter::timelineLength(long made) const {
    // The frames counted where they are known, else as the container states them.
    const long counted = frames_.frameCount(0);
    const double frames = (counted >= 0 ? static_cast<double>(counted) : frames_.reader(0).frameCount()) -
                          static_cast<double>(player_.firstFrame(0));
    return std::max(made, frames >= 1 && frames < 1e9 ? static_cast<long>(frames) : 0L);
}

long WindowPresenter::timelineFirst() const {
    const RowTable& rows = player_.rows();
    return rows.empty() ? 0 : std::max(0L, rows.row(0).frames[0] - player_.firstFrame(0));
}

cv::Mat WindowPresenter::withTimeline(const cv::Mat& picture) {
    if (!view_.timeline() || measuring_ == nullptr) {
        return picture;
    }
    TimelineStrip strip;
    strip.figure = view_.figure();
    for (int k = 1; k < player_.tracks(); ++k) {
        strip.curves.push_back({k + 1, names_[static_cast<std::size_t>(k)],
                                player_.rows().figureOf(k, figureFor(strip.figure)), player_.rows().figureOf(k, &keyOf)});
    }
    const long made = static_cast<long>(player_.rows().size());
    strip.first = timelineFirst();
    strip.length = timelineLength(strip.first + made);
    strip.shown = static_cast<long>(player_.shownIndex());
    strip.said = view_.compared() - 1;
    if (player_.pairing() == Pairing::ByNumber && made > 0) {
        const long oldest = player_.rows().row(0).frames[0];
        for (const auto& [from, to] : player_.drift(view_.compared()).spans()) {
            strip.drifted.emplace_back(from - oldest, to - oldest);
        }
    }
    // On a copy: the picture may be the canvas the recording takes.
    timelined_.create(picture.size(), picture.type());
    picture.copyTo(timelined_);
    drawTimeline(timelined_, strip);
    return timelined_;
}

void WindowPresenter::askFigures() {
    clipWanted_ = true;
    if (measuring_ == nullptr) {
        ownMeasuring_ = std::make_unique<Measuring>(nullptr, &player_.rows(), names_);
        measuring_ = ownMeasuring_.get();
        measureRowsMade();
    }
    startClipPass();
}

void WindowPresenter::startClipPass() {
    if (!clipWanted_ || clipPass_ != nullptr || player_.rows().empty()) {
        return;
    }
    std::vector<ClipPass::Input> inputs;
    for (int k = 0; k < player_.tracks(); ++k) {
        const std::vector<std::int64_t>* stamps = frames_.indexedStamps(k);
        if (stamps == nullptr) {
            return;  // not yet indexed, or never: a pipe, a stream
        }
        inputs.push_back({frames_.path(k), frames_.reader(k).fileOpened(), stamps, &frames_.damage(k)});
    }
    if (player_.makeEveryRow()) {
        clipPass_ = std::make_unique<ClipPass>(std::move(inputs), player_.rows(), names_);
    }
}

// The frames are those kept for going back: referring to them costs no memory, and none is
// decoded again for it.
void WindowPresenter::measureRowsMade() {
    const RowTable& rows = player_.rows();
    for (std::size_t index = 0; index < rows.size(); ++index) {
        const Row row = rows.row(index);
        const KeptFrame* reference = frames_.kept(0, row.frames[0]);
        if (reference == nullptr || reference->frame == nullptr) {
            continue;
        }
        std::vector<Measuring::Compared> compared;
        for (int k = 1; k < player_.tracks(); ++k) {
            const long number = row.frames[static_cast<std::size_t>(k)];
            const KeptFrame* other = frames_.kept(k, number);
            if (other != nullptr && other->frame != nullptr) {
                compared.push_back({k + 1, other->picture(), number, other->time});
            }
        }
        measuring_->measure(reference->picture(), row.frames[0], reference->time, compared, false, true);
    }
}

void WindowPresenter::goToWorst(long rank, bool ofAll) {
    if (measuring_ == nullptr) {
        return;
    }
    // Each measured row's figure by input, from the worst: for the one compared, or for all.
    struct Ranked {
        double value;
        long row;
        int track;
    };
    std::vector<Ranked> ranked;
    for (int k = 1; k < player_.tracks(); ++k) {
        if (!ofAll && k != view_.compared()) {
            continue;
        }
        const std::vector<double> values = player_.rows().figureOf(k, worstBy(view_.figure()));
        for (const long row : worstFirst(values)) {
            ranked.push_back({values[static_cast<std::size_t>(row)], row, k});
        }
    }
    std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) { return a.value < b.value; });
    if (ranked.empty()) {
        return;
    }
    worstRank_ = std::min(rank, static_cast<long>(ranked.size()) - 1);
    const Ranked& worst = ranked[static_cast<std::size_t>(worstRank_)];
    view_.choose(worst.track);
    player_.goTo(worst.row);
}

void WindowPresenter::goToColumn(int column, bool keyFrame) {
    if (measuring_ == nullptr) {
        return;
    }
    const cv::Size size = windowPictureSize(window_);
    const long made = static_cast<long>(player_.rows().size());
    const long first = timelineFirst();
    const long length = timelineLength(first + made);
    // Where every frame is known, a place where no row is made yet is gone to all the same.
    const bool counted = frames_.frameCount(0) >= 0;
    const long at = pairAtColumn(timelineRect(size), column, length, counted ? length : first + made);
    if (at >= 0 && counted) {
        long frame = player_.firstFrame(0) + at;
        // A drag takes the key frame there, unless the row's frames are at hand anyway.
        const long index = player_.rows().indexOf(frame);
        if (keyFrame && (index < 0 || !frames_.atHand(player_.rows().row(static_cast<std::size_t>(index)).frames))) {
            frame = std::max(player_.firstFrame(0), frames_.keyBefore(0, frame));
        }
        player_.goToFrame(frame);
    } else if (at >= first && at < first + made) {
        player_.goTo(at - first);
    } else if (at >= 0) {
        player_.goTo(std::clamp(at - first, 0L, made - 1));
    }
}

void WindowPresenter::saveFrames() {
    const ShownRow& row = player_.shown();
    for (int k = 0; k < player_.tracks(); ++k) {
        const DecodedPicture picture = row.picture(k);
        if (picture.frame == nullptr) {
            continue;
        }
        const long frame = row.frames[static_cast<std::size_t>(k)];
        std::string why;
        const std::string name = saveFrameSnapshot(picture, k + 1, frame, why);
        if (name.empty()) {
            std::fprintf(stderr, "Frame %ld of video file %d could not be saved: %s.\n", frame, k + 1, why.c_str());
        } else {
            std::printf("Saved frame %ld of video file %d as %s.\n", frame, k + 1, name.c_str());
        }
    }
    std::fflush(stdout);
}

void WindowPresenter::save() {
    if (shown_.picture.empty()) {
        return;
    }
    std::string why;
    const std::string name = saveSnapshot(shown_.picture, shown_.frames, why);
    if (name.empty()) {
        std::fprintf(stderr, "The window's picture could not be saved: %s.\n", why.c_str());
    } else {
        std::printf("Saved the window's picture as %s.\n", name.c_str());
        std::fflush(stdout);
    }
}

}  // namespace tandemreel
