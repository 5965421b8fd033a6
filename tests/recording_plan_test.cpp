#include "compose/recording_plan.h"

#include <gtest/gtest.h>

namespace tandemreel {
namespace {

TEST(MuxerForPath, Table) {
    const struct {
        const char* path;
        const char* muxer;
    } cases[] = {
        {"out.avi", "avimux"},      {"OUT.AVI", "avimux"},      {"dir.x/out.mkv", "matroskamux"},
        {"a.mov", "qtmux"},         {"a.mp4", "qtmux"},         {"a.MP4", "qtmux"},
        {"a.webm", ""},             {"noextension", ""},        {"dir.avi/noext", ""},
        {"a.avi.tmp", ""},          {".avi", "avimux"},         {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(muxerForPath(c.path), c.muxer);
    }
}

TEST(RecordingPipeline, PathNeverEntersThePipeline) {
    const std::string pipeline = recordingPipeline("jpegenc", "avimux", 7, 4);
    EXPECT_EQ(pipeline.rfind("appsrc ", 0), 0u);
    EXPECT_NE(pipeline.find("colorimetry=1:4:0:0"), std::string::npos);
    EXPECT_NE(pipeline.find("! jpegenc ! avimux ! fdsink fd=7"), std::string::npos);
    EXPECT_NE(pipeline.find("n-threads=4"), std::string::npos);
}

}  // namespace
}  // namespace tandemreel
