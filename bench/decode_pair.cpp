// Both inputs opened and decoded in lockstep as the program does it, nothing made of the
// pictures: no recording of the pair can take less time, so ffmpeg's time over this one bounds
// any lead.
#include "app/run.h"
#include "compose/inputs/sources.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: decode_pair <input_video1> <input_video2>\n");
        return 2;
    }
    tandemreel::prepareProcess();  // the program's own heap settings and quiet libraries
    tandemreel::Inputs inputs;
    if (!tandemreel::openSources(argc, argv, inputs)) {
        return 1;
    }
    long pairs = 0;
    while (inputs[0].reader->next() && inputs[1].reader->next()) {
        ++pairs;
    }
    std::printf("%ld pairs\n", pairs);
    tandemreel::closeSources(inputs);
    return 0;
}
