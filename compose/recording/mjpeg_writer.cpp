#include "compose/recording/mjpeg_writer.h"

#include "common/custom_io.h"
#include "common/no_memory.h"
#include "compose/recording/container.h"
#include "compose/recording/recording_plan.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace tandemreel {

namespace {

// Canvases handed over and not in the file yet, beyond one a thread: some waiting to be taken,
// so that a thread finds the next at once, and some encoded, waiting for a slower one before.
constexpr int kFramesAhead = 4;

// A new frame's buffer: black, JPEG's (0, 128, 128), where no picture will lie.
AVBufferRef* blackFrame(void* lumaBytes, size_t size) {
    AVBufferRef* buffer = av_buffer_alloc(size);
    if (buffer != nullptr) {
        const size_t luma = *static_cast<const size_t*>(lumaBytes);
        std::memset(buffer->data, 0, luma);
        std::memset(buffer->data + luma, 128, size - luma);
    }
    return buffer;
}

}  // namespace

MjpegWriter::MjpegWriter() = default;

MjpegWriter::~MjpegWriter() { finish(); }

std::string MjpegWriter::prepare(const std::string& path, cv::Size canvas, cv::Size storage,
                                 int fps, int threads) {
    finish();
    if (fps <= 0 || storage.width % 2 != 0 || storage.height % 2 != 0 ||
        storage.width < canvas.width || storage.height < canvas.height) {
        return "the canvas's storage does not fit it";
    }
    if (!encoderTakes(canvas.width, canvas.height)) {
        return "the canvas of " + std::to_string(canvas.width) + "x" + std::to_string(canvas.height) +
               " is larger than the encoder takes (at most " + std::to_string(kLargestSide) +
               " pixels a side and about 268 million pixels in all)";
    }
    canvas_ = canvas;
    storage_ = storage;
    lumaBytes_ = static_cast<size_t>(storage_.width) * static_cast<size_t>(storage_.height);
    threads_ = threads < 1 ? 1 : threads;
    frames_ = 0;
    failed_ = false;
    noMemory_ = false;
    largestPacket_ = 0;
    fps_ = fps;
    std::string why = openMuxer(path);
    if (why.empty()) {
        why = openEncoders();
    }
    if (why.empty()) {
        why = addStream();
    }
    if (!why.empty()) {
        finish();
    }
    return why;
}

std::string MjpegWriter::start(int fd) {
    std::string why = container_.start(fd);
    if (why.empty()) {
        why = startWorkers();
    }
    if (!why.empty()) {
        finish();
    }
    return why;
}

std::string MjpegWriter::openMuxer(const std::string& path) {
    const AVOutputFormat* format = motionJpegContainer(path);
    if (format == nullptr) {
        return whyNoMotionJpegContainer(path);
    }
    return container_.open(*format, fps_);
}

std::string MjpegWriter::openEncoders() {
    for (int k = 0; k < threads_; ++k) {
        encoders_.push_back(std::make_unique<JpegEncoder>());
        const std::string why = encoders_.back()->open(canvas_);
        if (!why.empty()) {
            return why;
        }
    }
    return "";
}

std::string MjpegWriter::addStream() {
    AVStream* stream = avformat_new_stream(container_.muxer(), nullptr);
    if (stream == nullptr) {
        return "no memory for the container's stream";
    }
    AVCodecParameters& parameters = *stream->codecpar;
    parameters.codec_type = AVMEDIA_TYPE_VIDEO;
    parameters.codec_id = AV_CODEC_ID_MJPEG;
    parameters.width = canvas_.width;
    parameters.height = canvas_.height;
    parameters.format = AV_PIX_FMT_YUVJ420P;
    parameters.color_range = AVCOL_RANGE_JPEG;
    parameters.bits_per_coded_sample = 24;
    parameters.sample_aspect_ratio = AVRational{1, 1};
    stream->time_base = AVRational{1, fps_};
    stream->avg_frame_rate = AVRational{fps_, 1};
    stream->sample_aspect_ratio = AVRational{1, 1};
    return "";
}

std::string MjpegWriter::startWorkers() {
    // The encoder reads a little past each row, and so past the last plane's end.
    const size_t frameBytes = lumaBytes_ * 3 / 2 + JpegEncoder::kReadsPast;
    pool_.reset(av_buffer_pool_init2(frameBytes, &lumaBytes_, blackFrame, nullptr));
    if (pool_ == nullptr) {
        return "no memory for the frames";
    }
    // After a failure the rest is let go: the file ends with what was written.
    encoding_ = std::make_unique<OrderedPool<Job, PacketHandle>>(
        [this](std::size_t own, Job& job) { return failed_ ? PacketHandle() : encode(*encoders_[own], job); },
        [this](PacketHandle& packet, std::exception_ptr failure) { mux(packet, failure); },
        // Each thread hands its encoder's memory back itself: the threads together do it sooner.
        [this](std::size_t own) { encoders_[own].reset(); });
    // Where threads are scarce, as many encode as could be started.
    threads_ = encoding_->start(static_cast<int>(encoders_.size()), "tr-encode");
    if (threads_ == 0) {
        encoding_.reset();
        return "no thread could be started for the encoders";
    }
    return "";
}

int MjpegWriter::framesHeld() const {
    return framesHeldWithin(frameBytes(), threads_ + kFramesAhead);
}

long long MjpegWriter::frameBytes() const {
    return frameBytesEstimate(canvas_.width, canvas_.height, largestPacket_);
}

long long MjpegWriter::bytesGathered() const { return container_.bytesGathered(frameBytes()); }

FrameHandle MjpegWriter::nextFrame(long index) {
    FrameHandle frame(av_frame_alloc());
    if (frame == nullptr) {
        return nullptr;
    }
    frame->buf[0] = av_buffer_pool_get(pool_.get());
    if (frame->buf[0] == nullptr) {
        return nullptr;
    }
    const int width = storage_.width;
    frame->data[0] = frame->buf[0]->data;
    frame->data[1] = frame->data[0] + lumaBytes_;
    frame->data[2] = frame->data[1] + lumaBytes_ / 4;
    frame->linesize[0] = width;
    frame->linesize[1] = width / 2;
    frame->linesize[2] = width / 2;
    frame->format = AV_PIX_FMT_YUVJ420P;
    frame->color_range = AVCOL_RANGE_JPEG;
    frame->width = canvas_.width;
    frame->height = canvas_.height;
    frame->pts = index;
    return frame;
}

void MjpegWriter::stamp(AVPacket& packet, long index) const {
    packet.pts = index;
    packet.dts = index;
    packet.duration = 1;  // one frame period, in a time base of one a frame
}

void MjpegWriter::mux(PacketHandle& packet, std::exception_ptr failure) {
    if (isNoMemory(failure)) {
        noMemory_ = true;
    }
    if (failure || packet == nullptr) {
        failed_ = true;
    }
    if (failed_) {
        return;
    }
    const int error = container_.write(*packet, AVRational{1, fps_});
    if (error < 0) {
        // The muxer's own buffers may be what memory could not be had for.
        noMemory_ = noMemory_ || error == AVERROR(ENOMEM);
        failed_ = true;
    }
}

bool MjpegWriter::write(const cv::Mat& storage) {
    if (!isOpened() || failed_ || storage.size() != storage_ || storage.type() != CV_8UC3) {
        return false;
    }
    Job job;
    job.index = frames_;
    job.frame = nextFrame(job.index);
    if (job.frame == nullptr) {
        noMemory_ = true;
        return false;
    }
    cv::Mat packed(storage_.height * 3 / 2, storage_.width, CV_8UC1, job.frame->data[0]);
    bgrToJpegYuv(storage, packed);
    return hand(std::move(job));
}

bool MjpegWriter::fits(const PlacedPictures& placed) const {
    return liesOnChromaGrid(placed, canvas_);
}

bool MjpegWriter::write(const PlacedPictures& placed) {
    if (!isOpened() || failed_ || !fits(placed)) {
        return false;
    }
    Job job;
    job.index = frames_;
    job.planes = placed;
    return hand(std::move(job));
}

bool MjpegWriter::hand(Job job) {
    encoding_->hand(std::move(job), [this](long inFlight) { return inFlight < framesHeld(); });
    ++frames_;
    return !failed_;
}

PacketHandle MjpegWriter::encode(JpegEncoder& encoder, const Job& job) {
    PacketHandle packet = job.frame != nullptr ? encoder.encode(*job.frame)
                                               : encoder.encode([&](int top, JpegEncoder::Strip& strip) {
                                                     fillStrip(job, top, strip);
                                                 });
    if (packet == nullptr) {
        noMemory_ = noMemory_ || encoder.ranOutOfMemory();
        failed_ = true;
        return packet;
    }
    stamp(*packet, job.index);
    // The estimate of what a frame may take follows the largest packet as soon as it is made.
    keepLargest(largestPacket_, packet->size);
    return packet;
}

// The strip's rows of the canvas that the job's planes make: black where no picture lies, each
// picture's rows stretched onto JPEG's range. Only the strip is written, and it stays in the
// cache while it is encoded.
void MjpegWriter::fillStrip(const Job& job, int top, JpegEncoder::Strip& strip) {
    for (int plane = 0; plane < 3; ++plane) {
        cv::Mat& to = strip.planes[plane];
        // The library's setTo writes byte by byte; the strip is one block.
        std::memset(to.data, plane == 0 ? 0 : 128, to.total());
        const int scale = plane == 0 ? 1 : 2;
        const int first = top / scale;
        for (const PlacedPlanes& placed : job.planes.tracks) {
            const cv::Mat& from = placed.planes[plane];
            const cv::Point at = placed.at / scale;
            const int begin = std::max(first, at.y);
            const int end = std::min(first + to.rows, at.y + from.rows);
            if (begin < end) {
                cv::Mat rows = to(cv::Rect(at.x, begin - first, from.cols, end - begin));
                videoToJpegPlane(from.rowRange(begin - at.y, end - at.y), rows, plane);
            }
        }
    }
}

bool MjpegWriter::finish() {
    encoding_.reset();  // every canvas handed over is written first
    const bool finished = container_.finish(failed_);
    encoders_.clear();
    pool_.reset();  // the pool goes once its last frame is back
    failed_ = false;
    return finished;
}

}  // namespace tandemreel
