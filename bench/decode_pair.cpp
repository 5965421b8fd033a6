// Both inputs decoded in lockstep by the program's own readers, nothing made of the pictures:
// no recording of the pair can take less time, so ffmpeg's time over this one bounds any lead.
#include "app/run.h"
#include "compose/inputs/video_reader.h"

#include <cstdio>
#include <utility>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: decode_pair <input_video1> <input_video2>\n");
        return 2;
    }
    tandemreel::prepareProcess();  // the program's own heap settings and quiet libraries
    tandemreel::VideoReader first;
    tandemreel::VideoReader second;
    for (auto [reader, path] : {std::pair{&first, argv[1]}, std::pair{&second, argv[2]}}) {
        if (!reader->open(path)) {
            std::fprintf(stderr, "%s: %s\n", path, reader->failure().c_str());
            return 1;
        }
    }
    long pairs = 0;
    while (first.next() && second.next()) {
        ++pairs;
    }
    std::printf("%ld pairs\n", pairs);
    return 0;
}
