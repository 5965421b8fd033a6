/*
 * Frees each FFmpeg object through the call that matches its kind. The pointer's type picks the
 * overload, but a demuxer and a muxer share one type and so need separate deleters.
 */
#include "common/av_handles.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/packet.h>
#include <libavformat/avformat.h>
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

namespace tandemreel {

void LibraryFree::operator()(AVFrame* frame) const { av_frame_free(&frame); }
void LibraryFree::operator()(AVPacket* packet) const { av_packet_free(&packet); }
void LibraryFree::operator()(AVCodecContext* codec) const { avcodec_free_context(&codec); }
void LibraryFree::operator()(SwsContext* scaler) const { sws_freeContext(scaler); }
void LibraryFree::operator()(AVBufferPool* pool) const { av_buffer_pool_uninit(&pool); }
void LibraryFree::operator()(AVIOContext* io) const {
    // The buffer goes first, since avio_context_free leaves it alone and its address would be lost
    // with the context.
    av_freep(&io->buffer);
    avio_context_free(&io);
}
void InputClose::operator()(AVFormatContext* format) const { avformat_close_input(&format); }
void MuxerFree::operator()(AVFormatContext* muxer) const { avformat_free_context(muxer); }

FrameHandle referenceTo(const AVFrame& frame) { return FrameHandle(av_frame_clone(&frame)); }

}  // namespace tandemreel
