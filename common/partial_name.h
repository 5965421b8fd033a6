#pragma once

#include <string>

namespace tandemreel {

/// The name of the file that a file the run writes (the recording, the metrics) in place of
/// `target` is written to until it is finished: beside it, saying what it is, its extension kept
/// (a short hidden name where the name would be too long for its folder); `XXXXXX` for mkstemp
/// to fill.
std::string partialNameFor(const std::string& target);

}  // namespace tandemreel
