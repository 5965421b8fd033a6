#include "compose/recording/recording_plan.h"
#include "compose/recording/container.h"

#include <gtest/gtest.h>

namespace tandemreel {
namespace {

// Every container FFmpeg can mux Motion-JPEG into by the path's extension; no other, and none
// whose muxer would open files of its own.
TEST(ContainerTakesMotionJpeg, Table) {
    const struct {
        const char* path;
        bool takes;
    } cases[] = {
        {"out.avi", true},    {"OUT.AVI", true},     {"dir.x/out.mkv", true}, {"a.mov", true},
        {"a.MP4", true},      {"a.nut", true},       {"a.mjpeg", true},       {".avi", true},
        {"a.webm", false},    {"a.jpg", false},      {"a.png", false},        {"a.txt", false},
        {"noextension", false}, {"dir.avi/noext", false}, {"a.avi.tmp", false}, {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(containerTakesMotionJpeg(c.path), c.takes);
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

}  // namespace
}  // namespace tandemreel
