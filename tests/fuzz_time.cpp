// libFuzzer target: the bytes are the three inputs of a run that moves through time as a user does
// in the window (passes, steps back past the frames kept, pages, forward again, the inputs lined
// up anew), the frames decoded again by second readers on their threads, within a budget of a few
// frames.
#include "common/quiet_libraries.h"
#include "compose/tracks/track_frames.h"
#include "compose/player/player.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

// What a user does, one letter a step: 'p' a pass, ',' back, 'U' back a page, '.' forward,
// ']' and '[' the second input later and earlier, '}' the third later.
constexpr const char* kMoves = "pppppppp,,,U..........]pppp[,U,,...}.....pppp";
constexpr int kTracks = 3;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    tandemreel::quietLibraries();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tandemreel;
    // A file by a name the second readers open again, in memory.
    const int fd = memfd_create("input", MFD_CLOEXEC);
    if (fd < 0 || write(fd, data, size) != static_cast<ssize_t>(size)) {
        std::abort();
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    {
        Tracks tracks(kTracks);
        bool opened = true;
        for (Track& track : tracks) {
            track.path = path;
            track.reader = std::make_unique<VideoReader>();
            opened = opened && track.reader->open(path.c_str()) && track.reader->next();
        }
        if (opened) {
            // Room for a frame or two: every step back past them decodes again. Unpaced: every
            // pass is due when asked.
            TrackFrames frames(tracks, 1);
            Player player(frames, {0, 1, 0}, 0);
            for (const char* move = kMoves; *move != '\0'; ++move) {
                switch (*move) {
                case ',': player.stepBack(); break;
                case 'U': player.stepBack(25); break;
                case '.': player.stepForward(); break;
                case ']': player.lineUp(1, 1); break;
                case '[': player.lineUp(1, -1); break;
                case '}': player.lineUp(2, 1); break;
                default: break;
                }
                const std::vector<long> before = player.shown().frames;
                Step step = player.step(Player::Clock::now());
                while (step == Step::Pending) {
                    frames.waitForProgress(Player::Clock::now() + std::chrono::milliseconds(100));
                    step = player.step(Player::Clock::now());
                }
                if (step == Step::End || step == Step::Failed) {
                    break;
                }
                // What is shown is what the player says: a picture of every track wherever a
                // row is shown, and nothing moved where no step was taken.
                for (int k = 0; k < kTracks && step != Step::None; ++k) {
                    if (player.shown().picture(k).frame == nullptr) {
                        std::abort();
                    }
                }
                if (step == Step::None && player.shown().frames != before) {
                    std::abort();
                }
            }
        }
    }
    close(fd);
    return 0;
}
