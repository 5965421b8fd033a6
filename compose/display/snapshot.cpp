#include "compose/display/snapshot.h"

#include "common/av_handles.h"

#include <opencv2/imgproc.hpp>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

namespace tandemreel {

namespace {

constexpr int kAttemptsAtMost = 1000;

struct EncoderFree {
    void operator()(AVCodecContext* encoder) const { avcodec_free_context(&encoder); }
};

// The picture as a PNG by FFmpeg's encoder: OpenCV's image codecs would bring about eighty more
// libraries into every start of the program, a sixth of a second each time.
bool pngOf(const cv::Mat& picture, std::vector<unsigned char>& png) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PNG);
    if (codec == nullptr || picture.empty() || picture.type() != CV_8UC3) {
        return false;
    }
    const std::unique_ptr<AVCodecContext, EncoderFree> encoder(avcodec_alloc_context3(codec));
    const FrameHandle frame(av_frame_alloc());
    const PacketHandle packet(av_packet_alloc());
    if (encoder == nullptr || frame == nullptr || packet == nullptr) {
        return false;
    }
    encoder->width = picture.cols;
    encoder->height = picture.rows;
    encoder->pix_fmt = AV_PIX_FMT_RGB24;
    encoder->time_base = AVRational{1, 1};
    frame->format = AV_PIX_FMT_RGB24;
    frame->width = picture.cols;
    frame->height = picture.rows;
    if (avcodec_open2(encoder.get(), codec, nullptr) < 0 || av_frame_get_buffer(frame.get(), 0) < 0) {
        return false;
    }
    cv::Mat rgb(picture.rows, picture.cols, CV_8UC3, frame->data[0], static_cast<size_t>(frame->linesize[0]));
    cv::cvtColor(picture, rgb, cv::COLOR_BGR2RGB);
    if (avcodec_send_frame(encoder.get(), frame.get()) < 0 || avcodec_send_frame(encoder.get(), nullptr) < 0 ||
        avcodec_receive_packet(encoder.get(), packet.get()) < 0) {
        return false;
    }
    png.assign(packet->data, packet->data + packet->size);
    return true;
}

}  // namespace

std::string snapshotName(long frame1, long frame2, int attempt) {
    std::string name = "tandemreel-" + std::to_string(frame1) + "-" + std::to_string(frame2);
    if (attempt > 1) {
        name += "-" + std::to_string(attempt);
    }
    return name + ".png";
}

namespace {

// The PNG in the current folder under the first name `named` gives for an attempt that no file
// has; never over a file.
template <typename Naming>
std::string savePng(const cv::Mat& picture, const Naming& named, std::string& why) {
    std::vector<unsigned char> png;
    if (picture.empty()) {
        why = "no picture to save";
        return {};
    }
    if (!pngOf(picture, png)) {
        why = "the picture could not be made a PNG";
        return {};
    }
    for (int attempt = 1; attempt <= kAttemptsAtMost; ++attempt) {
        const std::string name = named(attempt);
        // A file of that name, or a link by it, is never written over.
        const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0 && errno == EEXIST) {
            continue;
        }
        if (fd < 0) {
            why = std::strerror(errno);
            return {};
        }
        size_t written = 0;
        while (written < png.size()) {
            const ssize_t n = write(fd, png.data() + written, png.size() - written);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                why = std::strerror(n < 0 ? errno : ENOSPC);
                close(fd);
                unlink(name.c_str());
                return {};
            }
            written += static_cast<size_t>(n);
        }
        if (close(fd) != 0) {
            why = std::strerror(errno);
            unlink(name.c_str());
            return {};
        }
        return name;
    }
    why = "every name for it is taken";
    return {};
}

}  // namespace

std::string saveSnapshot(const cv::Mat& picture, long frame1, long frame2, std::string& why) {
    return savePng(picture, [&](int attempt) { return snapshotName(frame1, frame2, attempt); }, why);
}

std::string frameSnapshotName(int input, long frame, int attempt) {
    std::string name = "tandemreel-input" + std::to_string(input) + "-frame-" + std::to_string(frame);
    if (attempt > 1) {
        name += "-" + std::to_string(attempt);
    }
    return name + ".png";
}

std::string saveFrameSnapshot(const cv::Mat& picture, int input, long frame, std::string& why) {
    return savePng(picture, [&](int attempt) { return frameSnapshotName(input, frame, attempt); }, why);
}

}  // namespace tandemreel
