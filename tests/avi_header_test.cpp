/*
 * Checks the patching of frame sizes in an AVI header against one built here byte by byte. The
 * builder lays out the chunks, the offset constants say where the sizes fall in them, and both
 * tests patch a copy and read it back. A change to the layout therefore needs matching changes to
 * the constants and to the chunk lengths written into the header.
 */
#include "compose/recording/avi_header.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace tandemreel {
namespace {

// Lowest byte first, as RIFF stores its numbers: 100000 (0x186A0) becomes A0 86 01 00.
void put32(std::vector<unsigned char>& bytes, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes.push_back(static_cast<unsigned char>(value >> (8 * i)));
    }
}

void putTag(std::vector<unsigned char>& bytes, const char* tag) {
    for (int i = 0; i < 4; ++i) {
        bytes.push_back(static_cast<unsigned char>(tag[i]));
    }
}

// Reads in the machine's own byte order, so it undoes put32 on a little-endian machine. The caller
// keeps at + 4 within the bytes.
uint32_t get32(const std::vector<unsigned char>& bytes, size_t at) {
    uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

// The header GStreamer's AVI muxer writes for one Motion-JPEG stream of that size.
std::vector<unsigned char> aviHeader(uint32_t width, uint32_t height) {
    std::vector<unsigned char> h;
    putTag(h, "RIFF"), put32(h, 100000), putTag(h, "AVI ");
    // The list's length counts its tag (4), the avih chunk (8 + 56), the head of the inner list
    // (12), strh (8 + 56) and strf (8 + 40).
    putTag(h, "LIST"), put32(h, 4 + 64 + 12 + 64 + 48), putTag(h, "hdrl");
    putTag(h, "avih"), put32(h, 56);
    for (int i = 0; i < 8; ++i) {
        put32(h, i == 4 ? 3 : 0);  // the frame count among them
    }
    put32(h, width), put32(h, height), put32(h, 0), put32(h, 0), put32(h, 0), put32(h, 0);
    putTag(h, "LIST"), put32(h, 4 + 64 + 48), putTag(h, "strl");
    putTag(h, "strh"), put32(h, 56), putTag(h, "vids"), putTag(h, "MJPG");
    for (int i = 0; i < 12; ++i) {
        put32(h, 0);
    }
    putTag(h, "strf"), put32(h, 40), put32(h, 40), put32(h, width), put32(h, height), put32(h, 0x180001);
    putTag(h, "MJPG"), put32(h, width * height);
    for (int i = 0; i < 4; ++i) {
        put32(h, 0);
    }
    putTag(h, "JUNK"), put32(h, 0);
    return h;
}

// Past the RIFF head, the list head, the avih tag and length, and eight numbers: byte 64.
constexpr size_t kAvihWidth = 12 + 12 + 8 + 32;
// From there, 24 bytes end avih, 12 open the inner list, 64 are strh, 8 head strf and 4 hold its
// own size: byte 176.
constexpr size_t kStrfWidth = kAvihWidth + 24 + 12 + 64 + 8 + 4;

TEST(PatchAviFrameSize, PutsTheRealSizeWhereTheClaimedOneStands) {
    std::vector<unsigned char> head = aviHeader(4096, 2168);
    ASSERT_TRUE(patchAviFrameSize(head.data(), head.size(), 4096, 2168, 7692, 2168));
    EXPECT_EQ(get32(head, kAvihWidth), 7692u);
    EXPECT_EQ(get32(head, kAvihWidth + 4), 2168u);
    EXPECT_EQ(get32(head, kStrfWidth), 7692u);
    EXPECT_EQ(get32(head, kStrfWidth + 4), 2168u);
    EXPECT_EQ(get32(head, kStrfWidth + 16), 7692u * 2168u);
    EXPECT_EQ(get32(head, kAvihWidth - 16), 3u);  // the frame count stays
}

TEST(PatchAviFrameSize, LeavesAnythingElseAlone) {
    const struct {
        const char* what;
        size_t at;  // a byte made wrong, or none
        // Chooses the case: 0 leaves the header whole, 1 spoils the byte at "at", and more is the
        // length passed on.
        size_t length;
        int claimedWidth;
    } cases[] = {
        {"another size than claimed", 0, 0, 4000},
        {"not RIFF", 0, 1, 4096},
        {"not AVI", 8, 1, 4096},
        {"cut before the stream format", 0, 150, 4096},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<unsigned char> before = aviHeader(4096, 4096);
        std::vector<unsigned char> head = before;
        size_t length = head.size();
        if (c.length == 1) {
            head[c.at] = 'X';
        } else if (c.length > 1) {
            length = c.length;
        }
        // Copied after the spoiling, so the comparison shows that a refused patch changed nothing,
        // even in the bytes beyond a shortened length.
        const std::vector<unsigned char> given = head;
        EXPECT_FALSE(patchAviFrameSize(head.data(), length, c.claimedWidth, 4096, 7692, 4332));
        EXPECT_EQ(head, given);
    }
    EXPECT_FALSE(patchAviFrameSize(nullptr, 0, 4096, 4096, 7692, 4332));
}

}  // namespace
}  // namespace tandemreel
