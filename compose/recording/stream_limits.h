#pragma once

#include <string>

typedef struct _GstElement GstElement;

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

/// The pipeline described, started on nothing yet, and its element of that name into element
/// (both references the caller releases); null and nothing held when either cannot be had.
GstElement* launchPipeline(const std::string& description, const char* elementName,
                           GstElement*& element);

/// Whether an installed element of that name exists.
bool elementInstalled(const std::string& element);

}  // namespace tandemreel
