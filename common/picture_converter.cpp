#include "common/picture_converter.h"

#include "common/cpus.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace tandemreel {

namespace {

bool isFullRange(const AVFrame& frame) {
    switch (frame.format) {
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ440P:
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUVJ411P: return true;
    default: return frame.color_range == AVCOL_RANGE_JPEG;
    }
}

void turn(const cv::Mat& from, cv::Mat& to, Orientation orientation) { turnUpright(from, to, orientation); }

}  // namespace

void turnUpright(const cv::Mat& from, cv::Mat& to, Orientation orientation) {
    switch (orientation) {
    case Orientation::Clockwise: cv::rotate(from, to, cv::ROTATE_90_CLOCKWISE); break;
    case Orientation::Counterclockwise: cv::rotate(from, to, cv::ROTATE_90_COUNTERCLOCKWISE); break;
    case Orientation::HalfTurn: cv::rotate(from, to, cv::ROTATE_180); break;
    case Orientation::Transposed: cv::transpose(from, to); break;
    case Orientation::AntiTransposed:
        cv::transpose(from, to);
        cv::flip(to, to, -1);
        break;
    case Orientation::MirroredLeftRight: cv::flip(from, to, 1); break;
    case Orientation::UpsideDown: cv::flip(from, to, 0); break;
    case Orientation::AsStored: from.copyTo(to); break;
    }
}

namespace {

void keepBuffer(void*, uint8_t*) {}  // the image's memory stays the caller's

// An image the library's converters may write straight into: their vector stores run past the
// last pixel of a row (and of the last row), so each row is padded to whole 64-byte blocks and
// beyond, with a spare row after the last.
cv::Mat paddedImage(cv::Size size) {
    constexpr int kSparePixels = 64;
    const int columns = (size.width + kSparePixels + 63) / 64 * 64;
    cv::Mat storage(size.height + 1, columns, CV_8UC3);
    return storage(cv::Rect(0, 0, size.width, size.height));
}

// A scaler of the picture into BGR at that size on that many threads, or none.
ScalerHandle newScaler(const AVFrame& picture, cv::Size size, int flags, int threads) {
    ScalerHandle scaler(sws_alloc_context());
    if (scaler == nullptr) {
        return nullptr;
    }
    SwsContext* s = scaler.get();
    const bool set = av_opt_set_int(s, "srcw", picture.width, 0) >= 0 &&
                     av_opt_set_int(s, "srch", picture.height, 0) >= 0 &&
                     av_opt_set_pixel_fmt(s, "src_format", static_cast<AVPixelFormat>(picture.format), 0) >= 0 &&
                     av_opt_set_int(s, "dstw", size.width, 0) >= 0 &&
                     av_opt_set_int(s, "dsth", size.height, 0) >= 0 &&
                     av_opt_set_pixel_fmt(s, "dst_format", AV_PIX_FMT_BGR24, 0) >= 0 &&
                     av_opt_set_int(s, "sws_flags", flags, 0) >= 0 &&
                     av_opt_set_int(s, "threads", threads, 0) >= 0;
    if (!set || sws_init_context(s, nullptr, nullptr) < 0) {
        return nullptr;
    }
    return scaler;
}

}  // namespace

int colourMatrixOf(const AVFrame& picture) {
    int matrix = 0;
    static_assert(sizeof matrix == sizeof picture.colorspace);
    std::memcpy(&matrix, &picture.colorspace, sizeof matrix);
    return matrix;
}

bool PictureConverter::Key::operator==(const Key& other) const {
    return width == other.width && height == other.height && format == other.format &&
           targetWidth == other.targetWidth && targetHeight == other.targetHeight &&
           colorspace == other.colorspace && fullRange == other.fullRange;
}

PictureConverter::PictureConverter(int filter) : flags_(filter) {}

PictureConverter::~PictureConverter() { reset(); }

void PictureConverter::reset() {
    context_.reset();
    key_ = Key{};
    stored_.release();
    staged_.release();
}

void PictureConverter::put(const AVFrame& picture, Orientation orientation, cv::Mat& frame) {
    const bool swap = swapsSides(orientation);
    const cv::Size stored(picture.width, picture.height);
    const cv::Size upright = swap ? cv::Size(stored.height, stored.width) : stored;
    const bool own = frame.empty() || frame.type() != CV_8UC3;
    if (own) {
        frame = paddedImage(upright);
    }
    if (orientation == Orientation::AsStored) {
        if (own) {
            convert(picture, frame, frame.size());
        } else {
            // A place in a larger image: what the library writes past its rows is not ours.
            convert(picture, staged_, frame.size());
            staged_.copyTo(frame);
        }
        return;
    }
    // Scaled (when the picture's size changed) before it is turned into its place.
    const cv::Size place = frame.size();
    convert(picture, stored_, swap ? cv::Size(place.height, place.width) : place);
    turn(stored_, frame, orientation);
}

// Into a padded image only, made anew when the size changes.
void PictureConverter::convert(const AVFrame& picture, cv::Mat& target, cv::Size size) {
    if (target.size() != size) {
        target = paddedImage(size);
    }
    if (!scale(picture, target)) {
        target.setTo(cv::Scalar::all(0));
    }
}

const cv::Mat& PictureConverter::putRows(const AVFrame& picture, cv::Size size, int first, int count) {
    if (rows_.size() != size) {
        rows_ = paddedImage(size);
        rows_.setTo(cv::Scalar::all(0));
    }
    const int from = std::clamp(first, 0, size.height);
    const int to = std::clamp(first + count, from, size.height);
    if (to > from && !scale(picture, rows_, from, to - from)) {
        rows_(cv::Rect(0, from, size.width, to - from)).setTo(cv::Scalar::all(0));
    }
    return rows_;
}

bool PictureConverter::prepare(const AVFrame& picture, cv::Size size) {
    const bool fullRange = isFullRange(picture);
    const Key key{picture.width, picture.height, picture.format, size.width, size.height,
                  colourMatrixOf(picture), fullRange};
    if (context_ == nullptr || !(key == key_)) {
        context_.reset();
        // Tried on one thread first (a tenth of the set-up on several): a set-up that fails on
        // several threads leaves what it made for them unfreed, and one that cannot be made on
        // one thread cannot be made on several. Where threads are scarce the scaler's own may
        // not all start: it then scales on the one.
        context_ = newScaler(picture, size, flags_, 1);
        const int threads = std::max(1, usableCpus() / 2);
        if (context_ != nullptr && threads > 1) {
            if (ScalerHandle shared = newScaler(picture, size, flags_, threads)) {
                context_ = std::move(shared);
            }
        }
        if (context_ == nullptr) {
            return false;
        }
        // The matrix the stream is tagged with; BT.601 where it is not.
        const int* matrix = sws_getCoefficients(key.colorspace);
        if (sws_setColorspaceDetails(context_.get(), matrix, fullRange ? 1 : 0, sws_getCoefficients(SWS_CS_DEFAULT),
                                     1, 0, 1 << 16, 1 << 16) < 0) {
            context_.reset();
            return false;
        }
        key_ = key;
    }
    return true;
}

bool PictureConverter::scale(const AVFrame& picture, cv::Mat& target, int first, int count) {
    const cv::Size size = target.size();
    if (!prepare(picture, size)) {
        return false;
    }
    const FrameHandle held(av_frame_alloc());
    AVFrame* out = held.get();
    if (out == nullptr) {
        return false;
    }
    out->format = AV_PIX_FMT_BGR24;
    out->width = size.width;
    out->height = size.height;
    out->data[0] = target.data;
    out->linesize[0] = static_cast<int>(target.step);
    out->buf[0] = av_buffer_create(target.data, target.step * static_cast<size_t>(target.rows),
                                   keepBuffer, nullptr, 0);
    bool scaled = false;
    if (count <= 0 || (first == 0 && count >= size.height)) {
        scaled = out->buf[0] != nullptr && sws_scale_frame(context_.get(), out, &picture) >= 0;
    } else if (out->buf[0] != nullptr && sws_frame_start(context_.get(), out, &picture) >= 0) {
        // Only the rows asked for, widened to the scaler's alignment: each as the whole would be.
        const int align = std::max(1, static_cast<int>(sws_receive_slice_alignment(context_.get())));
        const int from = first / align * align;
        const int to = std::min(size.height, (first + count + align - 1) / align * align);
        scaled = sws_send_slice(context_.get(), 0, static_cast<unsigned>(picture.height)) >= 0 &&
                 sws_receive_slice(context_.get(), static_cast<unsigned>(from), static_cast<unsigned>(to - from)) >= 0;
        sws_frame_end(context_.get());
    }
    return scaled;
}

}  // namespace tandemreel
