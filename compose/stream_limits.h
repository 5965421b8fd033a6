#pragma once

#include <string>

namespace tandemreel {

/// Whether the streaming pipeline's elements take a canvas of this size, by the pad templates
/// of the installed plug-ins; false when GStreamer or one of the elements is missing.
bool streamTakesSize(const std::string& encoderElement, const std::string& muxerElement, int width,
                     int height);

/// Whether an installed element of that name exists.
bool elementInstalled(const std::string& element);

}  // namespace tandemreel
