/*
 * Passes each handle's pointer to FFmpeg's own free function, which nulls the parameter copy.
 */
#include "common/av_handles.h"

extern "C" {
#include <libavcodec/packet.h>
#include <libavutil/frame.h>
}

namespace tandemreel {

void FrameFree::operator()(AVFrame* frame) const { av_frame_free(&frame); }
void PacketFree::operator()(AVPacket* packet) const { av_packet_free(&packet); }

}  // namespace tandemreel
