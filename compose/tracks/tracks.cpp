/*
 * Opens the input videos, settles their rates, takes each one's first picture and later tells how
 * their decoding ended. The calls build on each other through the shared track list: opening fills
 * in the readers, and the rate and first-frame steps dereference those readers without a null
 * check, so they need a successful opening first. Work that waits on a source runs per input
 * through EachAtOnce, while messages are printed afterwards in input order.
 */
#include "compose/tracks/tracks.h"

#include "common/side_thread.h"
#include "common/stop_request.h"
#include "compose/tracks/progress.h"
#include "compose/tracks/rates.h"

#include <algorithm>
#include <cstdio>

namespace tandemreel {

// The one instance is built on first use, which C++ guards between threads; every reader's
// decoding thread notes its frames and its end here.
Progress& decodingProgress() {
    static Progress progress;
    return progress;
}

namespace {

std::unique_ptr<VideoReader> openInput(const char* path, std::string& failure) {
    auto reader = std::make_unique<VideoReader>();
    if (!reader->open(path)) {
        // The text is copied out before the reset, since the reader that holds it is destroyed
        // there.
        failure = reader->failure();
        reader.reset();
    }
    return reader;
}

int countOf(const Tracks& tracks) { return static_cast<int>(tracks.size()); }

}  // namespace

bool openSources(const std::vector<const char*>& paths, Tracks& tracks) {
    if (paths.size() < 2) {
        // The first line as callers match it; then why.
        std::fprintf(stderr, "Could not open video file 1.\n");
        std::fprintf(stderr, "Two input videos are needed (see --help).\n");
        return false;
    }
    // Clearing first drops readers left from an earlier opening; sizing before the parallel part
    // means no element moves while the tasks write to their own.
    tracks.clear();
    tracks.resize(paths.size());
    std::vector<std::string> failures(paths.size());
    // Each input probes its file, starts its decoder and waits for its first frame apart from
    // the others.
    EachAtOnce().run(countOf(tracks), [&](int k) {
        const auto at = static_cast<std::size_t>(k);
        tracks[at].path = paths[at];
        tracks[at].reader = openInput(paths[at], failures[at]);
    });
    const bool all = std::all_of(tracks.begin(), tracks.end(), [](const Track& track) { return track.reader != nullptr; });
    if (!all && stopSignal() != 0) {
        return false;  // stopped while waiting on an input: nothing failed
    }
    // Only the lowest failing input is reported: if the second and third of three fail, the output
    // names file 2. Inputs that did open stay open in the list.
    for (std::size_t k = 0; k < tracks.size(); ++k) {
        if (!tracks[k].reader) {
            std::fprintf(stderr, "Could not open video file %zu.\n", k + 1);
            std::fprintf(stderr, "Video file %zu, '%s': %s.\n", k + 1, paths[k], failures[k].c_str());
            return false;
        }
    }
    return true;
}

int settleSourceRates(Tracks& tracks) {
    int fps = 0;
    for (Track& track : tracks) {
        track.fps = validSourceFps(track.reader->fps());
        // The running result is fed back in, starting from 0, so input order matters to the fold.
        fps = preliminaryOutputFps(fps, track.fps);
    }
    return fps;
}

bool readFirstFrames(Tracks& tracks) {
    // Chars rather than bools: a vector of bool packs its elements into shared bits, which tasks
    // could not write at the same time.
    std::vector<char> read(tracks.size(), 0);
    EachAtOnce().run(countOf(tracks), [&](int k) {
        VideoReader& reader = *tracks[static_cast<std::size_t>(k)].reader;
        read[static_cast<std::size_t>(k)] = reader.next() && !reader.pictureSize().empty() ? 1 : 0;
    });
    const bool all = std::all_of(read.begin(), read.end(), [](char r) { return r != 0; });
    if (!all && stopSignal() != 0) {
        return false;
    }
    for (std::size_t k = 0; k < tracks.size(); ++k) {
        if (read[k] == 0 && tracks[k].reader->ranOutOfMemory()) {
            // No memory for it is no input without frames.
            std::fprintf(stderr, "No memory to decode or hold the inputs' frames; the run ends here.\n");
            return false;
        }
        if (read[k] == 0) {
            // The second input's line misspelt as the console has always said it: callers match
            // the line as it stands.
            if (k == 1) {
                std::fprintf(stderr, "Could not acess video file 2.\n");
            } else {
                std::fprintf(stderr, "Could not access video file %zu.\n", k + 1);
            }
            return false;
        }
    }
    for (std::size_t k = 0; k < tracks.size(); ++k) {
        const cv::Size size = tracks[k].reader->pictureSize();
        std::printf("Got a video source %zu with a resolution of %dx%d at %d fps.\n", k + 1, size.width,
                    size.height, tracks[k].fps);
    }
    return true;
}

bool reportInputsThatBrokeOff(const Tracks& tracks) {
    bool brokeOff = false;
    for (std::size_t k = 0; k < tracks.size(); ++k) {
        // Closed inputs have no reader and are passed over, so this must be asked before
        // closeSources.
        if (tracks[k].reader && tracks[k].reader->brokeOff()) {
            std::fprintf(stderr, "Video file %zu could not be decoded further; the run ends there.\n", k + 1);
            brokeOff = true;
        }
    }
    return brokeOff;
}

bool inputRanOutOfMemory(const Tracks& tracks) {
    return std::any_of(tracks.begin(), tracks.end(),
                       [](const Track& track) { return track.reader && track.reader->ranOutOfMemory(); });
}

void closeSources(Tracks& tracks) {
    for (Track& track : tracks) {
        // Destroying a reader stops and joins its decoding thread; the track itself stays, with
        // its path and rate.
        track.reader.reset();
    }
}

}  // namespace tandemreel
