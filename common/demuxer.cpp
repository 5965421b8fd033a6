/*
 * Takes an input through opening, probing and the choice of a video stream, leaving in stage how
 * far it got and in error the library's code.
 */
#include "common/demuxer.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace tandemreel {

Demuxer openDemuxer(AVFormatContext* format, const char* url) {
    Demuxer demuxer;
    demuxer.error = avformat_open_input(&format, url, nullptr, nullptr);
    if (demuxer.error < 0) {
        return demuxer;  // the library freed the context
    }
    // Owned only from here: a handle set before a failed open would free the context twice.
    demuxer.format.reset(format);
    demuxer.error = avformat_find_stream_info(format, nullptr);
    if (demuxer.error < 0) {
        demuxer.stage = Demuxer::Stage::NotProbed;
        return demuxer;
    }
    const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &demuxer.decoder, 0);
    if (stream < 0) {
        demuxer.stage = Demuxer::Stage::NoVideo;
        demuxer.error = stream;
        return demuxer;
    }
    demuxer.stream = stream;
    // Clears what probing returned, which may be positive on success.
    demuxer.error = 0;
    demuxer.stage = Demuxer::Stage::Opened;
    return demuxer;
}

double statedSeconds(const AVFormatContext& format, const AVStream& stream) {
    // Counted in the stream's time base: 180000 at 1/90000 is 2 seconds.
    if (stream.duration != AV_NOPTS_VALUE && stream.duration > 0) {
        return static_cast<double>(stream.duration) * av_q2d(stream.time_base);
    }
    return format.duration != AV_NOPTS_VALUE && format.duration > 0
               ? static_cast<double>(format.duration) / AV_TIME_BASE
               : 0;
}

}  // namespace tandemreel
