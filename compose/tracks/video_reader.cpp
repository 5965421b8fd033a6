#include "compose/tracks/video_reader.h"

#include "common/cpus.h"
#include "common/custom_io.h"
#include "common/demuxer.h"
#include "common/quiet_libraries.h"
#include "common/stop_request.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <system_error>
#include <thread>
#include <pthread.h>
#include <sys/stat.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace tandemreel {

namespace {

// The container's rates below this are taken as missing, as the rate rules have always taken
// them.
constexpr double kNoRate = 0.000025;
// Errors in a row, with no frame and no call for more input between them, past which the
// decoder is given up: one that keeps failing on the same state would be asked for ever.
constexpr int kErrorsInARowLimit = 64;
// Room the custom I/O reads through.
constexpr int kIoBufferSize = 64 << 10;
// Frames decoded ahead of the one read: enough to ride out a slow frame, few enough to hold
// little memory.
constexpr std::size_t kFramesAhead = 3;
// How often a decoding thread that does not stop is broken off its wait again.
constexpr auto kBreakOffEvery = std::chrono::milliseconds(20);

std::string errorText(int error) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return text;
}

// The library's own opening of the files a demuxer reads, which each context starts with.
using IoOpen = int (*)(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**);

std::atomic<IoOpen> libraryIoOpen{nullptr};

std::atomic<VideoReader::OpeningRefusal> refusal{nullptr};

// Every file an input's demuxer opens, also those a playlist or a list names as it goes, goes
// through here. Nested demuxers take this opening over from the one that opens them.
int openForInput(AVFormatContext* format, AVIOContext** io, const char* url, int flags,
                 AVDictionary** options) {
    const int opened = libraryIoOpen.load()(format, io, url, flags, options);
    const VideoReader::OpeningRefusal refuses = refusal.load();
    // Nothing thrown may cross the library's frames: where the check cannot be made, the file is
    // refused.
    bool refused = false;
    try {
        refused = opened >= 0 && refuses != nullptr && refuses();
    } catch (...) {
        refused = true;
    }
    if (opened >= 0 && refused) {
        avio_closep(io);
        return AVERROR(EPERM);
    }
    return opened;
}

double valueOf(AVRational r) {
    return r.num == 0 || r.den == 0 ? 0.0 : static_cast<double>(r.num) / r.den;
}

}  // namespace

/// Bytes held in memory, read through the library's custom I/O.
struct VideoReader::Bytes {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t at = 0;
    std::unique_ptr<CustomIo> io;

    static int read(void* opaque, uint8_t* to, int wanted) {
        auto* self = static_cast<Bytes*>(opaque);
        const std::size_t left = self->size - self->at;
        const std::size_t n = std::min(left, static_cast<std::size_t>(wanted));
        if (n == 0) {
            return AVERROR_EOF;
        }
        std::memcpy(to, self->data + self->at, n);
        self->at += n;
        return static_cast<int>(n);
    }

    static int64_t seek(void* opaque, int64_t offset, int whence) {
        auto* self = static_cast<Bytes*>(opaque);
        if ((whence & ~AVSEEK_FORCE) == AVSEEK_SIZE) {
            return static_cast<int64_t>(self->size);
        }
        int64_t base = 0;
        switch (whence & ~AVSEEK_FORCE) {
        case SEEK_SET: base = 0; break;
        case SEEK_CUR: base = static_cast<int64_t>(self->at); break;
        case SEEK_END: base = static_cast<int64_t>(self->size); break;
        default: return -1;
        }
        const int64_t to = base + offset;
        if (to < 0 || to > static_cast<int64_t>(self->size)) {
            return -1;
        }
        self->at = static_cast<std::size_t>(to);
        return to;
    }
};

void VideoReader::refuseOpeningsWhen(OpeningRefusal refuses) { refusal = refuses; }

namespace {

// Every decoder's context, and its threads' copies, carry the reader's pool.
void noteDecoderDamage(void* decoder) {
    auto* pool = static_cast<PicturePool*>(static_cast<AVCodecContext*>(decoder)->opaque);
    if (pool != nullptr) {
        pool->noteDamage();
    }
}

}  // namespace

// FFmpeg's own default filter, where a picture whose size changed is scaled into its place.
VideoReader::VideoReader() : converter_(SWS_BICUBIC) { onDecoderErrors(&noteDecoderDamage); }

VideoReader::~VideoReader() { release(); }

AVFormatContext* VideoReader::newContext() {
    AVFormatContext* format = avformat_alloc_context();
    if (format != nullptr) {
        // A stop signal breaks off whatever waits on the source: opening, probing, reading.
        format->interrupt_callback.callback = [](void* opaque) {
            const auto* reader = static_cast<const VideoReader*>(opaque);
            return reader->stopping_.load() || stopSignal() != 0 || reader->outOfPatience() ? 1 : 0;
        };
        format->interrupt_callback.opaque = this;
        IoOpen unset = nullptr;
        libraryIoOpen.compare_exchange_strong(unset, format->io_open);
        format->io_open = openForInput;
    }
    return format;
}

bool VideoReader::open(const char* path) {
    release();
    failure_.clear();
    // A FIFO without a writer, a pipe, a stalled server: the opening may wait on any of them.
    const InterruptibleWait interruptible;
    const Waiting waiting(*this);
    AVFormatContext* format = newContext();
    if (format == nullptr) {
        failure_ = "no memory to open it";
        return false;
    }
    // The file opened, where the path names one and it stayed the same file meanwhile.
    struct stat before {};
    const bool local = stat(path, &before) == 0 && S_ISREG(before.st_mode);
    Demuxer demuxer = openDemuxer(format, path);
    if (demuxer.stage == Demuxer::Stage::NotOpened) {
        failure_ = demuxer.error == AVERROR_INVALIDDATA ? "not a video FFmpeg reads (" + errorText(demuxer.error) + ")"
                                                        : errorText(demuxer.error);
        return false;
    }
    const FileIdentity after = identityAt(path);
    identity_ = local && sameFile(identityOf(before), after) ? after : FileIdentity{};
    return openStream(std::move(demuxer));
}

bool VideoReader::outOfPatience() const {
    const std::int64_t since = waitingSince_.load();
    const std::int64_t patience = patience_.load();
    return patience > 0 && since != 0 && std::chrono::steady_clock::now().time_since_epoch().count() - since > patience;
}

void VideoReader::setPatience(std::chrono::milliseconds patience) {
    patience_ = std::chrono::duration_cast<std::chrono::steady_clock::duration>(patience).count();
}

VideoReader::Waiting::Waiting(VideoReader& reader) : reader_(reader) {
    // Only a reader with a patience asks the clock: the first readers wait for ever, frame after frame.
    if (reader_.patience_.load() > 0) {
        reader_.waitingSince_ = std::chrono::steady_clock::now().time_since_epoch().count();
    }
}

VideoReader::Waiting::~Waiting() { reader_.waitingSince_ = 0; }

bool VideoReader::openBytes(const std::uint8_t* data, std::size_t size) {
    release();
    auto bytes = std::make_unique<Bytes>();
    bytes->data = data;
    bytes->size = size;
    bytes->io = std::make_unique<CustomIo>(kIoBufferSize, bytes.get(), &Bytes::read, nullptr,
                                           &Bytes::seek);
    AVFormatContext* format = bytes->io->get() != nullptr ? newContext() : nullptr;
    if (format == nullptr) {
        return false;
    }
    format->pb = bytes->io->get();
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    Demuxer demuxer = openDemuxer(format, nullptr);
    if (demuxer.stage == Demuxer::Stage::NotOpened) {
        failure_ = errorText(demuxer.error);
        return false;
    }
    bytes_ = std::move(bytes);
    return openStream(std::move(demuxer));
}

bool VideoReader::openStream(Demuxer demuxer) {
    format_ = std::move(demuxer.format);
    const AVCodec* codec = demuxer.decoder;
    if (demuxer.stage == Demuxer::Stage::NotProbed) {
        release();
        failure_ = errorText(demuxer.error);
        return false;
    }
    if (demuxer.stage == Demuxer::Stage::NoVideo) {
        release();
        failure_ = demuxer.error == AVERROR_DECODER_NOT_FOUND ? "FFmpeg has no decoder for its video"
                                                               : "it holds no video stream";
        return false;
    }
    stream_ = demuxer.stream;
    // Other streams are not read at all: nothing waits on audio stored far from its video.
    for (unsigned k = 0; k < format_->nb_streams; ++k) {
        format_->streams[k]->discard = static_cast<int>(k) == stream_ ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    }
    const AVStream* stream = format_->streams[stream_];
    packet_.reset(av_packet_alloc());
    if (packet_ == nullptr) {
        release();
        failure_ = "no memory for its decoder";
        return false;
    }
    // Where threads are scarce the decoder's own may not all start: it then decodes on one.
    const long long pixels = static_cast<long long>(stream->codecpar->width) * stream->codecpar->height;
    int decoding = openDecoder(*codec, *stream, decoderThreadsFor(usableCpus(), pixels));
    if (decoding == AVERROR(EAGAIN) || decoding == AVERROR(ENOMEM)) {
        decoding = openDecoder(*codec, *stream, 1);
    }
    quantisersUnsure_ = decoder_ != nullptr && decoder_->codec_id == AV_CODEC_ID_H264 &&
                        decoder_->active_thread_type == FF_THREAD_FRAME;
    if (decoding < 0) {
        release();
        failure_ = decoder_ == nullptr ? "no memory for its decoder"
                                       : "FFmpeg could not open its decoder (" + errorText(decoding) + ")";
        return false;
    }
    size_t matrixSize = 0;
    const uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &matrixSize);
    orientation_ = matrix != nullptr && matrixSize >= 9 * sizeof(int32_t)
                       ? orientationOf(reinterpret_cast<const int32_t*>(matrix))
                       : Orientation::AsStored;
    settleRates();
    timeBase_ = valueOf(stream->time_base);
    startTime_ = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    // A file read through the library's own I/O can be read again from an earlier point; a
    // pipe, a device or a stream cannot, nor can a container without an index to seek by.
    canSeek_ = format_->pb != nullptr && (format_->pb->seekable & AVIO_SEEKABLE_NORMAL) != 0 &&
               (format_->iformat->flags & AVFMT_NOTIMESTAMPS) == 0;
    if (!startDecoding()) {
        release();
        failure_ = "no thread could be started to decode it";
        return false;
    }
    opened_ = true;
    return true;
}

bool VideoReader::startDecoding() {
    try {
        decoding_ = std::thread([this] { decodeAhead(); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void VideoReader::stopDecoding() {
    if (decoding_.joinable()) {
        std::unique_lock<std::mutex> hold(lock_);
        stopping_ = true;
        changed_.notify_all();
        // A read that waits on its source in the kernel (a FIFO, a pipe) is broken off as a stop
        // signal breaks it off, again and again until the thread is out.
        while (!changed_.wait_for(hold, kBreakOffEvery, [this] { return decodingDone_; })) {
            breakOffWait(decoding_.native_handle());
        }
        hold.unlock();
        decoding_.join();
    }
    ready_.clear();
    ended_ = false;
    stopping_ = false;
    decodingDone_ = false;
}

bool VideoReader::seek(std::int64_t stamp) {
    if (!isOpened()) {
        return false;
    }
    const Waiting waiting(*this);
    stopDecoding();
    frame_.reset();
    const InterruptibleWait interruptible;
    const int sought = av_seek_frame(format_.get(), stream_, stamp, AVSEEK_FLAG_BACKWARD);
    avcodec_flush_buffers(decoder_.get());
    av_packet_unref(packet_.get());
    draining_ = false;
    brokeOff_ = false;
    noMemory_ = false;
    pictures_.forgetRefusals();
    if (!startDecoding()) {
        ended_ = true;
        return false;
    }
    return sought >= 0;
}

int VideoReader::openDecoder(const AVCodec& codec, const AVStream& stream, int threads) {
    decoder_.reset(avcodec_alloc_context3(&codec));
    if (decoder_ == nullptr) {
        return AVERROR(ENOMEM);
    }
    const int copied = avcodec_parameters_to_context(decoder_.get(), stream.codecpar);
    if (copied < 0) {
        return copied;
    }
    decoder_->pkt_timebase = stream.time_base;
    decoder_->thread_count = threads;
    // Each block's quantiser, where the decoder tells it: the frames' facts give their mean.
    decoder_->export_side_data |= AV_CODEC_EXPORT_DATA_VIDEO_ENC_PARAMS;
    pictures_.serve(*decoder_);
    return avcodec_open2(decoder_.get(), &codec, nullptr);
}

void VideoReader::settleRates() {
    AVStream* stream = format_->streams[stream_];
    double fps = valueOf(stream->avg_frame_rate);
    if (fps < kNoRate) {
        fps = valueOf(av_guess_frame_rate(format_.get(), stream, nullptr));
    }
    if (fps < kNoRate) {
        const double tick = valueOf(stream->time_base);
        fps = tick > 0 ? 1.0 / tick : 0;
    }
    fps_ = fps;
    // The duration the stream plays, edit lists applied: the count of frames it holds may
    // include frames an edit list leaves out.
    const double seconds = statedSeconds(*format_, *stream);
    frameCount_ = seconds > 0 ? std::floor(seconds * fps + 0.5) : 0;
}

void VideoReader::decodeAhead() {
    pthread_setname_np(pthread_self(), threadName_);
    decodeUntilStopped();
    {
        const std::lock_guard<std::mutex> hold(lock_);
        decodingDone_ = true;
        changed_.notify_all();
    }
    decodingProgress().note();
}

void VideoReader::decodeUntilStopped() {
    // Reads from a FIFO or a pipe block in the kernel: a stop breaks them off.
    const InterruptibleWait interruptible;
    for (;;) {
        {
            std::unique_lock<std::mutex> hold(lock_);
            changed_.wait(hold, [this] { return stopping_ || ready_.size() < kFramesAhead; });
            if (stopping_) {
                return;
            }
        }
        FrameHandle frame(av_frame_alloc());
        bool decoded = frame != nullptr && decodeNext(frame.get());
        // Damage the decoder said only in its log: the picture is marked as one it hid damage in.
        if (decoded && pictures_.damageSince()) {
            frame->decode_error_flags |= FF_DECODE_ERROR_CONCEALMENT_ACTIVE;
        }
        // FFmpeg 5.1's H.264 decoder on frame threads exports other blocks' quantisers from one
        // decoding to the next: none are given rather than wrong ones.
        if (decoded && quantisersUnsure_) {
            av_frame_remove_side_data(frame.get(), AV_FRAME_DATA_VIDEO_ENC_PARAMS);
        }
        // A picture the decoder had no buffer for may be one it passed over: the input ends
        // here, said as out of memory.
        const bool refused = pictures_.refusedForMemory();
        decoded = decoded && !refused;
        {
            const std::lock_guard<std::mutex> hold(lock_);
            noMemory_ = noMemory_ || frame == nullptr || refused;
            bool kept = false;
            if (decoded) {
                try {
                    ready_.push_back(std::move(frame));
                    kept = true;
                } catch (const std::bad_alloc&) {
                    noMemory_ = true;
                }
            }
            ended_ = !kept;
            changed_.notify_all();
            if (!kept) {
                return;
            }
        }
        decodingProgress().note();
    }
}

bool VideoReader::decodeNext(AVFrame* into) {
    int errorsInARow = 0;
    for (;;) {
        const int received = avcodec_receive_frame(decoder_.get(), into);
        if (received == 0) {
            return true;
        }
        if (received == AVERROR_EOF) {
            return false;
        }
        if (received == AVERROR(ENOMEM)) {
            noMemory_ = true;  // not a damaged frame: the run cannot go on
            return false;
        }
        if (received != AVERROR(EAGAIN)) {
            // A frame that did not decode is skipped, as FFmpeg's own decoding skips it.
            if (++errorsInARow > kErrorsInARowLimit || stopping_) {
                brokeOff_ = !stopping_;
                return false;
            }
            continue;
        }
        errorsInARow = 0;
        if (draining_) {
            return false;
        }
        feedDecoder();
    }
}

void VideoReader::feedDecoder() {
    // A packet the decoder could not take yet is held until its frames have been taken.
    while (packet_->buf == nullptr) {
        const int read = av_read_frame(format_.get(), packet_.get());
        if (read == AVERROR(EAGAIN) && !stopping_ && stopSignal() == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));  // a live source
            continue;
        }
        if (read < 0) {
            // The end, or a container that can be read no further: the delayed frames follow. A
            // packet there was no memory for is no end: the input ends said as out of memory.
            noMemory_ = noMemory_ || read == AVERROR(ENOMEM);
            draining_ = true;
            // A decoder that does not take the end has no delayed frames to give: it asks for more,
            // which, draining, ends the input.
            static_cast<void>(avcodec_send_packet(decoder_.get(), nullptr));
            return;
        }
        if (packet_->stream_index != stream_) {
            av_packet_unref(packet_.get());
        }
    }
    // A damaged packet is skipped, as FFmpeg's own decoding skips it; one the decoder had no
    // memory for is no damage: every frame after it would be paired one off.
    const int sent = avcodec_send_packet(decoder_.get(), packet_.get());
    if (sent == AVERROR(ENOMEM)) {
        noMemory_ = true;
        draining_ = true;  // the input ends here, said as out of memory
        av_packet_unref(packet_.get());
        return;
    }
    if (sent != AVERROR(EAGAIN)) {
        av_packet_unref(packet_.get());
    }
}

VideoReader::Taken VideoReader::tryNext() {
    if (!isOpened()) {
        return Taken::End;
    }
    const std::lock_guard<std::mutex> hold(lock_);
    if (ready_.empty()) {
        if (!ended_) {
            return Taken::NotYet;
        }
        frame_.reset();
        return Taken::End;
    }
    frame_ = std::move(ready_.front());
    ready_.pop_front();
    changed_.notify_all();
    return Taken::Picture;
}

std::string VideoReader::codecName() const {
    return decoder_ != nullptr && decoder_->codec != nullptr ? decoder_->codec->name : "";
}

bool VideoReader::next() {
    if (!isOpened()) {
        return false;
    }
    const Waiting waiting(*this);
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [this] { return ended_ || !ready_.empty(); });
    if (ready_.empty()) {
        frame_.reset();
        return false;
    }
    frame_ = std::move(ready_.front());
    ready_.pop_front();
    changed_.notify_all();
    return true;
}

bool VideoReader::brokeOff() const {
    const std::lock_guard<std::mutex> hold(lock_);
    return ended_ && brokeOff_;
}

bool VideoReader::ranOutOfMemory() const {
    const std::lock_guard<std::mutex> hold(lock_);
    return ended_ && noMemory_;
}

cv::Size VideoReader::pictureSize() const {
    if (frame_ == nullptr) {
        return {};
    }
    return swapsSides(orientation_) ? cv::Size(frame_->height, frame_->width)
                                    : cv::Size(frame_->width, frame_->height);
}

double VideoReader::pictureTime() const { return frame_ != nullptr ? timeOf(*frame_) : -1; }

std::int64_t VideoReader::stampOf(const AVFrame& frame) {
    return frame.best_effort_timestamp == AV_NOPTS_VALUE ? kNoStamp : frame.best_effort_timestamp;
}

double VideoReader::timeOf(const AVFrame& frame) const { return secondsAt(stampOf(frame)); }

double VideoReader::secondsAt(std::int64_t stamp) const {
    if (stamp == kNoStamp || timeBase_ <= 0) {
        return -1;
    }
    return static_cast<double>(stamp - startTime_) * timeBase_;
}

bool VideoReader::indexPackets(const char* path, const FileIdentity& identity, const std::atomic<bool>& stop,
                               PacketIndex& into) {
    into = {};
    AVFormatContext* format = avformat_alloc_context();
    if (format == nullptr) {
        return false;
    }
    format->interrupt_callback.callback = [](void* opaque) {
        return static_cast<const std::atomic<bool>*>(opaque)->load() || stopSignal() != 0 ? 1 : 0;
    };
    format->interrupt_callback.opaque = const_cast<std::atomic<bool>*>(&stop);
    IoOpen unset = nullptr;
    libraryIoOpen.compare_exchange_strong(unset, format->io_open);
    format->io_open = openForInput;
    const Demuxer demuxer = openDemuxer(format, path);
    if (demuxer.stage != Demuxer::Stage::Opened || !sameContents(identityAt(path), identity)) {
        return false;
    }
    AVFormatContext* opened = demuxer.format.get();
    for (unsigned k = 0; k < opened->nb_streams; ++k) {
        opened->streams[k]->discard = static_cast<int>(k) == demuxer.stream ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    }
    PacketHandle packet(av_packet_alloc());
    if (packet == nullptr) {
        return false;
    }
    std::vector<std::int64_t> stamps;
    std::vector<std::int64_t> keys;
    int read = 0;
    while ((read = av_read_frame(opened, packet.get())) >= 0) {
        const AVPacket& p = *packet;
        const std::int64_t stamp = p.pts != AV_NOPTS_VALUE ? p.pts : p.dts;
        const bool counts = p.stream_index == demuxer.stream && (p.flags & AV_PKT_FLAG_DISCARD) == 0;
        const bool key = (p.flags & AV_PKT_FLAG_KEY) != 0;
        av_packet_unref(packet.get());
        if (!counts) {
            continue;
        }
        if (stamp == AV_NOPTS_VALUE) {
            return false;
        }
        stamps.push_back(stamp);
        if (key) {
            keys.push_back(stamp);
        }
    }
    if (read != AVERROR_EOF || stop.load() || stamps.empty()) {
        return false;
    }
    std::sort(stamps.begin(), stamps.end());
    std::sort(keys.begin(), keys.end());
    if (std::adjacent_find(stamps.begin(), stamps.end()) != stamps.end()) {
        return false;
    }
    into.stamps = std::move(stamps);
    into.keys = std::move(keys);
    return true;
}

void VideoReader::put(cv::Mat& frame) {
    if (frame_ != nullptr) {
        converter_.put(*frame_, orientation_, frame);
    }
}

bool VideoReader::read(cv::Mat& frame) {
    if (!next()) {
        return false;
    }
    put(frame);
    return true;
}

void VideoReader::release() {
    stopDecoding();
    opened_ = false;
    canSeek_ = false;
    fps_ = 0;
    frameCount_ = 0;
    converter_.reset();
    frame_.reset();
    packet_.reset();
    // FFmpeg 5.1's H.264 frame threads, once one ran out of memory, can abort the process on
    // an assertion as the decoder is closed: such a decoder is left to the process's end.
    if (noMemory_ && decoder_ != nullptr && decoder_->active_thread_type == FF_THREAD_FRAME) {
        static_cast<void>(decoder_.release());
    }
    decoder_.reset();
    format_.reset();
    bytes_.reset();
    stream_ = -1;
    draining_ = false;
    brokeOff_ = false;
    noMemory_ = false;
    pictures_.forgetRefusals();
    identity_ = {};
    orientation_ = Orientation::AsStored;
}

}  // namespace tandemreel
