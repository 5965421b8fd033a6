/*
 * Reads the samples behind one point of the upright picture straight from the decoded frame. The
 * point is checked against the upright size, turned back into the stored picture's coordinates,
 * and then read component by component. samplesAt() does this work and sampleValuesAt() only joins
 * its result into text, so whatever yields no samples yields an empty string.
 */
#include "compose/display/pixel_values.h"

#include <cstdint>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

namespace tandemreel {

namespace {

// The stored picture's point that the upright picture shows at (x, y).
void storedPoint(Orientation turn, int width, int height, int x, int y, int& sx, int& sy) {
    // Width and height are the stored picture's. For a 1920x1080 frame shown clockwise, the
    // upright corner (0, 0) is the stored point (0, 1079), the bottom left.
    switch (turn) {
    case Orientation::AsStored: sx = x; sy = y; break;
    case Orientation::Clockwise: sx = y; sy = height - 1 - x; break;
    case Orientation::Counterclockwise: sx = width - 1 - y; sy = x; break;
    case Orientation::Transposed: sx = y; sy = x; break;
    case Orientation::AntiTransposed: sx = width - 1 - y; sy = height - 1 - x; break;
    case Orientation::HalfTurn: sx = width - 1 - x; sy = height - 1 - y; break;
    case Orientation::MirroredLeftRight: sx = width - 1 - x; sy = y; break;
    case Orientation::UpsideDown: sx = x; sy = height - 1 - y; break;
    }
}

}  // namespace

SampleValues samplesAt(const DecodedPicture& picture, int x, int y) {
    SampleValues samples;
    if (picture.frame == nullptr) {
        return samples;
    }
    const AVFrame& frame = *picture.frame;
    const AVPixFmtDescriptor* format = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame.format));
    if (format == nullptr || (format->flags & (AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BITSTREAM)) != 0) {
        return samples;
    }
    // A quarter turn exchanges the sides, so the bounds must be the upright ones: 1920x1080 stored
    // sideways accepts x up to 1079 and y up to 1919.
    const bool sideways = swapsSides(picture.orientation);
    const int shownWidth = sideways ? frame.height : frame.width;
    const int shownHeight = sideways ? frame.width : frame.height;
    if (x < 0 || y < 0 || x >= shownWidth || y >= shownHeight) {
        return samples;
    }
    int sx = 0;
    int sy = 0;
    storedPoint(picture.orientation, frame.width, frame.height, x, y, sx, sy);
    const bool rgb = (format->flags & AV_PIX_FMT_FLAG_RGB) != 0;
    const bool palette = (format->flags & AV_PIX_FMT_FLAG_PAL) != 0;
    const char yuvNames[4] = {'Y', 'U', 'V', 'A'};
    const char rgbNames[4] = {'R', 'G', 'B', 'A'};
    // Palette formats never enter the loop and give no samples, since their stored value is an
    // index and not a colour.
    for (int c = 0; c < format->nb_components && c < 4 && !palette; ++c) {
        const bool chroma = !rgb && (c == 1 || c == 2);
        // Subsampled chroma has fewer samples than pixels: in 4:2:0 the point (5, 3) reads chroma
        // sample (2, 1).
        const int cx = chroma ? sx >> format->log2_chroma_w : sx;
        const int cy = chroma ? sy >> format->log2_chroma_h : sy;
        std::uint32_t value = 0;
        // Reads one sample; the last argument is the size in bytes of the element written and must
        // match value's 32 bits.
        av_read_image_line2(&value, const_cast<const std::uint8_t**>(frame.data), frame.linesize, format, cx, cy, c, 1,
                            0, 4);
        // A format with only two components is grey with alpha, so its second is named A and not U
        // or G.
        samples.names[c] = format->nb_components <= 2 && c == 1 ? 'A' : (rgb ? rgbNames : yuvNames)[c];
        samples.values[c] = value;
        samples.count = c + 1;
    }
    return samples;
}

std::string sampleValuesAt(const DecodedPicture& picture, int x, int y) {
    const SampleValues samples = samplesAt(picture, x, y);
    std::string text;
    for (int c = 0; c < samples.count; ++c) {
        text += (text.empty() ? "" : " ") + std::string(1, samples.names[c]) + " " + std::to_string(samples.values[c]);
    }
    return text;
}

}  // namespace tandemreel
