/*
 * Writes the program's two informational answers to standard output: the help, and a list of
 * versions. The run prints one of them when its sole argument asks for it, then ends without
 * opening a video. The help is fixed text in two pieces, the command line first and the window's
 * keys after it, while the version list is built from what each library reports when called. No
 * write is checked here: the caller clears errno beforehand, then flushes standard output and
 * marks the run as failed if something did not get out.
 */
#include "app/help.h"

#include <opencv2/core/utility.hpp>

#include <cstdio>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libswscale/swscale.h>
}

namespace tandemreel {

namespace {

// FFmpeg packs a library's version into one integer: the major number from bit 16 up, the minor in
// the eight bits below, the micro in the lowest eight. For example 3940198 is 60 * 65536 + 31 *
// 256 + 102 and prints as 60.31.102. The name is printed as given, so the caller must pair it with
// the matching version call.
void printLibrary(const char* name, unsigned version) {
    std::printf("%s %u.%u.%u\n", name, AV_VERSION_MAJOR(version), AV_VERSION_MINOR(version),
                AV_VERSION_MICRO(version));
}

// The window's controls, the help's second half.
void printWindowHelp() {
    // Nothing here is derived from the key handling, so a key added, moved or dropped there needs
    // its line changed by hand. Descriptions start after 17 characters, and continuation lines
    // repeat that indent. The closing lines must agree with exitStatus in run.cpp, where a stop
    // comes before a failure: signal 2 gives 128 + 2 = 130 even if the run had failed too.
    std::fputs(
        "Window:\n"
        "  ESC            quit (closing the window does too)\n"
        "  mouse wheel    zoom both pictures in and out together, around the pointer\n"
        "  drag           pan both zoomed pictures together\n"
        "  click, space   hold the pair shown; again to go on\n"
        "  right click, Right, .\n"
        "                 show the next pair, held (a new one is one pass, recorded);\n"
        "                 past an input's end the last pair stays, held\n"
        "  Left, ,        show the pair before, held: from the pairs kept, else decoded\n"
        "                 again (files; from a pipe only the pairs kept)\n"
        "  Page Up, Page Down\n"
        "                 a second of pairs back or forward, held\n"
        "  Home, End      the inputs' first pair and their last, held\n"
        "  : N Enter      go to frame N of the first input, held (:12.5s a time); the\n"
        "                 title shows what is typed, ESC leaves it\n"
        "  ], [           line the inputs up: the compared input a frame later or earlier,\n"
        "                 also for the pairs shown going back\n"
        "  2 ... 9        the input compared with the first (Tab, d, w, ], [ and x act\n"
        "                 on it), by its number\n"
        "  0              the whole pair again, zoomed out\n"
        "  Tab            swap the first and the compared input's places (the title says\n"
        "                 so); again and again, A and B flip in place; in the difference,\n"
        "                 which is subtracted\n"
        "  d              the compared input's place shows its difference from the first\n"
        "                 (mid grey: none; at a gain that fits the pair's error), the title\n"
        "                 the gain and the luma PSNR\n"
        "  -, +           the difference's gain halved or doubled, 1 to 64\n"
        "  y              the difference of the luma alone, or of every channel\n"
        "  h              the difference's size as a heat map (black: none), or its sign\n"
        "  w              wipe: the first and the compared input over the whole window,\n"
        "                 split at the pointer\n"
        "                 (a thin line there, off with the labels)\n"
        "  l              labels and overview off, and on again at once\n"
        "  p              each place's Y, U, V plane in grey in turn, then the picture\n"
        "  pointing       held, the title gives every input's samples under the pointer;\n"
        "                 zoomed in to 24 screen pixels a pixel or more, each pixel\n"
        "                 carries its samples (off with the labels)\n"
        "  g              the strip of the pairs' figures along the bottom, or none (a\n"
        "                 curve for each input compared with the first)\n"
        "  f              what the strip shows, in turn: luma PSNR, SSIM All, SSIM Y, the\n"
        "                 frames' sizes (bars), their quantisers; key frames marked\n"
        "  x, n           the worst pair measured by that figure, then the next worse (the\n"
        "                 whole clip is measured beside the window once figures are asked)\n"
        "  X              the worst pair of any input, which is then the one compared\n"
        "  click, drag in the strip\n"
        "                 show the pair there, held (while dragging, its key frame)\n"
        "  s              save what the window shows as tandemreel-N1-N2.png here\n"
        "  S              save each input's frame as decoded, at its own size, as\n"
        "                 tandemreel-input1-frame-N1.png, tandemreel-input2-frame-N2.png...\n"
        "  other keys     end the wait for the next pass, as ever; the toolkit's own\n"
        "                 (its Ctrl shortcuts, its view's scrolling) do nothing\n"
        "\n"
        "Exit status: 0 at the end of an input, on ESC or on closing the window; 1 after a\n"
        "failure; 128 + N when stopped by signal N, the recording finished first.\n",
        stdout);
}


}  // namespace

// Neither half looks at the arguments or the run's state, so this can be called before any input
// is opened.
void printHelp() {
    // The text opens with an empty line to stand apart from the welcome and usage lines already
    // printed, and closes with one ahead of "Window:". "Up to nine inputs" and "--OFFSET9" are
    // typed out and hold only while kMostInputs is 9; the rate's range is typed too, whereas the
    // message for a rejected rate prints its constants. With fputs a percent sign added to the
    // text needs no doubling.
    std::fputs(
        "\n"
        "Plays two videos together, frame k of one beside frame k of the other, in a window\n"
        "paced to the output rate, and records every pair to a Motion-JPEG file. More inputs\n"
        "(--INPUT) are each compared with the first, all in one window.\n"
        "\n"
        "Arguments:\n"
        "  input_video1, input_video2  any file, URL or pipe FFmpeg reads; always the first two\n"
        "  output_video                the third argument, unless it starts with '-': the\n"
        "                              recording, in the container its extension names\n"
        "                              (.avi, .mkv, .mov, .mp4, ...)\n"
        "  --VERTICAL                  stack the second input below the first\n"
        "  --INPUT <file>              one more input, compared with the first as the second\n"
        "                              is (again and again: up to nine inputs in all)\n"
        "  --GRID                      lay the inputs out in a grid, as near square as their\n"
        "                              count allows, filled row by row\n"
        "  --FPS <fps>                 output rate, 1 to 100 (else the larger input rate)\n"
        "  --OFFSET <n>                pair frame k of input 1 with frame k+n of input 2: n > 0\n"
        "                              passes over input 2's first n frames, n < 0 input 1's\n"
        "  --OFFSET3 <n> ... --OFFSET9 <n>\n"
        "                              the same for input 3 ... 9, each against input 1\n"
        "  --START <frame>|<seconds>s  begin at that frame of input 1, or at its frame on\n"
        "                              show at that time (12.5s)\n"
        "  --SYNC TIME|NUMBER          pair each frame of input 1 with the frame of each\n"
        "                              other input on show at its time (a dropped frame\n"
        "                              repeats its neighbour), or by number (the default)\n"
        "  --METRICS <file>            each pair's PSNR and SSIM, as ffmpeg's psnr and ssim\n"
        "                              filters give them, one line a pair (CSV; JSON Lines\n"
        "                              where the name ends in .jsonl); with more inputs a line\n"
        "                              for each input against the first, naming it\n"
        "  --CODEC mjpeg|h264|ffv1     the recording: Motion-JPEG (the default), H.264 in\n"
        "                              .mp4, .mkv or .mov, lossless FFV1 in .mkv or .avi\n"
        "  --REPORT <file.html>        at the end, one page of the inputs, the summary, the\n"
        "                              figures' curves and the worst pairs' pictures\n"
        "  --FIGURES <list>            what the file and the summary give, from psnr, ssim\n"
        "                              and vif between commas (psnr,ssim); vif adds each\n"
        "                              pair's four scales as ffmpeg's vif filter gives them\n"
        "  --PAUSE                     start held on the first pair\n"
        "  --KEEP-OPEN                 at the end of an input hold the last pair, not end\n"
        "  -h, --help                  this help, as the only argument\n"
        "  --version                   the versions, as the only argument\n"
        "\n"
        "Options come after the two inputs and ignore the case of their letters. The output\n"
        "path must be the third argument: anything else that is not an option is ignored,\n"
        "and said so on standard error.\n"
        "\n"
        "Example, a reference against three encodes of it, in a grid, every pair measured:\n"
        "  tandemreel ref.mkv x264.mp4 --INPUT x265.mp4 --INPUT av1.mkv --GRID --METRICS m.csv\n"
        "\n",
        stdout);
    // Must stay last: its text ends with the exit statuses, which close the whole help, and the
    // empty line written just above is what separates the two halves.
    printWindowHelp();
}

// The libraries are asked by a call, not through their headers' macros, so with shared libraries
// the answers are those of the ones loaded now. The welcome line in run.cpp prints CV_VERSION,
// fixed at compile time, so the two OpenCV versions can differ once the library has been replaced.
void printVersion() {
    std::printf("tandemreel %s\n", TANDEMREEL_VERSION);
    // The returned string lives until printf is done, so its pointer can be passed straight on,
    // but must not be kept past this statement.
    std::printf("OpenCV %s\n", cv::getVersionString().c_str());
    // A text for the FFmpeg build as a whole, which need not have the form major.minor.micro: a
    // build from a repository can give a revision name. Hence it is printed as it stands, not
    // through printLibrary.
    std::printf("FFmpeg %s\n", av_version_info());
    // Each FFmpeg library carries a number of its own, apart from the build's above, so a mix of
    // libraries from different builds shows in these lines.
    printLibrary("libavformat", avformat_version());
    printLibrary("libavcodec", avcodec_version());
    printLibrary("libswscale", swscale_version());
    printLibrary("libavutil", avutil_version());
}

}  // namespace tandemreel
