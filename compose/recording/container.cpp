#include "compose/recording/container.h"

#include "common/custom_io.h"
#include "compose/recording/recording_plan.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace tandemreel {

namespace {

// Bytes gathered before they go to the file: whole frames still leave at once.
constexpr int kOutputBufferSize = 256 << 10;
// Fragments and clusters close once they hold this much, so that little waits in memory for the disk.
constexpr long long kGatheredBytes = 256 << 10;
// Fragments and clusters are closed at least this often, so that a killed run loses no more.
constexpr const char* kFragmentMicroseconds = "1000000";
constexpr const char* kClusterMilliseconds = "1000";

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

// Containers FFmpeg writes Motion-JPEG into whose files neither it nor anything else reads back:
// a whole run would be recorded into a file nothing plays.
bool isUnreadable(const AVOutputFormat& format) {
    return std::strcmp(format.name, "wtv") == 0;
}

}  // namespace

const AVOutputFormat* motionJpegContainer(const std::string& path) {
    // By the extension alone: the name is a file's, never one of FFmpeg's protocols.
    const AVOutputFormat* format = av_guess_format(nullptr, path.c_str(), nullptr);
    // A muxer that opens files itself would write to a path of its own making, not to ours.
    if (format == nullptr || (format->flags & AVFMT_NOFILE) != 0 ||
        avformat_query_codec(format, AV_CODEC_ID_MJPEG, FF_COMPLIANCE_NORMAL) != 1 ||
        isUnreadable(*format)) {
        return nullptr;
    }
    return format;
}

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
    if (isUnreadable(*format)) {
        return "FFmpeg writes Motion-JPEG into a '" + extension +
               "' file, but neither it nor anything else reads it back";
    }
    return "a '" + extension + "' file cannot hold Motion-JPEG";
}

const AVOutputFormat* recordingContainer(RecordingCodec codec, const std::string& path, std::string& why) {
    if (codec == RecordingCodec::Mjpeg) {
        why = whyNoMotionJpegContainer(path);
        return motionJpegContainer(path);
    }
    const AVOutputFormat* format = av_guess_format(nullptr, path.c_str(), nullptr);
    const bool h264 = codec == RecordingCodec::H264;
    // The containers that give each codec's frames their times and order, that players read.
    static const char* const h264Holders[] = {"mp4", "matroska", "mov", nullptr};
    static const char* const ffv1Holders[] = {"matroska", "avi", nullptr};
    for (const char* const* name = h264 ? h264Holders : ffv1Holders; *name != nullptr; ++name) {
        if (format != nullptr && std::strcmp(format->name, *name) == 0) {
            why.clear();
            return format;
        }
    }
    const std::string extension = extensionOf(path);
    why = extension.empty() ? std::string("its name has no extension to choose the container by (") +
                                  (h264 ? ".mp4, .mkv, .mov" : ".mkv, .avi") + ")"
                            : h264 ? "an H.264 recording goes into an .mp4, .mkv or .mov file, not '" + extension + "'"
                                   : "an FFV1 recording goes into an .mkv or .avi file, not '" + extension + "'";
    return nullptr;
}

namespace {

// Whether the container gathers frames into fragments or clusters (QuickTime's and Matroska's)
// before they go to the file.
bool gathersFrames(const AVOutputFormat& format) {
    return isQuickTime(format) || isMatroska(format);
}

// The muxer's options for a layout that stays readable while it is written, gathering at most
// the bytes given: QuickTime in fragments behind an empty header, Matroska in short clusters;
// AVI and the rest are readable frame by frame as they are. Frames `reordered` (B-frames) go into QuickTime's fragments from key frame to
// key frame, behind a header written once the first is cut, which knows the reordering's delay
// and keeps the first frame's time at 0.
bool streamingLayout(const AVOutputFormat& format, long long gatheredBytes, AVDictionary** options, bool reordered) {
    if (isQuickTime(format) && reordered) {
        // A fragment from each key frame: a fragment cut between a frame and those shown before
        // it would leave a killed run's last fragment with a frame missing.
        return av_dict_set(options, "movflags", "empty_moov+default_base_moof+delay_moov+frag_keyframe", 0) >= 0;
    }
    if (isQuickTime(format)) {
        return av_dict_set(options, "movflags", "empty_moov+default_base_moof", 0) >= 0 &&
               av_dict_set(options, "frag_duration", kFragmentMicroseconds, 0) >= 0 &&
               av_dict_set_int(options, "frag_size", gatheredBytes, 0) >= 0;
    }
    if (isMatroska(format)) {
        return av_dict_set(options, "cluster_time_limit", kClusterMilliseconds, 0) >= 0 &&
               av_dict_set_int(options, "cluster_size_limit", gatheredBytes, 0) >= 0;
    }
    return true;
}

}  // namespace

std::string ContainerOutput::open(const AVOutputFormat& format, int fps, bool reordered) {
    finish(true);
    // A fragment or a cluster holds up to a second of frames before it goes to the file.
    gathered_ = gathersFrames(format) ? fps : 0;
    reordered_ = reordered;
    AVFormatContext* muxer = nullptr;
    if (avformat_alloc_output_context2(&muxer, &format, nullptr, nullptr) < 0) {
        return "FFmpeg could not set up its " + std::string(format.name) + " muxer";
    }
    muxer_.reset(muxer);
    format_ = &format;
    return "";
}

std::string ContainerOutput::start(int fd) {
    if (muxer_ == nullptr) {
        return "the writer was not prepared";
    }
    const AVOutputFormat& format = *format_;
    AVFormatContext& muxer = *muxer_;
    output_.fd = fd;
    struct stat info {};
    const bool regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    const bool seekable = regular && lseek(fd, 0, SEEK_SET) >= 0;
    io_ = std::make_unique<CustomIo>(kOutputBufferSize, &output_, &DescriptorIo::read, &DescriptorIo::write,
                                     seekable ? &DescriptorIo::seek : nullptr);
    if (io_->get() == nullptr) {
        return "no memory for the output's buffer";
    }
    // The file a user had there is replaced only now, with a writer that works. A new file is
    // left alone: emptying it would give back the room kept ahead for its header and end (and
    // ext4 would then write the whole file out as it closes).
    if (regular && info.st_size > 0 && ftruncate(fd, 0) != 0) {
        return std::strerror(errno);
    }
    muxer.pb = io_->get();
    muxer.flags |= AVFMT_FLAG_CUSTOM_IO | AVFMT_FLAG_FLUSH_PACKETS;  // each frame to the file at once
    AVDictionary* options = nullptr;
    if (!streamingLayout(format, kGatheredBytes, &options, reordered_)) {
        av_dict_free(&options);
        return "no memory for the container's options";
    }
    const int written = avformat_write_header(&muxer, &options);
    // An option the muxer did not take would leave a file that a kill loses whole.
    const AVDictionaryEntry* left = av_dict_get(options, "", nullptr, AV_DICT_IGNORE_SUFFIX);
    const std::string unknown = left != nullptr ? left->key : "";
    av_dict_free(&options);
    started_ = written >= 0;
    if (!started_) {
        return "FFmpeg could not start the " + std::string(format.name) + " container (" +
               errorText(written) + ")";
    }
    if (!unknown.empty()) {
        return "FFmpeg's " + std::string(format.name) + " muxer does not take the option '" + unknown + "'";
    }
    avio_flush(muxer.pb);
    if (muxer.pb->error < 0) {
        return "its header could not be written (" + errorText(muxer.pb->error) + ")";
    }
    return "";
}

long long ContainerOutput::bytesGathered(long long frameBytes) const {
    // QuickTime's fragments of reordered frames hold a key frame's second whatever its size.
    if (reordered_ && format_ != nullptr && isQuickTime(*format_)) {
        return (gathered_ + 1) * frameBytes;
    }
    return std::min(gathered_ * frameBytes, kGatheredBytes + frameBytes);
}

int ContainerOutput::write(AVPacket& packet, AVRational timeBase) {
    av_packet_rescale_ts(&packet, timeBase, muxer_->streams[0]->time_base);
    packet.stream_index = 0;
    const int written = av_interleaved_write_frame(muxer_.get(), &packet);
    return written < 0 ? written : muxer_->pb->error < 0 ? muxer_->pb->error : 0;
}

void keepLargest(std::atomic<long long>& largest, long long size) {
    long long seen = largest.load();
    while (size > seen && !largest.compare_exchange_weak(seen, size)) {
    }
}

bool ContainerOutput::finish(bool failedBefore) {
    bool finished = true;
    if (started_) {
        finished = av_write_trailer(muxer_.get()) >= 0 && !failedBefore;
        avio_flush(muxer_->pb);
        finished = finished && muxer_->pb->error >= 0;
    }
    started_ = false;
    muxer_.reset();
    format_ = nullptr;
    io_.reset();
    output_ = DescriptorIo{};
    return finished;
}

std::string errorText(int error) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return text;
}

}  // namespace tandemreel
