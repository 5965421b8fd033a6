// Makes a test or sample clip: tandemreel_clip OUT WIDTH HEIGHT FPS FRAMES [TAG]
#include "clip_maker.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc < 6 || argc > 7) {
        std::fprintf(stderr, "usage: tandemreel_clip OUT WIDTH HEIGHT FPS FRAMES [TAG]\n");
        return 2;
    }
    tandemreel::testing::ClipSpec look;
    look.width = std::atoi(argv[2]);
    look.height = std::atoi(argv[3]);
    look.fps = std::atof(argv[4]);
    look.frames = std::atoi(argv[5]);
    look.tag = argc == 7 ? std::atoi(argv[6]) : 0;
    if (look.width < 1 || look.height < 1 || look.fps <= 0 || look.frames < 0) {
        std::fprintf(stderr, "tandemreel_clip: size, rate and frame count must be positive\n");
        return 2;
    }
    if (!tandemreel::testing::makeClip(argv[1], look)) {
        std::fprintf(stderr, "tandemreel_clip: could not write '%s'\n", argv[1]);
        return 1;
    }
    return 0;
}
