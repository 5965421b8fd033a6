/*
 * Turns a decoded frame's own fields and its encoder side data into a FrameFacts; without usable
 * side data the quantiser stays as FrameFacts starts it.
 */
#include "compose/metrics/frame_facts.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/video_enc_params.h>
}

namespace tandemreel {

FrameFacts factsOf(const AVFrame& frame) {
    FrameFacts facts;
    facts.type = av_get_picture_type_char(frame.pict_type);
    facts.key = frame.key_frame != 0;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    facts.size = frame.pkt_size >= 0 ? frame.pkt_size : -1;
#pragma GCC diagnostic pop
    const AVFrameSideData* side = av_frame_get_side_data(&frame, AV_FRAME_DATA_VIDEO_ENC_PARAMS);
    if (side == nullptr || side->size < sizeof(AVVideoEncParams)) {
        return facts;
    }
    auto* params = reinterpret_cast<AVVideoEncParams*>(side->data);
    // With no blocks the frame's base stands alone, and the division below never meets zero.
    if (params->nb_blocks == 0) {
        facts.qp = params->qp;
        return facts;
    }
    double sum = 0;
    for (unsigned k = 0; k < params->nb_blocks; ++k) {
        sum += params->qp + av_video_enc_params_block(params, k)->delta_qp;
    }
    // Blocks count alike whatever their size: base 30 with offsets -2 and 4 gives (28 + 34) / 2 =
    // 31.
    facts.qp = sum / params->nb_blocks;
    return facts;
}

}  // namespace tandemreel
