// The window's going to a frame, without the window: every input opened as the program opens it,
// the player held, then each frame asked for gone to as a key or a click goes to it, timed from
// the asking to the row at hand. "jump" goes to each frame named in turn; "back" goes to a frame,
// then steps back one frame at a time, at a key's repeat rate, timing each step; "strip" has the
// whole clip measured as the strip asks for it, timed until every row is.
#include "app/run.h"
#include "compose/clip_pass.h"
#include "common/process_limits.h"
#include "compose/player/player.h"
#include "compose/tracks/frame_history.h"
#include "compose/tracks/track_frames.h"
#include "compose/tracks/tracks.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Takes the player's steps until one shows a row; the milliseconds it took, or -1.
double untilShown(tandemreel::Player& player, tandemreel::TrackFrames& frames, Clock::time_point asked) {
    for (;;) {
        const tandemreel::Step step = player.step(Clock::now());
        if (step == tandemreel::Step::Pending) {
            frames.waitForProgress(Clock::now() + std::chrono::milliseconds(5));
            continue;
        }
        if (step != tandemreel::Step::NewPass && step != tandemreel::Step::Shown) {
            return -1;
        }
        return std::chrono::duration<double, std::milli>(Clock::now() - asked).count();
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr,
                     "usage: seek_pair jump <frame,frame,...> <input_video1> <input_video2>...\n"
                     "       seek_pair back <frame>,<steps>,<ms between> <input_video1> <input_video2>...\n"
                     "       seek_pair strip 0 <input_video1> <input_video2>...\n");
        return 2;
    }
    tandemreel::prepareProcess();
    tandemreel::Tracks tracks;
    if (!tandemreel::openSources(std::vector<const char*>(argv + 3, argv + argc), tracks) ||
        !tandemreel::readFirstFrames(tracks)) {
        return 1;
    }
    std::vector<long> numbers;
    for (const char* at = argv[2]; *at != '\0';) {
        char* end = nullptr;
        numbers.push_back(std::strtol(at, &end, 10));
        at = *end == ',' ? end + 1 : end;
    }
    int failed = 0;
    {
        tandemreel::TrackFrames frames(tracks, tandemreel::historyBudget(tandemreel::physicalMemory()));
        tandemreel::Player player(frames, {}, 0, true);
        untilShown(player, frames, Clock::now());
        // The frames' index read first, as it is by the time a user asks.
        while (frames.frameCount(0) < 0) {
            frames.waitForProgress(Clock::now() + std::chrono::milliseconds(20));
        }
        const auto check = [&](long frame) {
            if (player.frameNumber(0) != frame) {
                std::fprintf(stderr, "seek_pair: frame %ld shown for %ld\n", player.frameNumber(0), frame);
                ++failed;
            }
        };
        if (std::strcmp(argv[1], "jump") == 0) {
            for (const long frame : numbers) {
                player.goToFrame(frame);
                std::printf("%.1f\n", untilShown(player, frames, Clock::now()));
                check(frame);
            }
        } else if (std::strcmp(argv[1], "strip") == 0) {
            const auto asked = Clock::now();
            std::vector<tandemreel::ClipPass::Input> inputs;
            std::vector<std::string> names;
            for (int k = 0; k < player.tracks(); ++k) {
                inputs.push_back({frames.path(k), frames.reader(k).fileOpened(), frames.indexedStamps(k),
                                  &frames.damage(k)});
                names.push_back(frames.path(k));
            }
            if (!player.makeEveryRow()) {
                std::fprintf(stderr, "seek_pair: the rows could not be made\n");
                return 1;
            }
            tandemreel::ClipPass pass(std::move(inputs), player.rows(), names);
            const auto measured = [&] {
                for (int k = 1; k < player.tracks(); ++k) {
                    if (player.rows().measured(k) < static_cast<long>(player.rows().size())) {
                        return false;
                    }
                }
                return true;
            };
            while (!measured()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            std::printf("%.1f\n%zu rows\n", std::chrono::duration<double, std::milli>(Clock::now() - asked).count(),
                        player.rows().size());
            failed = pass.finish() ? failed : failed + 1;
        } else if (numbers.size() == 3) {
            player.goToFrame(numbers[0]);
            untilShown(player, frames, Clock::now());
            check(numbers[0]);
            for (long step = 1; step <= numbers[1]; ++step) {
                std::this_thread::sleep_for(std::chrono::milliseconds(numbers[2]));
                player.stepBack();
                std::printf("%.1f\n", untilShown(player, frames, Clock::now()));
                check(numbers[0] - step);
            }
        }
    }
    tandemreel::closeSources(tracks);
    return failed == 0 ? 0 : 1;
}
