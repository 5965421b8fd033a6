// libFuzzer target: the bytes are an input held in memory, read as the program reads its inputs
// (the rate rules, every picture upright onto a canvas place, its decoded planes), without files.
#include "common/quiet_libraries.h"
#include "compose/canvas/canvas.h"
#include "compose/tracks/rates.h"
#include "compose/tracks/video_reader.h"
#include "compose/recording/jpeg_planes.h"

#include <cstdint>
#include <cstdlib>

namespace {

// Enough passes to go past the first frames and a size change, few enough to stay fast.
constexpr int kPasses = 48;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    tandemreel::quietLibraries();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tandemreel;
    VideoReader reader;
    if (!reader.openBytes(data, size)) {
        return 0;
    }
    (void)validSourceFps(reader.fps());
    (void)reader.frameCount();
    cv::Mat first;
    if (!reader.read(first) || first.empty()) {
        return 0;
    }
    // Later pictures go into a place of the first one's size, as on the canvas.
    cv::Mat canvas(first.rows + 8, first.cols + 8, CV_8UC3, cv::Scalar::all(0));
    cv::Mat place = canvas(cv::Rect(4, 4, first.cols, first.rows));
    first.copyTo(place);
    for (int pass = 1; pass < kPasses; ++pass) {
        cv::Mat frame = place;
        if (!reader.read(frame)) {
            break;
        }
        cv::Mat planes[3];
        std::shared_ptr<const void> keep;
        // 4:2:0 planes, their chroma half the luma rounded up (the recording takes even sizes only).
        if (studioPlanesOf(reader.picture(), planes, keep) &&
            (planes[1].size() != cv::Size((planes[0].cols + 1) / 2, (planes[0].rows + 1) / 2) ||
             planes[2].size() != planes[1].size())) {
            std::abort();
        }
    }
    return 0;
}
