#pragma once

#include "compose/tracks/video_reader.h"

#include <memory>
#include <string>
#include <vector>

namespace tandemreel {

/// One input: its reader, the path the command line names it by, and its rate.
struct Track {
    std::unique_ptr<VideoReader> reader;  // none until it opened
    std::string path;
    int fps = 0;  // the source rate the rules take
};

/// The inputs in the command line's order, the reference first; each numbered from 1 in what
/// the run says of it.
using Tracks = std::vector<Track>;


/// Opens every input at once (all are attempted first); prints the first failure and returns
/// false. Fewer than two paths are a failure of the first.
bool openSources(const std::vector<const char*>& paths, Tracks& tracks);

/// Sets every source rate; returns the preliminary output rate.
int settleSourceRates(Tracks& tracks);

/// Takes and reports the first picture of each input, which the first pass then shows; prints
/// the first failure and returns false.
bool readFirstFrames(Tracks& tracks);

/// Reports an input whose decoder kept failing, which ended the run before the input's end;
/// true when one did.
bool reportInputsThatBrokeOff(const Tracks& tracks);

/// Whether an input ended for want of memory to decode it further, which is no end of it.
bool inputRanOutOfMemory(const Tracks& tracks);

/// Stops every input's decoding and lets go of them.
void closeSources(Tracks& tracks);

}  // namespace tandemreel
