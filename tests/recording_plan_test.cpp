#include "compose/recording/recording_plan.h"
#include "compose/recording/stream_limits.h"

#include <gtest/gtest.h>

namespace tandemreel {
namespace {

TEST(MuxersForPath, Table) {
    using Muxers = std::vector<std::string>;
    const struct {
        const char* path;
        Muxers muxers;
    } cases[] = {
        {"out.avi", {"avimux"}},
        {"OUT.AVI", {"avimux"}},
        {"dir.x/out.mkv", {"matroskamux"}},
        {"a.mov", {"qtmux", "avmux_mov"}},
        {"a.MP4", {"qtmux", "avmux_mp4"}},
        {".avi", {"avimux"}},
        {"a.webm", {}},
        {"noextension", {}},
        {"dir.avi/noext", {}},
        {"a.avi.tmp", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(muxersForPath(c.path), c.muxers);
    }
}

TEST(ExtensionOf, Table) {
    const struct {
        const char* path;
        const char* extension;
    } cases[] = {
        {"out.avi", ".avi"}, {"dir/OUT.Mkv", ".Mkv"}, {"dir.x/noext", ""}, {"a.b.mov", ".mov"},
        {"noext", ""},       {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(extensionOf(c.path), c.extension);
    }
}

TEST(RecordingPipeline, PathNeverEntersThePipeline) {
    const std::string pipeline = recordingPipeline("jpegenc", "avimux", 7);
    EXPECT_EQ(pipeline.rfind("appsrc name=canvas ! jpegenc ! ", 0), 0u);
    EXPECT_NE(pipeline.find("! avimux ! fdsink sync=false fd=7"), std::string::npos);
    EXPECT_EQ(pipeline.find("capssetter"), std::string::npos);
    // A size the muxer refuses is claimed to be one it takes, after the encoder.
    EXPECT_NE(recordingPipeline("jpegenc", "avimux", 7, {4096, 2168})
                  .find("! capssetter caps=\"image/jpeg,width=4096,height=2168\" ! avimux !"),
              std::string::npos);
}

// Read from the installed plug-ins' pad templates, which the recording tests rely on.
TEST(StreamTakesSize, FollowsTheInstalledMuxersLimits) {
    const struct {
        const char* muxer;
        int width;
        int height;
        bool takes;
    } cases[] = {
        {"avimux", 16, 16, true},          {"avimux", 4096, 4096, true},
        {"avimux", 4097, 480, false},      {"avimux", 14, 9, false},
        {"matroskamux", 1, 1, true},       {"matroskamux", 7692, 2168, true},
        {"matroskamux", 65500, 8, true},   {"matroskamux", 65501, 8, false},  // beyond JPEG
        {"qtmux", 15, 480, false},         {"avmux_mov", 14, 9, true},
        {"avmux_avi", 640, 480, false},    // libav's AVI muxer takes no Motion-JPEG
        {"no_such_muxer", 640, 480, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.muxer) + " " + std::to_string(c.width) + "x" +
                     std::to_string(c.height));
        EXPECT_EQ(streamTakesSize("avenc_mjpeg", c.muxer, c.width, c.height), c.takes);
    }
    EXPECT_FALSE(streamTakesSize("no_such_encoder", "matroskamux", 64, 48));
}

}  // namespace
}  // namespace tandemreel
