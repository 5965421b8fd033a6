#pragma once

#include <optional>

namespace tandemreel {

/// What a recording is encoded as: Motion-JPEG (the default), H.264 by libx264, or lossless FFV1.
enum class RecordingCodec { Mjpeg, H264, Ffv1 };

/// The codec a name gives (mjpeg, h264 or ffv1, ASCII case ignored); none for any other.
std::optional<RecordingCodec> parseRecordingCodec(const char* name);

/// The codec's name as the option takes it.
const char* recordingCodecName(RecordingCodec codec);

}  // namespace tandemreel
