#pragma once

#include "compose/inputs/video_reader.h"

#include <memory>
#include <string>

namespace tandemreel {

/// One of the two inputs: its reader, the path the command line names it by, and its rate.
struct Input {
    std::unique_ptr<VideoReader> reader;  // none until it opened
    std::string path;
    int fps = 0;  // the source rate the rules take
};

/// The two inputs, in the command line's order, taken by the number the loop gives each.
class Inputs {
public:
    Input& operator[](int k) { return both_[k]; }
    const Input& operator[](int k) const { return both_[k]; }
    Input* begin() { return both_; }
    Input* end() { return both_ + 2; }
    const Input* begin() const { return both_; }
    const Input* end() const { return both_ + 2; }

private:
    Input both_[2];
};

/// Opens both inputs (both are attempted first); prints the failure and returns false.
bool openSources(int argc, const char* const* argv, Inputs& inputs);

/// Sets both source rates; returns the preliminary output rate.
int settleSourceRates(Inputs& inputs);

/// Takes and reports the first picture of each input, which the first pass then shows; prints
/// the failure and returns false.
bool readFirstFrames(Inputs& inputs);

/// Reports an input whose decoder kept failing, which ended the run before the input's end;
/// true when one did.
bool reportInputsThatBrokeOff(const Inputs& inputs);

/// Whether an input ended for want of memory to decode it further, which is no end of it.
bool inputRanOutOfMemory(const Inputs& inputs);

/// Stops both inputs' decoding and lets go of them.
void closeSources(Inputs& inputs);

}  // namespace tandemreel
