#pragma once

#include "common/av_handles.h"

struct AVCodec;
struct AVFormatContext;
struct AVStream;

namespace tandemreel {

/// A demuxer opened on its input, its streams probed and its best video stream found.
struct Demuxer {
    enum class Stage { Opened, NotOpened, NotProbed, NoVideo };
    InputHandle format;  // none where it did not open
    int stream = -1;     // the best video stream
    const AVCodec* decoder = nullptr;  // FFmpeg's decoder for it
    Stage stage = Stage::NotOpened;
    int error = 0;  // FFmpeg's, where it failed
};

/// Opens the demuxer set up in `format` (its callbacks and any custom I/O set; freed whatever
/// happens) on `url` (null with custom I/O), probes its streams and finds its best video stream.
Demuxer openDemuxer(AVFormatContext* format, const char* url);

/// The seconds the stream plays (edit lists applied) as the container states them: the stream's
/// own duration, else the whole container's; 0 where neither says.
double statedSeconds(const AVFormatContext& format, const AVStream& stream);

}  // namespace tandemreel
