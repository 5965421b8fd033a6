// The per-pass work of the program's own code that stands apart from FFmpeg makes no heap
// allocation: the canvas's regions, the recording's conversions into the encoder's planes, the
// pacing. FFmpeg's scaler, which the reader's and the window's conversions call, allocates small
// references to the frames it is given on every call of its own, and is not counted here.
// Every allocation of the process is counted by replacing the C library's allocator entry points.
#include "compose/canvas/canvas.h"
#include "compose/display/pacing.h"
#include "compose/player/pass_clock.h"
#include "compose/recording/jpeg_planes.h"

#include <gtest/gtest.h>

#include <opencv2/core/utility.hpp>

#include <atomic>
#include <vector>
#include <functional>
#include <cstdlib>
#include <malloc.h>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
}

namespace {

std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
std::atomic<long> largestAllocation{0};

void count(size_t size = 0) {
    if (counting.load(std::memory_order_relaxed)) {
        allocations.fetch_add(1, std::memory_order_relaxed);
        if (static_cast<long>(size) > largestAllocation) {
            largestAllocation = static_cast<long>(size);
        }
    }
}

}  // namespace

extern "C" {
void* malloc(size_t size) {
    count(size);
    return __libc_malloc(size);
}
void* calloc(size_t n, size_t size) {
    count(n * size);
    return __libc_calloc(n, size);
}
void* realloc(void* pointer, size_t size) {
    count(size);
    return __libc_realloc(pointer, size);
}
void* memalign(size_t alignment, size_t size) {
    count(size);
    return __libc_memalign(alignment, size);
}
void* aligned_alloc(size_t alignment, size_t size) {
    count(size);
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, size_t alignment, size_t size) {
    count(size);
    *out = __libc_memalign(alignment, size);
    return *out != nullptr ? 0 : 12;  // ENOMEM
}
}

namespace tandemreel {
namespace {

long allocationsDuring(int passes, const std::function<void()>& pass) {
    // The library's thread pool allocates its own tasks; what is counted here is ours.
    cv::setNumThreads(0);
    pass();  // the first pass may set up what later ones reuse
    allocations = 0;
    largestAllocation = 0;
    counting = true;
    for (int i = 0; i < passes; ++i) {
        pass();
    }
    counting = false;
    return allocations;
}

TEST(PerPass, ReadingIntoTheCanvasKeepsItsPlace) {
    Canvas canvas;
    const std::vector<cv::Size> sizes = {{64, 48}, {48, 32}};
    testing::internal::CaptureStdout();
    layoutCanvas(canvas, sizes, Arrangement::Column, 30);
    testing::internal::GetCapturedStdout();
    const cv::Mat decoded1(48, 64, CV_8UC3, cv::Scalar(9));
    const cv::Mat decoded2(32, 48, CV_8UC3, cv::Scalar(8));
    cv::Mat frame1;
    cv::Mat frame2;
    canvas.region(0);  // the canvas is made on first use
    // What a reader does with a same-size view: copies into it.
    EXPECT_EQ(allocationsDuring(100,
                                [&] {
                                    frame1 = canvas.region(0);
                                    frame2 = canvas.region(1);
                                    decoded1.copyTo(frame1);
                                    decoded2.copyTo(frame2);
                                }),
              0);
    EXPECT_EQ(frame1.data, canvas.image().ptr(4, 4));
    EXPECT_EQ(frame2.data, canvas.image().ptr(56, 4));
}

TEST(PerPass, ConvertingForTheRecordingAllocatesNothing) {
    // The stream writer's two ways from a pass to the encoder's planes, into a kept buffer.
    const cv::Mat canvas(48, 96, CV_8UC3, cv::Scalar(10, 120, 200));
    cv::Mat buffer(72, 96, CV_8UC1);
    const cv::Mat decoded(36, 32, CV_8UC1, cv::Scalar(100));
    const cv::Mat frame[3] = {decoded.rowRange(0, 24), decoded.rowRange(24, 30).colRange(0, 16),
                              decoded.rowRange(30, 36).colRange(0, 16)};
    cv::Mat place[3] = {buffer.rowRange(0, 24).colRange(4, 36),
                        buffer.rowRange(48, 60).colRange(2, 18),
                        buffer.rowRange(60, 72).colRange(2, 18)};
    EXPECT_EQ(allocationsDuring(100,
                                [&] {
                                    bgrToJpegYuv(canvas, buffer);
                                    for (int plane = 0; plane < 3; ++plane) {
                                        videoToJpegPlane(frame[plane], place[plane], plane);
                                    }
                                }),
              0);
}

TEST(PerPass, PacingAllocatesNothing) {
    int sink = 0;
    PassClock clock(30);
    EXPECT_EQ(allocationsDuring(1000,
                                [&] {
                                    clock.passMade(std::chrono::steady_clock::now());
                                    sink += clock.due(clock.deadline()) ? 1 : 0;
                                    sink += isEscapeKey(sink) ? 1 : 0;
                                }),
              0);
    EXPECT_GT(sink, 0);
}

}  // namespace
}  // namespace tandemreel
