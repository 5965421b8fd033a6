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
    tandemreel::testing::ClipSpec spec;
    spec.width = std::atoi(argv[2]);
    spec.height = std::atoi(argv[3]);
    spec.fps = std::atof(argv[4]);
    spec.frames = std::atoi(argv[5]);
    spec.tag = argc == 7 ? std::atoi(argv[6]) : 0;
    if (spec.width < 1 || spec.height < 1 || spec.fps <= 0 || spec.frames < 0) {
        std::fprintf(stderr, "tandemreel_clip: size, rate and frame count must be positive\n");
        return 2;
    }
    if (!tandemreel::testing::makeClip(argv[1], spec)) {
        std::fprintf(stderr, "tandemreel_clip: could not write '%s'\n", argv[1]);
        return 1;
    }
    return 0;
}
