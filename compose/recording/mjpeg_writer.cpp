#include "compose/recording/mjpeg_writer.h"

#include "common/custom_io.h"
#include "common/stop_request.h"
#include "compose/recording/jpeg_encoder.h"
#include "compose/recording/recording_plan.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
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

// How long a write into a FIFO whose reader does not read goes on waiting after a stop.
constexpr auto kWaitAfterStop = std::chrono::milliseconds(500);
// How often such a write looks whether a stop has come.
constexpr int kPollMilliseconds = 100;
// Bytes gathered before they go to the file: whole frames still leave at once.
constexpr int kOutputBufferSize = 256 << 10;
// Fragments and clusters are closed at least this often, so that a killed run loses no more.
constexpr const char* kFragmentMicroseconds = "1000000";
constexpr const char* kClusterMilliseconds = "1000";
// ...and once they hold this much, so that little waits in memory for the disk.
constexpr long long kGatheredBytes = 256 << 10;
// Canvases handed over and not in the file yet, beyond one a thread: some waiting to be taken,
// so that a thread finds the next at once, and some encoded, waiting for a slower one before.
constexpr int kFramesAhead = 4;

std::string errorText(int error) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return text;
}

const AVOutputFormat* motionJpegContainer(const std::string& path) {
    // By the extension alone: the name is a file's, never one of FFmpeg's protocols.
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

std::string whyNoMotionJpegContainer(const std::string& path) {
    if (motionJpegContainer(path) != nullptr) {
        return "";
    }
    const std::string extension = extensionOf(path);
    if (extension.empty()) {
        return "its name has no extension to choose the container by (.avi, .mkv, .mov, .mp4...)";
    }
    const AVOutputFormat* format = av_guess_format(nullptr, path.c_str(), nullptr);
    if (format == nullptr) {
        return "FFmpeg writes no container with the extension '" + extension + "'";
    }
    if ((format->flags & AVFMT_NOFILE) != 0) {
        return "FFmpeg's " + std::string(format->name) + " muxer writes files of its own";
    }
    return "a '" + extension + "' file cannot hold Motion-JPEG";
}

namespace {

/// One of our descriptors as FFmpeg's custom I/O sees it: reads and seeks at its own offset;
/// writes that wait while a FIFO's descriptor, which does not block, takes no more.
struct Descriptor {
    int fd = -1;

    // Until the FIFO takes more; false once a stop has waited long enough.
    static bool waitWritable(int fd) {
        auto stoppedAt = std::chrono::steady_clock::time_point::max();
        for (;;) {
            pollfd ready{fd, POLLOUT, 0};
            if (poll(&ready, 1, kPollMilliseconds) > 0) {
                return true;
            }
            if (stopSignal() != 0) {
                const auto now = std::chrono::steady_clock::now();
                stoppedAt = std::min(stoppedAt, now);
                if (now - stoppedAt >= kWaitAfterStop) {
                    return false;
                }
            }
        }
    }

    static int write(void* opaque, uint8_t* data, int size) {
        const int fd = static_cast<Descriptor*>(opaque)->fd;
        for (int done = 0; done < size;) {
            const ssize_t n = ::write(fd, data + done, static_cast<size_t>(size - done));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0 && errno == EAGAIN) {
                if (!waitWritable(fd)) {
                    return AVERROR(EAGAIN);
                }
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
        const ssize_t n = ::read(static_cast<Descriptor*>(opaque)->fd, data, static_cast<size_t>(size));
        return n > 0 ? static_cast<int>(n) : n == 0 ? AVERROR_EOF : AVERROR(errno);
    }

    static int64_t seek(void* opaque, int64_t offset, int whence) {
        const int fd = static_cast<Descriptor*>(opaque)->fd;
        if ((whence & ~AVSEEK_FORCE) == AVSEEK_SIZE) {
            struct stat info {};
            return fstat(fd, &info) == 0 ? static_cast<int64_t>(info.st_size) : AVERROR(errno);
        }
        const off_t at = lseek(fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
        return at < 0 ? AVERROR(errno) : static_cast<int64_t>(at);
    }
};

}  // namespace

long framesRecordedIn(int fd, int fps) {
    // From the start: the writer is done with the descriptor.
    Descriptor file{fd};
    CustomIo io(64 << 10, &file, &Descriptor::read, nullptr, &Descriptor::seek);
    if (lseek(fd, 0, SEEK_SET) < 0) {
        return 0;
    }
    AVFormatContext* format = io.get() != nullptr ? avformat_alloc_context() : nullptr;
    if (format == nullptr) {
        return 0;
    }
    format->pb = io.get();
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (avformat_open_input(&format, nullptr, nullptr, nullptr) < 0) {
        return 0;  // the library freed the context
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
    Descriptor descriptor;
    size_t lumaBytes = 0;  // for the pool's new buffers
    std::unique_ptr<CustomIo> io;
};

MjpegWriter::MjpegWriter() = default;

MjpegWriter::~MjpegWriter() { release(); }

std::string MjpegWriter::prepare(const std::string& path, cv::Size canvas, cv::Size storage,
                                 int fps, int threads) {
    release();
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
    threads_ = threads < 1 ? 1 : threads;
    frames_ = 0;
    failed_ = false;
    largestPacket_ = 0;
    fps_ = fps;
    std::string why = openMuxer(path, fps);
    if (why.empty()) {
        why = openEncoders(fps);
    }
    if (!why.empty()) {
        release();
    }
    return why;
}

std::string MjpegWriter::start(int fd) {
    std::string why = muxer_ == nullptr ? "the writer was not prepared" : writeHeader(fd);
    if (why.empty()) {
        why = startWorkers();
    }
    if (!why.empty()) {
        release();
    }
    return why;
}

std::string MjpegWriter::openMuxer(const std::string& path, int fps) {
    format_ = motionJpegContainer(path);
    if (format_ == nullptr) {
        return whyNoMotionJpegContainer(path);
    }
    // A fragment or a cluster holds up to a second of frames before it goes to the file.
    gathered_ = isQuickTime(*format_) || isMatroska(*format_) ? fps : 0;
    if (avformat_alloc_output_context2(&muxer_, format_, nullptr, nullptr) < 0) {
        muxer_ = nullptr;
        return "FFmpeg could not set up its " + std::string(format_->name) + " muxer";
    }
    return "";
}

std::string MjpegWriter::openEncoders(int fps) {
    for (int k = 0; k < threads_; ++k) {
        encoders_.push_back(std::make_unique<JpegEncoder>());
        const std::string why = encoders_.back()->open(canvas_);
        if (!why.empty()) {
            return why;
        }
    }
    AVStream* stream = avformat_new_stream(muxer_, nullptr);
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
    stream->time_base = AVRational{1, fps};
    stream->avg_frame_rate = AVRational{fps, 1};
    stream->sample_aspect_ratio = AVRational{1, 1};
    return "";
}

std::string MjpegWriter::writeHeader(int fd) {
    output_ = std::make_unique<Output>();
    output_->descriptor.fd = fd;
    output_->lumaBytes = static_cast<size_t>(storage_.width) * static_cast<size_t>(storage_.height);
    struct stat info {};
    const bool regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    const bool seekable = regular && lseek(fd, 0, SEEK_SET) >= 0;
    output_->io = std::make_unique<CustomIo>(kOutputBufferSize, &output_->descriptor, &Descriptor::read,
                                             &Descriptor::write, seekable ? &Descriptor::seek : nullptr);
    if (output_->io->get() == nullptr) {
        return "no memory for the output's buffer";
    }
    // The file a user had there is replaced only now, with a writer that works.
    if (regular && ftruncate(fd, 0) != 0) {
        return std::strerror(errno);
    }
    muxer_->pb = output_->io->get();
    muxer_->flags |= AVFMT_FLAG_CUSTOM_IO | AVFMT_FLAG_FLUSH_PACKETS;  // each frame to the file at once
    AVDictionary* options = streamingLayout(*format_);
    const int written = avformat_write_header(muxer_, &options);
    av_dict_free(&options);
    started_ = written >= 0;
    if (started_) {
        avio_flush(muxer_->pb);
    }
    if (!started_) {
        return "FFmpeg could not start the " + std::string(format_->name) + " container (" +
               errorText(written) + ")";
    }
    if (muxer_->pb->error < 0) {
        return "its header could not be written (" + errorText(muxer_->pb->error) + ")";
    }
    return "";
}

std::string MjpegWriter::startWorkers() {
    // The encoder reads a little past each row, and so past the last plane's end.
    const size_t frameBytes = output_->lumaBytes * 3 / 2 + JpegEncoder::kReadsPast;
    pool_ = av_buffer_pool_init2(frameBytes, &output_->lumaBytes, blackFrame, nullptr);
    if (pool_ == nullptr) {
        return "no memory for the frames";
    }
    closing_ = false;
    writing_ = false;
    written_ = 0;
    try {
        for (std::size_t k = 0; k < encoders_.size(); ++k) {
            workers_.emplace_back(&MjpegWriter::work, this, k);
        }
    } catch (const std::system_error&) {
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

long long MjpegWriter::bytesGathered() const {
    const long long frame = frameBytes();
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

AVPacket* MjpegWriter::stamped(AVPacket* packet, long index) const {
    if (packet == nullptr) {
        return nullptr;
    }
    packet->pts = index;
    packet->dts = index;
    packet->duration = 1;  // one frame period, in a time base of one a frame
    av_packet_rescale_ts(packet, AVRational{1, fps_}, muxer_->streams[0]->time_base);
    packet->stream_index = 0;
    return packet;
}

bool MjpegWriter::mux(AVPacket* packet) {
    const bool written = av_interleaved_write_frame(muxer_, packet) >= 0 && muxer_->pb->error >= 0;
    av_packet_free(&packet);
    return written;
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

bool MjpegWriter::fits(const PlacedPair& pair) const {
    const cv::Rect canvas(0, 0, canvas_.width, canvas_.height);
    for (const PlacedPlanes& frame : pair.inputs) {
        const cv::Rect place(frame.at, frame.planes[0].size());
        if (frame.at.x % 2 != 0 || frame.at.y % 2 != 0 || place.width % 2 != 0 ||
            place.height % 2 != 0 || (place & canvas) != place) {
            return false;
        }
    }
    return true;
}

bool MjpegWriter::write(const PlacedPair& pair) {
    if (!isOpened() || failed_ || !fits(pair)) {
        return false;
    }
    Job job;
    job.index = frames_;
    job.planes = pair;
    return hand(std::move(job));
}

bool MjpegWriter::hand(Job job) {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [this] { return frames_ - written_ < framesHeld(); });
    jobs_.push_back(std::move(job));
    changed_.notify_all();
    ++frames_;
    return !failed_;
}

void MjpegWriter::work(std::size_t own) {
    JpegEncoder& encoder = *encoders_[own];
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> hold(lock_);
            changed_.wait(hold, [this] { return closing_ || !jobs_.empty(); });
            if (jobs_.empty()) {
                break;
            }
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        // After a failure the rest is let go: the file ends with what was written. Nothing
        // thrown here may end the thread: the packet's place in the order must be filled.
        AVPacket* packet = nullptr;
        try {
            if (!failed_) {
                packet = stamped(job.frame != nullptr ? encoder.encode(*job.frame)
                                                      : encoder.encode([&](int top, JpegEncoder::Strip& strip) {
                                                            fillStrip(job, top, strip);
                                                        }),
                                 job.index);
            }
        } catch (...) {
            av_packet_free(&packet);
        }
        av_frame_free(&job.frame);
        job.planes = PlacedPair{};  // the decoder's frames go back as soon as they are read
        std::unique_lock<std::mutex> hold(lock_);
        if (packet == nullptr) {
            failed_ = true;
        } else {
            largestPacket_ = std::max<long long>(largestPacket_, packet->size);
        }
        encoded_.emplace(job.index, packet);
        writeInOrder(hold);
    }
    // Each thread hands its encoder's memory back itself: the threads together do it sooner.
    encoders_[own].reset();
}

// Muxes the packets that are next in order, on one thread at a time, the lock let go meanwhile.
void MjpegWriter::writeInOrder(std::unique_lock<std::mutex>& hold) {
    if (writing_) {
        return;  // the thread writing takes this packet too when its turn comes
    }
    writing_ = true;
    for (auto next = encoded_.find(written_); next != encoded_.end();
         next = encoded_.find(written_)) {
        AVPacket* packet = next->second;
        encoded_.erase(next);
        hold.unlock();
        if (failed_) {
            av_packet_free(&packet);
        } else if (!mux(packet)) {
            failed_ = true;
        }
        hold.lock();
        ++written_;
        changed_.notify_all();
    }
    writing_ = false;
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
        for (const PlacedPlanes& placed : job.planes.inputs) {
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

bool MjpegWriter::release() {
    {
        const std::lock_guard<std::mutex> hold(lock_);
        closing_ = true;
        changed_.notify_all();
    }
    for (std::thread& worker : workers_) {
        worker.join();  // every canvas handed over is written first
    }
    workers_.clear();
    for (Job& job : jobs_) {
        av_frame_free(&job.frame);
    }
    jobs_.clear();
    for (auto& [index, packet] : encoded_) {
        av_packet_free(&packet);
    }
    encoded_.clear();
    bool finished = true;
    if (started_) {
        // The container's end: its index, sizes and counts.
        finished = !failed_;
        finished = av_write_trailer(muxer_) >= 0 && finished;
        avio_flush(muxer_->pb);
        finished = finished && muxer_->pb->error >= 0;
    }
    started_ = false;
    avformat_free_context(muxer_);
    muxer_ = nullptr;
    format_ = nullptr;
    encoders_.clear();
    av_buffer_pool_uninit(&pool_);
    output_.reset();
    frames_ = 0;
    failed_ = false;
    return finished;
}

}  // namespace tandemreel
