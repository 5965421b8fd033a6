#include "common/av_handles.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/packet.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
}

namespace tandemreel {

void FrameFree::operator()(AVFrame* frame) const { av_frame_free(&frame); }
void PacketFree::operator()(AVPacket* packet) const { av_packet_free(&packet); }
void InputClose::operator()(AVFormatContext* format) const { avformat_close_input(&format); }
void CodecFree::operator()(AVCodecContext* codec) const { avcodec_free_context(&codec); }

}  // namespace tandemreel
