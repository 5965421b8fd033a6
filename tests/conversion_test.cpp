// The libraries working in the program's own buffers: decoded pictures of every small width and
// common format converted to BGR land where they should and nothing around their place changes;
// the recording's frames of every small size encode; decoders write every byte of the pictures
// they give into the input's own buffers, which nothing clears first. Run under valgrind's
// memcheck too, which sees the libraries' own loads and stores past a buffer's end that a
// sanitizer build cannot.
#include "common/av_handles.h"
#include "common/picture_converter.h"
#include "common/side_thread.h"
#include "compose/layout/layout.h"
#include "compose/display/view.h"
#include "compose/display/window_picture.h"
#include "compose/tracks/picture_pool.h"
#include "compose/recording/jpeg_encoder.h"

#include <gtest/gtest.h>

#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#else
#define RUNNING_ON_VALGRIND 0
#endif

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <sched.h>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/cpu.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace tandemreel {
namespace {

const cv::Vec3b kGuard(7, 77, 177);

using Frame = FrameHandle;

// A picture as a decoder gives it, in the library's own padded buffers, with a gradient in
// every plane so that the conversion has something to show.
Frame makePicture(AVPixelFormat format, int width, int height, int shift = 0) {
    Frame picture(av_frame_alloc());
    picture->format = format;
    picture->width = width;
    picture->height = height;
    if (av_frame_get_buffer(picture.get(), 0) < 0) {
        return nullptr;
    }
    for (int plane = 0; plane < AV_NUM_DATA_POINTERS && picture->data[plane] != nullptr; ++plane) {
        const int rows = plane == 0 ? height : AV_CEIL_RSHIFT(height, av_pix_fmt_desc_get(format)->log2_chroma_h);
        for (int y = 0; y < rows; ++y) {
            for (int x = 0; x < picture->linesize[plane]; ++x) {
                picture->data[plane][y * picture->linesize[plane] + x] = static_cast<uint8_t>(60 + shift + 3 * x + 5 * y);
            }
        }
    }
    return picture;
}

::testing::AssertionResult onlyThePlaceChanged(const cv::Mat& image, const cv::Rect& place) {
    for (int y = 0; y < image.rows; ++y) {
        for (int x = 0; x < image.cols; ++x) {
            if (!place.contains(cv::Point(x, y)) && image.at<cv::Vec3b>(y, x) != kGuard) {
                return ::testing::AssertionFailure() << "the pixel at " << x << "," << y
                                                     << " outside " << place << " changed";
            }
        }
    }
    return ::testing::AssertionSuccess();
}

// On one CPU the scaler runs on one thread: setting up hundreds of scalers is several times
// quicker without the library's thread pools, under valgrind above all.
void keepToOneCpu() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) {
        return;
    }
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &set)) {
            CPU_ZERO(&set);
            CPU_SET(cpu, &set);
            sched_setaffinity(0, sizeof set, &set);
            return;
        }
    }
}

TEST(PictureConverter, EverySmallWidthLandsInItsPlaceAlone) {
    keepToOneCpu();
    const AVPixelFormat formats[] = {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUV422P,
                                     AV_PIX_FMT_YUV444P, AV_PIX_FMT_NV12,     AV_PIX_FMT_YUYV422,
                                     AV_PIX_FMT_RGB24,   AV_PIX_FMT_BGRA,     AV_PIX_FMT_GRAY8,
                                     AV_PIX_FMT_YUV420P10LE};
    std::vector<int> widths;
    for (int w = 1; w <= 26; ++w) {
        widths.push_back(w);
    }
    for (const int w : {31, 33, 65}) {
        widths.push_back(w);
    }
    for (const AVPixelFormat format : formats) {
        SCOPED_TRACE(av_get_pix_fmt_name(format));
        PictureConverter canvas(SWS_BICUBIC);
        PictureConverter shown(SWS_AREA);
        for (const int width : widths) {
            for (const int height : {2, 3}) {
                SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
                const Frame picture = makePicture(format, width, height);
                ASSERT_TRUE(picture);

                cv::Mat own;
                canvas.put(*picture, Orientation::AsStored, own);
                EXPECT_EQ(own.size(), cv::Size(width, height));

                cv::Mat turned;
                canvas.put(*picture, Orientation::Clockwise, turned);
                EXPECT_EQ(turned.size(), cv::Size(height, width));

                // In its own size, reduced and enlarged, beside other pictures' places.
                const cv::Size sizes[] = {{width, height},
                                          {std::max(1, width / 2), std::max(1, height / 2)},
                                          {width * 3, height * 3}};
                for (const cv::Size& size : sizes) {
                    SCOPED_TRACE("into " + std::to_string(size.width) + "x" + std::to_string(size.height));
                    cv::Mat image(size.height + 6, size.width + 9, CV_8UC3, cv::Scalar(kGuard));
                    const cv::Rect place(4, 3, size.width, size.height);
                    cv::Mat region = image(place);
                    (size.width < width ? shown : canvas).put(*picture, Orientation::AsStored, region);
                    EXPECT_TRUE(onlyThePlaceChanged(image, place));
                    EXPECT_NE(image.at<cv::Vec3b>(place.tl()), kGuard);
                }
            }
        }
    }
}

// A picture made a few rows at a time, as the zoomed view makes what it shows, reduced or at its
// own size: each row as the whole conversion makes it, on the library's threads too, for pictures
// of every common format.
TEST(PictureConverter, RowsMadeAloneAreTheWholeConversionsRows) {
    const AVPixelFormat formats[] = {AV_PIX_FMT_YUV420P, AV_PIX_FMT_NV12, AV_PIX_FMT_YUV444P,
                                     AV_PIX_FMT_YUV420P10LE, AV_PIX_FMT_RGB24};
    const struct {
        const char* what;
        int filter;
        cv::Size size;
    } conversions[] = {{"reduced", SWS_AREA, {101, 67}}, {"own size", SWS_BICUBIC, {197, 131}}};
    for (const AVPixelFormat format : formats) {
        for (const auto& c : conversions) {
            SCOPED_TRACE(std::string(av_get_pix_fmt_name(format)) + ", " + c.what);
            const Frame picture = makePicture(format, 197, 131);
            ASSERT_TRUE(picture);
            PictureConverter whole(c.filter);
            cv::Mat all(c.size, CV_8UC3);
            whole.put(*picture, Orientation::AsStored, all);
            PictureConverter parts(c.filter);
            const cv::Range ranges[] = {{0, 5},   {20, 47}, {13, 14}, {60, 67},
                                        {47, 60}, {5, 13},  {14, 20}, {67, c.size.height}};
            for (const cv::Range& rows : ranges) {
                SCOPED_TRACE(std::to_string(rows.start) + " to " + std::to_string(rows.end));
                const cv::Mat& made = parts.putRows(*picture, c.size, rows.start, rows.size());
                ASSERT_EQ(made.size(), c.size);
                EXPECT_EQ(cv::norm(made.rowRange(rows), all.rowRange(rows), cv::NORM_INF), 0);
            }
            EXPECT_EQ(cv::norm(parts.putRows(*picture, c.size, 0, 0), all, cv::NORM_INF), 0)
                << "every row made once";
        }
    }
}

// Zoomed in, a pair's picture, its overview of the whole input too, is made from that pair
// alone, though only the rows in view are converted: nothing of the pair shown before stays.
TEST(WindowPicture, APairsZoomedPictureIsTheSameWhateverWasShownBefore) {
    const CanvasLayout canvas = computeLayout({{320, 180}, {320, 180}}, Arrangement::Row);
    const cv::Size size(640, 120);
    const struct {
        const char* what;
        int notches;
        bool reduced;
    } cases[] = {{"reduced", 1, true}, {"above its own size", 4, false}};
    const Frame before[2] = {makePicture(AV_PIX_FMT_YUV420P, 320, 180), makePicture(AV_PIX_FMT_YUV420P, 320, 180, 30)};
    const Frame after[2] = {makePicture(AV_PIX_FMT_YUV420P, 320, 180, 100),
                            makePicture(AV_PIX_FMT_YUV420P, 320, 180, 170)};
    const std::vector<DecodedPicture> shownBefore = {{before[0].get()}, {before[1].get()}};
    const std::vector<DecodedPicture> shownAfter = {{after[0].get()}, {after[1].get()}};
    // The view zoomed in at a point near the top or the bottom of the first picture.
    const auto zoomedAt = [&](double shareY, int notches) {
        const auto now = std::chrono::steady_clock::now();
        ComparingView view(canvas, {"a", "b"}, now);
        view.setPictureSize(size.width, size.height);
        view.wheel(0.3, shareY, 120 * notches, now);
        return view.frame({0, 0}, {0, 0}, now);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ViewFrame top = zoomedAt(0.1, c.notches);
        const ViewFrame bottom = zoomedAt(0.9, c.notches);
        const PaneMapping mapping = paneMappingIn(bottom.geometry, bottom.position, 0, 0);
        ASSERT_EQ(mapping.scaleY < 1, c.reduced);
        ASSERT_LT(mapping.pane.height / mapping.scaleY, 150) << "every row in view";
        ASSERT_NE(paneMappingIn(top.geometry, top.position, 0, 0).originY, mapping.originY);
        EachAtOnce both;
        WindowPicture shown(canvas, both);
        shown.make(size, top, shownBefore, 1, nullptr);
        const cv::Mat seen = shown.make(size, bottom, shownAfter, 2, nullptr).clone();
        WindowPicture fresh(canvas, both);
        EXPECT_EQ(cv::norm(seen, fresh.make(size, bottom, shownAfter, 2, nullptr), cv::NORM_INF), 0);
    }
}

// The recording's frames as the writer lays them out: its storage one larger where a side is odd,
// the three planes one after the other, and the little the encoder may read past the last.
TEST(JpegEncoder, EverySmallSizeEncodesFromTheWritersFramesAndDecodesAtItsSize) {
    keepToOneCpu();
    const AVCodec* decoder = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
    ASSERT_NE(decoder, nullptr);
    for (int width = 1; width <= 35; width += 1) {
        for (const int height : {1, 2, 7, 16, 17}) {
            SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
            const int storedWidth = (width + 1) / 2 * 2;
            const int storedHeight = (height + 1) / 2 * 2;
            const size_t luma = static_cast<size_t>(storedWidth) * static_cast<size_t>(storedHeight);
            const size_t bytes = luma * 3 / 2 + JpegEncoder::kReadsPast;
            std::unique_ptr<uint8_t, void (*)(void*)> buffer(static_cast<uint8_t*>(av_malloc(bytes)), av_free);
            std::memset(buffer.get(), 200, luma);
            std::memset(buffer.get() + luma, 90, bytes - luma);
            Frame frame(av_frame_alloc());
            frame->data[0] = buffer.get();
            frame->data[1] = buffer.get() + luma;
            frame->data[2] = frame->data[1] + luma / 4;
            frame->linesize[0] = storedWidth;
            frame->linesize[1] = storedWidth / 2;
            frame->linesize[2] = storedWidth / 2;
            frame->width = width;
            frame->height = height;

            JpegEncoder encoder;
            ASSERT_EQ(encoder.open(cv::Size(width, height)), "");
            const PacketHandle packet = encoder.encode(*frame);
            ASSERT_NE(packet, nullptr);
            AVCodecContext* context = avcodec_alloc_context3(decoder);
            Frame decoded(av_frame_alloc());
            ASSERT_EQ(avcodec_open2(context, decoder, nullptr), 0);
            EXPECT_EQ(avcodec_send_packet(context, packet.get()), 0);
            EXPECT_EQ(avcodec_receive_frame(context, decoded.get()), 0);
            EXPECT_EQ(decoded->width, width);
            EXPECT_EQ(decoded->height, height);
            EXPECT_NEAR(decoded->data[0][0], 200, 2);
            avcodec_free_context(&context);
        }
    }
}

// A clip's packets and what its container tells the decoder, read by FFmpeg's demuxer.
struct Coded {
    std::unique_ptr<AVCodecParameters, void (*)(AVCodecParameters*)> parameters{
        avcodec_parameters_alloc(), [](AVCodecParameters* p) { avcodec_parameters_free(&p); }};
    std::vector<PacketHandle> packets;
};

::testing::AssertionResult readPackets(const std::string& path, Coded& coded) {
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) {
        return ::testing::AssertionFailure() << "FFmpeg does not open " << path;
    }
    const std::unique_ptr<AVFormatContext*, void (*)(AVFormatContext**)> close(&format, avformat_close_input);
    if (avformat_find_stream_info(format, nullptr) < 0 || format->nb_streams != 1 ||
        avcodec_parameters_copy(coded.parameters.get(), format->streams[0]->codecpar) < 0) {
        return ::testing::AssertionFailure() << "no one stream in " << path;
    }
    for (PacketHandle packet(av_packet_alloc()); av_read_frame(format, packet.get()) == 0;
         packet.reset(av_packet_alloc())) {
        coded.packets.push_back(std::move(packet));
    }
    return ::testing::AssertionSuccess();
}

// Every picture a decoder gives for the packets, on that many threads, from the pool if one.
std::vector<Frame> decodeAll(const Coded& coded, int threads, PicturePool* pool) {
    std::vector<Frame> pictures;
    const AVCodec* codec = avcodec_find_decoder(coded.parameters->codec_id);
    std::unique_ptr<AVCodecContext, void (*)(AVCodecContext*)> decoder(
        avcodec_alloc_context3(codec), [](AVCodecContext* c) { avcodec_free_context(&c); });
    if (codec == nullptr || decoder == nullptr ||
        avcodec_parameters_to_context(decoder.get(), coded.parameters.get()) < 0) {
        return pictures;
    }
    decoder->thread_count = threads;
    if (pool != nullptr) {
        pool->serve(*decoder);
    }
    if (avcodec_open2(decoder.get(), codec, nullptr) < 0) {
        return pictures;
    }
    for (size_t k = 0; k <= coded.packets.size(); ++k) {
        avcodec_send_packet(decoder.get(), k < coded.packets.size() ? coded.packets[k].get() : nullptr);
        for (Frame picture(av_frame_alloc()); avcodec_receive_frame(decoder.get(), picture.get()) == 0;
             picture.reset(av_frame_alloc())) {
            pictures.push_back(std::move(picture));
        }
    }
    return pictures;
}

// The bytes of a picture's planes that show, compared byte by byte (which memcheck sees).
::testing::AssertionResult sameVisibleBytes(const AVFrame& ours, const AVFrame& theirs) {
    if (ours.format != theirs.format || ours.width != theirs.width || ours.height != theirs.height) {
        return ::testing::AssertionFailure() << "another format or size";
    }
    const auto format = static_cast<AVPixelFormat>(ours.format);
    const AVPixFmtDescriptor* described = av_pix_fmt_desc_get(format);
    for (int plane = 0; plane < av_pix_fmt_count_planes(format); ++plane) {
        const bool chroma = plane == 1 || plane == 2;
        const int rows = chroma ? AV_CEIL_RSHIFT(ours.height, described->log2_chroma_h) : ours.height;
        const int bytes = av_image_get_linesize(format, ours.width, plane);
        for (int row = 0; row < rows; ++row) {
            if (std::memcmp(ours.data[plane] + row * ours.linesize[plane],
                            theirs.data[plane] + row * theirs.linesize[plane], static_cast<size_t>(bytes)) != 0) {
                return ::testing::AssertionFailure() << "plane " << plane << " differs in row " << row;
            }
        }
    }
    return ::testing::AssertionSuccess();
}

// The input's pool serves frame threads at once and takes a new size midway; its pictures are
// byte for byte those FFmpeg's own (cleared) buffers give on one thread. Under memcheck the
// decoders run their plain C code, whose every byte memcheck follows (it cannot see through
// the vector code's masking of bytes it read and did not use), so a byte a decoder reads or
// gives without having written it shows: VP9's, served, does, which is why it is not.
TEST(PicturePool, DecodersGiveTheSamePicturesInItsBuffersAsInFfmpegsOwn) {
    if (RUNNING_ON_VALGRIND) {
        av_force_cpu_flags(0);
    }
    struct Clip {
        const char* name;
        const char* size;
        const char* encoding;
    };
    // Eight pictures each: reordered, frame-threaded and intra-only decoders, odd sizes.
    const Clip clips[] = {
        {"pyramid.mp4", "50x38", "-c:v libx264 -preset medium -bf 3 -x264-params b-pyramid=normal"},
        {"hevc.mp4", "50x38", "-c:v libx265 -preset ultrafast -x265-params log-level=none"},
        {"large.ts", "50x38", "-c:v libx264 -preset ultrafast -g 4"},
        {"small.ts", "34x22", "-c:v libx264 -preset ultrafast -g 4"},
        {"mpeg4.avi", "50x38", "-c:v mpeg4 -bf 2"},
        {"mpeg2.mpg", "50x38", "-c:v mpeg2video -bf 2"},
        {"vp9.webm", "50x38", "-c:v libvpx-vp9 -deadline realtime -cpu-used 8"},
        {"jpeg.avi", "51x37", "-c:v mjpeg -pix_fmt yuvj422p"},
        {"alpha.mkv", "51x37", "-c:v ffv1 -pix_fmt yuva420p"},
    };
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("tandemreel-pool-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    for (const Clip& clip : clips) {
        const std::string made = "ffmpeg -v error -y -nostdin -f lavfi -i testsrc2=size=" + std::string(clip.size) +
                                 ":rate=25:duration=0.32 " + clip.encoding + " " + (folder / clip.name).string();
        ASSERT_EQ(std::system(made.c_str()), 0) << made;
    }
    {
        // Two streams one after the other, as a broadcast's size changes.
        std::ofstream out(folder / "sizes.ts", std::ios::binary);
        for (const char* part : {"large.ts", "small.ts"}) {
            out << std::ifstream(folder / part, std::ios::binary).rdbuf();
        }
    }
    for (const auto& [name, pictures] : {std::pair<const char*, int>{"pyramid.mp4", 8}, {"hevc.mp4", 8},
                                         {"sizes.ts", 16}, {"mpeg4.avi", 8}, {"mpeg2.mpg", 8}, {"vp9.webm", 8},
                                         {"jpeg.avi", 8}, {"alpha.mkv", 8}}) {
        SCOPED_TRACE(name);
        Coded coded;
        ASSERT_TRUE(readPackets((folder / name).string(), coded));
        const std::vector<Frame> theirs = decodeAll(coded, 1, nullptr);
        std::vector<Frame> ours;
        {
            PicturePool pool;
            ours = decodeAll(coded, 3, &pool);
        }  // the pictures outlive the pool
        ASSERT_EQ(static_cast<int>(theirs.size()), pictures);
        ASSERT_EQ(ours.size(), theirs.size());
        for (size_t k = 0; k < ours.size(); ++k) {
            EXPECT_TRUE(sameVisibleBytes(*ours[k], *theirs[k])) << "picture " << k;
        }
    }
    std::filesystem::remove_all(folder);
    av_force_cpu_flags(-1);
}

}  // namespace
}  // namespace tandemreel
