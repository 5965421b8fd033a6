// Makes a test or sample clip: tandemreel_clip OUT WIDTH HEIGHT FPS FRAMES [TAG], or the demo's
// scene at a JPEG quality: tandemreel_clip --scene OUT WIDTH HEIGHT FPS FRAMES QUALITY
#include "clip_maker.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Exit status tells a caller what went wrong: 2 for arguments refused before anything is written,
// 1 for a clip that could not be made, 0 for success.
int main(int argc, char** argv) {
    const bool scene = argc > 1 && std::strcmp(argv[1], "--scene") == 0;
    if (scene ? argc != 8 : (argc < 6 || argc > 7)) {
        std::fprintf(stderr, "usage: tandemreel_clip OUT WIDTH HEIGHT FPS FRAMES [TAG]\n"
                             "       tandemreel_clip --scene OUT WIDTH HEIGHT FPS FRAMES QUALITY\n");
        return 2;
    }
    // Skips the flag so that both forms share indices: args[1] is OUT and args[5] FRAMES, while
    // args[6] is QUALITY for a scene and TAG for a clip.
    char** args = scene ? argv + 1 : argv;
    tandemreel::testing::ClipSpec look;
    look.width = std::atoi(args[2]);
    look.height = std::atoi(args[3]);
    look.fps = std::atof(args[4]);
    look.frames = std::atoi(args[5]);
    // Without a TAG, argc is 6 and args[6] is the null pointer ending argv, which atoi must not be
    // given.
    look.tag = !scene && argc == 7 ? std::atoi(args[6]) : 0;
    const int quality = scene ? std::atoi(args[6]) : 0;
    // atoi and atof give 0 for text that is no number, so a width of "abc" is refused here too.
    if (look.width < 1 || look.height < 1 || look.fps <= 0 || look.frames < 0 ||
        (scene && (quality < 1 || quality > 100))) {
        std::fprintf(stderr, "tandemreel_clip: size, rate and frame count must be positive, the "
                             "quality 1 to 100\n");
        return 2;
    }
    const bool made = scene ? tandemreel::testing::makeScene(args[1], {look.width, look.height},
                                                             look.fps, look.frames, quality)
                            : tandemreel::testing::makeClip(args[1], look);
    if (!made) {
        std::fprintf(stderr, "tandemreel_clip: could not write '%s'\n", args[1]);
        return 1;
    }
    return 0;
}
