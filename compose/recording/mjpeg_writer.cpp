#include "compose/recording/mjpeg_writer.h"

#include "common/custom_io.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

namespace tandemreel {

namespace {

// The largest side JPEG's encoder takes (its header holds 16 bits a side, less its own margin).
constexpr int kLargestSide = 65500;
// Bytes gathered before they go to the file: whole frames still leave at once.
constexpr int kOutputBufferSize = 256 << 10;
// Fragments and clusters are closed at least this often, so that a killed run loses no more.
constexpr const char* kFragmentMicroseconds = "1000000";
constexpr const char* kClusterMilliseconds = "1000";
// ...and once they hold this much, so that little waits in memory for the disk.
constexpr long long kGatheredBytes = 256 << 10;
// Frames waiting between the encoder and the muxer, beyond those the encoder has in flight.
constexpr int kFramesBetween = 2;
// Canvases handed to the writer's thread and not written yet, the one it works on included:
// one to work on while the next is made.
constexpr std::size_t kJobsWaiting = 2;

const AVOutputFormat* motionJpegContainer(const std::string& path) {
    const AVOutputFormat* format = av_guess_format(nullptr, path.c_str(), nullptr);
    // A muxer that opens files itself would write to a path of its own making, not to ours.
    if (format == nullptr || (format->flags & AVFMT_NOFILE) != 0 ||
        avformat_query_codec(format, AV_CODEC_ID_MJPEG, FF_COMPLIANCE_NORMAL) != 1) {
        return nullptr;
    }
    return format;
}

bool isQuickTime(const AVOutputFormat& format) {
    for (const char* name : {"mov", "mp4", "ismv", "3gp", "3g2", "psp", "ipod", "f4v"}) {
        if (std::strcmp(format.name, name) == 0) {
            return true;
        }
    }
    return false;
}

bool isMatroska(const AVOutputFormat& format) {
    return std::strcmp(format.name, "matroska") == 0;
}

// A layout that stays readable while it is written: QuickTime in fragments behind an empty
// header, Matroska in short clusters; AVI and the rest are readable frame by frame as they are.
AVDictionary* streamingLayout(const AVOutputFormat& format) {
    AVDictionary* options = nullptr;
    if (isQuickTime(format)) {
        av_dict_set(&options, "movflags", "empty_moov+default_base_moof", 0);
        av_dict_set(&options, "frag_duration", kFragmentMicroseconds, 0);
        av_dict_set_int(&options, "frag_size", kGatheredBytes, 0);
    } else if (isMatroska(format)) {
        av_dict_set(&options, "cluster_time_limit", kClusterMilliseconds, 0);
        av_dict_set_int(&options, "cluster_size_limit", kGatheredBytes, 0);
    }
    return options;
}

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

bool containerTakesMotionJpeg(const std::string& path) {
    return motionJpegContainer(path) != nullptr;
}

long framesRecordedIn(const std::string& path, int fps) {
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) {
        return 0;
    }
    long frames = 0;
    const int index = avformat_find_stream_info(format, nullptr) < 0
                          ? -1
                          : av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index >= 0) {
        const AVStream* stream = format->streams[index];
        // A fragmented file's header states no duration; its fragments together do.
        const double seconds = stream->duration != AV_NOPTS_VALUE && stream->duration > 0
                                   ? static_cast<double>(stream->duration) * av_q2d(stream->time_base)
                               : format->duration != AV_NOPTS_VALUE
                                   ? static_cast<double>(format->duration) / AV_TIME_BASE
                                   : -1;
        if (stream->nb_frames > 0) {
            frames = static_cast<long>(stream->nb_frames);
        } else if (seconds >= 0) {
            // Some containers time the last frame's start rather than its end.
            frames = static_cast<long>(seconds * fps + 0.5) + 1;
        } else {
            // A bare stream states nothing: count its frames.
            AVPacket* packet = av_packet_alloc();
            while (packet != nullptr && av_read_frame(format, packet) >= 0) {
                frames += packet->stream_index == index ? 1 : 0;
                av_packet_unref(packet);
            }
            av_packet_free(&packet);
        }
    }
    avformat_close_input(&format);
    return frames;
}

/// Our descriptor as the muxer's output.
struct MjpegWriter::Output {
    int fd = -1;
    size_t lumaBytes = 0;  // for the pool's new buffers
    std::unique_ptr<CustomIo> io;

    static int write(void* opaque, uint8_t* data, int size) {
        const int fd = static_cast<Output*>(opaque)->fd;
        for (int done = 0; done < size;) {
            const ssize_t n = ::write(fd, data + done, static_cast<size_t>(size - done));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return AVERROR(n < 0 ? errno : EIO);
            }
            done += static_cast<int>(n);
        }
        return size;
    }

    static int read(void* opaque, uint8_t* data, int size) {
        const ssize_t n = ::read(static_cast<Output*>(opaque)->fd, data, static_cast<size_t>(size));
        return n > 0 ? static_cast<int>(n) : n == 0 ? AVERROR_EOF : AVERROR(errno);
    }

    static int64_t seek(void* opaque, int64_t offset, int whence) {
        const int fd = static_cast<Output*>(opaque)->fd;
        if ((whence & ~AVSEEK_FORCE) == AVSEEK_SIZE) {
            struct stat info {};
            return fstat(fd, &info) == 0 ? static_cast<int64_t>(info.st_size) : AVERROR(errno);
        }
        const off_t at = lseek(fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
        return at < 0 ? AVERROR(errno) : static_cast<int64_t>(at);
    }
};

MjpegWriter::MjpegWriter() = default;

MjpegWriter::~MjpegWriter() { release(); }

bool MjpegWriter::open(int fd, const std::string& path, cv::Size canvas, cv::Size storage,
                       int fps, int threads) {
    release();
    const AVOutputFormat* format = motionJpegContainer(path);
    if (format == nullptr || fps <= 0 || canvas.width < 1 || canvas.height < 1 ||
        canvas.width > kLargestSide || canvas.height > kLargestSide || storage.width % 2 != 0 ||
        storage.height % 2 != 0 || storage.width < canvas.width || storage.height < canvas.height) {
        return false;
    }
    canvas_ = canvas;
    storage_ = storage;
    threads_ = threads < 1 ? 1 : threads;
    // A fragment or a cluster holds up to a second of frames before it goes to the file.
    gathered_ = isQuickTime(*format) || isMatroska(*format) ? fps : 0;
    frames_ = 0;
    failed_ = false;

    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    encoder_ = codec != nullptr ? avcodec_alloc_context3(codec) : nullptr;
    packet_ = av_packet_alloc();
    if (encoder_ == nullptr || packet_ == nullptr) {
        release();
        return false;
    }
    encoder_->width = canvas.width;
    encoder_->height = canvas.height;
    encoder_->pix_fmt = AV_PIX_FMT_YUVJ420P;
    encoder_->color_range = AVCOL_RANGE_JPEG;
    encoder_->time_base = AVRational{1, fps};
    encoder_->framerate = AVRational{fps, 1};
    encoder_->sample_aspect_ratio = AVRational{1, 1};
    // A fixed quantizer of 2 and the standard tables: the quality stated, at the speed of one
    // pass over each frame. Whole frames in flight, one on each thread: slices wait for each other.
    encoder_->flags |= AV_CODEC_FLAG_QSCALE;
    encoder_->global_quality = FF_QP2LAMBDA * 2;
    encoder_->thread_count = threads_;
    encoder_->thread_type = FF_THREAD_FRAME;
    av_opt_set(encoder_->priv_data, "huffman", "default", 0);

    output_ = std::make_unique<Output>();
    output_->fd = fd;
    output_->lumaBytes = static_cast<size_t>(storage.width) * static_cast<size_t>(storage.height);
    const bool seekable = lseek(fd, 0, SEEK_CUR) >= 0;
    output_->io = std::make_unique<CustomIo>(kOutputBufferSize, output_.get(), &Output::read,
                                             &Output::write, seekable ? &Output::seek : nullptr);
    if (output_->io->get() == nullptr) {
        release();
        return false;
    }
    if (avformat_alloc_output_context2(&muxer_, format, nullptr, nullptr) < 0) {
        muxer_ = nullptr;
        release();
        return false;
    }
    muxer_->pb = output_->io->get();
    muxer_->flags |= AVFMT_FLAG_CUSTOM_IO | AVFMT_FLAG_FLUSH_PACKETS;  // each frame to the file at once
    if ((format->flags & AVFMT_GLOBALHEADER) != 0) {
        encoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    AVStream* stream = avformat_new_stream(muxer_, nullptr);
    if (stream == nullptr || avcodec_open2(encoder_, codec, nullptr) < 0 ||
        avcodec_parameters_from_context(stream->codecpar, encoder_) < 0) {
        release();
        return false;
    }
    stream->time_base = encoder_->time_base;
    stream->avg_frame_rate = encoder_->framerate;
    stream->sample_aspect_ratio = encoder_->sample_aspect_ratio;
    AVDictionary* options = streamingLayout(*format);
    const int written = avformat_write_header(muxer_, &options);
    av_dict_free(&options);
    started_ = written >= 0;
    if (started_) {
        avio_flush(muxer_->pb);
    }
    if (!started_ || muxer_->pb->error < 0) {
        release();
        return false;
    }
    const size_t frameBytes = output_->lumaBytes * 3 / 2;
    pool_ = av_buffer_pool_init2(frameBytes, &output_->lumaBytes, blackFrame, nullptr);
    if (pool_ == nullptr) {
        release();
        return false;
    }
    closing_ = false;
    try {
        worker_ = std::thread(&MjpegWriter::work, this);
    } catch (const std::system_error&) {
        release();
        return false;
    }
    return true;
}

int MjpegWriter::framesHeld() const {
    return threads_ + kFramesBetween + static_cast<int>(kJobsWaiting);
}

long long MjpegWriter::bytesGathered() const {
    // Frames to come may be larger than those so far: twice the largest, with room for headers.
    const long long frame = 2 * largestPacket_ + 1024;
    return std::min(gathered_ * frame, kGatheredBytes + frame);
}

AVFrame* MjpegWriter::nextFrame(long index) {
    AVFrame* frame = av_frame_alloc();
    if (frame == nullptr) {
        return nullptr;
    }
    frame->buf[0] = av_buffer_pool_get(pool_);
    if (frame->buf[0] == nullptr) {
        av_frame_free(&frame);
        return nullptr;
    }
    const int width = storage_.width;
    const size_t luma = output_->lumaBytes;
    frame->data[0] = frame->buf[0]->data;
    frame->data[1] = frame->data[0] + luma;
    frame->data[2] = frame->data[1] + luma / 4;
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

bool MjpegWriter::encode(AVFrame* frame) {
    if (avcodec_send_frame(encoder_, frame) < 0) {
        failed_ = true;
        return false;
    }
    for (;;) {
        const int received = avcodec_receive_packet(encoder_, packet_);
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) {
            return true;
        }
        if (received < 0) {
            failed_ = true;
            return false;
        }
        largestPacket_ = std::max<long long>(largestPacket_, packet_->size);  // its thread's alone to grow
        if (packet_->duration == 0) {
            packet_->duration = 1;  // one frame period, in the encoder's time base
        }
        av_packet_rescale_ts(packet_, encoder_->time_base, muxer_->streams[0]->time_base);
        packet_->stream_index = 0;
        if (av_interleaved_write_frame(muxer_, packet_) < 0 || muxer_->pb->error < 0) {
            av_packet_unref(packet_);
            failed_ = true;
            return false;
        }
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
        return false;
    }
    cv::Mat packed(storage_.height * 3 / 2, storage_.width, CV_8UC1, job.frame->data[0]);
    bgrToJpegYuv(storage, packed);
    return hand(std::move(job));
}

bool MjpegWriter::fits(const PlacedPlanes (&frames)[2]) const {
    const cv::Rect canvas(0, 0, canvas_.width, canvas_.height);
    for (const PlacedPlanes& frame : frames) {
        const cv::Rect place(frame.at, frame.planes[0].size());
        if (frame.at.x % 2 != 0 || frame.at.y % 2 != 0 || place.width % 2 != 0 ||
            place.height % 2 != 0 || (place & canvas) != place) {
            return false;
        }
    }
    return true;
}

bool MjpegWriter::write(const PlacedPlanes (&frames)[2]) {
    if (!isOpened() || failed_ || !fits(frames)) {
        return false;
    }
    Job job;
    job.index = frames_;
    for (int k = 0; k < 2; ++k) {
        job.planes[k] = frames[k];
    }
    return hand(std::move(job));
}

bool MjpegWriter::hand(Job job) {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [this] { return jobs_.size() < kJobsWaiting; });
    jobs_.push_back(std::move(job));
    changed_.notify_all();
    ++frames_;
    return !failed_;
}

void MjpegWriter::work() {
    for (;;) {
        Job* job = nullptr;
        {
            std::unique_lock<std::mutex> hold(lock_);
            changed_.wait(hold, [this] { return closing_ || !jobs_.empty(); });
            if (jobs_.empty()) {
                return;
            }
            job = &jobs_.front();  // stays put: only the back grows meanwhile
        }
        AVFrame* frame = job->frame != nullptr ? job->frame : fromPlanes(*job);
        job->frame = nullptr;
        // After a failure the rest is let go: the file ends with what was written.
        if (frame == nullptr || failed_ || !encode(frame)) {
            failed_ = true;
        }
        av_frame_free(&frame);
        const std::lock_guard<std::mutex> hold(lock_);
        jobs_.pop_front();
        changed_.notify_all();
    }
}

AVFrame* MjpegWriter::fromPlanes(const Job& job) {
    AVFrame* frame = nextFrame(job.index);
    if (frame == nullptr) {
        return nullptr;
    }
    for (const PlacedPlanes& placed : job.planes) {
        cv::Mat to[3];
        for (int plane = 0; plane < 3; ++plane) {
            const int scale = plane == 0 ? 1 : 2;
            to[plane] = cv::Mat(plane == 0 ? storage_.height : storage_.height / 2,
                                plane == 0 ? storage_.width : storage_.width / 2, CV_8UC1,
                                frame->data[plane])(cv::Rect(placed.at / scale, placed.planes[plane].size()));
        }
        videoToJpegPlanes(placed.planes, to);
    }
    return frame;
}

bool MjpegWriter::release() {
    if (worker_.joinable()) {
        {
            const std::lock_guard<std::mutex> hold(lock_);
            closing_ = true;
            changed_.notify_all();
        }
        worker_.join();  // every canvas handed over is written first
    }
    for (Job& job : jobs_) {
        av_frame_free(&job.frame);
    }
    jobs_.clear();
    bool finished = true;
    if (started_) {
        // The frames in flight, then the container's end: its index, sizes and counts.
        finished = !failed_ && encode(nullptr);
        finished = av_write_trailer(muxer_) >= 0 && finished;
        avio_flush(muxer_->pb);
        finished = finished && muxer_->pb->error >= 0;
    }
    started_ = false;
    avformat_free_context(muxer_);
    muxer_ = nullptr;
    avcodec_free_context(&encoder_);
    av_packet_free(&packet_);
    av_buffer_pool_uninit(&pool_);
    output_.reset();
    frames_ = 0;
    failed_ = false;
    return finished;
}

}  // namespace tandemreel
