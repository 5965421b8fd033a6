#pragma once

#include <string>

namespace tandemreel {

/// Whether the encoder takes 4:2:0 frames of this size, by the pad templates of the
/// installed plug-ins; false when GStreamer or one of the elements is missing.
bool encoderTakesSize(const std::string& encoderElement, int width, int height);

/// Whether the muxer takes Motion-JPEG frames of this size, likewise.
bool muxerTakesSize(const std::string& muxerElement, int width, int height);

/// Both: the whole streaming pipeline takes a canvas of this size.
bool streamTakesSize(const std::string& encoderElement, const std::string& muxerElement, int width,
                     int height);

/// Whether GStreamer is there and started (on first use).
bool gstreamerReady();

/// Whether an installed element of that name exists.
bool elementInstalled(const std::string& element);

}  // namespace tandemreel
