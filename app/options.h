#pragma once

#include <optional>
#include <vector>

namespace tandemreel {

/// What the option scan found after the two input paths.
struct ScanResult {
    bool vertical = false;
    std::optional<int> outputFps;  // the last accepted "--FPS" value
    std::vector<int> passedOver;   // indices of arguments that meant nothing: neither the output
                                   // path, an option, nor the value after "--FPS"
    std::vector<int> rejectedFps;  // indices of "--FPS" options whose value (or none) was not a rate
};

/// What a run with a single argument asks for.
enum class Request { Run, Help, Version };

/// "--help" or "-h", or "--version", as the only argument; anything else is a run.
Request requestOf(int argc, const char* const* argv);

/// Scans argv[3..argc-1] for "--VERTICAL" and "--FPS <n>" (ASCII case ignored).
ScanResult scanOptions(int argc, const char* const* argv);

/// The output path (argv[3] unless it starts with '-'), or nullptr.
const char* outputPathOf(int argc, const char* const* argv);

/// Reads a number as atoi does, saturating instead of overflowing.
int parseLikeAtoi(const char* text);

/// Whole-string comparison that ignores the case of ASCII letters only.
bool equalsIgnoringAsciiCase(const char* a, const char* b);

}  // namespace tandemreel
