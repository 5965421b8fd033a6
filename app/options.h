#pragma once

#include <optional>
#include <vector>

namespace tandemreel {

/// What the option scan found after the two input paths.
struct ScanResult {
    bool vertical = false;
    int pause = 0;      // the index of a "--PAUSE": start held on the first pair; 0: none
    int keepOpen = 0;   // the index of a "--KEEP-OPEN": hold the last pair at the end; 0: none
    std::optional<int> outputFps;  // the last accepted "--FPS" value
    std::optional<int> offset;     // the last accepted "--OFFSET" value
    int metrics = 0;               // the index of the last "--METRICS" option's file; 0: none
    std::vector<int> rejectedMetrics;  // indices of "--METRICS" options that end the command line
    std::vector<int> passedOver;   // indices of arguments that meant nothing: neither the output
                                   // path, an option, nor the value after "--FPS"
    std::vector<int> rejectedFps;  // indices of "--FPS" options whose value (or none) was not a rate
    std::vector<int> rejectedOffsets;  // indices of "--OFFSET" options whose value (or none) was not
                                       // a whole number
};

/// What a run with a single argument asks for.
enum class Request { Run, Help, Version };

/// "--help" or "-h", or "--version", as the only argument; anything else is a run.
Request requestOf(int argc, const char* const* argv);

/// Scans argv[3..argc-1] for "--VERTICAL", "--PAUSE", "--KEEP-OPEN", "--FPS <n>" and
/// "--OFFSET <n>" (ASCII case ignored).
ScanResult scanOptions(int argc, const char* const* argv);

/// The output path (argv[3] unless it starts with '-'), or nullptr.
const char* outputPathOf(int argc, const char* const* argv);

/// A whole number written as one ("-3", "+12", "0"), within the int's range; nothing else.
std::optional<int> parseWholeNumber(const char* text);

/// Whether the text is written as a whole number, whatever its size ("-3", "+99999999999").
bool writtenAsWholeNumber(const char* text);

/// Reads a number as atoi does, saturating instead of overflowing.
int parseLikeAtoi(const char* text);

/// Whole-string comparison that ignores the case of ASCII letters only.
bool equalsIgnoringAsciiCase(const char* a, const char* b);

}  // namespace tandemreel
