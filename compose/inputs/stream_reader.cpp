#include "compose/inputs/stream_reader.h"

#include "compose/recording/stream_limits.h"
#include "compose/canvas/yuv.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace tandemreel {

namespace {

// Long enough for a slow disk to give the first frame, short enough not to hang a run.
constexpr GstClockTime kPrerollTimeout = 20 * GST_SECOND;
// How often a waiting read looks for an error that stopped the pipeline.
constexpr GstClockTime kErrorCheckInterval = 100 * GST_MSECOND;

// Each decoder of the pair gets its share of the CPUs, and goes on past damaged frames as the
// video library's own capture does.
void onElementAdded(GstBin*, GstBin*, GstElement* element, gpointer data) {
    const int threads = *static_cast<const int*>(data);
    GObjectClass* type = G_OBJECT_GET_CLASS(element);
    if (g_object_class_find_property(type, "max-threads") != nullptr) {
        g_object_set(element, "max-threads", threads, nullptr);
    }
    if (g_object_class_find_property(type, "max-errors") != nullptr) {
        g_object_set(element, "max-errors", -1, nullptr);
    }
}

// Only errors are kept: nothing reads the rest, which would pile up over a long run.
GstBusSyncReply keepErrors(GstBus*, GstMessage* message, gpointer) {
    return GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR ? GST_BUS_PASS : GST_BUS_DROP;
}

bool stoppedByError(GstElement* pipeline) {
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
    gst_object_unref(bus);
    if (message == nullptr) {
        return false;
    }
    gst_message_unref(message);
    return true;
}

}  // namespace

bool StreamReader::open(const char* path, cv::Size size, int decoderThreads) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    return fd >= 0 && start(fd, size, decoderThreads) && finishOpening(size);
}

bool StreamReader::start(int fd, cv::Size size, int decoderThreads) {
    release();
    // The path never enters the pipeline text: the pipeline reads a descriptor we opened.
    fd_ = fd;
    if (size.width < 2 || size.height < 2 || size.width % 2 != 0 || size.height % 2 != 0) {
        release();
        return false;
    }
    pipeline_ = launchPipeline(
        "fdsrc fd=" + std::to_string(fd_) +
            " ! decodebin ! appsink name=frames sync=false max-buffers=2 caps=video/x-raw,format=I420",
        "frames", sink_);
    if (pipeline_ == nullptr) {
        release();
        return false;
    }
    GstBus* bus = gst_element_get_bus(pipeline_);
    gst_bus_set_sync_handler(bus, keepErrors, nullptr, nullptr);
    gst_object_unref(bus);
    decoderThreads_ = decoderThreads;
    g_signal_connect(pipeline_, "deep-element-added", G_CALLBACK(onElementAdded), &decoderThreads_);
    if (gst_element_set_state(pipeline_, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE) {
        release();
        return false;
    }
    starting_ = true;
    return true;
}

bool StreamReader::finishOpening(cv::Size size) {
    if (!starting_) {
        return false;
    }
    starting_ = false;
    if (!prerolled(size) ||
        gst_element_set_state(pipeline_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        release();
        return false;
    }
    return true;
}

// Whether the first frame arrived in the kind of frames this reader converts.
bool StreamReader::prerolled(cv::Size size) {
    if (gst_element_get_state(pipeline_, nullptr, nullptr, kPrerollTimeout) !=
        GST_STATE_CHANGE_SUCCESS) {
        return false;
    }
    GstSample* first = gst_app_sink_try_pull_preroll(GST_APP_SINK(sink_), 0);
    if (first == nullptr) {
        return false;
    }
    GstVideoInfo info;
    const bool alike = gst_video_info_from_caps(&info, gst_sample_get_caps(first)) &&
                       GST_VIDEO_INFO_FORMAT(&info) == GST_VIDEO_FORMAT_I420 &&
                       GST_VIDEO_INFO_WIDTH(&info) == size.width &&
                       GST_VIDEO_INFO_HEIGHT(&info) == size.height &&
                       info.colorimetry.range != GST_VIDEO_COLOR_RANGE_0_255;
    gst_sample_unref(first);
    return alike;
}

StreamReader::StreamReader() : frame_(new GstVideoFrame) {}

StreamReader::~StreamReader() {
    release();
    delete frame_;
}

bool StreamReader::read(cv::Mat& frame) {
    if (pipeline_ == nullptr || starting_) {
        return false;
    }
    letGoOfFrame();
    GstSample* sample = nullptr;
    while ((sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink_), kErrorCheckInterval)) ==
           nullptr) {
        if (gst_app_sink_is_eos(GST_APP_SINK(sink_)) || stoppedByError(pipeline_)) {
            return false;
        }
    }
    GstVideoInfo info;
    if (!gst_video_info_from_caps(&info, gst_sample_get_caps(sample)) ||
        GST_VIDEO_INFO_WIDTH(&info) % 2 != 0 || GST_VIDEO_INFO_HEIGHT(&info) % 2 != 0 ||
        !gst_video_frame_map(frame_, &info, gst_sample_get_buffer(sample), GST_MAP_READ)) {
        gst_sample_unref(sample);
        return false;
    }
    current_ = sample;
    for (int plane = 0; plane < 3; ++plane) {
        const int scale = plane == 0 ? 1 : 2;
        planes_[plane] =
            cv::Mat(GST_VIDEO_FRAME_HEIGHT(frame_) / scale, GST_VIDEO_FRAME_WIDTH(frame_) / scale,
                    CV_8UC1, GST_VIDEO_FRAME_PLANE_DATA(frame_, plane),
                    static_cast<size_t>(GST_VIDEO_FRAME_PLANE_STRIDE(frame_, plane)));
    }
    videoYuvToBgr(packed(), frame);
    return true;
}

bool StreamReader::planes(cv::Mat (&planes)[3]) const {
    if (current_ == nullptr) {
        return false;
    }
    for (int plane = 0; plane < 3; ++plane) {
        planes[plane] = planes_[plane];
    }
    return true;
}

void StreamReader::letGoOfFrame() {
    if (current_ != nullptr) {
        gst_video_frame_unmap(frame_);
        gst_sample_unref(current_);
        current_ = nullptr;
    }
}

// The frame's three planes as one packed image, as the conversion takes them: the decoder's
// own buffer when its rows have no padding, else a copy.
cv::Mat StreamReader::packed() {
    const cv::Mat& luma = planes_[0];
    const size_t lumaSize = luma.total();
    if (luma.isContinuous() && planes_[1].isContinuous() && planes_[2].isContinuous() &&
        planes_[1].data == luma.data + lumaSize &&
        planes_[2].data == luma.data + lumaSize * 5 / 4) {
        return cv::Mat(luma.rows * 3 / 2, luma.cols, CV_8UC1, luma.data);
    }
    packedCopy_.create(luma.rows * 3 / 2, luma.cols, CV_8UC1);
    luma.copyTo(packedCopy_.rowRange(0, luma.rows));
    // Each chroma plane fills half the rows it takes in the packed image.
    cv::Mat chroma = packedCopy_.rowRange(luma.rows, packedCopy_.rows);
    planes_[1].copyTo(cv::Mat(planes_[1].rows, planes_[1].cols, CV_8UC1, chroma.data));
    planes_[2].copyTo(
        cv::Mat(planes_[2].rows, planes_[2].cols, CV_8UC1, chroma.data + planes_[1].total()));
    return packedCopy_;
}

void StreamReader::release() {
    letGoOfFrame();
    starting_ = false;
    if (pipeline_ != nullptr) {
        gst_element_set_state(pipeline_, GST_STATE_NULL);
    }
    if (sink_ != nullptr) {
        gst_object_unref(sink_);
        sink_ = nullptr;
    }
    if (pipeline_ != nullptr) {
        gst_object_unref(pipeline_);
        pipeline_ = nullptr;
    }
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

}  // namespace tandemreel
