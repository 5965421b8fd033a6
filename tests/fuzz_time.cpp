// libFuzzer target: the bytes are both inputs of a run that moves through time as a user does in
// the window (passes, steps back past the frames kept, pages, forward again, the inputs lined up
// anew), the frames decoded again by second readers, within a budget of a few frames.
#include "common/quiet_libraries.h"
#include "compose/tracks/track_frames.h"
#include "compose/player/player.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// What a user does, one letter a step: 'p' a pass, ',' back, 'U' back a page, '.' forward,
// ']' and '[' the second input later and earlier.
constexpr const char* kMoves = "pppppppp,,,U..........]pppp[,U,,........pppp";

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
        Inputs inputs;
        bool opened = true;
        for (int k = 0; k < 2 && opened; ++k) {
            inputs[k].path = path;
            inputs[k].reader = std::make_unique<VideoReader>();
            opened = inputs[k].reader->open(path.c_str()) && inputs[k].reader->next();
        }
        if (opened) {
            // Room for a frame or two: every step back past them decodes again.
            InputFrames frames(inputs, 1);
            Player player(frames, 1);
            for (const char* move = kMoves; *move != '\0'; ++move) {
                switch (*move) {
                case ',': player.stepBack(); break;
                case 'U': player.stepBack(25); break;
                case '.': player.stepForward(); break;
                case ']': player.lineUp(1); break;
                case '[': player.lineUp(-1); break;
                default: break;
                }
                const long before[2] = {player.frameNumber(0), player.frameNumber(1)};
                const Step step = player.step(*move == 'p');
                if (step == Step::End || step == Step::Failed) {
                    break;
                }
                // What is shown is what the player says: a picture wherever a pair is shown.
                if (step != Step::None && (frames.picture(0).frame == nullptr || frames.picture(1).frame == nullptr)) {
                    std::abort();
                }
                if (step == Step::None && (player.frameNumber(0) != before[0] || player.frameNumber(1) != before[1])) {
                    std::abort();
                }
            }
        }
    }
    close(fd);
    return 0;
}
