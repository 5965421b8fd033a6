#pragma once

#include <optional>

namespace tandemreel {

/// Where a run begins, or where the window goes: a frame of the first input, or a moment of it.
struct StartAt {
    long frame = 0;
    double seconds = -1;  // where not negative, the frame on show at that time of the first input
};

/// A whole number written as one ("-3", "+12", "0"), within the int's range; nothing else.
std::optional<int> parseWholeNumber(const char* text);

/// A frame as written: a whole number of frames from 0 ("745"), or seconds from 0 ending in 's'
/// ("12.5s"); nothing else.
std::optional<StartAt> parseStart(const char* text);

}  // namespace tandemreel
