// Files as phones, editors and cameras write them, made here by ffmpeg: the program reads every
// frame ffmpeg's own decoding gives, and each picture is the one ffmpeg decodes, upright.
#include "clip_maker.h"
#include "compose/tracks/rates.h"
#include "compose/tracks/video_reader.h"
#include "harness.h"
#include "recording_reader.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/display.h>
}

namespace tandemreel::testing {
namespace {

using Command = std::vector<std::string>;

// Two seconds of ffmpeg's moving test picture, with detail enough to show a wrong turn or shift.
Command source(int width = 160, int height = 120, double seconds = 1.6) {
    // std::to_string writes a double with six decimals, so the default 1.6 becomes 1.600000. At 25
    // frames a second that makes 40 pictures, and 0.04 seconds makes a single one.
    return {"-f", "lavfi", "-i",
            "testsrc2=size=" + std::to_string(width) + "x" + std::to_string(height) +
                ":rate=25:duration=" + std::to_string(seconds)};
}

Command ffmpeg(const Command& rest) {
    // These options come first because ffmpeg applies options to the file named after them. -y
    // overwrites without asking and -nostdin keeps ffmpeg from reading the terminal, so a command
    // can't stop the test with a question.
    Command all = {"ffmpeg", "-v", "error", "-y", "-nostdin"};
    all.insert(all.end(), rest.begin(), rest.end());
    return all;
}

Command join(std::initializer_list<Command> parts) {
    Command all;
    for (const Command& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// -g 10 puts a keyframe at least every ten pictures, 0.4 seconds at 25 fps, which gives the cut
// and fragmented layouts places to start from. The ultrafast preset makes no B-frames, so a layout
// that wants them has to add -bf after this.
const Command kH264 = {"-c:v", "libx264", "-preset", "ultrafast", "-g", "10", "-pix_fmt", "yuv420p"};

struct Layout {
    // More than a label: make() and the test compare it with "size_change", "damaged" and the
    // prefix "rotated_" to choose extra steps, so renaming a layout can drop them. It is also the
    // test's name suffix, where GoogleTest takes letters, digits and underscores.
    const char* name;
    // For size_change and the layouts with a matrix, make() writes this file itself after the
    // commands have run.
    const char* file;                  // what the last command makes, in the test's folder
    std::vector<Command> make;         // ffmpeg's arguments; {d} stands for the folder
    // What ffmpeg decodes to compare with, scaled to the first picture's size: the file itself,
    // or the parts of a file whose size changes (ffmpeg's own scaling differs after a change).
    std::vector<std::string> referenceParts = {};
    // A display matrix put on plain.mp4's stream as the file is copied: degrees counterclockwise,
    // then mirrored left to right, upside down. ffmpeg 5.1's own tool writes no mirrored one.
    struct Matrix {
        // A flag of its own, since zero degrees is a real request when the picture is only
        // mirrored.
        bool wanted = false;
        double degrees = 0;
        bool leftRight = false;
        bool upDown = false;
    } matrix = {};
};

// GoogleTest finds this by the type's namespace and prints a failing layout by its name instead of
// dumping the struct's bytes.
void PrintTo(const Layout& layout, std::ostream* out) { *out << layout.name; }

// Copies the first stream of a file into an MP4 whose stream carries the display matrix.
bool copyWithMatrix(const std::string& from, const std::string& to, const Layout::Matrix& matrix) {
    AVFormatContext* in = nullptr;
    if (avformat_open_input(&in, from.c_str(), nullptr, nullptr) < 0) {
        return false;
    }
    // The guard holds the address of the local pointer because avformat_close_input takes a
    // pointer to it. Each return from here on closes the input.
    const std::unique_ptr<AVFormatContext*, void (*)(AVFormatContext**)> closeIn(&in, avformat_close_input);
    AVFormatContext* out = nullptr;
    if (avformat_find_stream_info(in, nullptr) < 0 ||
        avformat_alloc_output_context2(&out, nullptr, nullptr, to.c_str()) < 0) {
        return false;
    }
    // The output file is closed before the context that holds its handle is freed. Closing does
    // nothing while pb is still null, so returns before avio_open are covered too.
    const std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> freeOut(out, [](AVFormatContext* f) {
        avio_closep(&f->pb);
        avformat_free_context(f);
    });
    AVStream* stream = avformat_new_stream(out, nullptr);
    auto* m = reinterpret_cast<int32_t*>(
        av_stream_new_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t)));
    if (m == nullptr || avcodec_parameters_copy(stream->codecpar, in->streams[0]->codecpar) < 0) {
        return false;
    }
    // A codec tag belongs to the container it was read from; zero lets the MP4 muxer choose its
    // own.
    stream->codecpar->codec_tag = 0;
    stream->time_base = in->streams[0]->time_base;
    // Setting the rotation overwrites the whole matrix, so the flip has to follow it. The
    // mirroring then applies to the picture already turned: 90 degrees with leftRight gives a
    // transposed picture, not just a quarter turn.
    av_display_rotation_set(m, matrix.degrees);
    av_display_matrix_flip(m, matrix.leftRight, matrix.upDown);
    if (avio_open(&out->pb, to.c_str(), AVIO_FLAG_WRITE) < 0 || avformat_write_header(out, nullptr) < 0) {
        return false;
    }
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(in, packet) >= 0) {
        if (packet->stream_index == 0) {
            packet->stream_index = 0;
            // The time base set above is only a wish, which writing the header may replace.
            // Timestamps are therefore converted to whatever the stream holds by now; copied
            // unconverted, they could play at the wrong speed.
            av_packet_rescale_ts(packet, in->streams[0]->time_base, stream->time_base);
            av_interleaved_write_frame(out, packet);
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    // The MP4 index is written here, so without a successful trailer the file would not be
    // readable.
    return av_write_trailer(out) == 0;
}

std::vector<Layout> layouts() {
    // Longer than the pictures on purpose: moved two seconds earlier by -itsoffset, the tone spans
    // -2 to 2 seconds and still outlasts 1.6 seconds of video. The transport stream row trims it
    // with -shortest.
    const Command audio = {"-f", "lavfi", "-i", "sine=frequency=440:duration=4"};
    return {
        {"index_at_the_end", "plain.mp4", {join({source(), kH264, {"{d}/plain.mp4"}})}},
        {"edit_list", "cut.mp4",
         {join({source(160, 120, 4), kH264, {"-bf", "2", "{d}/long.mp4"}}),
          {"-ss", "1.3", "-i", "{d}/long.mp4", "-c", "copy", "{d}/cut.mp4"}}},
        {"audio_far_ahead", "audio.mp4",
         {join({source(), {"-itsoffset", "-2"}, audio, kH264,
                {"-c:a", "aac", "-movflags", "+faststart", "-map", "0:v", "-map", "1:a",
                 "{d}/audio.mp4"}})}},
        {"fragmented_mp4", "fragments.mp4",
         {join({source(), kH264, {"-movflags", "frag_keyframe+empty_moov", "{d}/fragments.mp4"}})}},
        {"b_pyramid", "pyramid.mp4",
         {join({source(), {"-c:v", "libx264", "-preset", "medium", "-bf", "3", "-b_strategy", "0",
                           "-x264-params", "b-pyramid=normal", "-pix_fmt", "yuv420p",
                           "{d}/pyramid.mp4"}})}},
        {"open_gops_in_mkv", "open.mkv",
         {join({source(), {"-c:v", "libx264", "-preset", "fast", "-bf", "2", "-x264-params",
                           "open-gop=1:keyint=8", "-pix_fmt", "yuv420p", "{d}/open.mkv"}})}},
        {"mpeg_ts", "stream.ts", {join({source(), audio, kH264, {"-shortest", "{d}/stream.ts"}})}},
        {"mpeg2_program_stream", "program.mpg",
         {join({source(), {"-c:v", "mpeg2video", "-q:v", "3", "-f", "vob", "{d}/program.mpg"}})}},
        {"hevc_10_bit", "hevc10.mp4",
         {join({source(), {"-c:v", "libx265", "-preset", "ultrafast", "-x265-params", "log-level=none",
                           "-pix_fmt", "yuv420p10le", "-tag:v", "hvc1", "{d}/hevc10.mp4"}})}},
        {"h264_422", "h264-422.mkv",
         {join({source(), {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv422p",
                           "{d}/h264-422.mkv"}})}},
        {"vp9_webm", "vp9.webm",
         {join({source(), {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8",
                           "-b:v", "1M", "{d}/vp9.webm"}})}},
        {"bt709_tagged", "bt709.mp4",
         {join({source(), kH264, {"-colorspace", "bt709", "-color_primaries", "bt709",
                                  "-color_trc", "bt709", "{d}/bt709.mp4"}})}},
        {"full_range_motion_jpeg", "jpeg.avi",
         {join({source(), {"-c:v", "mjpeg", "-q:v", "3", "{d}/jpeg.avi"}})}},
        {"ffv1_12_bit_444", "ffv1.mkv",
         {join({source(), {"-c:v", "ffv1", "-pix_fmt", "yuv444p12le", "{d}/ffv1.mkv"}})}},
        {"grey", "grey.mkv", {join({source(), {"-c:v", "ffv1", "-pix_fmt", "gray", "{d}/grey.mkv"}})}},
        {"alpha", "alpha.mkv",
         {join({source(), {"-c:v", "ffv1", "-pix_fmt", "yuva420p", "{d}/alpha.mkv"}})}},
        {"rotated_90", "turned90.mp4",
         {join({source(), kH264, {"{d}/plain.mp4"}}),
          {"-i", "{d}/plain.mp4", "-c", "copy", "-metadata:s:v:0", "rotate=90", "{d}/turned90.mp4"}}},
        {"rotated_180", "turned180.mp4",
         {join({source(), kH264, {"{d}/plain.mp4"}}),
          {"-i", "{d}/plain.mp4", "-c", "copy", "-metadata:s:v:0", "rotate=180", "{d}/turned180.mp4"}}},
        {"rotated_270", "turned270.mp4",
         {join({source(), kH264, {"{d}/plain.mp4"}}),
          {"-i", "{d}/plain.mp4", "-c", "copy", "-metadata:s:v:0", "rotate=270", "{d}/turned270.mp4"}}},
        {"size_change", "sizes.ts",
         {join({source(160, 120, 0.8), kH264, {"-f", "mpegts", "{d}/large.ts"}}),
          join({source(80, 60, 0.8), kH264, {"-f", "mpegts", "{d}/small.ts"}})},
         {"large.ts", "small.ts"}},
        {"mirrored", "mirrored.mp4", {join({source(), kH264, {"{d}/plain.mp4"}})}, {}, {true, 0, true, false}},
        {"upside_down", "flipped.mp4", {join({source(), kH264, {"{d}/plain.mp4"}})}, {}, {true, 0, false, true}},
        {"quarter_turn_mirrored", "transposed.mp4", {join({source(), kH264, {"{d}/plain.mp4"}})}, {},
         {true, 90, true, false}},
        {"three_quarters_mirrored", "antitransposed.mp4", {join({source(), kH264, {"{d}/plain.mp4"}})}, {},
         {true, 270, true, false}},
        {"damaged", "damaged.ts", {join({source(), kH264, {"-f", "mpegts", "{d}/damaged.ts"}})}},
    };
}

// Replaces the first {d} only, skipping its three characters: with the folder /tmp/x,
// "{d}/cut.mp4" becomes "/tmp/x/cut.mp4". Other arguments pass through unchanged.
std::string substituted(const std::string& arg, const std::string& dir) {
    const auto at = arg.find("{d}");
    return at == std::string::npos ? arg : arg.substr(0, at) + dir + arg.substr(at + 3);
}

bool make(const Layout& layout, const TempDir& dir) {
    // Joining an empty name leaves the folder's path with a slash at the end. That slash is cut
    // off below, as the arguments bring their own after {d}.
    const std::string folder = dir.file("");
    for (const Command& step : layout.make) {
        Command args;
        for (const std::string& arg : step) {
            args.push_back(substituted(arg, folder.substr(0, folder.size() - 1)));
        }
        if (runTool(ffmpeg(args)) != 0) {
            return false;
        }
    }
    // A transport stream has no index for the whole file, so joined bytes still read as one
    // stream. The large part goes first, in the order of referenceParts, and its size is the one
    // all frames are compared at. Each part was encoded alone, so timestamps start over at the
    // join.
    if (std::string(layout.name) == "size_change") {
        // Two streams one after the other, as a broadcast's resolution changes.
        std::ofstream out(dir.file("sizes.ts"), std::ios::binary);
        for (const char* part : {"large.ts", "small.ts"}) {
            std::ifstream in(dir.file(part), std::ios::binary);
            out << in.rdbuf();
        }
    }
    if (layout.matrix.wanted && !copyWithMatrix(dir.file("plain.mp4"), dir.file(layout.file), layout.matrix)) {
        return false;
    }
    if (std::string(layout.name) == "damaged") {
        // Garbage over a stretch in the middle, as a bad sector or a broken transfer leaves.
        std::fstream file(dir.file("damaged.ts"), std::ios::binary | std::ios::in | std::ios::out);
        // Opening for both reading and writing keeps the existing bytes, so only the stretch
        // written below changes.
        file.seekp(0, std::ios::end);
        const std::streamoff size = file.tellp();
        file.seekp(size / 2);
        // 3000 bytes span about sixteen transport packets of 188 bytes. The values follow a fixed
        // rule, 13, 110, 207, 48 and so on, so every run damages the file alike.
        for (int k = 0; k < 3000; ++k) {
            file.put(static_cast<char>((k * 97 + 13) & 0xFF));
        }
    }
    return true;
}

// -count_frames decodes the stream, so this counts pictures that come out rather than what a
// header claims. A failed run gives -1 and output without a number gives 0; the test refuses both.
int framesFfprobeCounts(const std::string& path) {
    std::string out;
    if (runTool({"ffprobe", "-v", "error", "-select_streams", "v:0", "-count_frames",
                 "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", path},
                &out) != 0) {
        return -1;
    }
    return std::atoi(out.c_str());
}

// ffmpeg's own decoding, upright, as 8-bit BGR frames of the given size, appended to frames.
void addFramesFfmpegDecodes(const std::string& path, cv::Size size, std::vector<cv::Mat>& frames) {
    // ffmpeg turns the picture upright before its filters run, so the size asked for is the
    // upright one. Passthrough timing below keeps it from repeating or dropping frames to even out
    // the rate, which would shift every later comparison.
    const std::string scale = "scale=" + std::to_string(size.width) + ":" + std::to_string(size.height);
    std::string raw;
    runTool(ffmpeg({"-i", path, "-vf", scale, "-vsync", "passthrough", "-f", "rawvideo", "-pix_fmt",
                    "bgr24", "-"}),
            &raw);
    // Raw BGR has three bytes a pixel and no padding: 160 by 120 makes 57600 bytes a frame. The
    // loop leaves out an incomplete frame at the end.
    const size_t frameBytes = static_cast<size_t>(size.area()) * 3;
    for (size_t at = 0; at + frameBytes <= raw.size(); at += frameBytes) {
        // The Mat only points into raw, which is gone when this returns, so each frame needs a
        // copy of its own.
        frames.push_back(cv::Mat(size, CV_8UC3, raw.data() + at).clone());
    }
}

class InputLayouts : public ::testing::TestWithParam<Layout> {};

TEST_P(InputLayouts, GiveEveryFrameFfmpegDecodesUpright) {
    const Layout& layout = GetParam();
    TempDir dir;
    ASSERT_TRUE(make(layout, dir));
    const std::string path = dir.file(layout.file);
    const int expected = framesFfprobeCounts(path);
    ASSERT_GT(expected, 0);

    VideoReader reader;
    ASSERT_TRUE(reader.open(path.c_str()));
    std::vector<cv::Mat> ours;
    cv::Mat first;
    ASSERT_TRUE(reader.read(first));
    ours.push_back(first.clone());
    // Assigning a Mat shares its pixels, and this one is handed back to read() each time; without
    // the clone, the kept frames could all show the last picture.
    for (cv::Mat frame(first.size(), CV_8UC3); reader.read(frame);) {
        ours.push_back(frame.clone());
    }
    EXPECT_EQ(static_cast<int>(ours.size()), expected);

    std::vector<cv::Mat> theirs;
    if (layout.referenceParts.empty()) {
        addFramesFfmpegDecodes(path, first.size(), theirs);
    }
    for (const std::string& part : layout.referenceParts) {
        addFramesFfmpegDecodes(dir.file(part), first.size(), theirs);
    }
    // Stops here when the counts differ, since the loop below indexes both lists by the same
    // number.
    ASSERT_EQ(theirs.size(), ours.size());
    for (size_t k = 0; k < ours.size(); ++k) {
        // 40 dB is a root mean square difference of about 2.5 levels out of 255: room for rounding
        // in colour conversion, but not for a shifted or wrongly turned picture.
        EXPECT_GE(cv::PSNR(ours[k], theirs[k]), 40.0) << "frame " << k;
    }

    // A turned or mirrored file shows another picture than the one it stores.
    if (layout.matrix.wanted || std::string(layout.name).rfind("rotated_", 0) == 0) {
        VideoReader stored;
        cv::Mat plain;
        ASSERT_TRUE(stored.open(dir.file("plain.mp4").c_str()) && stored.read(plain));
        // A quarter turn changes 160x120 to 120x160, and the size test must come first because
        // cv::PSNR refuses pictures of different sizes. Half turns and mirrorings keep the size,
        // so there the pixels have to differ, by more than about 8 levels root mean square.
        EXPECT_TRUE(plain.size() != first.size() || cv::PSNR(plain, first) < 30);
    }

    // The whole program: one pass for each frame, recorded without a window.
    const std::string output = dir.file("pair.avi");
    // The same file serves as both inputs, so they end together and the recording should hold one
    // picture for each frame counted.
    const RunResult run = runProgram({path, path, output}, Display::None);
    EXPECT_EQ(run.status, 0) << run.err;
    const Recording recording = readRecording(output);
    EXPECT_EQ(static_cast<int>(recording.frames.size()), expected);
}

INSTANTIATE_TEST_SUITE_P(Files, InputLayouts, ::testing::ValuesIn(layouts()),
                         [](const auto& test) { return std::string(test.param.name); });

// The reader opens what the video library's capture opens, and finds the rate it finds.
TEST(VideoReader, OpensAndRatesFilesAsTheCaptureDoes) {
    TempDir dir;
    ASSERT_TRUE(makeClip(dir.file("jpeg.avi"), {32, 24, 12.5, 3, 0, false}));
    ASSERT_TRUE(makeClip(dir.file("h264.mp4"), {32, 24, 30, 3, 0, false}));
    const std::vector<Command> made = {
        join({source(32, 24, 0.5), {"-r", "30000/1001"}, kH264, {dir.file("ntsc.mkv")}}),
        join({source(32, 24, 0.5), {"-c:v", "mpeg4", dir.file("mpeg4.avi")}}),
        join({source(32, 24, 0.5), {"-c:v", "mpeg2video", "-f", "mpegts", dir.file("mpeg2.ts")}}),
        join({source(32, 24, 0.5), {"-c:v", "libx264", "-preset", "ultrafast", "-r", "240",
                                    dir.file("fast.mp4")}}),
        {"-f", "lavfi", "-i", "sine=duration=0.5", dir.file("audio.wav")},
        join({source(32, 24, 0.04), {"-frames:v", "1", dir.file("still.png")}}),
    };
    for (const Command& command : made) {
        ASSERT_EQ(runTool(ffmpeg(command)), 0);
    }
    // Both streams are temporaries, closed at the end of their statements, so the files are
    // complete before anything opens them. Neither is a video, and the two openers must agree on
    // refusing them.
    std::ofstream(dir.file("text.mp4")) << "not a video\n";
    std::ofstream(dir.file("empty.avi"));
    for (const char* name : {"jpeg.avi", "h264.mp4", "ntsc.mkv", "mpeg4.avi", "mpeg2.ts", "fast.mp4",
                             "audio.wav", "still.png", "text.mp4", "empty.avi", "missing.mp4", ""}) {
        SCOPED_TRACE(name);
        // The empty name gives the folder itself, and missing.mp4 is never made, so paths that
        // aren't files are compared as well.
        const std::string path = dir.file(name);
        cv::VideoCapture capture;
        // Naming the backend keeps OpenCV from falling back to another one, such as its image
        // reader for the PNG.
        capture.open(path, cv::CAP_FFMPEG);
        VideoReader reader;
        ASSERT_EQ(reader.open(path.c_str()), capture.isOpened());
        if (capture.isOpened()) {
            EXPECT_NEAR(reader.fps(), capture.get(cv::CAP_PROP_FPS), 1e-6);
            // Compared exactly, unlike the raw rates: a tiny difference must not leave one rate
            // accepted and the other not.
            EXPECT_EQ(validSourceFps(reader.fps()), validSourceFps(capture.get(cv::CAP_PROP_FPS)));
            // Where the capture's count is nonsense (a still image: minus 2^63), ours is unknown.
            const double count = capture.get(cv::CAP_PROP_FRAME_COUNT);
            EXPECT_EQ(reader.frameCount(), count >= 0 ? count : 0);
        }
    }
}

}  // namespace
}  // namespace tandemreel::testing
