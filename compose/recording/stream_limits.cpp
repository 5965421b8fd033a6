/*
 * Asks the installed GStreamer plug-ins what they can carry, without running a pipeline, and
 * builds pipelines from text. The size checks describe a frame as caps and intersect them with an
 * element's static pad templates: raw video into the encoder, JPEG out of it and into the muxer.
 * Each path makes sure GStreamer is started before it creates caps or looks up a factory, and a
 * failed start reads as "not taken".
 */
#include "compose/recording/stream_limits.h"

#include <gst/gst.h>

namespace tandemreel {

// Started on first use, as the video library does for its own pipelines.
bool gstreamerReady() {
    // Repeated calls are harmless: once initialised, GStreamer just reports success. Unlike
    // gst_init, this form returns on failure instead of ending the program.
    return gst_init_check(nullptr, nullptr, nullptr) != FALSE;
}

GstElement* launchPipeline(const std::string& description, const char* elementName,
                           GstElement*& element) {
    element = nullptr;
    if (!gstreamerReady()) {
        return nullptr;
    }
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    // The parser can set an error and still return a partly built pipeline; that counts as
    // failure, and the pipeline is released below.
    if (error != nullptr) {
        g_error_free(error);
    } else if (pipeline != nullptr) {
        element = gst_bin_get_by_name(GST_BIN(pipeline), elementName);
        if (element != nullptr) {
            return pipeline;
        }
    }
    if (pipeline != nullptr) {
        gst_object_unref(pipeline);
    }
    return nullptr;
}

namespace {

// The installed element's factory (unreferenced by the caller), or none.
GstElementFactory* factoryOf(const std::string& element) {
    return gstreamerReady() ? gst_element_factory_find(element.c_str()) : nullptr;
}

// True when a pad template of the element in that direction can carry these caps.
bool padsTake(const std::string& element, GstPadDirection direction, GstCaps* wanted) {
    GstElementFactory* factory = factoryOf(element);
    if (factory == nullptr) {
        return false;
    }
    bool takes = false;
    // The list and its templates belong to the factory, so they are not freed here, and the
    // factory is released only after the loop. One matching template is enough.
    for (const GList* item = gst_element_factory_get_static_pad_templates(factory);
         item != nullptr && !takes; item = item->next) {
        auto* pad = static_cast<GstStaticPadTemplate*>(item->data);
        if (pad->direction != direction) {
            continue;
        }
        GstCaps* caps = gst_static_pad_template_get_caps(pad);
        takes = gst_caps_can_intersect(caps, wanted) != FALSE;
        gst_caps_unref(caps);
    }
    gst_object_unref(factory);
    return takes;
}

}  // namespace

bool elementInstalled(const std::string& element) {
    GstElementFactory* factory = factoryOf(element);
    if (factory != nullptr) {
        gst_object_unref(factory);
    }
    // Only the pointer's value is tested after the unref; nothing is read through it.
    return factory != nullptr;
}

namespace {

GstCaps* rawCaps(int width, int height) {
    return gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "I420", "width", G_TYPE_INT,
                               width, "height", G_TYPE_INT, height, nullptr);
}

GstCaps* jpegCaps(int width, int height) {
    return gst_caps_new_simple("image/jpeg", "width", G_TYPE_INT, width, "height", G_TYPE_INT,
                               height, nullptr);
}

}  // namespace

// JPEG's header holds each side in 16 bits; the encoders stop a little short of that, which
// their pad templates do not say.
constexpr int kJpegSideLimit = 65500;

bool encoderTakesSize(const std::string& encoderElement, int width, int height) {
    // The side limit comes first, so a width of 65501 is refused whatever the templates claim.
    if (width > kJpegSideLimit || height > kJpegSideLimit || !gstreamerReady()) {
        return false;
    }
    GstCaps* raw = rawCaps(width, height);
    GstCaps* jpeg = jpegCaps(width, height);
    // Both caps are released below whether or not the second check runs.
    const bool takes = padsTake(encoderElement, GST_PAD_SINK, raw) &&
                       padsTake(encoderElement, GST_PAD_SRC, jpeg);
    gst_caps_unref(raw);
    gst_caps_unref(jpeg);
    return takes;
}

bool muxerTakesSize(const std::string& muxerElement, int width, int height) {
    if (!gstreamerReady()) {
        return false;
    }
    GstCaps* jpeg = jpegCaps(width, height);
    const bool takes = padsTake(muxerElement, GST_PAD_SINK, jpeg);
    gst_caps_unref(jpeg);
    return takes;
}

bool streamTakesSize(const std::string& encoderElement, const std::string& muxerElement, int width,
                     int height) {
    return encoderTakesSize(encoderElement, width, height) &&
           muxerTakesSize(muxerElement, width, height);
}

}  // namespace tandemreel
