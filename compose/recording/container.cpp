#include "compose/recording/container.h"

#include "compose/recording/recording_plan.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace tandemreel {

namespace {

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

bool gathersFrames(const AVOutputFormat& format) {
    return isQuickTime(format) || isMatroska(format);
}

// QuickTime in fragments behind an empty header, Matroska in short clusters; AVI and the rest
// are readable frame by frame as they are.
bool streamingLayout(const AVOutputFormat& format, long long gatheredBytes, AVDictionary** options) {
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

}  // namespace tandemreel
