// Whatever a path is called (URLs, pipes, links, colons), the program never records over a file
// it reads, never damages a file that was at the output, and removes only what it made.
#include "common/output_file.h"
#include "harness.h"
#include "recording_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <csignal>
#include <fcntl.h>
#include <sstream>
#include <thread>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tandemreel::testing {
namespace {

namespace fs = std::filesystem;

int ffmpeg(std::vector<std::string> args) {
    args.insert(args.begin(), {"ffmpeg", "-v", "error", "-nostdin", "-y"});
    return runTool(args);
}

const std::string kNotRecording = "; not recording.\nNo display available.\n";
// A list or playlist reaches the output only as it goes: the recording is under way by then.
const std::string kMidRun = "No display available; recording without a window.\n";

// Two small clips of three frames, in1.avi and in2.avi.
bool makeSmallInputs(const TempDir& dir) {
    return ffmpeg({"-f", "lavfi", "-i", "testsrc=s=64x48:r=25", "-frames:v", "3", "-c:v", "mjpeg",
                   dir.file("in1.avi")}) == 0 &&
           ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=48x32:r=25", "-frames:v", "3", "-c:v", "mjpeg",
                   dir.file("in2.avi")}) == 0;
}

// A run that goes on until stopped: its first input comes through a FIFO that is fed fifty
// frames and kept open, its second (long.avi) is longer. The clips, made in the folder.
bool makeEndlessInputs(const TempDir& dir) {
    return ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=64x48:r=25", "-frames:v", "50", "-c:v", "mjpeg", "-f", "nut",
                   dir.file("in.nut")}) == 0 &&
           ffmpeg({"-f", "lavfi", "-i", "testsrc=s=64x48:r=25", "-frames:v", "60", "-c:v", "mjpeg",
                   dir.file("long.avi")}) == 0;
}

// Feeds the FIFO the frames and keeps it open: the descriptor, to close once the run has ended.
int feedEndlessly(const TempDir& dir, const std::string& fifo) {
    const int writer = open(fifo.c_str(), O_WRONLY);
    const std::string bytes = contentsOf(dir.file("in.nut"));
    if (writer < 0 || write(writer, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
        ADD_FAILURE() << "the FIFO could not be fed";
    }
    return writer;
}

struct NameCase {
    std::string what;
    std::string command;   // run by the shell in the fixture's folder; $T is the program
    std::string err;       // exactly
    int status;
    std::string recorded;  // the file that holds the three passes, or ""
    bool asAnotherUser = false;
    bool errBegins = false;  // err is how the standard error begins: the rest depends on the machine
    bool fewDescriptors = false;  // the run has few descriptors, which a sanitized binary's own checks need
};

#ifdef TANDEMREEL_SANITIZED
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

TEST(OutputNames, NoInputAndNoFileThereIsDamagedWhateverTheNames) {
    TempDir dir;
    const std::string at = dir.file("");
    chmod(at.c_str(), 0755);  // for the user who is not root
    // Small clips, and a tall one whose stacked pair no encoder takes.
    ASSERT_TRUE(makeSmallInputs(dir));
    ASSERT_EQ(ffmpeg({"-f", "lavfi", "-i", "testsrc=s=64x48:r=25", "-frames:v", "30", "-c:v", "mjpeg",
                      dir.file("long.avi")}),
              0);
    ASSERT_EQ(ffmpeg({"-f", "lavfi", "-i", "color=s=2x32760", "-frames:v", "1", "-pix_fmt", "yuvj420p",
                      "-c:v", "mjpeg", dir.file("tall.avi")}),
              0);
    fs::create_hard_link(dir.file("in1.avi"), dir.file("hard.avi"));
    fs::create_symlink("in1.avi", dir.file("soft.avi"));
    fs::create_symlink("sub/target.avi", dir.file("dangling.avi"));
    fs::create_directory(dir.file("sub"));
    fs::create_directory(dir.file("locked"));
    const std::string kept = "a file the user had\n";
    std::ofstream(dir.file("locked/keep.avi")) << kept;
    chmod(dir.file("locked/keep.avi").c_str(), 0666);
    chmod(dir.file("locked").c_str(), 0555);  // no new file can be made beside it
    const std::string in1 = contentsOf(dir.file("in1.avi"));
    const std::string in2 = contentsOf(dir.file("in2.avi"));

    const auto input = [](const std::string& output) {
        return "Output video file '" + output + "' is one of the inputs" + kNotRecording;
    };
    const std::string tooLarge =
        "the canvas of 10x65532 is larger than the encoder takes (at most 65500 pixels a side and "
        "about 268 million pixels in all).\nNo display available.\n";
    const NameCase cases[] = {
        {"a file: URL", "$T file:in1.avi in2.avi in1.avi", input("in1.avi"), 1, ""},
        {"an async: URL", "$T async:in1.avi in2.avi in1.avi", input("in1.avi"), 1, ""},
        {"a cache: URL", "$T cache:in1.avi in2.avi in1.avi", input("in1.avi"), 1, ""},
        {"a concat: URL", "$T 'concat:in1.avi|in2.avi' in2.avi in2.avi", input("in2.avi"), 1, ""},
        {"a subfile URL", "$T subfile,,start,0,end,0,,:in1.avi in2.avi in1.avi", input("in1.avi"), 1, ""},
        {"standard input", "$T pipe:0 in2.avi in1.avi < in1.avi", input("in1.avi"), 1, ""},
        {"a hard link", "$T in1.avi in2.avi hard.avi", input("hard.avi"), 1, ""},
        {"a symlink out", "$T in1.avi in2.avi soft.avi", input("soft.avi"), 1, ""},
        {"a symlink in", "$T soft.avi in2.avi in1.avi", input("in1.avi"), 1, ""},
        {"colons", "$T in1.avi in2.avi take:2.avi", "No display available; recording without a window.\n",
         0, "take:2.avi"},
        {"a protocol's name", "$T in1.avi in2.avi pipe:take.mkv",
         "No display available; recording without a window.\n", 0, "pipe:take.mkv"},
        {"file: in front", "$T in1.avi in2.avi file:x.mp4", "No display available; recording without a window.\n",
         0, "file:x.mp4"},
        {"a list that names the output as it goes",
         "printf 'ffconcat version 1.0\\nfile long.avi\\nfile in2.avi\\n' > list.ffconcat && "
         "$T list.ffconcat long.avi in2.avi",
         kMidRun + "Output video file 'in2.avi' is one of the inputs; not recording.\n", 1, ""},
        {"a playlist that names the output as it goes",
         "printf '#EXTM3U\\n#EXT-X-TARGETDURATION:1\\n#EXTINF:1,\\nlong.avi\\n#EXTINF:1,\\nin2.avi\\n"
         "#EXT-X-ENDLIST\\n' > list.m3u8 && $T list.m3u8 long.avi in2.avi",
         kMidRun + "Output video file 'in2.avi' is one of the inputs; not recording.\n", 1, ""},
        // Which call runs out first depends on the descriptors the environment leaves open.
        {"no descriptors left to tell the inputs by", "ulimit -n 8 && $T in1.avi in2.avi in1.avi",
         "Could not create output video file 'in1.avi': ", 1, "", false, true, true},
        {"a dangling symlink, no writer", "$T tall.avi tall.avi dangling.avi --VERTICAL",
         "Could not create output video file 'dangling.avi': " + tooLarge, 1, ""},
        {"a dangling symlink", "$T in1.avi in2.avi dangling.avi",
         "No display available; recording without a window.\n", 0, "sub/target.avi"},
        {"a locked folder, no writer", "$T tall.avi tall.avi locked/keep.avi --VERTICAL",
         "Could not create output video file 'locked/keep.avi': " + tooLarge, 1, "", true},
        {"a locked folder", "$T in1.avi in2.avi locked/keep.avi",
         "No display available; recording without a window.\n", 0, "locked/keep.avi", true},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.fewDescriptors && kSanitized) {
            continue;
        }
        std::string program = TANDEMREEL_BINARY;
        if (c.asAnotherUser && geteuid() == 0) {
            program = "setpriv --reuid=65534 --regid=65534 --clear-groups " + programCopyIn(dir);
        }
        Program run({"/bin/sh", "-c", "cd \"$0\" && T=\"$1\" && eval \"$2\"", at, program, c.command},
                    Display::None);
        const RunResult r = run.wait(std::chrono::seconds(30));
        EXPECT_EQ(c.errBegins ? r.err.substr(0, c.err.size()) : r.err, c.err) << r.err;
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(contentsOf(dir.file("in1.avi")), in1);
        EXPECT_EQ(contentsOf(dir.file("in2.avi")), in2);
        EXPECT_TRUE(fs::is_symlink(dir.file("dangling.avi")));
        EXPECT_TRUE(fs::is_symlink(dir.file("soft.avi")));
        if (c.recorded.empty()) {
            EXPECT_EQ(contentsOf(dir.file("locked/keep.avi")), kept);
            EXPECT_FALSE(fs::exists(dir.file("sub/target.avi")));
        } else {
            const Recording rec = readRecording(dir.file(c.recorded));
            EXPECT_EQ(rec.frames.size(), 3u);
            EXPECT_EQ(rec.size, cv::Size(124, 56));
            if (c.recorded != "locked/keep.avi") {
                fs::remove(dir.file(c.recorded));
            }
        }
    }
    chmod(dir.file("locked").c_str(), 0755);
}

// The files in a folder whose names hold a partial recording's mark.
std::vector<std::string> partialsIn(const std::string& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().find(".partial-") != std::string::npos) {
            found.push_back(entry.path().filename().string());
        }
    }
    return found;
}

// The figures' file under the recording's rules, whatever the names: never an input by any name
// FFmpeg takes, one there left as it was where the run is refused it, a FIFO and a dangling link
// written as the recording writes them, a write that fails said and the run's failure.
TEST(MetricsNames, NoInputIsWrittenOverAndEveryFailureIsSaid) {
    TempDir dir;
    const std::string at = dir.file("");
    ASSERT_TRUE(makeSmallInputs(dir));
    ASSERT_EQ(ffmpeg({"-f", "lavfi", "-i", "testsrc=s=64x48:r=25", "-frames:v", "30", "-c:v", "mjpeg",
                      dir.file("long.avi")}),
              0);
    ASSERT_EQ(ffmpeg({"-f", "lavfi", "-i", "testsrc=s=16x16:r=25", "-frames:v", "800", "-c:v", "mjpeg",
                      dir.file("many.avi")}),
              0);
    fs::create_directory(dir.file("sub"));
    fs::create_symlink("sub/figures.csv", dir.file("dangling.csv"));
    fs::create_symlink(".", dir.file("here"));
    const std::string in1 = contentsOf(dir.file("in1.avi"));
    const std::string in2 = contentsOf(dir.file("in2.avi"));
    const std::string measuring = "No display available; measuring without a window.\n";
    const auto refused = [](const std::string& file) {
        return "Could not create metrics file '" + file + "': it is a file the run reads or records.\n" +
               "No display available.\n";
    };
    const std::string reached = measuring + "Metrics file 'in2.avi' is one of the inputs; its lines are not kept.\n";
    const struct {
        const char* what;
        std::string command;  // run by the shell in the folder; $T is the program
        std::string err;
        int status;
        const char* written;  // the file that holds the lines, or nullptr
    } cases[] = {
        {"a file: URL", "$T file:in1.avi in2.avi --METRICS in1.avi", refused("in1.avi"), 1, nullptr},
        {"file:./", "$T file:./in1.avi in2.avi --METRICS in1.avi", refused("in1.avi"), 1, nullptr},
        {"a linked folder after file:", "$T file:here/in1.avi in2.avi --METRICS in1.avi", refused("in1.avi"), 1, nullptr},
        {"a cache: URL", "$T cache:in1.avi in2.avi --METRICS in1.avi", refused("in1.avi"), 1, nullptr},
        {"an async: URL", "$T async:in1.avi in2.avi --METRICS in1.avi", refused("in1.avi"), 1, nullptr},
        {"a subfile URL", "$T subfile,,start,0,end,0,,:in1.avi in2.avi --METRICS in1.avi", refused("in1.avi"), 1,
         nullptr},
        {"a concat: URL", "$T 'concat:in2.avi|in1.avi' in2.avi --METRICS in1.avi", refused("in1.avi"), 1, nullptr},
        {"standard input", "$T pipe:0 in2.avi --METRICS in1.avi < in1.avi", refused("in1.avi"), 1, nullptr},
        {"a list that names it as it goes",
         "printf 'ffconcat version 1.0\\nfile long.avi\\nfile in2.avi\\n' > list.ffconcat && "
         "$T list.ffconcat long.avi --METRICS in2.avi",
         reached, 1, nullptr},
        {"a playlist that names it as it goes",
         "printf '#EXTM3U\\n#EXT-X-TARGETDURATION:1\\n#EXTINF:1,\\nlong.avi\\n#EXTINF:1,\\nin2.avi\\n"
         "#EXT-X-ENDLIST\\n' > list.m3u8 && $T list.m3u8 long.avi --METRICS in2.avi",
         reached, 1, nullptr},
        {"a dangling link, written through", "$T in1.avi in2.avi --METRICS dangling.csv", measuring, 0,
         "sub/figures.csv"},
        {"a full device", "$T in1.avi in2.avi --METRICS /dev/full",
         "Could not create metrics file '/dev/full': No space left on device.\nNo display available.\n", 1, nullptr},
        {"a size limit", "ulimit -f 1 && $T long.avi long.avi --METRICS limited.csv",
         measuring + "Could not write metrics file 'limited.csv': File too large; the lines so far are kept.\n", 1,
         "limited.csv"},
        // More lines than a pipe holds: the writer waits for the reader, which has gone.
        {"a reader that goes away",
         "mkfifo pipe.csv && { head -c 300 pipe.csv > /dev/null & } && $T many.avi many.avi --METRICS pipe.csv; "
         "s=$?; rm pipe.csv; exit $s",
         measuring + "Could not write metrics file 'pipe.csv': Broken pipe; the lines so far are kept.\n", 1,
         nullptr},
        {"an offset that pairs nothing, a file there",
         "printf 'kept\\n' > there.csv && $T in1.avi in2.avi --METRICS there.csv --OFFSET 50",
         measuring + "--OFFSET 50 passes over every frame of video file 2: no pair to measure.\n", 1, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The status of the program, where a shell pipeline's last command would give its own.
        Program run({"/bin/bash", "-c", "set -o pipefail; cd \"$0\" && T=\"$1\" && eval \"$2\"", at,
                     TANDEMREEL_BINARY, c.command},
                    Display::None);
        const RunResult r = run.wait(std::chrono::seconds(30));
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(contentsOf(dir.file("in1.avi")), in1);
        EXPECT_EQ(contentsOf(dir.file("in2.avi")), in2);
        EXPECT_TRUE(fs::is_symlink(dir.file("dangling.csv")));
        if (c.written != nullptr) {
            // Whole lines only: each of the header's twelve fields.
            std::istringstream lines(contentsOf(dir.file(c.written)));
            int count = 0;
            for (std::string line; std::getline(lines, line); ++count) {
                EXPECT_EQ(std::count(line.begin(), line.end(), ','), 21) << line;
            }
            EXPECT_GE(count, 1);
            fs::remove(dir.file(c.written));
        }
        EXPECT_TRUE(fs::exists(dir.file("there.csv")) ? contentsOf(dir.file("there.csv")) == "kept\n" : true);
        EXPECT_TRUE(partialsIn(at).empty());
    }
}

// A FIFO nobody reads is waited for as the recording waits for one: a stop signal ends the wait,
// before any recording is made; the file there stays as it was.
TEST(MetricsNames, AFifoNobodyReadsIsWaitedForUntilAStop) {
    TempDir dir;
    ASSERT_TRUE(makeSmallInputs(dir));
    ASSERT_EQ(mkfifo(dir.file("figures.csv").c_str(), 0600), 0);
    const std::string kept = "a recording the user had\n";
    std::ofstream(dir.file("out.avi")) << kept;
    Program run({TANDEMREEL_BINARY, dir.file("in1.avi"), dir.file("in2.avi"), dir.file("out.avi"), "--METRICS",
                 dir.file("figures.csv")},
                Display::None);
    ASSERT_TRUE(run.waitForOutput("Combining the videos", kPatience));
    // Into the wait for a reader: the program's main thread asleep between its tries to open.
    const std::string syscall = "/proc/" + std::to_string(run.pid()) + "/syscall";
    ASSERT_TRUE(waitUntil([&] {
        const long number = std::atol(contentsOf(syscall).c_str());
        return number == SYS_clock_nanosleep || number == SYS_nanosleep;
    }));
    run.signal(SIGINT);
    const RunResult r = run.wait(std::chrono::seconds(20));
    EXPECT_EQ(r.status, 128 + SIGINT);
    EXPECT_EQ(r.err, "Could not create metrics file '" + dir.file("figures.csv") +
                         "': the run was stopped before anything read from it.\n");
    EXPECT_EQ(contentsOf(dir.file("out.avi")), kept);
    EXPECT_TRUE(partialsIn(dir.file("")).empty());
}

// A new file removed midway, or another run's put at its name, loses no line: they are put
// beside the name, said, and the run fails.
TEST(MetricsNames, AFileRemovedMidwayKeepsItsLinesBeside) {
    TempDir dir;
    ASSERT_TRUE(makeEndlessInputs(dir));
    const std::string fifo = dir.file("live.nut");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string figures = dir.file("figures.csv");
    Program run({TANDEMREEL_BINARY, fifo, dir.file("long.avi"), "--METRICS", figures}, Display::None);
    const int writer = feedEndlessly(dir, fifo);
    std::size_t lines = 0;
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         lines < 20 && std::chrono::steady_clock::now() < until;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const std::string text = contentsOf(figures);
        lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    }
    ASSERT_GE(lines, 20u);
    fs::remove(figures);
    std::ofstream(figures) << "another run's\n";
    close(writer);  // the first input ends: the run finishes its file
    const RunResult r = run.wait(std::chrono::seconds(30));
    EXPECT_EQ(r.status, 1);
    const std::vector<std::string> partials = partialsIn(dir.file(""));
    ASSERT_EQ(partials.size(), 1u) << r.err;
    EXPECT_NE(r.err.find("Metrics file '" + figures + "' was removed or replaced meanwhile; its lines are in '" +
                         dir.file(partials[0]) + "'.\n"),
              std::string::npos)
        << r.err;
    const std::string kept = contentsOf(dir.file(partials[0]));
    EXPECT_EQ(std::count(kept.begin(), kept.end(), '\n'), 51) << "the header and every pair's line";
    EXPECT_EQ(contentsOf(figures), "another run's\n");
}


TEST(OutputNames, AFileThereIsReplacedOnlyByAFinishedRecording) {
    TempDir dir;
    ASSERT_TRUE(makeSmallInputs(dir));
    const std::string kept = "a file the user had\n";
    const struct {
        const char* what;
        const char* output;  // the file there, or a link to it
        const char* file;    // the file the link names
        std::string err;
        int status;
        bool replaced;
    } cases[] = {
        {"a finished recording", "keep.avi", "keep.avi", "No display available; recording without a window.\n",
         0, true},
        {"through a link", "link.mkv", "kept.mkv", "No display available; recording without a window.\n", 0,
         true},
        {"a muxer that refuses the stream at its header", "keep.psp", "keep.psp",
         "': FFmpeg could not start the psp container (Invalid argument).\nNo display available.\n", 1,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = dir.file(c.file);
        std::ofstream(file) << kept;
        chmod(file.c_str(), 0640);
        if (std::string(c.output) != c.file) {
            fs::create_symlink(c.file, dir.file(c.output));
        }
        const RunResult r =
            runProgram({dir.file("in1.avi"), dir.file("in2.avi"), dir.file(c.output)}, Display::None);
        EXPECT_EQ(r.err, c.status == 0 ? c.err
                                        : "Could not create output video file '" + dir.file(c.output) + c.err);
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
        if (c.replaced) {
            EXPECT_EQ(readRecording(file).frames.size(), 3u);
        } else {
            EXPECT_EQ(contentsOf(file), kept);
        }
        EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read)
            << "the file keeps its permissions";
        EXPECT_EQ(partialsIn(dir.file("")), std::vector<std::string>{}) << "a partial recording left";
        EXPECT_EQ(std::string(c.output) != c.file, fs::is_symlink(dir.file(c.output)));
    }
}

// An input reaching the output is seen by the openings of the file; once the recording is
// finished they are no longer noted.
TEST(OutputNames, OpeningsOfTheFileAreNotedUntilTheWatchStops) {
    const TempDir dir;
    const std::string path = dir.file("out.avi");
    std::ofstream(path) << "x";
    OutputFile out;
    out.path = path;
    watchForOpens(out);
    EXPECT_FALSE(openedSinceAsked(out));
    std::ifstream{path};
    EXPECT_TRUE(openedSinceAsked(out));
    EXPECT_FALSE(openedSinceAsked(out));  // each opening told once
    stopWatchingForOpens(out);
    std::ifstream{path};
    EXPECT_FALSE(openedSinceAsked(out));
}

// A recording that replaces a file goes to a file of its own beside it until it is finished.
TEST(OutputNames, APartialRecordingIsNamedForWhatItIs) {
    const struct {
        const char* target;
        const char* partial;
    } cases[] = {
        {"/videos/pair.avi", "/videos/pair.partial-XXXXXX.avi"},
        {"/videos/pair.final.mkv", "/videos/pair.final.partial-XXXXXX.mkv"},
        {"/videos.d/pair", "/videos.d/pair.partial-XXXXXX"},
        {"/videos/.hidden", "/videos/.hidden.partial-XXXXXX"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        EXPECT_EQ(partialNameFor(c.target), c.partial);
    }
    // A name of 240 to 255 bytes has no room for the words.
    for (const std::size_t length : {240u, 241u, 250u, 255u}) {
        SCOPED_TRACE(length);
        const std::string name = std::string(length - 4, 'n') + ".avi";
        const std::string partial = partialNameFor("/videos/" + name);
        EXPECT_LE(partial.size() - std::string("/videos/").size(), 255u);
        EXPECT_EQ(partial.rfind("/videos/", 0), 0u);
        EXPECT_NE(partial.find("XXXXXX"), std::string::npos);
        if (length <= 240) {
            EXPECT_EQ(partial, "/videos/" + name.substr(0, length - 4) + ".partial-XXXXXX.avi");
        }
    }
}


// A name near the longest a folder takes still gets a recording of its own beside the file
// there: a run killed midway leaves that file as it was.
TEST(OutputNames, ALongNameKilledMidwayLeavesTheFileThere) {
    TempDir dir;
    ASSERT_TRUE(makeEndlessInputs(dir));
    const std::string fifo = dir.file("live.nut");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string there = dir.file(std::string(246, 'n') + ".avi");  // 250 bytes
    const std::string kept = "a file the user had\n";
    std::ofstream(there) << kept;
    Program run({TANDEMREEL_BINARY, fifo, dir.file("long.avi"), there}, Display::None);
    const int writer = feedEndlessly(dir, fifo);
    std::string partial;
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         partial.empty() && std::chrono::steady_clock::now() < until;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        for (const auto& entry : fs::directory_iterator(dir.file(""))) {
            if (entry.path().filename().string().rfind(".tandemreel-", 0) == 0 && fs::file_size(entry.path()) > 0) {
                partial = entry.path().string();
            }
        }
    }
    EXPECT_FALSE(partial.empty()) << "no recording beside the file";
    run.signal(SIGKILL);
    run.wait();
    close(writer);
    EXPECT_EQ(contentsOf(there), kept);
}


// A run whose recording loses its name midway, to another run's finished recording or with its
// folder, says so when it finishes, and fails: it never reports a recording nobody can find.
TEST(OutputNames, ARecordingWhoseNameIsTakenMidwaySaysItIsLost) {
    TempDir dir;
    ASSERT_TRUE(makeSmallInputs(dir));
    ASSERT_TRUE(makeEndlessInputs(dir));
    for (const bool folderGoes : {false, true}) {
        SCOPED_TRACE(folderGoes ? "its folder removed" : "another run's recording put there");
        fs::create_directory(dir.file("sub"));
        const std::string output = dir.file("sub/out.avi");
        const std::string fifo = dir.file("live.nut");
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        Program run({TANDEMREEL_BINARY, fifo, dir.file("long.avi"), output}, Display::None);
        const int writer = feedEndlessly(dir, fifo);
        for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
             !(fs::exists(output) && fs::file_size(output) > 0) && std::chrono::steady_clock::now() < until;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (folderGoes) {
            fs::remove_all(dir.file("sub"));
        } else {
            const RunResult other = runProgram({dir.file("in1.avi"), dir.file("in2.avi"), output}, Display::None);
            EXPECT_EQ(other.status, 0) << other.err;
        }
        run.signal(SIGTERM);
        const RunResult r = run.wait();
        EXPECT_FALSE(r.timedOut);
        close(writer);
        fs::remove(fifo);
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.err.find("Output video file '" + output +
                             "' was removed or replaced meanwhile; this recording of it is lost.\n"),
                  std::string::npos)
            << r.err;
        if (!folderGoes) {
            EXPECT_EQ(readRecording(output).frames.size(), 3u) << "the other run's recording";
        }
        fs::remove_all(dir.file("sub"));
    }
}

}  // namespace
}  // namespace tandemreel::testing
