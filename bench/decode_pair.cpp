// Every input opened and decoded in lockstep as the program does it, nothing made of the
// pictures: no recording or measuring of the rows can take less time, so ffmpeg's time over
// this one bounds any lead.
#include "app/run.h"
#include "compose/tracks/tracks.h"

#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: decode_pair <input_video1> <input_video2> [more inputs...]\n");
        return 2;
    }
    tandemreel::prepareProcess();  // the program's own heap settings and quiet libraries
    tandemreel::Tracks tracks;
    if (!tandemreel::openSources(std::vector<const char*>(argv + 1, argv + argc), tracks)) {
        return 1;
    }
    long rows = 0;
    while (std::all_of(tracks.begin(), tracks.end(), [](tandemreel::Track& track) { return track.reader->next(); })) {
        ++rows;
    }
    std::printf("%ld pairs\n", rows);
    tandemreel::closeSources(tracks);
    return 0;
}
