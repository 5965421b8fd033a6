#pragma once

#include "common/figure_choice.h"
#include "common/recording_codec.h"
#include "common/start_text.h"

#include <optional>
#include <vector>

namespace tandemreel {

/// The most videos a run compares: the reference and eight others.
constexpr int kMostInputs = 9;

/// What the option scan found after the two input paths.
struct ScanResult {
    bool vertical = false;
    bool grid = false;
    std::vector<int> inputs;           // indices of the files after "--INPUT", in order
    std::vector<int> rejectedInputs;   // indices of "--INPUT" options that end the command line
    int pause = 0;      // the index of a "--PAUSE": start held on the first pair; 0: none
    int keepOpen = 0;   // the index of a "--KEEP-OPEN": hold the last pair at the end; 0: none
    std::optional<int> outputFps;  // the last accepted "--FPS" value
    std::optional<int> offsets[kMostInputs + 1];  // by input (2 on): the last accepted "--OFFSET" value for
                                                  // the second, "--OFFSET3" to "--OFFSET9" for the others
    std::optional<StartAt> start;    // the last accepted "--START"
    std::vector<int> rejectedStart;  // indices of "--START" options whose value (or none) is no start
    bool byTime = false;  // the last accepted "--SYNC": TIME pairs the inputs by their frames' times
    std::vector<int> rejectedSync;  // indices of "--SYNC" options whose value (or none) is no pairing
    RecordingCodec codec = RecordingCodec::Mjpeg;  // the last accepted "--CODEC"
    std::vector<int> rejectedCodecs;  // indices of "--CODEC" options whose value (or none) is no codec
    int report = 0;                   // the index of the last "--REPORT" option's file; 0: none
    std::vector<int> rejectedReports;  // indices of "--REPORT" options that end the command line
    FigureChoice figures;            // the last accepted "--FIGURES" list
    std::vector<int> rejectedFigures;  // indices of "--FIGURES" options whose value (or none) is no list
    int metrics = 0;               // the index of the last "--METRICS" option's file; 0: none
    std::vector<int> rejectedMetrics;  // indices of "--METRICS" options that end the command line
    std::vector<int> passedOver;   // indices of arguments that meant nothing: neither the output
                                   // path, an option, nor the value after "--FPS"
    std::vector<int> rejectedFps;  // indices of "--FPS" options whose value (or none) was not a rate
    std::vector<int> rejectedOffsets;  // indices of "--OFFSET" options whose value (or none) was not
                                       // a whole number
};

/// The input an option names an offset for: 2 for "--OFFSET" (and "--OFFSET2"), 3 to 9 for
/// "--OFFSET3" to "--OFFSET9" (ASCII case ignored); 0 for any other argument.
int offsetInputOf(const char* argument);

/// What a run with a single argument asks for.
enum class Request { Run, Help, Version };

/// "--help" or "-h", or "--version", as the only argument; anything else is a run.
Request requestOf(int argc, const char* const* argv);

/// Scans argv[3..argc-1] for "--VERTICAL", "--GRID", "--PAUSE", "--KEEP-OPEN", "--FPS <n>",
/// "--OFFSET <n>" (and "--OFFSET3 <n>"...), "--INPUT <file>", "--METRICS <file>",
/// "--FIGURES <list>", "--CODEC <name>", "--REPORT <file>" and "--SYNC TIME|NUMBER" (ASCII
/// case ignored).
ScanResult scanOptions(int argc, const char* const* argv);

/// The inputs' paths: the first two arguments, then the files after "--INPUT", at most
/// kMostInputs in all; fewer than two where fewer are given.
std::vector<const char*> inputPathsOf(int argc, const char* const* argv, const ScanResult& options);

/// The output path (argv[3] unless it starts with '-'), or nullptr.
const char* outputPathOf(int argc, const char* const* argv);

/// Whether the text is written as a whole number, whatever its size ("-3", "+99999999999").
bool writtenAsWholeNumber(const char* text);

/// Reads a number as atoi does, saturating instead of overflowing.
int parseLikeAtoi(const char* text);

/// Whole-string comparison that ignores the case of ASCII letters only.
bool equalsIgnoringAsciiCase(const char* a, const char* b);

}  // namespace tandemreel
