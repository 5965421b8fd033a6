/*
 * Turns a codec into its option name and back; parsing compares the text with what
 * recordingCodecName gives for each codec, so the spellings stand in one place.
 */
#include "common/recording_codec.h"

namespace tandemreel {

namespace {

// Whatever the locale: only ASCII letters fold.
bool sameIgnoringAsciiCase(const char* a, const char* b) {
    const auto folded = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        if (folded(*a) != folded(*b)) {
            return false;
        }
    }
    // The loop stops at the end of the shorter string, so equality here means both ended: "h26"
    // against "h264" compares '\0' with '4' and fails.
    return *a == *b;
}

}  // namespace

std::optional<RecordingCodec> parseRecordingCodec(const char* name) {
    if (name == nullptr) {
        return std::nullopt;
    }
    for (const RecordingCodec codec : {RecordingCodec::Mjpeg, RecordingCodec::H264, RecordingCodec::Ffv1}) {
        if (sameIgnoringAsciiCase(name, recordingCodecName(codec))) {
            return codec;
        }
    }
    return std::nullopt;
}

const char* recordingCodecName(RecordingCodec codec) {
    switch (codec) {
    case RecordingCodec::Mjpeg: return "mjpeg";
    case RecordingCodec::H264: return "h264";
    case RecordingCodec::Ffv1: return "ffv1";
    }
    // Reached only by a value that is none of the enumerators.
    return "mjpeg";
}

}  // namespace tandemreel
