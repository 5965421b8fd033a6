#include "compose/recording/codec_writer.h"

#include "common/cpus.h"
#include "common/custom_io.h"
#include "common/no_memory.h"
#include "compose/recording/container.h"
#include "compose/recording/recording_plan.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

namespace tandemreel {

namespace {

// Canvases handed over and not taken by the encoder yet.
constexpr int kFramesAhead = 4;
// The rows' alignment in a frame's buffer: none, so that H.264's planes lie one after the other
// as the conversion writes them (the encoder copies the frame into its own).
constexpr int kAlign = 1;
// H.264 at a quality whose losses the window's picture does not show, encoded as fast as the
// canvases come; a key frame every second, for players to seek by and for the fragments that
// start at them.
constexpr const char* kH264Preset = "veryfast";
constexpr const char* kH264Quality = "18";

}  // namespace

CodecWriter::CodecWriter(RecordingCodec codec) : codec_(codec) {}

CodecWriter::~CodecWriter() { finish(); }

std::string CodecWriter::prepare(const std::string& path, cv::Size canvas, cv::Size storage, int fps, int) {
    finish();
    if (fps <= 0 || storage.width % 2 != 0 || storage.height % 2 != 0 || storage.width < canvas.width ||
        storage.height < canvas.height) {
        return "the canvas's storage does not fit it";
    }
    canvas_ = canvas;
    coded_ = codec_ == RecordingCodec::H264 ? storage : canvas;
    fps_ = fps;
    frames_ = 0;
    failed_ = false;
    noMemory_ = false;
    largestPacket_ = 0;
    std::string why;
    const AVOutputFormat* format = recordingContainer(codec_, path, why);
    if (format == nullptr) {
        return why;
    }
    // x264's frames come out of their order (B-frames).
    why = container_.open(*format, fps_, codec_ == RecordingCodec::H264);
    if (!why.empty()) {
        return why;
    }
    why = openEncoder();
    if (why.empty()) {
        why = addStream();
    }
    if (!why.empty()) {
        finish();
    }
    return why;
}

std::string CodecWriter::openEncoder() {
    const bool h264 = codec_ == RecordingCodec::H264;
    const AVCodec* codec = h264 ? avcodec_find_encoder_by_name("libx264") : avcodec_find_encoder(AV_CODEC_ID_FFV1);
    if (codec == nullptr) {
        return h264 ? "this FFmpeg has no libx264 encoder" : "this FFmpeg has no FFV1 encoder";
    }
    encoder_.reset(avcodec_alloc_context3(codec));
    packet_.reset(av_packet_alloc());
    if (encoder_ == nullptr || packet_ == nullptr) {
        return "no memory for the encoder";
    }
    AVCodecContext& e = *encoder_;
    e.width = coded_.width;
    e.height = coded_.height;
    e.time_base = AVRational{1, fps_};
    e.framerate = AVRational{fps_, 1};
    e.sample_aspect_ratio = AVRational{1, 1};
    AVDictionary* options = nullptr;
    if (h264) {
        // The studio range and BT.601's matrix, as the conversion makes them and the stream says:
        // the matrix readers that go by no tag take too (OpenCV's among them).
        e.pix_fmt = AV_PIX_FMT_YUV420P;
        e.color_range = AVCOL_RANGE_MPEG;
        e.colorspace = AVCOL_SPC_SMPTE170M;
        e.gop_size = fps_;
        e.thread_count = 0;  // x264's own choice for the CPUs there are
        av_dict_set(&options, "preset", kH264Preset, 0);
        av_dict_set(&options, "crf", kH264Quality, 0);
    } else {
        // The canvas's colours as they are (FFV1 takes 8-bit RGB packed, a byte spare a pixel),
        // every frame a key frame of its own.
        e.pix_fmt = AV_PIX_FMT_BGR0;
        e.color_range = AVCOL_RANGE_JPEG;
        e.colorspace = AVCOL_SPC_RGB;
        e.gop_size = 1;
        e.level = 3;
        e.thread_count = 0;  // a slice a CPU, as the library counts them
        av_dict_set(&options, "slices", "24", 0);
        av_dict_set(&options, "slicecrc", "1", 0);
    }
    if ((container_.format()->flags & AVFMT_GLOBALHEADER) != 0) {
        e.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    const int opened = avcodec_open2(&e, codec, &options);
    av_dict_free(&options);
    if (opened < 0) {
        return opened == AVERROR(ENOMEM) ? "no memory for the encoder"
                                         : "FFmpeg's " + std::string(codec->name) + " encoder takes no canvas of " +
                                               std::to_string(coded_.width) + "x" + std::to_string(coded_.height) +
                                               " (" + errorText(opened) + ")";
    }
    // x264 gives a frame's packet only after those its threads and its look-ahead hold (about a
    // frame and a half a CPU, ten looked ahead at, the B-frames): the frames its end still
    // writes. Counted as they go through, it is the most seen once more than that.
    delayed_ = h264 ? usableCpus() * 3 / 2 + 10 + std::max(e.has_b_frames, 0) + 4 : 1;
    inEncoder_ = 0;
    // The frames' buffers from a pool: a buffer taken fresh for each canvas costs the kernel its
    // pages again, as many faults as the frame has pages.
    const int bytes = av_image_get_buffer_size(e.pix_fmt, coded_.width, coded_.height, kAlign);
    pool_.reset(bytes > 0 ? av_buffer_pool_init(static_cast<std::size_t>(bytes), av_buffer_alloc) : nullptr);
    return pool_ != nullptr ? "" : "no memory for the frames";
}

std::string CodecWriter::addStream() {
    AVStream* stream = avformat_new_stream(container_.muxer(), nullptr);
    if (stream == nullptr || avcodec_parameters_from_context(stream->codecpar, encoder_.get()) < 0) {
        return "no memory for the container's stream";
    }
    stream->time_base = AVRational{1, fps_};
    stream->avg_frame_rate = AVRational{fps_, 1};
    stream->sample_aspect_ratio = AVRational{1, 1};
    return "";
}

std::string CodecWriter::start(int fd) {
    std::string why = container_.start(fd);
    if (why.empty()) {
        // One thread hands the frames over in their order; the encoder's own threads encode them.
        encoding_ = std::make_unique<OrderedPool<Job, bool>>(
            [this](std::size_t, Job& job) { return !failed_ && encode(job); },
            [this](bool& encoded, std::exception_ptr failure) {
                noMemory_ = noMemory_ || isNoMemory(failure);
                failed_ = failed_ || !encoded || failure != nullptr;
            });
        if (encoding_->start(1, "tr-encode") == 0) {
            encoding_.reset();
            why = "no thread could be started for the encoder";
        }
    }
    if (!why.empty()) {
        finish();
    }
    return why;
}

int CodecWriter::framesHeld() const { return framesHeldWithin(frameBytes(), kFramesAhead + delayed_); }

long long CodecWriter::frameBytes() const {
    // Lossless frames may take as much as the raw colours before the first says otherwise.
    const long long raw = 3LL * coded_.width * coded_.height;
    return codec_ == RecordingCodec::Ffv1 && largestPacket_ == 0 ? raw
                                                                   : frameBytesEstimate(coded_.width, coded_.height,
                                                                                        largestPacket_);
}

long long CodecWriter::bytesGathered() const { return container_.bytesGathered(frameBytes()); }

FrameHandle CodecWriter::nextFrame() {
    FrameHandle frame(av_frame_alloc());
    if (frame == nullptr) {
        return nullptr;
    }
    frame->buf[0] = av_buffer_pool_get(pool_.get());
    if (frame->buf[0] == nullptr ||
        av_image_fill_arrays(frame->data, frame->linesize, frame->buf[0]->data, encoder_->pix_fmt, coded_.width,
                             coded_.height, kAlign) < 0) {
        return nullptr;
    }
    frame->width = coded_.width;
    frame->height = coded_.height;
    frame->format = encoder_->pix_fmt;
    frame->color_range = encoder_->color_range;
    frame->colorspace = encoder_->colorspace;
    return frame;
}

FrameHandle CodecWriter::converted(const cv::Mat& storage) {
    FrameHandle frame = nextFrame();
    if (frame == nullptr) {
        return nullptr;
    }
    if (codec_ == RecordingCodec::H264) {
        // BT.601's studio range, each chroma sample the mean of its four, on all the CPUs.
        cv::Mat i420(coded_.height * 3 / 2, coded_.width, CV_8UC1, frame->data[0]);
        cv::cvtColor(storage(cv::Rect(0, 0, coded_.width, coded_.height)), i420, cv::COLOR_BGR2YUV_I420);
        return frame;
    }
    // B, G and R as they are, the canvas's part of the storage alone.
    const cv::Mat bgr = storage(cv::Rect(0, 0, canvas_.width, canvas_.height));
    cv::Mat bgr0(canvas_.height, canvas_.width, CV_8UC4, frame->data[0], static_cast<std::size_t>(frame->linesize[0]));
    cv::cvtColor(bgr, bgr0, cv::COLOR_BGR2BGRA);
    return frame;
}

bool CodecWriter::write(const cv::Mat& storage) {
    if (!isOpened() || failed_ || storage.type() != CV_8UC3 || storage.cols < coded_.width ||
        storage.rows < coded_.height) {
        return false;
    }
    Job job;
    job.frame = converted(storage);
    if (job.frame == nullptr) {
        noMemory_ = true;
        return false;
    }
    return hand(std::move(job));
}

bool CodecWriter::fits(const PlacedPictures& placed) const {
    if (codec_ != RecordingCodec::H264) {
        return false;
    }
    return liesOnChromaGrid(placed, coded_);
}

bool CodecWriter::write(const PlacedPictures& placed) {
    if (!isOpened() || failed_ || !fits(placed)) {
        return false;
    }
    Job job;
    job.planes = placed;
    return hand(std::move(job));
}

FrameHandle CodecWriter::composed(const PlacedPictures& placed) {
    FrameHandle frame = nextFrame();
    if (frame == nullptr) {
        return nullptr;
    }
    for (int plane = 0; plane < 3; ++plane) {
        const int scale = plane == 0 ? 1 : 2;
        cv::Mat to(coded_.height / scale, coded_.width / scale, CV_8UC1, frame->data[plane],
                   static_cast<std::size_t>(frame->linesize[plane]));
        to.setTo(cv::Scalar::all(plane == 0 ? 16 : 128));  // the studio range's black
        for (const PlacedPlanes& picture : placed.tracks) {
            const cv::Mat& from = picture.planes[plane];
            from.copyTo(to(cv::Rect(picture.at / scale, from.size())));
        }
    }
    return frame;
}

bool CodecWriter::hand(Job job) {
    job.index = frames_;
    encoding_->hand(std::move(job), [](long inFlight) { return inFlight < kFramesAhead; });
    ++frames_;
    return !failed_;
}

void CodecWriter::failWith(int error) {
    noMemory_ = noMemory_ || error == AVERROR(ENOMEM);
    failed_ = true;
}

bool CodecWriter::encode(Job& job) {
    if (!job.last && job.frame == nullptr) {
        job.frame = composed(job.planes);
        job.planes = PlacedPictures{};  // the decoders' frames go back at once
        if (job.frame == nullptr) {
            noMemory_ = true;
            failed_ = true;
            return false;
        }
    }
    if (job.frame != nullptr) {
        job.frame->pts = job.index;
    }
    const int sent = avcodec_send_frame(encoder_.get(), job.frame.get());
    if (sent < 0) {
        failWith(sent);
        return false;
    }
    if (job.frame != nullptr && ++inEncoder_ > delayed_) {
        delayed_ = inEncoder_;
    }
    AVPacket& packet = *packet_;
    for (;;) {
        const int got = avcodec_receive_packet(encoder_.get(), &packet);
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) {
            return true;
        }
        if (got < 0) {
            failWith(got);
            return false;
        }
        --inEncoder_;
        keepLargest(largestPacket_, packet.size);
        if (packet.duration == 0) {
            packet.duration = 1;  // one frame period, in the encoder's time base of one a frame
        }
        const int error = container_.write(packet, encoder_->time_base);
        if (error < 0) {
            failWith(error);
            return false;
        }
    }
}

bool CodecWriter::finish() {
    if (encoding_ != nullptr && container_.started() && !failed_) {
        Job last;
        last.last = true;  // the frames the encoder still holds
        encoding_->hand(std::move(last));
    }
    encoding_.reset();  // every canvas handed over is written first
    const bool finished = container_.finish(failed_);
    encoder_.reset();
    pool_.reset();  // the pool goes once its last frame is back
    packet_.reset();
    failed_ = false;
    return finished;
}

}  // namespace tandemreel
