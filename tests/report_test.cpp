// The run's report: one page, the run's own figures and pictures in it, drawn whole by a browser,
// written with the care of the run's other files.
#include "harness.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

namespace tandemreel::testing {
namespace {

using namespace std::chrono_literals;

const cv::Size kInput(160, 120);

int runFfmpeg(std::vector<std::string> args) {
    args.insert(args.begin(), {"ffmpeg", "-v", "error", "-y", "-nostdin"});
    return runTool(args);
}

// Frame k of a file as ffmpeg decodes it to BGR.
cv::Mat frameOf(const std::string& path, int k) {
    std::string raw;
    runTool({"ffmpeg", "-v", "error", "-nostdin", "-i", path, "-vf", "select=eq(n\\," + std::to_string(k) + ")",
             "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "bgr24", "-"},
            &raw);
    if (raw.size() != static_cast<std::size_t>(kInput.area()) * 3) {
        return {};
    }
    return cv::Mat(kInput, CV_8UC3, raw.data()).clone();
}

// A PNG file's picture, as FFmpeg's decoder reads it, in BGR; empty where it is none.
cv::Mat pngPicture(const std::string& bytes) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_PNG);
    AVCodecContext* decoder = avcodec_alloc_context3(codec);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    cv::Mat picture;
    if (avcodec_open2(decoder, codec, nullptr) == 0 && av_new_packet(packet, static_cast<int>(bytes.size())) == 0) {
        std::copy(bytes.begin(), bytes.end(), packet->data);
        if (avcodec_send_packet(decoder, packet) == 0 && avcodec_receive_frame(decoder, frame) == 0 &&
            frame->format == AV_PIX_FMT_RGB24) {
            const cv::Mat rgb(frame->height, frame->width, CV_8UC3, frame->data[0],
                              static_cast<std::size_t>(frame->linesize[0]));
            cv::cvtColor(rgb, picture, cv::COLOR_RGB2BGR);
        }
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    return picture;
}

std::string unbase64(const std::string& text) {
    std::string bytes;
    int bits = 0;
    unsigned value = 0;
    for (const char c : text) {
        const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        const char* at = std::strchr(digits, c);
        if (c == '=' || at == nullptr || c == '\0') {
            break;
        }
        value = value << 6 | static_cast<unsigned>(at - digits);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes += static_cast<char>(value >> bits & 0xff);
        }
    }
    return bytes;
}

// Every PNG inside the page, in its order.
std::vector<std::string> pngsIn(const std::string& page) {
    std::vector<std::string> pngs;
    const std::string lead = "src=\"data:image/png;base64,";
    for (std::string::size_type at = page.find(lead); at != std::string::npos; at = page.find(lead, at + 1)) {
        const std::string::size_type from = at + lead.size();
        pngs.push_back(unbase64(page.substr(from, page.find('"', from) - from)));
    }
    return pngs;
}

int countOf(const std::string& text, const std::string& part) {
    int count = 0;
    for (std::string::size_type at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

class ReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25", "-frames:v", "12", "-pix_fmt",
                             "yuv420p", "-c:v", "ffv1", reference}),
                  0);
        for (const auto& [file, quality] : {std::pair{&poor, "40"}, std::pair{&good, "20"}}) {
            ASSERT_EQ(runFfmpeg({"-i", reference, "-c:v", "libx264", "-crf", quality, *file}), 0);
        }
    }
    TempDir dir;
    std::string reference = dir.file("ref.mkv");
    std::string poor = dir.file("poor & <cheap>.mp4");
    std::string good = dir.file("good.mp4");
};

// The page names the inputs, gives each compared input's summary as the run's last lines give
// it, a curve for each figure and input with its worst pairs ringed, and the worst pairs'
// pictures: the reference's frame as ffmpeg decodes it, the compared one's, their difference.
TEST_F(ReportTest, ThePageHoldsTheRunsFiguresAndTheWorstPairsPictures) {
    const std::string report = dir.file("report.html");
    const RunResult r = runProgram({reference, poor, "--INPUT", good, "--REPORT", report, "--METRICS",
                                    dir.file("m.csv"), "--FIGURES", "psnr,ssim,vif"},
                                   Display::None);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("The report is in '" + report + "'.\n"), std::string::npos) << r.out;
    const std::string page = contentsOf(report);
    for (const std::string& shown :
         {std::string("poor &amp; &lt;cheap&gt;.mp4</td>"), std::string("<td>160x120</td>"),
          std::string("<td>25.000 fps</td>"), std::string("<td>ffv1</td>"), std::string("<td>h264</td>")}) {
        EXPECT_NE(page.find(shown), std::string::npos) << shown;
    }
    EXPECT_EQ(page.find("<script"), std::string::npos);
    // The worst pair and the average as the run's summary says them, for each compared input.
    for (const char* lead : {"Input 2, '", "Input 3, '"}) {
        const std::string::size_type at = r.out.find(lead);
        ASSERT_NE(at, std::string::npos) << r.out;
        long a = 0, b = 0;
        double average = 0, worst = 0;
        ASSERT_EQ(std::sscanf(r.out.c_str() + r.out.find("Measured", at),
                              "Measured 12 pairs: PSNR y %lf dB, SSIM All %*f on average; the worst, frames %ld and "
                              "%ld: PSNR y %lf dB",
                              &average, &a, &b, &worst),
                  4)
            << r.out;
        char expected[128];
        std::snprintf(expected, sizeof expected, "frames %ld and %ld: PSNR y %.2f dB", a, b, worst);
        EXPECT_NE(page.find(expected), std::string::npos) << expected;
        std::snprintf(expected, sizeof expected, "<td>%.2f dB</td>", average);
        EXPECT_NE(page.find(expected), std::string::npos) << expected;
    }
    EXPECT_EQ(countOf(page, "<svg "), 3) << "PSNR, SSIM and VIF";
    EXPECT_EQ(countOf(page, "<polyline class=\"curve\""), 6) << "a curve for each figure and compared input";
    EXPECT_EQ(countOf(page, "<circle class=\"worst\""), 18) << "three pairs of each input on each curve";
    // Three pairs of each compared input, three pictures each; the poor encode's worst first.
    const std::vector<std::string> pngs = pngsIn(page);
    ASSERT_EQ(pngs.size(), 18u);
    const std::string::size_type worst = page.find("<h3>Input 2, frames ");
    ASSERT_NE(worst, std::string::npos);
    const int frame = std::atoi(page.c_str() + worst + 20);
    const cv::Mat shown = pngPicture(pngs[0]);
    const cv::Mat decoded = frameOf(reference, frame);
    ASSERT_FALSE(decoded.empty());
    ASSERT_EQ(shown.size(), kInput);
    EXPECT_EQ(cv::norm(shown, decoded, cv::NORM_INF), 0) << "the reference's frame " << frame << " as decoded";
    EXPECT_EQ(cv::norm(pngPicture(pngs[1]), frameOf(poor, frame), cv::NORM_INF), 0) << "the encode's frame";
    const cv::Mat difference = pngPicture(pngs[2]);
    ASSERT_EQ(difference.size(), kInput);
    EXPECT_GT(cv::norm(difference, cv::Mat(kInput, CV_8UC3, cv::Scalar::all(128)), cv::NORM_INF), 0)
        << "a difference that shows none";
}

// Headless Chromium draws the page whole: the tables, every curve, every picture at its size.
TEST_F(ReportTest, ABrowserDrawsEveryCurveAndPicture) {
    const std::string browser = chromium();
    ASSERT_FALSE(browser.empty()) << "chromium is not on the PATH (the README's test command installs it)";
    const std::string report = dir.file("report.html");
    ASSERT_EQ(runProgram({reference, poor, "--REPORT", report}, Display::None).status, 0);
    // The page as the browser lays it out, read from a page beside it that frames it.
    const std::string reader = dir.file("reader.html");
    std::ofstream(reader) << R"(<!doctype html><iframe id="f" src="report.html" width="1100" height="900"></iframe>
<script>
document.getElementById('f').addEventListener('load', () => {
  const d = document.getElementById('f').contentDocument;
  const images = Array.from(d.images);
  const drawn = images.filter(i => i.complete && i.naturalWidth === 160 && i.naturalHeight === 120).length;
  const curves = Array.from(d.querySelectorAll('polyline')).filter(p => p.getBBox().width > 800).length;
  const rows = d.querySelectorAll('table tr').length;
  console.log('RESULT images ' + images.length + ' drawn ' + drawn + ' curves ' + curves + ' rows ' + rows);
});
</script>)";
    const std::string said = browserSays(browser, reader, dir.file(""));
    // The inputs' heading and two rows, the summary's heading and six; two curves; three pairs of three.
    EXPECT_EQ(said, "images 9 drawn 9 curves 2 rows 10") << "the browser said '" << said << "'";
}

// The report is never one of the inputs, and a file there is replaced only by the finished page.
TEST_F(ReportTest, IsNeverAnInputAndReplacesAFileOnlyWhenFinished) {
    const std::string before = contentsOf(poor);
    const RunResult onInput = runProgram({reference, poor, "--REPORT", poor}, Display::None);
    EXPECT_EQ(onInput.status, 1);
    EXPECT_NE(onInput.err.find("Could not write report file '" + poor + "': it is a file the run reads or records.\n"),
              std::string::npos)
        << onInput.err;
    EXPECT_EQ(contentsOf(poor), before);

    const std::string report = dir.file("report.html");
    std::ofstream(report) << "an older report";
    const RunResult r = runProgram({reference, good, "--REPORT", report}, Display::None);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(contentsOf(report).rfind("<!doctype html>", 0), 0u);
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.file(""))) {
        ++files;
    }
    EXPECT_EQ(files, 4u) << "nothing left beside the report";
}

}  // namespace
}  // namespace tandemreel::testing
