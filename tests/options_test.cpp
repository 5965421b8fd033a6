#include "app/options.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tandemreel {
namespace {

// The members with defaults come last so that a row can stop at the last one it needs. A row that
// leaves them out still checks them: nothing may be passed over or rejected.
struct ScanCase {
    std::vector<const char*> after;  // the arguments after the two input paths
    bool vertical;
    // Empty when no valid rate was given. Rates from 1 to 100 are valid, and the last valid one
    // wins: 20 then 40 gives 40, while 20 then 400 keeps 20 and reports the second option.
    std::optional<int> fps;
    // Only the argument right after the inputs can be the output path, and not if it starts with a
    // dash. An empty string there still counts as a path, unlike nullptr, which means none was
    // given.
    const char* outputPath;
    std::vector<int> passedOver = {};  // their positions among the arguments after the inputs
    std::vector<int> rejectedFps = {};  // the positions of "--FPS" options whose value is no rate
    // Empty and 0 differ: "--OFFSET 0" yields 0. The value must be a whole number throughout, so
    // "2.5" is rejected, although "--FPS 12abc" is read as 12.
    std::optional<int> offset = std::nullopt;
    std::vector<int> rejectedOffsets = {};  // ...and of "--OFFSET" options whose value is no whole number
};

TEST(ScanOptions, Table) {
    const ScanCase cases[] = {
        {{}, false, std::nullopt, nullptr},
        {{"out.avi"}, false, std::nullopt, "out.avi"},
        {{"--VERTICAL"}, true, std::nullopt, nullptr},
        {{"out.avi", "--vertical", "--fps", "30"}, true, 30, "out.avi"},
        {{"--FPS", "30"}, false, 30, nullptr},
        {{"--Fps", "30"}, false, 30, nullptr},
        {{"--VeRtIcAl"}, true, std::nullopt, nullptr},
        {{"--VERTICALX"}, false, std::nullopt, nullptr, {0}},
        {{"--FPS30"}, false, std::nullopt, nullptr, {0}},
        {{"-VERTICAL"}, false, std::nullopt, nullptr, {0}},
        {{"--FPS", "0"}, false, std::nullopt, nullptr, {}, {0}},
        {{"--FPS", "101"}, false, std::nullopt, nullptr, {}, {0}},
        {{"--FPS", "100"}, false, 100, nullptr},
        {{"--FPS", "1"}, false, 1, nullptr},
        {{"--FPS", "-5"}, false, std::nullopt, nullptr, {}, {0}},
        {{"--FPS", "abc"}, false, std::nullopt, nullptr, {}, {0}},
        {{"--FPS", "12abc"}, false, 12, nullptr},
        {{"--FPS", "  \t+7"}, false, 7, nullptr},
        {{"--FPS", "99999999999999999999"}, false, std::nullopt, nullptr, {}, {0}},
        {{"--FPS", "--VERTICAL"}, true, std::nullopt, nullptr, {}, {0}},
        {{"--FPS", "20", "--FPS", "40"}, false, 40, nullptr},
        {{"--FPS", "20", "--FPS", "400"}, false, 20, nullptr, {}, {2}},
        {{"--FPS"}, false, std::nullopt, nullptr, {}, {0}},
        {{"out.avi", "--FPS"}, false, std::nullopt, "out.avi", {}, {1}},
        // The value is examined in its turn: "--FPS --FPS 9" takes 9.
        {{"--FPS", "--FPS", "9"}, false, 9, nullptr, {}, {0}},
        {{"-clip.avi"}, false, std::nullopt, nullptr, {0}},
        {{"--VERTICAL", "out.avi"}, true, std::nullopt, nullptr, {1}},
        {{"", "--FPS", "5"}, false, 5, ""},
        // What is passed over: all but the output path, the options and the value after "--FPS".
        {{"out.avi", "--fps=10", "-v", "x.mkv", "--FPS", "abc", "abc"}, false, std::nullopt, "out.avi",
         {1, 2, 3, 6}, {4}},
        {{"--FPS", "--VERTICAL", "20"}, true, std::nullopt, nullptr, {2}, {0}},
        // Frames of the second input passed over (or, negative, of the first), as a whole number.
        {{"--OFFSET", "3"}, false, std::nullopt, nullptr, {}, {}, 3},
        {{"--offset", "-2"}, false, std::nullopt, nullptr, {}, {}, -2},
        {{"out.avi", "--Offset", "+4", "--FPS", "10"}, false, 10, "out.avi", {}, {}, 4},
        {{"--OFFSET", "0"}, false, std::nullopt, nullptr, {}, {}, 0},
        {{"--OFFSET", "2.5"}, false, std::nullopt, nullptr, {}, {}, std::nullopt, {0}},
        {{"--OFFSET", "three"}, false, std::nullopt, nullptr, {}, {}, std::nullopt, {0}},
        {{"--OFFSET", "-"}, false, std::nullopt, nullptr, {}, {}, std::nullopt, {0}},
        {{"--OFFSET", "99999999999"}, false, std::nullopt, nullptr, {}, {}, std::nullopt, {0}},
        {{"--OFFSET"}, false, std::nullopt, nullptr, {}, {}, std::nullopt, {0}},
        {{"--OFFSET", "5", "--OFFSET", "x"}, false, std::nullopt, nullptr, {}, {}, 5, {2}},
        {{"--OFFSET10", "2"}, false, std::nullopt, nullptr, {0, 1}},
        {{"--OFFSET1", "2"}, false, std::nullopt, nullptr, {0, 1}},
    };
    for (const ScanCase& c : cases) {
        std::vector<const char*> argv = {"tandemreel", "a.avi", "b.avi"};
        argv.insert(argv.end(), c.after.begin(), c.after.end());
        std::string trace;
        for (const char* a : c.after) {
            trace += std::string("[") + a + "] ";
        }
        SCOPED_TRACE(trace);
        const int argc = static_cast<int>(argv.size());
        argv.push_back(nullptr);
        const ScanResult result = scanOptions(argc, argv.data());
        EXPECT_EQ(result.vertical, c.vertical);
        EXPECT_EQ(result.outputFps, c.fps);
        std::vector<int> passedOver;
        for (const int k : result.passedOver) {
            passedOver.push_back(k - 3);
        }
        EXPECT_EQ(passedOver, c.passedOver);
        std::vector<int> rejected;
        for (const int k : result.rejectedFps) {
            rejected.push_back(k - 3);
        }
        EXPECT_EQ(rejected, c.rejectedFps);
        EXPECT_EQ(result.offsets[2], c.offset);
        std::vector<int> rejectedOffsets;
        for (const int k : result.rejectedOffsets) {
            rejectedOffsets.push_back(k - 3);
        }
        EXPECT_EQ(rejectedOffsets, c.rejectedOffsets);
        const char* path = outputPathOf(argc, argv.data());
        if (c.outputPath == nullptr) {
            EXPECT_EQ(path, nullptr);
        } else {
            ASSERT_NE(path, nullptr);
            EXPECT_STREQ(path, c.outputPath);
        }
    }
}

// With an argc of 3, index 3 holds only the closing null pointer, which must not be taken for an
// argument.
TEST(ScanOptions, NothingAfterTheInputs) {
    const char* argv[] = {"tandemreel", "a.avi", "b.avi", nullptr};
    EXPECT_EQ(outputPathOf(3, argv), nullptr);
    EXPECT_FALSE(scanOptions(3, argv).outputFps);
}

// The match is exact and respects case, unlike that of the scanned options, so "--HELP" is an
// ordinary run. A second argument also makes it a run, even when the first is "--help".
TEST(RequestOf, OnlyAWholeSingleArgumentAsksForHelpOrTheVersion) {
    const struct {
        std::vector<const char*> args;
        Request request;
    } cases[] = {
        {{"--help"}, Request::Help},        {{"-h"}, Request::Help},
        {{"--version"}, Request::Version},  {{"--HELP"}, Request::Run},
        {{"--help", "b.avi"}, Request::Run}, {{"a.avi", "--version"}, Request::Run},
        {{"--versions"}, Request::Run},     {{}, Request::Run},
    };
    for (const auto& c : cases) {
        std::vector<const char*> argv = {"tandemreel"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        // The list may hold the program name alone, and then there is no argv[1] to show. No null
        // pointer ends this list, so requestOf has to stop at argc.
        SCOPED_TRACE(argv.size() > 1 ? argv[1] : "(none)");
        EXPECT_EQ(requestOf(static_cast<int>(argv.size()), argv.data()), c.request);
    }
}

// Leading white space is skipped, one sign is allowed, and digits are read up to the first other
// character. Text with no number gives 0, and a value out of range stops at INT_MAX or INT_MIN
// instead of wrapping: 2147483648 becomes 2147483647.
TEST(ParseLikeAtoi, Table) {
    const struct {
        const char* text;
        int value;
    } cases[] = {
        {"30", 30},         {"", 0},          {"abc", 0},           {"12abc", 12},
        {"  42", 42},       {"\n\v\f\r 8", 8}, {"+15", 15},          {"-5", -5},
        {"--5", 0},         {"+-5", 0},       {" - 5", 0},          {"007", 7},
        {"2147483647", INT_MAX},              {"2147483648", INT_MAX},
        {"-2147483648", INT_MIN},             {"-99999999999999999999", INT_MIN},
        {"1e2", 1},         {"3.9", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseLikeAtoi(c.text), c.value);
    }
}

// In ASCII the two cases of a letter differ by 0x20, but so do "[" (0x5B) and "{" (0x7B), and the
// bytes 0xC4 and 0xE4. Those pairs must stay unequal, so ignoring that bit for every character
// would fail here.
TEST(EqualsIgnoringAsciiCase, Table) {
    const struct {
        const char* a;
        const char* b;
        bool equal;
    } cases[] = {
        {"--FPS", "--FPS", true},   {"--fps", "--FPS", true},   {"--FPs", "--FPS", true},
        {"--FPS ", "--FPS", false}, {"--FP", "--FPS", false},   {"", "", true},
        {"", "--FPS", false},       {"\xC4", "\xE4", false},    {"[", "{", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(equalsIgnoringAsciiCase(c.a, c.b), c.equal);
    }
}

// Written as a whole number, whatever its size: an offset out of range is said to be so.
TEST(ScanOptions, WrittenAsAWholeNumber) {
    const struct {
        const char* text;
        bool whole;
    } cases[] = {{"3", true},   {"-2", true},   {"+12", true}, {"99999999999999999999", true},
                 {"", false},   {"-", false},   {"2.5", false}, {"1e3", false}, {" 3", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(writtenAsWholeNumber(c.text), c.whole);
    }
}

// --METRICS takes the argument after it as its file, whatever it looks like; --PAUSE and
// --KEEP-OPEN are options of their own; none of them is passed over.
TEST(ScanOptions, TheFiguresFileAndTheOptionsThatHold) {
    const struct {
        std::vector<const char*> args;  // after the two inputs
        int metrics, pause, keepOpen;
        std::vector<int> rejected, passedOver;
    } cases[] = {
        {{"--METRICS", "m.csv"}, 4, 0, 0, {}, {}},
        {{"out.avi", "--metrics", "m.jsonl", "--pause"}, 5, 6, 0, {}, {}},
        {{"--METRICS"}, 0, 0, 0, {3}, {}},
        {{"--KEEP-OPEN", "--METRICS", "a.csv", "--METRICS", "b.csv"}, 7, 0, 3, {}, {}},
        {{"--keep-open", "x"}, 0, 0, 3, {}, {4}},
    };
    for (const auto& c : cases) {
        std::vector<const char*> argv = {"tandemreel", "a.mp4", "b.mp4"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(argv.size());
        const ScanResult result = scanOptions(static_cast<int>(argv.size()), argv.data());
        EXPECT_EQ(result.metrics, c.metrics);
        EXPECT_EQ(result.pause, c.pause);
        EXPECT_EQ(result.keepOpen, c.keepOpen);
        EXPECT_EQ(result.rejectedMetrics, c.rejected);
        EXPECT_EQ(result.passedOver, c.passedOver);
    }
}

// "--START" takes a frame number from 0, or seconds from 0 ending in 's'; nothing else.
TEST(ParseStart, Table) {
    const struct {
        const char* text;
        bool taken;
        long frame;
        double seconds;
    } cases[] = {
        {"745", true, 745, -1}, {"0", true, 0, -1},     {"+3", true, 3, -1},    {"12.5s", true, 0, 12.5},
        {"0s", true, 0, 0},     {"2S", true, 0, 2},     {"-1", false, 0, -1},   {"-2s", false, 0, -1},
        {"s", false, 0, -1},    {"12.5", false, 0, -1}, {"nans", false, 0, -1}, {"infs", false, 0, -1},
        {" 3s", false, 0, -1},  {"3 s", false, 0, -1},  {"", false, 0, -1},     {"1e3s", true, 0, 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<StartAt> start = parseStart(c.text);
        ASSERT_EQ(start.has_value(), c.taken);
        if (c.taken) {
            EXPECT_EQ(start->frame, c.frame);
            EXPECT_EQ(start->seconds, c.seconds);
        }
    }
}

// "--SYNC TIME" pairs by time, "--SYNC NUMBER" by number (the last one given holds); any other
// value, or none, is rejected and the pairing stays by number. The value is never passed over.
TEST(ScanOptions, ThePairing) {
    const struct {
        std::vector<const char*> args;  // after the two inputs
        bool byTime;
        std::vector<int> rejected, passedOver;
    } cases[] = {
        {{"--SYNC", "TIME"}, true, {}, {}},
        {{"--sync", "time"}, true, {}, {}},
        {{"--SYNC", "TIME", "--SYNC", "NUMBER"}, false, {}, {}},
        {{"out.avi", "--SYNC", "frames"}, false, {4}, {}},
        {{"--SYNC"}, false, {3}, {}},
    };
    for (const auto& c : cases) {
        std::vector<const char*> argv = {"tandemreel", "a.mp4", "b.mp4"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(argv.size());
        const ScanResult result = scanOptions(static_cast<int>(argv.size()), argv.data());
        EXPECT_EQ(result.byTime, c.byTime);
        EXPECT_EQ(result.rejectedSync, c.rejected);
        EXPECT_EQ(result.passedOver, c.passedOver);
    }
}

// "--FIGURES" takes names from psnr, ssim and vif between commas, each once (the last list
// given holds); an empty list, an unknown or repeated name, or none at all is rejected and the
// choice stays PSNR and SSIM. The value is never passed over.
TEST(ScanOptions, TheFiguresChosen) {
    const struct {
        std::vector<const char*> args;  // after the two inputs
        bool psnr, ssim, vif;
        std::vector<int> rejected, passedOver;
    } cases[] = {
        {{}, true, true, false, {}, {}},
        {{"--FIGURES", "psnr,ssim,vif"}, true, true, true, {}, {}},
        {{"--figures", "VIF"}, false, false, true, {}, {}},
        {{"--FIGURES", "ssim,psnr"}, true, true, false, {}, {}},
        {{"--FIGURES", "vif", "--FIGURES", "psnr"}, true, false, false, {}, {}},
        {{"out.avi", "--FIGURES", "psnr,psnr"}, true, true, false, {4}, {}},
        {{"--FIGURES", "psnr,"}, true, true, false, {3}, {}},
        {{"--FIGURES", ""}, true, true, false, {3}, {}},
        {{"--FIGURES", "vmaf"}, true, true, false, {3}, {}},
        {{"--FIGURES"}, true, true, false, {3}, {}},
    };
    for (const auto& c : cases) {
        std::vector<const char*> argv = {"tandemreel", "a.mp4", "b.mp4"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(::testing::PrintToString(std::vector<std::string>(c.args.begin(), c.args.end())));
        const ScanResult result = scanOptions(static_cast<int>(argv.size()), argv.data());
        EXPECT_EQ(result.figures.psnr, c.psnr);
        EXPECT_EQ(result.figures.ssim, c.ssim);
        EXPECT_EQ(result.figures.vif, c.vif);
        EXPECT_EQ(result.rejectedFigures, c.rejected);
        EXPECT_EQ(result.passedOver, c.passedOver);
    }
}

// "--CODEC" takes mjpeg, h264 or ffv1 (the last one given holds); any other value, or none, is
// rejected and the recording stays Motion-JPEG. "--REPORT" takes the file after it. Neither
// value is passed over.
TEST(ScanOptions, TheRecordingsCodecAndTheReport) {
    const struct {
        std::vector<const char*> args;  // after the two inputs
        RecordingCodec codec;
        std::vector<int> rejectedCodecs;
        int report;
        std::vector<int> rejectedReports, passedOver;
    } cases[] = {
        {{}, RecordingCodec::Mjpeg, {}, 0, {}, {}},
        {{"out.mp4", "--CODEC", "h264"}, RecordingCodec::H264, {}, 0, {}, {}},
        {{"out.mkv", "--codec", "FFV1"}, RecordingCodec::Ffv1, {}, 0, {}, {}},
        {{"--CODEC", "ffv1", "--CODEC", "mjpeg"}, RecordingCodec::Mjpeg, {}, 0, {}, {}},
        {{"--CODEC", "vp9"}, RecordingCodec::Mjpeg, {3}, 0, {}, {}},
        {{"--CODEC"}, RecordingCodec::Mjpeg, {3}, 0, {}, {}},
        {{"--REPORT", "r.html"}, RecordingCodec::Mjpeg, {}, 4, {}, {}},
        {{"--report", "r.html", "--REPORT", "s.html"}, RecordingCodec::Mjpeg, {}, 6, {}, {}},
        {{"--REPORT"}, RecordingCodec::Mjpeg, {}, 0, {3}, {}},
    };
    for (const auto& c : cases) {
        std::vector<const char*> argv = {"tandemreel", "a.mp4", "b.mp4"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(::testing::PrintToString(std::vector<std::string>(c.args.begin(), c.args.end())));
        const ScanResult result = scanOptions(static_cast<int>(argv.size()), argv.data());
        EXPECT_EQ(result.codec, c.codec);
        EXPECT_EQ(result.rejectedCodecs, c.rejectedCodecs);
        EXPECT_EQ(result.report, c.report);
        EXPECT_EQ(result.rejectedReports, c.rejectedReports);
        EXPECT_EQ(result.passedOver, c.passedOver);
    }
}

// More inputs after the two: each "--INPUT" adds the file after it, up to nine inputs in all;
// "--GRID" lays them out; "--OFFSET3" to "--OFFSET9" set the offsets of the third to the ninth,
// "--OFFSET" (or "--OFFSET2") the second's. None of them, nor their values, is passed over.
TEST(ScanOptions, MoreInputsTheirOffsetsAndTheGrid) {
    const struct {
        std::vector<const char*> args;  // after the two inputs
        std::vector<const char*> paths;  // every input, the first two a.mp4 and b.mp4
        bool grid;
        std::vector<std::pair<int, int>> offsets;  // by input
        std::vector<int> rejectedInputs, rejectedOffsets, passedOver;
    } cases[] = {
        {{"--INPUT", "c.mp4"}, {"a.mp4", "b.mp4", "c.mp4"}, false, {}, {}, {}, {}},
        {{"out.avi", "--input", "c.mp4", "--INPUT", "d.mkv", "--grid"}, {"a.mp4", "b.mp4", "c.mp4", "d.mkv"}, true,
         {}, {}, {}, {}},
        {{"--INPUT", "--VERTICAL"}, {"a.mp4", "b.mp4", "--VERTICAL"}, false, {}, {}, {}, {}},
        {{"--INPUT"}, {"a.mp4", "b.mp4"}, false, {}, {3}, {}, {}},
        {{"--INPUT", "c", "--OFFSET3", "-2", "--offset", "4", "--Offset2", "5"}, {"a.mp4", "b.mp4", "c"}, false,
         {{2, 5}, {3, -2}}, {}, {}, {}},
        {{"--OFFSET9", "x", "--OFFSET4"}, {"a.mp4", "b.mp4"}, false, {}, {}, {3, 5}, {}},
        {{"--INPUT", "3", "--INPUT", "4", "--INPUT", "5", "--INPUT", "6", "--INPUT", "7", "--INPUT", "8", "--INPUT",
          "9", "--INPUT", "10"},
         {"a.mp4", "b.mp4", "3", "4", "5", "6", "7", "8", "9"}, false, {}, {}, {}, {}},
        {{"--GRIDS", "--INPUTS", "c"}, {"a.mp4", "b.mp4"}, false, {}, {}, {}, {3, 4, 5}},
    };
    for (const auto& c : cases) {
        std::vector<const char*> argv = {"tandemreel", "a.mp4", "b.mp4"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(c.args.empty() ? "" : c.args[0]);
        const int argc = static_cast<int>(argv.size());
        const ScanResult result = scanOptions(argc, argv.data());
        std::vector<std::string> paths;
        for (const char* path : inputPathsOf(argc, argv.data(), result)) {
            paths.emplace_back(path);
        }
        EXPECT_EQ(paths, std::vector<std::string>(c.paths.begin(), c.paths.end()));
        EXPECT_EQ(result.grid, c.grid);
        for (int input = 2; input <= kMostInputs; ++input) {
            std::optional<int> wanted;
            for (const auto& [at, value] : c.offsets) {
                wanted = at == input ? std::optional<int>(value) : wanted;
            }
            EXPECT_EQ(result.offsets[input], wanted) << input;
        }
        EXPECT_EQ(result.rejectedInputs, c.rejectedInputs);
        EXPECT_EQ(result.rejectedOffsets, c.rejectedOffsets);
        EXPECT_EQ(result.passedOver, c.passedOver);
    }
}

}  // namespace
}  // namespace tandemreel
