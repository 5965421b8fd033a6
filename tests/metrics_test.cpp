// The pairs' figures against ffmpeg's own: its psnr and ssim filters' stats for the same pairs,
// line for line, on pairs nobody tuned for; the file kept as the recording's is.
#include "harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <thread>
#include <map>
#include <sstream>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/video_enc_params.h>
}

namespace tandemreel::testing {
namespace {

// Puts the common options first, so the caller's list starts with its inputs. -y lets a test write
// the same file again, -nostdin keeps ffmpeg off the terminal, and -v error hides the summaries,
// so tests that read those start ffmpeg themselves. Gives back the exit status, 0 for success.
int runFfmpeg(std::vector<std::string> args) {
    args.insert(args.begin(), {"ffmpeg", "-v", "error", "-y", "-nostdin"});
    return runTool(args);
}

// A file that cannot be opened gives no lines rather than an error; the callers notice by
// asserting the number of lines.
std::vector<std::string> linesOf(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The figures a stats line of ffmpeg's gives, by name: "psnr_y:34.56" or "Y:0.959136".
std::map<std::string, double> statsOf(const std::string& line) {
    std::map<std::string, double> figures;
    std::istringstream words(line);
    for (std::string word; words >> word;) {
        // Words without a colon are passed over, such as the decibels in brackets after an SSIM
        // figure, or the filter's name at the start of a summary line. This lets the same parser
        // read both the stats files and the summaries.
        const std::string::size_type colon = word.find(':');
        if (colon != std::string::npos) {
            const std::string value = word.substr(colon + 1);
            // atof gives 0 for text that is no number, so "inf", which identical pictures produce,
            // is turned into infinity by hand.
            figures[word.substr(0, colon)] = value == "inf" ? INFINITY : std::atof(value.c_str());
        }
    }
    return figures;
}

// A CSV line's fields.
std::vector<std::string> fieldsOf(const std::string& line) {
    // Splits at every comma and knows no quoting, so a name column read through here must not hold
    // a comma.
    std::vector<std::string> fields;
    std::stringstream in(line);
    for (std::string field; std::getline(in, field, ',');) {
        fields.push_back(field);
    }
    // getline gives nothing after a final comma: "1,2," would yield two fields where the line has
    // three. A line whose last figure is empty, as qp2 is where no quantisers are exported, would
    // then fail the column count.
    if (!line.empty() && line.back() == ',') {
        fields.emplace_back();  // the last field, empty
    }
    return fields;
}

// An empty field reads as 0, so a figure missing from our line fails against any reference figure
// further from 0 than the tolerance.
double valueOf(const std::string& field) { return field == "inf" ? INFINITY : std::atof(field.c_str()); }

// Infinity needs its own branch, since the difference of two infinities is NaN and no distance. If
// only our figure is infinite, the distance is infinite and the second branch fails, as it should.
void expectClose(double ours, double theirs, double within, const char* what) {
    if (std::isinf(theirs)) {
        EXPECT_TRUE(std::isinf(ours)) << what << ": " << ours;
    } else {
        EXPECT_NEAR(ours, theirs, within) << what;
    }
}

// Our lines, under the two-input header, each equal to ffmpeg's stats lines for that pair:
// PSNR within 0.01 dB, SSIM within 0.0001, infinite where ffmpeg says so; frame k with frame
// k + offset, where the pairing is by number.
void expectFfmpegsLines(const std::vector<std::string>& ours, const std::vector<std::string>& psnr,
                        const std::vector<std::string>& ssim, std::size_t pairs, long offset = 0,
                        bool byNumber = true) {
    // These assertions end only this helper, not the test that called it. They come first because
    // the loop below indexes the three lists together, ours one further on for the header.
    ASSERT_EQ(ours.size(), pairs + 1);
    ASSERT_EQ(psnr.size(), pairs);
    ASSERT_EQ(ssim.size(), pairs);
    // The indexes below rest on this order: 0 to 3 are frames and times, 4 to 7 PSNR, 8 to 11
    // SSIM, 12 to 15 squared errors, and 16 to 21 the facts of the two frames. A column added in
    // between would shift them all.
    EXPECT_EQ(ours[0], "frame1,time1,frame2,time2,psnr_y,psnr_u,psnr_v,psnr_avg,ssim_y,ssim_u,ssim_v,ssim_all,"
                       "mse_y,mse_u,mse_v,mse_avg,type1,size1,qp1,type2,size2,qp2");
    for (size_t k = 0; k < pairs; ++k) {
        SCOPED_TRACE("pair " + std::to_string(k));
        const std::vector<std::string> f = fieldsOf(ours[k + 1]);
        ASSERT_EQ(f.size(), 22u) << ours[k + 1];
        EXPECT_EQ(f[0], std::to_string(k));
        // Paired by time, a frame of the second input may be skipped or repeated, so its number
        // does not follow from k.
        if (byNumber) {
            EXPECT_EQ(f[2], std::to_string(static_cast<long>(k) + offset));
        }
        // Not const, because operator[] is used to read them; a name ffmpeg did not print is read
        // as 0.
        std::map<std::string, double> p = statsOf(psnr[k]);
        std::map<std::string, double> s = statsOf(ssim[k]);
        // Measured as planar RGB, the three planes' columns hold R, G and B.
        const bool rgb = p.count("psnr_r") != 0;
        // RGB stats have no psnr_u either, so without the second condition an RGB pair would pass
        // for grey and only its first plane would be compared.
        const bool grey = p.count("psnr_u") == 0 && !rgb;
        // For each plane, the name in the psnr filter's stats and then the one in the ssim
        // filter's.
        const char* planes[3][2] = {{"psnr_y", "Y"}, {"psnr_u", "U"}, {"psnr_v", "V"}};
        const char* rgbPlanes[3][2] = {{"psnr_r", "R"}, {"psnr_g", "G"}, {"psnr_b", "B"}};
        const char* mse[3] = {"mse_y", "mse_u", "mse_v"};
        const char* rgbMse[3] = {"mse_r", "mse_g", "mse_b"};
        // A grey pair has one plane to compare; its chroma columns are checked for emptiness
        // further down instead.
        for (int plane = 0; plane < (grey ? 1 : 3); ++plane) {
            const char* const* names = rgb ? rgbPlanes[plane] : planes[plane];
            const auto at = static_cast<std::size_t>(plane);
            expectClose(valueOf(f[4 + at]), p[names[0]], 0.01, names[0]);
            expectClose(valueOf(f[8 + at]), s[names[1]], 0.0001, names[1]);
            // ffmpeg's stats give the mean squared error to two places.
            expectClose(valueOf(f[12 + at]), p[rgb ? rgbMse[plane] : mse[plane]], 0.005, mse[plane]);
        }
        // The six fields are joined, so a single one that is not empty makes the comparison fail.
        if (grey) {
            EXPECT_EQ(f[5] + f[6] + f[9] + f[10] + f[13] + f[14], "") << "no chroma to measure";
        }
        // The averages are compared for grey, RGB and YUV pairs alike, as ffmpeg names them the
        // same in each case.
        expectClose(valueOf(f[15]), p["mse_avg"], 0.005, "mse_avg");
        expectClose(valueOf(f[7]), p["psnr_avg"], 0.01, "psnr_avg");
        expectClose(valueOf(f[11]), s["All"], 0.0001, "ssim_all");
    }
}

// Each frame's picture type (K for a key frame), packet size and key flag as ffprobe gives them.
std::vector<std::pair<std::string, std::string>> ffprobeFacts(const std::string& path, const std::string& list) {
    // The two paths travel as $0 and $1, so the shell does not parse what is in them. The
    // redirection empties the list first, so a failed ffprobe leaves no facts of an earlier file,
    // and the caller's count of frames fails.
    runTool({"sh", "-c", "ffprobe -v error -select_streams v -show_entries frame=key_frame,pkt_size,pict_type "
                         "-of csv=p=0 \"$0\" > \"$1\"", path, list});
    std::vector<std::pair<std::string, std::string>> facts;
    std::ifstream in(list);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> f;
        std::stringstream fields(line);
        for (std::string field; std::getline(fields, field, ',');) {
            f.push_back(field);
        }
        // The fields come as key flag, packet size and picture type. "1,2345,I" becomes K with
        // 2345, and "0,310,P" becomes P with 310; a line with fewer fields is left out.
        if (f.size() >= 3) {
            facts.emplace_back(f[0] == "1" ? "K" : f[2], f[1]);
        }
    }
    return facts;
}

// Each frame's mean quantiser as the decoder exports its blocks' (NaN where it exports none),
// decoding the file with FFmpeg's libraries.
std::vector<double> exportedQuantisers(const std::string& path) {
    // One entry for each decoded frame, in the order the decoder gives them out. A file that
    // cannot be opened gives an empty list, which the caller's size check catches.
    std::vector<double> means;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) {
        return means;
    }
    avformat_find_stream_info(format, nullptr);
    const AVCodec* codec = nullptr;
    const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    AVCodecContext* decoder = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(decoder, format->streams[stream]->codecpar);
    // Has to be set before avcodec_open2, as the decoder is set up with it; otherwise the frames
    // may carry no quantisers at all.
    decoder->export_side_data |= AV_CODEC_EXPORT_DATA_VIDEO_ENC_PARAMS;
    avcodec_open2(decoder, codec, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // Takes out every frame that is ready. A packet may yield no frame yet, or a later one
    // several, so this runs until the decoder has no more to give.
    const auto take = [&] {
        while (avcodec_receive_frame(decoder, frame) == 0) {
            const AVFrameSideData* side = av_frame_get_side_data(frame, AV_FRAME_DATA_VIDEO_ENC_PARAMS);
            // NaN marks a frame without side data, which 0 could not do, being a possible
            // quantiser itself.
            double mean = NAN;
            if (side != nullptr) {
                auto* params = reinterpret_cast<AVVideoEncParams*>(side->data);
                double sum = 0;
                // A block's quantiser is the frame's base plus the block's own difference. With a
                // base of 30 and differences 0, 2, -1 and 3 the blocks have 30, 32, 29 and 33, a
                // mean of 31. Blocks count alike whatever their size.
                for (unsigned b = 0; b < params->nb_blocks; ++b) {
                    sum += params->qp + av_video_enc_params_block(params, b)->delta_qp;
                }
                // Without blocks the base is the quantiser of the whole frame, and a division by
                // zero is avoided.
                mean = params->nb_blocks > 0 ? sum / params->nb_blocks : params->qp;
            }
            means.push_back(mean);
        }
    };
    while (av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == stream) {
            avcodec_send_packet(decoder, packet);
            take();
        }
        // Each packet read is released here, also those of other streams, before the next read
        // reuses the struct.
        av_packet_unref(packet);
    }
    // A null packet tells the decoder that the input has ended, so it gives out the frames it
    // still holds for reordering or on its threads. Without this and the last take() the list
    // would come up short.
    avcodec_send_packet(decoder, nullptr);
    take();
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    avformat_close_input(&format);
    return means;
}

// GoogleTest makes a new fixture for each test, and with it a new folder, so tests can use the
// same file names. Within a test, ffmpegStats writes psnr.log and ssim.log anew at each call: read
// them before calling it for another pair.
class MetricsTest : public ::testing::Test {
protected:
    // ffmpeg's stats of the pairs of two clips as the README has them: each filter on inputs of
    // its own (each negotiates its own format), the second brought to the first's size first
    // where the sizes differ, both numbered alike.
    bool ffmpegStats(const std::string& first, const std::string& second, bool scaled) {
        // Gives frame N the time N/25 s whatever the container says, so the filters, which pair by
        // time, pair by number. Without it, times rounded differently in two containers could
        // match the wrong frames.
        const std::string numbered = "settb=1/25,setpts=N";
        const auto chain = [&](const std::string& a, const std::string& b, const std::string& filter) {
            // For inputs 0 and 1 this makes "[0:v]...[0n];[1:v]...[1n];". The labels carry the
            // input's number, so the two chains can stand in one graph without clashing.
            const std::string in = "[" + a + ":v]" + numbered + "[" + a + "n];[" + b + ":v]" + numbered + "[" + b + "n];";
            // scale2ref takes the picture to scale first and the one that gives the size second,
            // and puts them out in that order. The pair is then turned round, so the first file
            // stays the filter's first input, as in the unscaled case.
            return scaled ? in + "[" + b + "n][" + a + "n]scale2ref[" + b + "s][" + a + "s];[" + a + "s][" + b + "s]" + filter
                          : in + "[" + a + "n][" + b + "n]" + filter;
        };
        // The files are opened twice, since an input pad feeds one chain here: 0 and 1 go to psnr,
        // 2 and 3 to ssim. The null output throws the pictures away; only the stats files are
        // kept.
        return runFfmpeg({"-i", first, "-i", second, "-i", first, "-i", second, "-lavfi",
                          chain("0", "1", "psnr=stats_file=" + dir.file("psnr.log")) + ";" +
                              chain("2", "3", "ssim=stats_file=" + dir.file("ssim.log")),
                          "-f", "null", "-"}) == 0;
    }

    // The source at 8 and 10 bits (s8.mkv, s10.mkv, lossless), their x264 and x265 encodes at a
    // quality (x264.mp4, x265.mp4, CRF `crf` and two less) and a larger MPEG-4 copy (larger.avi).
    bool makeEncodes(const std::string& source, int crf, int quantiser) {
        // The order matters: the lossless sources come first, as the encodes are made from them,
        // and && stops at the first command that fails. A CRF of 32 gives x264 32 and x265 30.
        return runFfmpeg({"-f", "lavfi", "-i", source, "-pix_fmt", "yuv420p", "-c:v", "ffv1", dir.file("s8.mkv")}) == 0 &&
               runFfmpeg({"-f", "lavfi", "-i", source, "-pix_fmt", "yuv420p10le", "-c:v", "ffv1", dir.file("s10.mkv")}) ==
                   0 &&
               runFfmpeg({"-i", dir.file("s8.mkv"), "-c:v", "libx264", "-crf", std::to_string(crf),
                          dir.file("x264.mp4")}) == 0 &&
               runFfmpeg({"-i", dir.file("s10.mkv"), "-c:v", "libx265", "-pix_fmt", "yuv420p10le", "-x265-params",
                          "log-level=none", "-crf", std::to_string(crf - 2), dir.file("x265.mp4")}) == 0 &&
               runFfmpeg({"-i", dir.file("s8.mkv"), "-vf", "scale=240:180", "-c:v", "mpeg4", "-q:v",
                          std::to_string(quantiser), dir.file("larger.avi")}) == 0;
    }

    // Holds the test's clips, logs and metrics files together; file() gives the path of a name in
    // it.
    TempDir dir;
};

// Every line equals ffmpeg's stats for that pair: PSNR within 0.01 dB, SSIM within 0.0001,
// infinite where ffmpeg says so; 8-bit 4:2:0, 10-bit, sizes that differ, and a pair alike.
TEST_F(MetricsTest, EveryPairsFiguresAreFfmpegs) {
    // 0.4 s at 25 frames a second is 10 frames, which is where the 10 pairs expected below come
    // from.
    ASSERT_TRUE(makeEncodes("testsrc2=size=160x120:rate=25:duration=0.4", 32, 5));
    // Inputs as people have them: a phone's clip stored on its side, upright by its display
    // matrix (4:2:0, and 4:2:2 that turns through 4:4:4); a full-range 10-bit encode; RGB;
    // alpha; a grey first input; pictures too small for an SSIM window.
    for (const auto& [stored, format] : {std::pair{"side.mp4", "yuv420p"}, std::pair{"side422.mp4", "yuv422p"}}) {
        // The stored picture is turned a quarter, so 160x120 becomes 120x160. Compared without
        // being turned back, it would not even have the first input's size.
        ASSERT_EQ(runFfmpeg({"-i", dir.file("s8.mkv"), "-vf", "transpose=cclock", "-pix_fmt", format, "-c:v", "libx264",
                             "-crf", "30", dir.file(stored)}),
                  0);
        // Copies the coded stream untouched and adds only the rotation, so what is tested is the
        // handling of the display matrix and not a second encode.
        ASSERT_EQ(runFfmpeg({"-i", dir.file(stored), "-c", "copy", "-metadata:s:v:0", "rotate=270",
                             dir.file(std::string("upright-") + stored)}),
                  0);
    }
    // The scale filter stretches the samples to full range and -color_range marks the stream as
    // such. Both are needed: a mark without the stretch would describe the samples wrongly.
    ASSERT_EQ(runFfmpeg({"-i", dir.file("s8.mkv"), "-vf", "scale=out_range=pc", "-pix_fmt", "yuv420p10le",
                         "-color_range", "pc", "-c:v", "libx264", "-crf", "28", dir.file("full10.mkv")}),
              0);
    ASSERT_EQ(runFfmpeg({"-i", dir.file("s8.mkv"), "-pix_fmt", "bgr0", "-c:v", "ffv1", dir.file("rgb.mkv")}), 0);
    ASSERT_EQ(runFfmpeg({"-i", dir.file("s8.mkv"), "-c:v", "libx264rgb", "-crf", "24", dir.file("rgb264.mkv")}), 0);
    // Both files take their colour planes from x264.mp4 unchanged and are stored losslessly, so
    // they differ in alpha alone: one varies along the rows, the other down the columns.
    for (const auto& [file, alpha] : {std::pair{"alpha.mkv", "X*2"}, std::pair{"alpha2.mkv", "255-Y"}}) {
        ASSERT_EQ(runFfmpeg({"-i", dir.file("x264.mp4"), "-vf",
                             std::string("format=yuva420p,geq=lum='p(X,Y)':cb='p(X,Y)':cr='p(X,Y)':a='") + alpha + "'",
                             "-c:v", "ffv1", dir.file(file)}),
                  0);
    }
    ASSERT_EQ(runFfmpeg({"-i", dir.file("s8.mkv"), "-pix_fmt", "gray", "-c:v", "ffv1", dir.file("grey.mkv")}), 0);
    // 4:4:4 keeps the chroma planes at 2x2 too, where 4:2:0 would leave one sample in each.
    for (const auto& [file, look] : {std::pair{"tiny1.mkv", "testsrc2"}, std::pair{"tiny2.mkv", "testsrc"}}) {
        ASSERT_EQ(runFfmpeg({"-f", "lavfi", "-i", std::string(look) + "=size=2x2:rate=25:duration=0.4", "-pix_fmt",
                             "yuv444p", "-c:v", "ffv1", dir.file(file)}),
                  0);
    }
    // scaled must be true just where the sizes differ, as it chooses the graph ffmpegStats builds.
    // Each case has a metrics file of its own, so one left by an earlier case cannot stand in for
    // a missing one.
    const struct {
        const char* what;
        const char* first;
        const char* second;
        bool scaled;
        const char* file;
    } pairs[] = {
        {"8-bit 4:2:0", "s8.mkv", "x264.mp4", false, "8.csv"},
        {"10-bit", "s10.mkv", "x265.mp4", false, "10.csv"},
        {"8-bit against 10-bit", "s8.mkv", "x265.mp4", false, "8-10.csv"},
        {"sizes that differ", "s8.mkv", "larger.avi", true, "sizes.csv"},
        {"alike", "s8.mkv", "s8.mkv", false, "alike.csv"},
        {"upright by its display matrix", "s8.mkv", "upright-side.mp4", false, "upright.csv"},
        {"4:2:2 upright by its display matrix", "s8.mkv", "upright-side422.mp4", false, "upright422.csv"},
        {"a full-range 10-bit encode", "s8.mkv", "full10.mkv", false, "full.csv"},
        {"an RGB first input", "rgb.mkv", "x264.mp4", false, "rgb-first.csv"},
        {"RGB against RGB", "rgb.mkv", "rgb264.mkv", false, "rgb.csv"},
        {"alpha against alpha", "alpha.mkv", "alpha2.mkv", false, "alpha.csv"},
        {"no alpha against alpha", "x264.mp4", "alpha.mkv", false, "opaque.csv"},
        {"a grey first input", "grey.mkv", "x264.mp4", false, "grey.csv"},
        {"2x2 pictures", "tiny1.mkv", "tiny2.mkv", false, "tiny.csv"},
    };
    for (const auto& c : pairs) {
        SCOPED_TRACE(c.what);
        // Without a display and without a recording asked for, the run does nothing but measure,
        // and it must say so in the one line on the standard error.
        const RunResult r = runProgram({dir.file(c.first), dir.file(c.second), "--METRICS", dir.file(c.file)},
                                       Display::None);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "No display available; measuring without a window.\n");
        EXPECT_NE(r.out.find("Measured 10 pairs: PSNR y "), std::string::npos) << r.out;
        // Must come before the logs are read below: it replaces those of the previous case.
        ASSERT_TRUE(ffmpegStats(dir.file(c.first), dir.file(c.second), c.scaled));
        const std::vector<std::string> ours = linesOf(dir.file(c.file));
        const std::vector<std::string> psnr = linesOf(dir.file("psnr.log"));
        const std::vector<std::string> ssim = linesOf(dir.file("ssim.log"));
        expectFfmpegsLines(ours, psnr, ssim, 10);
    }
}

// The summary's second line names each figure with its mean, least and most as ffmpeg's own
// summaries give them: psnr's average (from the mean squared error), min and max, ssim's All and Y.
TEST_F(MetricsTest, TheSummaryGivesEachFiguresMeanLeastAndMostAsFfmpegsDo) {
    const std::string source = "testsrc2=size=160x120:rate=25:duration=0.4";
    ASSERT_EQ(runFfmpeg({"-f", "lavfi", "-i", source, "-pix_fmt", "yuv420p", "-c:v", "ffv1", dir.file("s.mkv")}), 0);
    ASSERT_EQ(runFfmpeg({"-i", dir.file("s.mkv"), "-c:v", "libx264", "-crf", "35", dir.file("e.mp4")}), 0);
    // The same run gives both things compared below: the summary on the standard output and the
    // lines in the file.
    const RunResult r = runProgram({dir.file("s.mkv"), dir.file("e.mp4"), "--METRICS", dir.file("m.csv")},
                                   Display::None);
    ASSERT_EQ(r.status, 0) << r.err;
    // Started without runFfmpeg, whose -v error would suppress the summaries wanted here. No
    // renumbering is needed: at 25 frames a second the times are multiples of 40 ms, which an
    // MKV's milliseconds hold exactly.
    runTool({"sh", "-c",
             "ffmpeg -nostdin -hide_banner -i \"$0\" -i \"$1\" -lavfi '[0][1]psnr;[0][1]ssim' -f null - 2> \"$2\"",
             dir.file("s.mkv"), dir.file("e.mp4"), dir.file("summary.txt")});
    std::map<std::string, double> theirs;
    for (const std::string& line : linesOf(dir.file("summary.txt"))) {
        if (line.find("] PSNR ") != std::string::npos || line.find("] SSIM ") != std::string::npos) {
            const bool ssim = line.find("] SSIM ") != std::string::npos;
            for (const auto& [name, value] : statsOf(line)) {
                // The filter's name goes in front, so "average", "min" and "max" are kept as
                // PSNR's and an SSIM figure cannot overwrite them.
                theirs[(ssim ? "ssim " : "psnr ") + name] = value;
            }
        }
    }
    // Guards the comparisons below, where a name that was never read would count as 0.
    ASSERT_EQ(theirs.count("psnr average"), 1u) << contentsOf(dir.file("summary.txt"));
    const std::size_t at = r.out.find("  PSNR avg ");
    ASSERT_NE(at, std::string::npos) << r.out;
    double average = 0, least = 0, most = 0, all = 0, allLeast = 0, allMost = 0, luma = 0, lumaLeast = 0, lumaMost = 0;
    // sscanf gives the number of values it read, so 9 also proves that the wording between them is
    // as expected, up to the last number.
    ASSERT_EQ(std::sscanf(r.out.c_str() + at,
                          "  PSNR avg %lf dB (least %lf, most %lf); SSIM All %lf (least %lf, most %lf); SSIM Y %lf "
                          "(least %lf, most %lf).",
                          &average, &least, &most, &all, &allLeast, &allMost, &luma, &lumaLeast, &lumaMost),
              9)
        << r.out;
    // The average is that of the mean squared error, not of the decibels. Two pairs with errors 1
    // and 100 have 48.13 and 28.13 dB, a mean of 38.13, while their mean error of 50.5 gives 31.10
    // dB.
    EXPECT_NEAR(average, theirs["psnr average"], 0.005);
    EXPECT_NEAR(least, theirs["psnr min"], 0.005);
    EXPECT_NEAR(most, theirs["psnr max"], 0.005);
    // 0.00005 is half a unit in the fourth decimal place, as 0.005 above is half a unit in the
    // second.
    EXPECT_NEAR(all, theirs["ssim All"], 0.00005);
    EXPECT_NEAR(luma, theirs["ssim Y"], 0.00005);
    // The least and most SSIM among the pairs' own, as the file has them.
    std::vector<double> alls;
    // Starts at 1 to pass over the header; field 11 is ssim_all.
    for (std::size_t k = 1; k < linesOf(dir.file("m.csv")).size(); ++k) {
        alls.push_back(valueOf(fieldsOf(linesOf(dir.file("m.csv"))[k])[11]));
    }
    ASSERT_EQ(alls.size(), 10u);
    EXPECT_NEAR(allLeast, *std::min_element(alls.begin(), alls.end()), 0.00005);
    EXPECT_NEAR(allMost, *std::max_element(alls.begin(), alls.end()), 0.00005);
    // For luma the extremes are only required to enclose the mean, which was compared with
    // ffmpeg's above.
    EXPECT_LE(lumaLeast, luma);
    EXPECT_GE(lumaMost, luma);
}

// Asked for, each line's VIF is ffmpeg's vif filter's (the compared input its main, the reference
// its reference) at every scale, to the six places its metadata prints; the summary's VIF line is
// the filter's own average, min and max. Depths, sizes and formats the filter converts to alike;
// the figures not asked for are left empty.
TEST_F(MetricsTest, VifIsFfmpegsAtEveryScaleOnEveryPairWhereAsked) {
    // 0.2 s at 25 frames a second is 5 frames, so 5 pairs are expected below and 6 lines with the
    // header.
    ASSERT_TRUE(makeEncodes("testsrc2=size=176x144:rate=25:duration=0.2", 36, 8));
    ASSERT_EQ(runFfmpeg({"-i", dir.file("s8.mkv"), "-pix_fmt", "bgr0", "-c:v", "ffv1", dir.file("rgb.mkv")}), 0);
    ASSERT_EQ(runFfmpeg({"-i", dir.file("s8.mkv"), "-pix_fmt", "gray", "-c:v", "ffv1", dir.file("grey.mkv")}), 0);
    const struct {
        const char* what;
        const char* first;
        const char* second;
        bool scaled;
    } pairs[] = {
        {"8-bit 4:2:0", "s8.mkv", "x264.mp4", false},
        {"10-bit", "s10.mkv", "x265.mp4", false},
        {"sizes that differ", "s8.mkv", "larger.avi", true},
        {"an RGB first input", "rgb.mkv", "x264.mp4", false},
        {"a grey first input", "grey.mkv", "x264.mp4", false},
        {"alike", "s8.mkv", "s8.mkv", false},
    };
    for (const auto& c : pairs) {
        SCOPED_TRACE(c.what);
        // One name in capitals and one in small letters: the option has to take both. PSNR is left
        // out on purpose, so its empty columns and missing summary line can be checked.
        const RunResult r = runProgram({dir.file(c.first), dir.file(c.second), "--METRICS", dir.file("m.csv"),
                                        "--FIGURES", "SSIM,vif"},
                                       Display::None);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string numbered = "settb=1/25,setpts=N";
        // The compared input goes in first and the reference second, the reverse of the psnr and
        // ssim chains. The metadata filter then writes each frame's figures to vif.log.
        const std::string chain = "[0:v]" + numbered + "[a];[1:v]" + numbered + "[b];" +
                                  (c.scaled ? "[b][a]scale2ref[bs][as];[bs][as]" : "[b][a]") +
                                  "vif,metadata=print:file=" + dir.file("vif.log");
        // Again not through runFfmpeg, as the summary on the standard error is wanted. The graph
        // goes in as $2, so the shell leaves its brackets and semicolons alone.
        runTool({"sh", "-c", "ffmpeg -nostdin -hide_banner -i \"$0\" -i \"$1\" -lavfi \"$2\" -f null - 2> \"$3\"",
                 dir.file(c.first), dir.file(c.second), chain, dir.file("summary.txt")});
        std::vector<std::array<std::string, 4>> theirs;
        for (const std::string& line : linesOf(dir.file("vif.log"))) {
            const std::string::size_type at = line.find("lavfi.vif.scale.");
            if (at != std::string::npos) {
                // The key searched for is 16 characters long, so the scale's digit stands at 16,
                // the equals sign at 17 and the value from 18 on: "lavfi.vif.scale.0=0.606276"
                // gives scale 0 and "0.606276".
                const int scale = line[at + 16] - '0';
                // Scale 0 is the first of a frame's four figures, so it opens a new entry and the
                // other three fill it.
                if (scale == 0) {
                    theirs.emplace_back();
                }
                // A figure of another scale before any scale 0 would have no entry to go into, and
                // back() on an empty vector is undefined.
                ASSERT_FALSE(theirs.empty());
                theirs.back()[static_cast<std::size_t>(scale)] = line.substr(at + 18);
            }
        }
        const std::vector<std::string> ours = linesOf(dir.file("m.csv"));
        ASSERT_EQ(theirs.size(), 5u);
        ASSERT_EQ(ours.size(), 6u);
        EXPECT_EQ(ours[0], "frame1,time1,frame2,time2,psnr_y,psnr_u,psnr_v,psnr_avg,ssim_y,ssim_u,ssim_v,ssim_all,"
                           "mse_y,mse_u,mse_v,mse_avg,type1,size1,qp1,type2,size2,qp2,"
                           "vif_scale_0,vif_scale_1,vif_scale_2,vif_scale_3");
        for (std::size_t k = 0; k < theirs.size(); ++k) {
            const std::vector<std::string> f = fieldsOf(ours[k + 1]);
            // The 22 usual columns and the four VIF scales after them, at 22 to 25.
            ASSERT_EQ(f.size(), 26u) << ours[k + 1];
            for (std::size_t scale = 0; scale < 4; ++scale) {
                // Compared as text, so the figures must agree in each printed digit and not just
                // within a tolerance.
                EXPECT_EQ(f[22 + scale], theirs[k][scale]) << "pair " << k << ", scale " << scale;
            }
            // Fields 4 to 7 are PSNR and 12 to 15 the squared errors; leaving out PSNR empties
            // both groups but keeps the columns, so the indexes stay the same.
            EXPECT_EQ(f[4] + f[5] + f[6] + f[7] + f[12] + f[13] + f[14] + f[15], "") << "PSNR not asked for";
            EXPECT_NE(f[11], "");
        }
        // ffmpeg's summary: "VIF scale=0 average:0.606276 min:0.573043: max:0.606276".
        double average[4] = {}, least[4] = {}, most[4] = {};
        int found = 0;
        for (const std::string& line : linesOf(dir.file("summary.txt"))) {
            int scale = 0;
            double a = 0, l = 0, m = 0;
            const std::string::size_type at = line.find("VIF scale=");
            // The pattern has a colon after the least value because ffmpeg prints one there. Only
            // a line from which all four values are read is counted.
            if (at != std::string::npos &&
                std::sscanf(line.c_str() + at, "VIF scale=%d average:%lf min:%lf: max:%lf", &scale, &a, &l, &m) == 4) {
                average[scale] = a;
                least[scale] = l;
                most[scale] = m;
                ++found;
            }
        }
        // Makes sure that each of the arrays was filled; an entry not read would stay 0 and be
        // compared as if ffmpeg had said so.
        ASSERT_EQ(found, 4) << contentsOf(dir.file("summary.txt"));
        const std::size_t at = r.out.find("  VIF scale 0 ");
        ASSERT_NE(at, std::string::npos) << r.out;
        // One row a scale, holding the mean, the least and the most, in the order the summary
        // prints them.
        double mine[4][3] = {};
        ASSERT_EQ(std::sscanf(r.out.c_str() + at,
                              "  VIF scale 0 %lf (least %lf, most %lf); scale 1 %lf (least %lf, most %lf); scale 2 %lf "
                              "(least %lf, most %lf); scale 3 %lf (least %lf, most %lf).",
                              &mine[0][0], &mine[0][1], &mine[0][2], &mine[1][0], &mine[1][1], &mine[1][2],
                              &mine[2][0], &mine[2][1], &mine[2][2], &mine[3][0], &mine[3][1], &mine[3][2]),
                  12)
            << r.out;
        for (int scale = 0; scale < 4; ++scale) {
            EXPECT_NEAR(mine[scale][0], average[scale], 0.00005) << "scale " << scale;
            EXPECT_NEAR(mine[scale][1], least[scale], 0.00005) << "scale " << scale;
            EXPECT_NEAR(mine[scale][2], most[scale], 0.00005) << "scale " << scale;
        }
        EXPECT_EQ(r.out.find("  PSNR avg "), std::string::npos) << "PSNR not asked for: " << r.out;
    }
}

// The README's ffmpeg command, as it stands there, gives the file's lines: an MKV (its times
// rounded to milliseconds) against an MP4 at 30 fps, and with an offset in the form it gives.
TEST_F(MetricsTest, TheReadmesCommandGivesTheFilesLines) {
    // At 30 frames a second the times are not whole milliseconds: frames 1 and 2 lie at 33.3 and
    // 66.7 ms, which the MKV stores as 33 and 67. Pairing with the MP4's times then depends on the
    // renumbering in the command.
    ASSERT_EQ(runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=30", "-frames:v", "30", "-c:v", "ffv1",
                         dir.file("first.mkv")}),
              0);
    ASSERT_EQ(runFfmpeg({"-i", dir.file("first.mkv"), "-c:v", "libx264", "-crf", "30", dir.file("second.mp4")}), 0);
    // Read when the test runs, so a change to the command in the README is tested without touching
    // this code.
    const std::string readme = contentsOf(TANDEMREEL_README);
    const std::string lead = "```sh\nffmpeg -i first.mkv -i second.mp4";
    const std::size_t from = readme.find(lead);
    ASSERT_NE(from, std::string::npos) << "the README gives the command";
    const std::size_t to = readme.find("\n```", from + lead.size());
    ASSERT_NE(to, std::string::npos);
    // The opening fence with its line break is 6 characters long and is skipped; the command runs
    // up to the line break before the closing fence.
    const std::string command = readme.substr(from + 6, to - from - 6);
    for (const long offset : {0L, 3L}) {
        SCOPED_TRACE("--OFFSET " + std::to_string(offset));
        std::string run = command;
        if (offset != 0) {
            // The README's form: trim before settb on the second input's chains.
            for (const char* chain : {"[1:v]settb", "[3:v]settb"}) {
                const std::size_t at = run.find(chain);
                ASSERT_NE(at, std::string::npos);
                // The label "[1:v]" is 5 characters long, so the chain becomes
                // "[1:v]trim=start_frame=3,settb...". The trim has to come before the frames are
                // numbered: frame 3 then gets number 0 and meets the first input's frame 0.
                run.insert(at + 5, "trim=start_frame=" + std::to_string(offset) + ",");
            }
        }
        // Run inside the folder, because the command names its inputs without a path and leaves
        // psnr.log and ssim.log where it runs. The shell's standard error is closed off first, so
        // ffmpeg's report does not fill the test's output.
        ASSERT_EQ(runTool({"/bin/sh", "-c", "cd \"$0\" && exec 2>/dev/null && " + run, dir.file("")}), 0) << run;
        const RunResult r = runProgram({dir.file("first.mkv"), dir.file("second.mp4"), "--OFFSET", std::to_string(offset),
                                        "--METRICS", dir.file("ours.csv")},
                                       Display::None);
        EXPECT_EQ(r.status, 0) << r.err;
        // An offset of 3 leaves 27 of the 30 pairs, and pair k must name frame k + 3 of the second
        // input.
        expectFfmpegsLines(linesOf(dir.file("ours.csv")), linesOf(dir.file("psnr.log")), linesOf(dir.file("ssim.log")),
                           static_cast<std::size_t>(30 - offset), offset);
    }
}

// An encode with a dropped frame, and a version at 24 fps of a 30 fps clip: paired by number the
// run says from which frame their times drift; paired by time its lines are ffmpeg's plain
// psnr and ssim, which pair by time.
TEST_F(MetricsTest, PairedByTimeTheLinesAreFfmpegsAndByNumberTheDriftIsSaid) {
    ASSERT_EQ(runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=30", "-frames:v", "30", "-c:v", "ffv1",
                         dir.file("ref.mkv")}),
              0);
    // Leaves out frame 10, and passthrough keeps the other frames' times, so a gap remains. From
    // frame 10 on the encode's frame k is the reference's k + 1.
    ASSERT_EQ(runFfmpeg({"-i", dir.file("ref.mkv"), "-vf", "select='not(eq(n\\,10))'", "-fps_mode", "passthrough",
                         "-c:v", "libx264", "-crf", "24", dir.file("dropped.mp4")}),
              0);
    ASSERT_EQ(runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=24", "-frames:v", "24", "-c:v", "libx264",
                         "-crf", "24", dir.file("24.mp4")}),
              0);
    // The dropped frame costs 1/30 s, and with the MKV's time of 0.333 s for frame 10 against
    // 11/30 s the drift rounds to 0.034. At 24 frames a second the last frame, 23, lies at 0.958 s
    // against 0.767 s, which gives 0.191.
    const struct {
        const char* file;
        const char* drift;
    } cases[] = {
        {"dropped.mp4", "The times of video file 2 drift from the first's from its frame 10 on, by up to 0.034 s; "
                        "--SYNC TIME pairs the inputs by time.\n"},
        {"24.mp4", "The times of video file 2 drift from the first's from its frame 3 on, by up to 0.191 s; "
                   "--SYNC TIME pairs the inputs by time.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const RunResult byNumber =
            runProgram({dir.file("ref.mkv"), dir.file(c.file), "--METRICS", dir.file("number.csv")}, Display::None);
        EXPECT_EQ(byNumber.status, 0) << byNumber.err;
        // The subtraction below is unsigned and would wrap round if the output were shorter than
        // the message.
        ASSERT_GE(byNumber.out.size(), std::string(c.drift).size());
        // Compares the end of the output, so the message about the drift must be the last thing
        // said.
        EXPECT_EQ(byNumber.out.substr(byNumber.out.size() - std::string(c.drift).size()), c.drift);
        const RunResult byTime = runProgram(
            {dir.file("ref.mkv"), dir.file(c.file), "--SYNC", "TIME", "--METRICS", dir.file("time.csv")}, Display::None);
        EXPECT_EQ(byTime.status, 0) << byTime.err;
        // Pairing by time removes the drift, so the hint to use it must be gone as well.
        EXPECT_EQ(byTime.out.find("drift"), std::string::npos) << byTime.out;
        // No renumbering this time: the filters are to pair by the times as stored. shortest=1
        // ends the stats with the shorter input, so no line repeats its last frame.
        ASSERT_EQ(runFfmpeg({"-i", dir.file("ref.mkv"), "-i", dir.file(c.file), "-i", dir.file("ref.mkv"), "-i",
                             dir.file(c.file), "-lavfi",
                             "[0:v][1:v]psnr=stats_file=" + dir.file("psnr.log") + ":shortest=1;[2:v][3:v]ssim=stats_file=" +
                                 dir.file("ssim.log") + ":shortest=1",
                             "-f", "null", "-"}),
                  0);
        const std::vector<std::string> psnr = linesOf(dir.file("psnr.log"));
        // The number of pairs is taken from ffmpeg's own stats, since it follows from the times.
        // The frame numbers of the second input are not compared, as they no longer run alongside
        // the first's.
        expectFfmpegsLines(linesOf(dir.file("time.csv")), psnr, linesOf(dir.file("ssim.log")), psnr.size(), 0, false);
    }
}

// With more inputs, a line for each compared input on each row, in order, naming it: each equals
// ffmpeg's stats of that input against the reference; the summary a line an input.
TEST_F(MetricsTest, EachComparedInputsLinesAreFfmpegsAgainstTheReference) {
    const std::string source = "testsrc2=size=160x120:rate=25:duration=0.4";
    ASSERT_EQ(runFfmpeg({"-f", "lavfi", "-i", source, "-pix_fmt", "yuv420p", "-c:v", "ffv1", dir.file("ref.mkv")}), 0);
    ASSERT_EQ(runFfmpeg({"-i", dir.file("ref.mkv"), "-c:v", "libx264", "-crf", "32", dir.file("x264.mp4")}), 0);
    ASSERT_EQ(runFfmpeg({"-i", dir.file("ref.mkv"), "-c:v", "mpeg4", "-q:v", "8", dir.file("mpeg4.avi")}), 0);
    ASSERT_EQ(runFfmpeg({"-i", dir.file("ref.mkv"), "-vf", "scale=240:180", "-c:v", "mpeg4", "-q:v", "5",
                         dir.file("larger.avi")}),
              0);
    // The order is that of the command line below, since the loop derives the input's number and
    // its line from the index.
    const struct {
        const char* file;
        bool scaled;
    } encodes[] = {{"x264.mp4", false}, {"mpeg4.avi", false}, {"larger.avi", true}};
    // The second path is input 2, and each --INPUT adds the next number, 3 and 4; the first path
    // is the reference for all three.
    const RunResult r = runProgram({dir.file("ref.mkv"), dir.file("x264.mp4"), "--INPUT", dir.file("mpeg4.avi"),
                                    "--INPUT", dir.file("larger.avi"), "--METRICS", dir.file("all.csv")},
                                   Display::None);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> ours = linesOf(dir.file("all.csv"));
    // One header and three lines for each of the 10 rows.
    ASSERT_EQ(ours.size(), 31u);
    EXPECT_EQ(ours[0],
              "input,name,frame1,time1,frame2,time2,psnr_y,psnr_u,psnr_v,psnr_avg,ssim_y,ssim_u,ssim_v,ssim_all,"
              "mse_y,mse_u,mse_v,mse_avg,type1,size1,qp1,type2,size2,qp2");
    for (std::size_t e = 0; e < 3; ++e) {
        SCOPED_TRACE(encodes[e].file);
        // Inputs are numbered from 1 and the reference is 1, so the first compared input is 2.
        const int input = static_cast<int>(e) + 2;
        const std::string summary = "Input " + std::to_string(input) + ", '" + dir.file(encodes[e].file) +
                                    "': Measured 10 pairs: PSNR y ";
        EXPECT_NE(r.out.find(summary), std::string::npos) << r.out;
        // Writes the logs for this input over those of the one before, so they are read again in
        // each round.
        ASSERT_TRUE(ffmpegStats(dir.file("ref.mkv"), dir.file(encodes[e].file), encodes[e].scaled));
        const std::vector<std::string> psnr = linesOf(dir.file("psnr.log"));
        const std::vector<std::string> ssim = linesOf(dir.file("ssim.log"));
        ASSERT_EQ(psnr.size(), 10u);
        for (std::size_t k = 0; k < 10; ++k) {
            SCOPED_TRACE("row " + std::to_string(k));
            const std::vector<std::string> f = fieldsOf(ours[1 + 3 * k + e]);
            // The input's number and name stand in front here, so each figure lies two columns
            // further on than in a file for two inputs: psnr_y is at 6 instead of 4.
            ASSERT_EQ(f.size(), 24u);
            EXPECT_EQ(f[0], std::to_string(input));
            EXPECT_EQ(f[1], dir.file(encodes[e].file)) << "the name as given";
            EXPECT_EQ(f[2], std::to_string(k));
            EXPECT_EQ(f[4], std::to_string(k));
            std::map<std::string, double> p = statsOf(psnr[k]);
            std::map<std::string, double> s = statsOf(ssim[k]);
            expectClose(valueOf(f[6]), p["psnr_y"], 0.01, "psnr_y");
            expectClose(valueOf(f[9]), p["psnr_avg"], 0.01, "psnr_avg");
            expectClose(valueOf(f[10]), s["Y"], 0.0001, "ssim_y");
            expectClose(valueOf(f[13]), s["All"], 0.0001, "ssim_all");
            expectClose(valueOf(f[14]), p["mse_y"], 0.005, "mse_y");
        }
    }
    const RunResult json = runProgram({dir.file("ref.mkv"), dir.file("x264.mp4"), "--INPUT", dir.file("mpeg4.avi"),
                                       "--METRICS", dir.file("all.jsonl")},
                                      Display::None);
    EXPECT_EQ(json.status, 0) << json.err;
    const std::vector<std::string> lines = linesOf(dir.file("all.jsonl"));
    // Two compared inputs on 10 rows, and no header, as each JSON line carries its keys.
    ASSERT_EQ(lines.size(), 20u);
    EXPECT_EQ(lines[1].rfind("{\"input\": 3, \"name\": \"" + dir.file("mpeg4.avi") + "\", \"frame1\": 0, ", 0), 0u)
        << lines[1];
}

// Each row's frames' facts are the decoder's own: the picture type and key frame ffprobe says, the
// packet's size, and the mean of the blocks' quantisers the decoder exports (none where it exports
// none), for x264, x265 and VP9 encodes measured together, the first against the others.
TEST_F(MetricsTest, EachRowsFramesFactsAreTheDecodersOwn) {
    // 0.48 s at 25 frames a second is 12 frames.
    const std::string source = "testsrc2=size=160x120:rate=25:duration=0.48";
    // The key frame intervals of 5, 6 and 7 differ, so facts given to the wrong input would show
    // up as key frames in the wrong places.
    const struct {
        const char* file;
        std::vector<std::string> codec;
    } encodes[] = {
        {"x264.mp4", {"-c:v", "libx264", "-preset", "medium", "-g", "5"}},
        {"x265.mp4", {"-c:v", "libx265", "-x265-params", "log-level=error:keyint=6"}},
        {"vp9.webm", {"-c:v", "libvpx-vp9", "-g", "7", "-deadline", "realtime"}},
    };
    for (const auto& e : encodes) {
        std::vector<std::string> args = {"-f", "lavfi", "-i", source, "-pix_fmt", "yuv420p"};
        args.insert(args.end(), e.codec.begin(), e.codec.end());
        args.push_back(dir.file(e.file));
        ASSERT_EQ(runFfmpeg(args), 0) << e.file;
    }
    const RunResult r = runProgram({dir.file("x264.mp4"), dir.file("x265.mp4"), "--INPUT", dir.file("vp9.webm"),
                                    "--METRICS", dir.file("facts.csv")},
                                   Display::None);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> lines = linesOf(dir.file("facts.csv"));
    // The header, and for each of the 12 rows a line for each of the two compared inputs.
    ASSERT_EQ(lines.size(), 1u + 2 * 12);
    for (int e = 0; e < 3; ++e) {
        SCOPED_TRACE(encodes[e].file);
        // ffprobe and the decoding below look at the file independently of the program, and both
        // must give 12 frames, or the indexes in the loop would not meet the same frame.
        const auto facts = ffprobeFacts(dir.file(encodes[e].file), dir.file("facts.txt"));
        const std::vector<double> quantisers = exportedQuantisers(dir.file(encodes[e].file));
        ASSERT_EQ(facts.size(), 12u);
        ASSERT_EQ(quantisers.size(), 12u);
        for (std::size_t k = 0; k < 12; ++k) {
            SCOPED_TRACE("frame " + std::to_string(k));
            // The first input's facts are on every line, the others' on their own.
            const std::vector<std::string> f = fieldsOf(lines[1 + 2 * k + (e == 2 ? 1 : 0)]);
            ASSERT_EQ(f.size(), 24u);
            // The first input's three facts start at column 18 and the compared input's at 21: the
            // type, then the packet size, then the quantiser.
            const std::size_t at = e == 0 ? 18 : 21;  // type1 or type2
            EXPECT_EQ(f[at], facts[k].first);
            EXPECT_EQ(f[at + 1], facts[k].second);
            // H.264's on frame threads are not given: FFmpeg 5.1's differ from run to run there.
            if (std::isnan(quantisers[k]) || (e == 0 && f[at + 2].empty())) {
                // A quantiser that is not known leaves the field empty; a 0 would read as a real
                // one.
                EXPECT_EQ(f[at + 2], "");
            } else {
                // 0.005 is half a unit in the second decimal place.
                EXPECT_NEAR(valueOf(f[at + 2]), quantisers[k], 0.005);
            }
        }
        // Without this, a decoder that exported nothing would make the loop compare only empty
        // fields for VP9 and still pass.
        if (e == 2) {
            EXPECT_FALSE(std::isnan(quantisers[0])) << "VP9 exports its quantisers";
        }
    }
}

// JSON Lines where the name says so, with the same keys; the file is never one of the inputs;
// one that was there is replaced only by a finished one, and a killed run leaves it as it was.
TEST_F(MetricsTest, TheFileIsWrittenAsTheRecordingIs) {
    ASSERT_EQ(runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25:duration=0.2", "-c:v", "mjpeg",
                         dir.file("a.avi")}),
              0);
    const RunResult json = runProgram({dir.file("a.avi"), dir.file("a.avi"), "--METRICS", dir.file("m.jsonl")},
                                      Display::None);
    EXPECT_EQ(json.status, 0) << json.err;
    const std::vector<std::string> lines = linesOf(dir.file("m.jsonl"));
    // Five frames and five lines: JSON Lines has no header.
    ASSERT_EQ(lines.size(), 5u);
    // The clip is measured against itself, so PSNR is infinite. JSON has no number for that, so it
    // is written as the string "inf".
    EXPECT_EQ(lines[0].rfind("{\"frame1\": 0, \"time1\": 0.000, \"frame2\": 0, \"time2\": 0.000, \"psnr_y\": \"inf\",", 0),
              0u)
        << lines[0];
    EXPECT_NE(lines[0].find("\"ssim_all\": 1.000000, \"mse_y\": 0.000000, "), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(", \"type2\": \"K\", \"size2\": "), std::string::npos) << lines[0];
    // What the CSV leaves empty is null here, so the key is still there.
    EXPECT_NE(lines[0].find(", \"qp2\": null}"), std::string::npos) << "Motion-JPEG exports no quantisers";

    // Kept so that the bytes can be compared after the run that names this input as its metrics
    // file.
    const std::string before = contentsOf(dir.file("a.avi"));
    const RunResult input = runProgram({dir.file("a.avi"), dir.file("a.avi"), "--METRICS", dir.file("a.avi")},
                                       Display::None);
    EXPECT_EQ(input.status, 1);
    EXPECT_NE(input.err.find("Could not create metrics file '" + dir.file("a.avi") +
                             "': it is a file the run reads or records.\n"),
              std::string::npos)
        << input.err;
    EXPECT_EQ(contentsOf(dir.file("a.avi")), before);

    // A known text, so any write to the file by the killed run would show.
    const std::string kept = "a file the user had\n";
    std::ofstream(dir.file("kept.csv")) << kept;
    // The first input comes through a FIFO and does not end: the run measures on until killed.
    ASSERT_EQ(runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25", "-frames:v", "50", "-c:v", "mjpeg", "-f",
                         "nut", dir.file("in.nut")}),
              0);
    // Longer than the 50 frames sent through the FIFO, so this input does not end the run either.
    ASSERT_EQ(runFfmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25", "-frames:v", "60", "-c:v", "mjpeg",
                         dir.file("long.avi")}),
              0);
    ASSERT_EQ(mkfifo(dir.file("live.nut").c_str(), 0600), 0);
    // Started before the FIFO is opened for writing, as that open waits until a reader has opened
    // the other end.
    Program run({TANDEMREEL_BINARY, dir.file("live.nut"), dir.file("long.avi"), "--METRICS", dir.file("kept.csv")},
                Display::None);
    {
        std::ofstream feed(dir.file("live.nut"), std::ios::binary);
        // Sends all 50 frames but leaves the FIFO open: the program would see its end only once
        // feed is closed, which happens at the end of this block, after the kill.
        feed << contentsOf(dir.file("in.nut"));
        // Nothing may stay in the stream's buffer, or the program would wait for frames that were
        // never sent, and closing would write to a pipe without a reader.
        feed.flush();
        std::string partial;
        // Polls until the run is provably in the middle of its work, and gives up after 30 s, so a
        // run that writes nothing fails the test instead of hanging it.
        for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
             partial.empty() && std::chrono::steady_clock::now() < until;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            for (const auto& entry : std::filesystem::directory_iterator(dir.file(""))) {
                // More than two lines means that the header and at least two pairs have reached
                // the file beside the target.
                if (entry.path().filename().string().find("kept.partial-") == 0 && linesOf(entry.path()).size() > 2) {
                    partial = entry.path().string();
                }
            }
        }
        EXPECT_FALSE(partial.empty()) << "no lines beside the file";
        // SIGKILL cannot be caught, so no clean-up of the program's own runs; the old file can
        // only survive if it was not touched before the finish.
        run.signal(SIGKILL);
        // Waits until the process is gone, so that nothing can still write when the file is
        // compared below.
        run.wait();
    }
    EXPECT_EQ(contentsOf(dir.file("kept.csv")), kept);
    // The same target once more, now with a run that ends by itself. The partial file of the
    // killed run may still lie beside it and must not be in the way.
    const RunResult replaced = runProgram({dir.file("a.avi"), dir.file("a.avi"), "--METRICS", dir.file("kept.csv")},
                                          Display::None);
    EXPECT_EQ(replaced.status, 0);
    // The header and the five pairs, with nothing left of the old text.
    EXPECT_EQ(linesOf(dir.file("kept.csv")).size(), 6u) << "the finished file in its place";
}

}  // namespace
}  // namespace tandemreel::testing
