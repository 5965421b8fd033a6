#include "compose/recording/stream_writer.h"

#include "compose/recording/stream_limits.h"
#include "compose/canvas/yuv.h"

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/video/video.h>

namespace tandemreel {

namespace {

// Canvases waiting in the source while the encoder works on one: enough to keep it busy, few
// enough that a pass never runs far ahead of what is written.
constexpr long kWaiting = 2;
// The frames still held when the stream ends are encoded and written within this.
constexpr GstClockTime kFinishTimeout = 60 * GST_SECOND;

using Flow = StreamWriter::Flow;

GstPadProbeReturn onBufferTaken(GstPad*, GstPadProbeInfo*, gpointer data) {
    auto* flow = static_cast<Flow*>(data);
    {
        const std::lock_guard<std::mutex> held(flow->lock);
        ++flow->taken;
    }
    flow->changed.notify_one();
    return GST_PAD_PROBE_OK;
}

// Runs on the thread that posts: an error wakes a pass waiting for room. Only the end of the
// stream and errors are kept; nothing reads the rest.
GstBusSyncReply onMessage(GstBus*, GstMessage* message, gpointer data) {
    switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_ERROR: {
            auto* flow = static_cast<Flow*>(data);
            {
                const std::lock_guard<std::mutex> held(flow->lock);
                flow->failed = true;
            }
            flow->changed.notify_one();
            return GST_BUS_PASS;
        }
        case GST_MESSAGE_EOS: return GST_BUS_PASS;
        default: return GST_BUS_DROP;
    }
}

GstCaps* canvasCaps(cv::Size canvas, int fps) {
    // Full range: JPEG's own, what every player assumes of Motion-JPEG.
    return gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "I420", "width", G_TYPE_INT,
                               canvas.width, "height", G_TYPE_INT, canvas.height, "framerate",
                               GST_TYPE_FRACTION, fps, 1, "pixel-aspect-ratio", GST_TYPE_FRACTION,
                               1, 1, "interlace-mode", G_TYPE_STRING, "progressive", "colorimetry",
                               G_TYPE_STRING, "1:4:0:0", nullptr);
}

}  // namespace

bool StreamWriter::open(const std::string& description, cv::Size canvas, cv::Size storage,
                        int fps) {
    release();
    if (fps <= 0 || storage.width % 2 != 0 || storage.height % 2 != 0 ||
        storage.width < canvas.width || storage.height < canvas.height) {
        return false;
    }
    pipeline_ = launchPipeline(description, "canvas", source_);
    if (pipeline_ == nullptr) {
        return false;
    }
    canvas_ = canvas;
    storage_ = storage;
    fps_ = fps;
    frames_ = 0;
    flow_.handedOver = flow_.taken = 0;
    flow_.failed = false;

    GstCaps* caps = canvasCaps(canvas, fps);
    g_object_set(source_, "caps", caps, "format", GST_FORMAT_TIME, "block", FALSE, "max-bytes",
                 static_cast<guint64>(0), nullptr);
    const guint bufferSize =
        static_cast<guint>(storage.width) * static_cast<guint>(storage.height) * 3 / 2;
    pool_ = gst_buffer_pool_new();
    GstStructure* config = gst_buffer_pool_get_config(pool_);
    gst_buffer_pool_config_set_params(config, caps, bufferSize, static_cast<guint>(kWaiting), 0);
    GstAllocationParams alignment;
    gst_allocation_params_init(&alignment);
    alignment.align = 63;  // whole cache lines, as the vector code likes its rows
    gst_buffer_pool_config_set_allocator(config, nullptr, &alignment);
    const bool pooled =
        gst_buffer_pool_set_config(pool_, config) && gst_buffer_pool_set_active(pool_, TRUE);

    GstBus* bus = gst_element_get_bus(pipeline_);
    gst_bus_set_sync_handler(bus, onMessage, &flow_, nullptr);
    gst_object_unref(bus);
    GstPad* out = gst_element_get_static_pad(source_, "src");
    gst_pad_add_probe(out, GST_PAD_PROBE_TYPE_BUFFER, onBufferTaken, &flow_, nullptr);

    const bool started =
        pooled && gst_element_set_state(pipeline_, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE &&
        gst_pad_peer_query_accept_caps(out, caps);
    gst_object_unref(out);
    gst_caps_unref(caps);
    if (!started) {
        release();
        return false;
    }
    running_ = true;
    return true;
}

// Waits for room, then fills a buffer with the planes of the storage's size and hands it over.
template <typename Fill>
bool StreamWriter::handOver(const Fill& fill) {
    {
        std::unique_lock<std::mutex> held(flow_.lock);
        flow_.changed.wait(
            held, [this] { return flow_.failed || flow_.handedOver - flow_.taken < kWaiting; });
        if (flow_.failed) {
            return false;
        }
        ++flow_.handedOver;
    }
    GstBuffer* buffer = nullptr;
    if (gst_buffer_pool_acquire_buffer(pool_, &buffer, nullptr) != GST_FLOW_OK) {
        return false;
    }
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_WRITE)) {
        gst_buffer_unref(buffer);
        return false;
    }
    const int width = storage_.width;
    const int height = storage_.height;
    cv::Mat packed(height * 3 / 2, width, CV_8UC1, map.data);
    cv::Mat planes[3] = {
        packed.rowRange(0, height), cv::Mat(height / 2, width / 2, CV_8UC1, packed.ptr(height)),
        cv::Mat(height / 2, width / 2, CV_8UC1, packed.ptr(height) + width * height / 4)};
    if (gst_buffer_get_video_meta(buffer) == nullptr) {
        // A buffer new to the pool: black, JPEG's (0, 128, 128), where no frame will lie.
        planes[0].setTo(0);
        planes[1].setTo(128);
        planes[2].setTo(128);
        // The canvas's planes within the storage's: rows as wide as the storage's.
        const gsize luma = static_cast<gsize>(width) * static_cast<gsize>(height);
        gsize offsets[GST_VIDEO_MAX_PLANES] = {0, luma, luma + luma / 4};
        gint strides[GST_VIDEO_MAX_PLANES] = {width, width / 2, width / 2};
        GstVideoMeta* meta =
            gst_buffer_add_video_meta_full(buffer, GST_VIDEO_FRAME_FLAG_NONE, GST_VIDEO_FORMAT_I420,
                                           static_cast<guint>(canvas_.width),
                                           static_cast<guint>(canvas_.height), 3, offsets, strides);
        // Kept when the buffer comes back to the pool: every buffer has this layout.
        meta->meta.flags = static_cast<GstMetaFlags>(meta->meta.flags | GST_META_FLAG_POOLED);
    }
    fill(packed, planes);
    gst_buffer_unmap(buffer, &map);
    GST_BUFFER_PTS(buffer) = gst_util_uint64_scale(static_cast<guint64>(frames_), GST_SECOND,
                                                   static_cast<guint64>(fps_));
    GST_BUFFER_DURATION(buffer) = gst_util_uint64_scale(1, GST_SECOND, static_cast<guint64>(fps_));
    ++frames_;
    return gst_app_src_push_buffer(GST_APP_SRC(source_), buffer) == GST_FLOW_OK;
}

bool StreamWriter::write(const cv::Mat& storage) {
    if (pipeline_ == nullptr || storage.cols != storage_.width || storage.rows != storage_.height) {
        return false;
    }
    return handOver([&storage](cv::Mat& packed, cv::Mat(&)[3]) { bgrToJpegYuv(storage, packed); });
}

bool StreamWriter::fits(const PlacedFrame (&frames)[2]) const {
    const cv::Rect canvas(0, 0, canvas_.width, canvas_.height);
    for (const PlacedFrame& frame : frames) {
        const cv::Rect place(frame.at, frame.planes[0].size());
        if (frame.at.x % 2 != 0 || frame.at.y % 2 != 0 || place.width % 2 != 0 ||
            place.height % 2 != 0 || (place & canvas) != place) {
            return false;
        }
    }
    return true;
}

bool StreamWriter::write(const PlacedFrame (&frames)[2]) {
    if (pipeline_ == nullptr || !fits(frames)) {
        return false;
    }
    return handOver([&frames](cv::Mat&, cv::Mat(&planes)[3]) {
        for (const PlacedFrame& frame : frames) {
            cv::Mat to[3];
            for (int plane = 0; plane < 3; ++plane) {
                const int scale = plane == 0 ? 1 : 2;
                to[plane] = planes[plane](cv::Rect(frame.at / scale, frame.planes[plane].size()));
            }
            videoToJpegPlanes(frame.planes, to);
        }
    });
}

bool StreamWriter::release() {
    if (pipeline_ == nullptr) {
        return true;
    }
    bool finished = false;
    GstBus* bus = gst_element_get_bus(pipeline_);
    // Only a pipeline that started can bring the end of the stream to the file.
    if (running_ && gst_app_src_end_of_stream(GST_APP_SRC(source_)) == GST_FLOW_OK) {
        GstMessage* last = gst_bus_timed_pop_filtered(
            bus, kFinishTimeout, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        finished = last != nullptr && GST_MESSAGE_TYPE(last) == GST_MESSAGE_EOS;
        if (last != nullptr) {
            gst_message_unref(last);
        }
    }
    running_ = false;
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
    if (source_ != nullptr) {
        gst_object_unref(source_);
        source_ = nullptr;
    }
    gst_object_unref(pipeline_);
    pipeline_ = nullptr;
    if (pool_ != nullptr) {
        gst_buffer_pool_set_active(pool_, FALSE);
        gst_object_unref(pool_);
        pool_ = nullptr;
    }
    const std::lock_guard<std::mutex> held(flow_.lock);
    return finished && !flow_.failed;
}

}  // namespace tandemreel
