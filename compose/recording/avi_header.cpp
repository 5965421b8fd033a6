/*
 * Rewrites the frame size in an AVI header held in memory, once the bytes prove to carry the
 * claimed size. One pass over the header list's chunks finds the main header and the first video
 * stream's format, keeping pointers into the caller's buffer. The fields are overwritten in place
 * only after both are found and match, through byte-wise little-endian helpers that depend on
 * neither the host's byte order nor alignment.
 */
#include "compose/recording/avi_header.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace tandemreel {

namespace {

uint32_t read32(const unsigned char* at) {
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
           static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}

void write32(unsigned char* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        at[i] = static_cast<unsigned char>(value >> (8 * i));
    }
}

bool isTag(const unsigned char* at, const char* tag) {
    return std::memcmp(at, tag, 4) == 0;
}

}  // namespace

bool patchAviFrameSize(unsigned char* head, size_t length, int claimedWidth, int claimedHeight,
                       int width, int height) {
    // RIFF "AVI " { LIST "hdrl" { "avih" ..., LIST "strl" { "strh", "strf" }... } ...
    if (length < 24 || !isTag(head, "RIFF") || !isTag(head + 8, "AVI ") || !isTag(head + 12, "LIST") ||
        !isTag(head + 20, "hdrl")) {
        return false;
    }
    // The list's size counts from its type tag at 20, so the list ends at 20 + size, or sooner
    // where fewer bytes are held.
    const size_t end = std::min<size_t>(length, 20 + static_cast<size_t>(read32(head + 16)));
    unsigned char* mainHeader = nullptr;   // AVIMAINHEADER's data
    unsigned char* streamFormat = nullptr;  // the video stream's BITMAPINFOHEADER
    bool video = false;
    for (size_t at = 24; at + 8 <= end;) {
        const size_t size = read32(head + at + 4);
        unsigned char* data = head + at + 8;
        if (isTag(head + at, "LIST")) {
            at += 12;  // into the stream's list: its chunks follow
            continue;
        }
        // A chunk reaching past the end stops the walk, so the pointers kept have their whole data
        // inside head.
        if (at + 8 + size > end) {
            break;
        }
        if (isTag(head + at, "avih") && size >= 40) {
            mainHeader = data;
        } else if (isTag(head + at, "strh") && size >= 4) {
            video = isTag(data, "vids");
        } else if (isTag(head + at, "strf") && video && size >= 24 && streamFormat == nullptr) {
            streamFormat = data;
        }
        // Chunks are padded to an even length: a size of 5 moves on by 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    const auto cw = static_cast<uint32_t>(claimedWidth);
    const auto ch = static_cast<uint32_t>(claimedHeight);
    // dwWidth, dwHeight of the main header; biWidth, biHeight of the stream's.
    if (mainHeader == nullptr || streamFormat == nullptr || read32(mainHeader + 32) != cw ||
        read32(mainHeader + 36) != ch || read32(streamFormat + 4) != cw ||
        read32(streamFormat + 8) != ch) {
        // Nothing has been written yet, so a refused header stays as it was.
        return false;
    }
    const auto w = static_cast<uint32_t>(width);
    const auto h = static_cast<uint32_t>(height);
    write32(mainHeader + 32, w);
    write32(mainHeader + 36, h);
    write32(streamFormat + 4, w);
    write32(streamFormat + 8, h);
    // biSizeImage, where the muxer worked it out from the size.
    if (read32(streamFormat + 20) == cw * ch) {
        write32(streamFormat + 20, w * h);
    } else if (read32(streamFormat + 20) == cw * ch * 3) {
        write32(streamFormat + 20, w * h * 3);
    }
    return true;
}

}  // namespace tandemreel
