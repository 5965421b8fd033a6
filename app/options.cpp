/*
 * Turns the raw command line into something a run can act on, without opening a file or printing a
 * message. A lone argument is checked for help or version; the arguments from the third on are
 * scanned into one result, which holds accepted values and, for files and rejected options,
 * indices into argv. The input paths are then gathered from that result, so the scan must come
 * first and both must get the same argv. The caller reports what was rejected or meant nothing.
 */
#include "app/options.h"

#include "compose/tracks/rates.h"

#include <algorithm>
#include <climits>
#include <iterator>
#include <cstdlib>
#include <string>
#include <string_view>

namespace tandemreel {

namespace {

// Not tolower, whose answer depends on the locale and which is undefined for most negative char
// values.
char asciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool isCSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

bool equalsIgnoringAsciiCase(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        if (asciiLower(*a) != asciiLower(*b)) {
            return false;
        }
    }
    // True only where both texts ended together: "--FPS" against "--FPSX" leaves '\0' against 'X'.
    return *a == *b;
}

bool writtenAsWholeNumber(const char* text) {
    const char* digits = text + (*text == '+' || *text == '-' ? 1 : 0);
    if (*digits == '\0') {
        return false;
    }
    for (const char* at = digits; *at != '\0'; ++at) {
        if (*at < '0' || *at > '9') {
            return false;
        }
    }
    return true;
}

// Reading stops at the first character that is no digit, and a text without a number gives 0:
// "12abc" is 12, "abc" is 0.
int parseLikeAtoi(const char* text) {
    while (isCSpace(*text)) {
        ++text;
    }
    bool negative = false;
    if (*text == '+' || *text == '-') {
        negative = *text == '-';
        ++text;
    }
    long long value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        // Growth stops once value passes INT_MAX, so long long cannot overflow: 99999999999 stops
        // at 9999999999 and is then cut to 2147483647.
        if (value <= INT_MAX) {  // past that only the sign matters
            value = value * 10 + (*text - '0');
        }
    }
    if (negative) {
        value = -value;
    }
    if (value > INT_MAX) {
        return INT_MAX;
    }
    if (value < INT_MIN) {
        return INT_MIN;
    }
    return static_cast<int>(value);
}

int offsetInputOf(const char* argument) {
    if (equalsIgnoringAsciiCase(argument, "--OFFSET")) {
        return 2;
    }
    const std::string_view text = argument;
    // Eight characters of name and one digit: "--OFFSET12" has ten and is refused. The copy
    // supplies the closing '\0' that a part of a string_view lacks.
    if (text.size() != 9 || !equalsIgnoringAsciiCase(std::string(text.substr(0, 8)).c_str(), "--OFFSET")) {
        return 0;
    }
    const char digit = text[8];
    // '0' + 9 is '9', so this works only while kMostInputs is a single digit. "--OFFSET1" gives 0,
    // as input 1 is what the others are offset against.
    return digit >= '2' && digit <= '0' + kMostInputs ? digit - '0' : 0;
}

namespace {

// The options after which the next argument is their value, whatever it says.
const char* const kTakingValues[] = {"--METRICS", "--INPUT", "--SYNC", "--FIGURES", "--CODEC", "--REPORT", "--START"};

}  // namespace

ScanResult scanOptions(int argc, const char* const* argv) {
    ScanResult result;
    // k moves by one even where an option has a value, so "--FPS --GRID" rejects the rate and
    // still sets the grid.
    for (int k = 3; k < argc; ++k) {
        const bool vertical = equalsIgnoringAsciiCase(argv[k], "--VERTICAL");
        const bool grid = equalsIgnoringAsciiCase(argv[k], "--GRID");
        if (grid) {
            result.grid = true;
        }
        const bool inputOption = equalsIgnoringAsciiCase(argv[k], "--INPUT");
        if (inputOption) {
            if (k + 1 < argc) {
                result.inputs.push_back(k + 1);
            } else {
                result.rejectedInputs.push_back(k);
            }
        }
        const bool pause = equalsIgnoringAsciiCase(argv[k], "--PAUSE");
        const bool keepOpen = equalsIgnoringAsciiCase(argv[k], "--KEEP-OPEN");
        const bool fpsOption = equalsIgnoringAsciiCase(argv[k], "--FPS");
        if (vertical) {
            result.vertical = true;
        }
        if (pause) {
            result.pause = k;
        }
        if (keepOpen) {
            result.keepOpen = k;
        }
        // A trailing "--FPS" has no value and counts as a rejected one.
        if (fpsOption) {
            const int fps = k + 1 < argc ? parseLikeAtoi(argv[k + 1]) : 0;
            if (isOutputFps(fps)) {
                result.outputFps = fps;
            } else {
                result.rejectedFps.push_back(k);
            }
        }
        // An option whose value is parsed: the value kept where it parses, else the option
        // noted as rejected (one that ends the command line too); one that names a file: the
        // file's index.
        const auto parsed = [&](const char* name, auto parse, auto& into, std::vector<int>& rejected) {
            if (!equalsIgnoringAsciiCase(argv[k], name)) {
                return false;
            }
            // decltype takes the type parse returns without calling it; the braces make an empty
            // one for an option with nothing after it.
            const auto value = k + 1 < argc ? parse(argv[k + 1]) : decltype(parse(argv[k])){};
            if (value) {
                into = *value;
            } else {
                rejected.push_back(k);
            }
            // True for a rejected value too: the option was recognised and must not be listed as
            // passed over as well.
            return true;
        };
        const auto file = [&](const char* name, int& into, std::vector<int>& rejected) {
            if (!equalsIgnoringAsciiCase(argv[k], name)) {
                return false;
            }
            if (k + 1 < argc) {
                into = k + 1;
            } else {
                rejected.push_back(k);
            }
            return true;
        };
        const auto pairing = [](const char* text) -> std::optional<bool> {
            if (equalsIgnoringAsciiCase(text, "TIME") || equalsIgnoringAsciiCase(text, "NUMBER")) {
                // TIME gives an optional holding true, NUMBER one holding false. Both count as
                // accepted in parsed, so a later NUMBER undoes an earlier TIME.
                return equalsIgnoringAsciiCase(text, "TIME");
            }
            return std::nullopt;
        };
        const bool startOption = parsed("--START", parseStart, result.start, result.rejectedStart);
        const bool syncOption = parsed("--SYNC", pairing, result.byTime, result.rejectedSync);
        const bool codecOption = parsed("--CODEC", parseRecordingCodec, result.codec, result.rejectedCodecs);
        const bool figuresOption = parsed("--FIGURES", parseFigureChoice, result.figures, result.rejectedFigures);
        const bool reportOption = file("--REPORT", result.report, result.rejectedReports);
        const bool metricsOption = file("--METRICS", result.metrics, result.rejectedMetrics);
        const int offsetInput = offsetInputOf(argv[k]);
        const bool offsetOption = offsetInput != 0;
        if (offsetOption) {
            const std::optional<int> offset = k + 1 < argc ? parseWholeNumber(argv[k + 1]) : std::nullopt;
            if (offset) {
                result.offsets[offsetInput] = offset;
            } else {
                result.rejectedOffsets.push_back(k);
            }
        }
        // The value after "--FPS" or "--OFFSET" is examined in its own turn, not skipped.
        const bool outputPath = k == 3 && argv[k][0] != '-';
        // Judged by the argument before, whether or not the value was accepted, so a rejected
        // value is not reported a second time. For the listed options, k - 1 >= 3 keeps an input
        // path in argv[2] from being read as one.
        const bool value =
            equalsIgnoringAsciiCase(argv[k - 1], "--FPS") || offsetInputOf(argv[k - 1]) != 0 ||
            (k - 1 >= 3 && std::any_of(std::begin(kTakingValues), std::end(kTakingValues), [&](const char* name) {
                 return equalsIgnoringAsciiCase(argv[k - 1], name);
             }));
        if (!vertical && !grid && !inputOption && !pause && !keepOpen && !fpsOption && !offsetOption &&
            !metricsOption && !figuresOption && !codecOption && !reportOption && !syncOption && !startOption && !outputPath && !value) {
            result.passedOver.push_back(k);
        }
    }
    return result;
}

Request requestOf(int argc, const char* const* argv) {
    if (argc != 2) {
        return Request::Run;
    }
    const std::string_view only = argv[1];
    // Case counts here, unlike in the scan: "--HELP" is taken as a run.
    if (only == "--help" || only == "-h") {
        return Request::Help;
    }
    return only == "--version" ? Request::Version : Request::Run;
}

std::vector<const char*> inputPathsOf(int argc, const char* const* argv, const ScanResult& options) {
    std::vector<const char*> paths;
    for (int k = 1; k < argc && k <= 2; ++k) {
        paths.push_back(argv[k]);
    }
    for (const int k : options.inputs) {
        // The first two paths leave room for seven more; an eighth "--INPUT" file is dropped here
        // and reported by run.cpp.
        if (paths.size() >= 2 && static_cast<int>(paths.size()) < kMostInputs) {
            paths.push_back(argv[k]);
        }
    }
    return paths;
}

const char* outputPathOf(int argc, const char* const* argv) {
    // The same test as outputPath in scanOptions; if the two differed, the recording's path could
    // be reported as ignored.
    if (argc >= 4 && argv[3][0] != '-') {
        return argv[3];
    }
    return nullptr;
}

}  // namespace tandemreel
