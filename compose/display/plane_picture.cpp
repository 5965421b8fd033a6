/*
 * Makes a grey frame out of one plane of a decoded picture, so that it can be shown like any other
 * picture. The format is checked first, and whatever cannot be copied sample for sample comes back
 * as the unchanged picture, as it does when memory runs out. Otherwise a new frame goes into the
 * caller's holder and is filled row by row, with chroma repeated up to full size.
 */
#include "compose/display/plane_picture.h"

#include <cstdint>
#include <cstring>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

namespace tandemreel {

Plane nextPlane(Plane plane) {
    switch (plane) {
    case Plane::Picture: return Plane::Y;
    case Plane::Y: return Plane::U;
    case Plane::U: return Plane::V;
    case Plane::V: break;
    }
    return Plane::Picture;
}

namespace {

// A depth not listed here, such as 11, has no grey format to go to, and the caller then keeps the
// picture.
AVPixelFormat greyOfDepth(int depth) {
    switch (depth) {
    case 8: return AV_PIX_FMT_GRAY8;
    case 9: return AV_PIX_FMT_GRAY9LE;
    case 10: return AV_PIX_FMT_GRAY10LE;
    case 12: return AV_PIX_FMT_GRAY12LE;
    case 14: return AV_PIX_FMT_GRAY14LE;
    case 16: return AV_PIX_FMT_GRAY16LE;
    default: return AV_PIX_FMT_NONE;
    }
}

}  // namespace

DecodedPicture planePicture(const DecodedPicture& picture, Plane plane, FrameHandle& holder) {
    if (plane == Plane::Picture || picture.frame == nullptr) {
        return picture;
    }
    const AVFrame& frame = *picture.frame;
    const AVPixFmtDescriptor* format = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame.format));
    // Relies on the enum's order: Y, U and V are 1 to 3 and become components 0 to 2.
    const int c = static_cast<int>(plane) - 1;
    // Big-endian samples are refused because the bytes are copied as they are into little-endian
    // grey formats. The last test keeps the alpha of a two-component format from passing for U.
    if (format == nullptr || (format->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_HWACCEL |
                                               AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_BE)) != 0 ||
        (format->flags & AV_PIX_FMT_FLAG_PLANAR) == 0 || c >= format->nb_components || (format->nb_components < 3 && c > 0)) {
        return picture;
    }
    const AVComponentDescriptor& component = format->comp[c];
    const int bytes = component.depth > 8 ? 2 : 1;
    const AVPixelFormat grey = greyOfDepth(component.depth);
    // The samples must lie next to each other and fill their low bits. NV12's interleaved chroma
    // fails by its step of 2 for one byte, P010 by its shift.
    if (grey == AV_PIX_FMT_NONE || component.step != bytes || component.offset != 0 || component.shift != 0) {
        return picture;
    }
    // Replaces whatever the holder had, so a picture made earlier with the same holder must no
    // longer be used.
    holder.reset(av_frame_alloc());
    if (holder == nullptr) {
        return picture;
    }
    holder->format = grey;
    holder->width = frame.width;
    holder->height = frame.height;
    holder->color_range = AVCOL_RANGE_JPEG;  // each sample its own grey level, as stored
    if (av_frame_get_buffer(holder.get(), 0) < 0) {
        holder.reset();
        return picture;
    }
    const bool chroma = c == 1 || c == 2;
    const int sx = chroma ? format->log2_chroma_w : 0;
    const int sy = chroma ? format->log2_chroma_h : 0;
    const std::uint8_t* source = frame.data[component.plane];
    for (int y = 0; y < frame.height; ++y) {
        // With 4:2:0, output rows 6 and 7 both come from chroma row 3. The offset is signed and
        // wide because a linesize may be negative.
        const std::uint8_t* row = source + static_cast<std::ptrdiff_t>(y >> sy) * frame.linesize[component.plane];
        std::uint8_t* into = holder->data[0] + static_cast<std::ptrdiff_t>(y) * holder->linesize[0];
        if (sx == 0) {
            std::memcpy(into, row, static_cast<std::size_t>(frame.width) * bytes);
            continue;
        }
        for (int x = 0; x < frame.width; ++x) {
            std::memcpy(into + static_cast<std::ptrdiff_t>(x) * bytes, row + static_cast<std::ptrdiff_t>(x >> sx) * bytes,
                        static_cast<std::size_t>(bytes));
        }
    }
    // The returned picture only points at the holder's frame and is valid as long as the holder
    // keeps it.
    return {holder.get(), picture.orientation};
}

}  // namespace tandemreel
