// Recordings in each codec: every pass in every container that holds the codec, the colours as
// composed (FFV1 bit for bit), a container that cannot hold it refused before anything is written,
// and an H.264 MP4 that a browser plays.
#include "harness.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace tandemreel::testing {
namespace {

using namespace std::chrono_literals;

const cv::Size kInput(160, 120);
const cv::Size kCanvas(332, 128);  // two inputs side by side, 4 pixels apart and around
const cv::Rect kFirst(4, 4, 160, 120);
const cv::Rect kSecond(168, 4, 160, 120);
constexpr int kFrames = 10;

int runFfmpeg(std::vector<std::string> args) {
    args.insert(args.begin(), {"ffmpeg", "-v", "error", "-y", "-nostdin"});
    return runTool(args);
}

// Every frame of a file as ffmpeg decodes it to BGR (by the matrix and range its stream states),
// through `filter` where given.
std::vector<cv::Mat> framesOf(const std::string& path, cv::Size size, const std::string& filter = "") {
    std::vector<std::string> args = {"ffmpeg", "-v", "error", "-nostdin", "-i", path};
    if (!filter.empty()) {
        args.insert(args.end(), {"-vf", filter});
    }
    args.insert(args.end(), {"-f", "rawvideo", "-pix_fmt", "bgr24", "-"});
    std::string raw;
    runTool(args, &raw);
    std::vector<cv::Mat> frames;
    const std::size_t bytes = static_cast<std::size_t>(size.area()) * 3;
    for (std::size_t at = 0; at + bytes <= raw.size(); at += bytes) {
        frames.push_back(cv::Mat(size, CV_8UC3, raw.data() + at).clone());
    }
    return frames;
}

std::string probed(const std::string& path, const std::string& entries) {
    std::string out;
    runTool({"ffprobe", "-v", "error", "-select_streams", "v:0", "-count_frames", "-show_entries", "stream=" + entries,
             "-of", "csv=p=0", path},
            &out);
    while (!out.empty() && (out.back() == '\n' || out.back() == ',')) {
        out.pop_back();
    }
    return out;
}

class CodecTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25", "-frames:v", std::to_string(kFrames),
                             "-pix_fmt", "yuv420p", "-c:v", "ffv1", first}),
                  0);
        ASSERT_EQ(runFfmpeg({"-i", first, "-c:v", "libx264", "-crf", "30", second}), 0);
    }
    // The canvases the run composes: black, each input's frame as ffmpeg decodes it at its place.
    std::vector<cv::Mat> canvases() const {
        const std::vector<cv::Mat> a = framesOf(first, kInput);
        const std::vector<cv::Mat> b = framesOf(second, kInput);
        std::vector<cv::Mat> made;
        for (std::size_t k = 0; k < a.size() && k < b.size(); ++k) {
            cv::Mat canvas(kCanvas, CV_8UC3, cv::Scalar::all(0));
            a[k].copyTo(canvas(kFirst));
            b[k].copyTo(canvas(kSecond));
            made.push_back(canvas);
        }
        return made;
    }
    TempDir dir;
    std::string first = dir.file("first.mkv");
    std::string second = dir.file("second.mp4");
};

// Each codec in each container that holds it: one frame a pass at the run's rate and the canvas's
// size, its colours as composed once ffmpeg reads them back by what the stream states: FFV1 bit
// for bit; H.264 within its losses, and further off read by another matrix than the one stated.
TEST_F(CodecTest, EachCodecRecordsEveryPassInEachContainerAsComposed) {
    const struct {
        const char* codec;
        const char* file;
        const char* stream;  // codec_name,pix_fmt,color_range,color_space as ffprobe gives them
    } cases[] = {
        {"h264", "out.mp4", "h264,yuv420p,tv,smpte170m"},
        {"h264", "out.mkv", "h264,yuv420p,tv,smpte170m"},
        {"H264", "out.mov", "h264,yuv420p,tv,smpte170m"},
        {"ffv1", "out.mkv", "ffv1,bgr0,pc,gbr"},
        {"ffv1", "out.avi", "ffv1,bgr0,unknown,unknown"},
        {"mjpeg", "out.avi", "mjpeg,yuvj420p,pc,bt470bg"},
    };
    const std::vector<cv::Mat> composed = canvases();
    ASSERT_EQ(composed.size(), static_cast<std::size_t>(kFrames));
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.codec) + " in " + c.file);
        const std::string output = dir.file(c.file);
        std::filesystem::remove(output);
        const RunResult r = runProgram({first, second, output, "--CODEC", c.codec}, Display::None);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "No display available; recording without a window.\n");
        EXPECT_EQ(probed(output, "codec_name,pix_fmt,color_range,color_space"), c.stream);
        EXPECT_EQ(probed(output, "width,height,r_frame_rate,nb_read_frames"),
                  std::to_string(kCanvas.width) + "," + std::to_string(kCanvas.height) + ",25/1," +
                      std::to_string(kFrames));
        const std::vector<cv::Mat> recorded = framesOf(output, kCanvas);
        ASSERT_EQ(recorded.size(), composed.size());
        const std::string codec = c.codec;
        for (std::size_t k = 0; k < recorded.size(); ++k) {
            if (codec == "ffv1") {
                EXPECT_EQ(cv::norm(recorded[k], composed[k], cv::NORM_INF), 0) << "frame " << k << " not as composed";
            } else if (codec != "mjpeg") {
                // 4:2:0's halved colours alone bound the pattern's sharp coloured edges near 34 dB;
                // a range or matrix read otherwise than written falls far below.
                EXPECT_GT(cv::PSNR(recorded[k], composed[k]), 31) << "frame " << k;
            }
        }
        if (codec != "ffv1" && codec != "mjpeg") {
            const std::vector<cv::Mat> misread = framesOf(output, kCanvas, "scale=in_color_matrix=bt709");
            ASSERT_EQ(misread.size(), composed.size());
            EXPECT_LT(cv::PSNR(misread[0], composed[0]) + 3, cv::PSNR(recorded[0], composed[0]))
                << "the matrix the stream states makes no difference";
        }
    }
}

// A container that cannot hold the codec is refused with the reason before anything is written:
// a file there stays as it was, none is made where there was none.
TEST_F(CodecTest, AContainerThatCannotHoldTheCodecIsRefusedUpFront) {
    const struct {
        const char* codec;
        const char* file;
        const char* why;
        bool there;
    } cases[] = {
        {"h264", "out.avi", "an H.264 recording goes into an .mp4, .mkv or .mov file, not '.avi'", true},
        {"h264", "out.webm", "an H.264 recording goes into an .mp4, .mkv or .mov file, not '.webm'", false},
        {"ffv1", "out.mp4", "an FFV1 recording goes into an .mkv or .avi file, not '.mp4'", true},
        {"ffv1", "out", "its name has no extension to choose the container by (.mkv, .avi)", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.codec) + " in " + c.file);
        const std::string output = dir.file(c.file);
        std::filesystem::remove(output);
        if (c.there) {
            std::ofstream(output) << "kept";
        }
        const RunResult r = runProgram({first, second, output, "--CODEC", c.codec}, Display::None);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "Could not create output video file '" + output + "': " + c.why + ".\nNo display available.\n");
        if (c.there) {
            EXPECT_EQ(contentsOf(output), "kept");
        } else {
            EXPECT_FALSE(std::filesystem::exists(output));
        }
    }
    const RunResult r = runProgram({first, second, dir.file("x.mkv"), "--CODEC", "vp9"}, Display::None);
    EXPECT_NE(r.err.find("Ignored argument '--CODEC vp9': the recording's codec is mjpeg, h264 or ffv1.\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(probed(dir.file("x.mkv"), "codec_name"), "mjpeg") << "the default stays";
}

// An H.264 MP4 plays in a browser: its video reports the recording's duration and size, and a
// frame it draws is the canvas's there.
TEST_F(CodecTest, AnH264Mp4PlaysInABrowser) {
    const std::string browser = chromium();
    ASSERT_FALSE(browser.empty()) << "chromium is not on the PATH (the README's test command installs it)";
    const std::string output = dir.file("out.mp4");
    ASSERT_EQ(runProgram({first, second, output, "--CODEC", "h264"}, Display::None).status, 0);
    const std::string page = dir.file("page.html");
    std::ofstream(page) << R"(<!doctype html><video id="v" src="out.mp4" muted preload="auto"></video><script>
const v = document.getElementById('v');
v.addEventListener('error', () => console.log('RESULT error ' + (v.error && v.error.code)));
v.addEventListener('loadeddata', () => {
  v.requestVideoFrameCallback(() => {
    const c = document.createElement('canvas');
    c.width = v.videoWidth; c.height = v.videoHeight;
    const g = c.getContext('2d');
    g.drawImage(v, 0, 0);
    const p = g.getImageData(84, 64, 1, 1).data;
    console.log('RESULT ' + v.duration + ' ' + v.videoWidth + 'x' + v.videoHeight + ' ' + v.currentTime + ' ' +
                p[0] + ' ' + p[1] + ' ' + p[2]);
  });
  v.currentTime = 0.2;
});
</script>)";
    const std::string said = browserSays(browser, page, dir.file(""));
    double duration = 0, time = 0;
    int width = 0, height = 0, red = 0, green = 0, blue = 0;
    ASSERT_EQ(std::sscanf(said.c_str(), "%lf %dx%d %lf %d %d %d", &duration, &width, &height, &time, &red, &green, &blue),
              7)
        << "the browser said '" << said << "'";
    EXPECT_DOUBLE_EQ(duration, kFrames / 25.0);
    EXPECT_EQ(cv::Size(width, height), kCanvas);
    EXPECT_DOUBLE_EQ(time, 0.2);
    // Frame 5 (at 0.2 s) of the first input, in the middle of its place.
    const cv::Vec3b there = canvases()[5].at<cv::Vec3b>(64, 84);
    EXPECT_NEAR(blue, there[0], 16);
    EXPECT_NEAR(green, there[1], 16);
    EXPECT_NEAR(red, there[2], 16);
}

}  // namespace
}  // namespace tandemreel::testing
