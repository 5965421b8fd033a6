/*
 * Encodes one picture in memory: its pixels go into an encoder frame as RGB, and the single packet
 * that comes out is the whole PNG.
 */
#include "common/png_encoding.h"

#include "common/av_handles.h"

#include <opencv2/imgproc.hpp>

#include <cstdint>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

namespace tandemreel {

bool pngOf(const cv::Mat& picture, std::vector<unsigned char>& png, int compression) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PNG);
    const bool deep = picture.type() == CV_16UC3;
    if (codec == nullptr || picture.empty() || (picture.type() != CV_8UC3 && !deep)) {
        return false;
    }
    const CodecHandle encoder(avcodec_alloc_context3(codec));
    const FrameHandle frame(av_frame_alloc());
    const PacketHandle packet(av_packet_alloc());
    if (encoder == nullptr || frame == nullptr || packet == nullptr) {
        return false;
    }
    encoder->width = picture.cols;
    encoder->height = picture.rows;
    encoder->pix_fmt = deep ? AV_PIX_FMT_RGB48BE : AV_PIX_FMT_RGB24;
    encoder->time_base = AVRational{1, 1};
    // A negative level leaves the encoder's default in place.
    if (compression >= 0) {
        encoder->compression_level = compression;
    }
    frame->format = encoder->pix_fmt;
    frame->width = picture.cols;
    frame->height = picture.rows;
    if (avcodec_open2(encoder.get(), codec, nullptr) < 0 || av_frame_get_buffer(frame.get(), 0) < 0) {
        return false;
    }
    // A view of the frame's own memory, with its row stride, which may exceed the pixels' bytes.
    // Size and type already match what cvtColor produces, so it writes here instead of allocating
    // elsewhere.
    cv::Mat rgb(picture.rows, picture.cols, picture.type(), frame->data[0], static_cast<size_t>(frame->linesize[0]));
    cv::cvtColor(picture, rgb, cv::COLOR_BGR2RGB);
    if (deep) {
        // PNG's samples are big-endian.
        for (int y = 0; y < rgb.rows; ++y) {
            auto* row = rgb.ptr<std::uint16_t>(y);
            for (int x = 0; x < rgb.cols * 3; ++x) {
                // On a little-endian machine 0x1234 becomes 0x123412, cut by the cast to 0x3412,
                // whose bytes lie in memory as 12 34.
                row[x] = static_cast<std::uint16_t>((row[x] << 8) | (row[x] >> 8));
            }
        }
    }
    // The null frame ends the input, so an encoder holding pictures back must give up its packet.
    if (avcodec_send_frame(encoder.get(), frame.get()) < 0 || avcodec_send_frame(encoder.get(), nullptr) < 0 ||
        avcodec_receive_packet(encoder.get(), packet.get()) < 0) {
        return false;
    }
    // Copied because the packet is freed on return; earlier failures leave `png` untouched.
    png.assign(packet->data, packet->data + packet->size);
    return true;
}

}  // namespace tandemreel
