#include "clip_maker.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <cmath>
#include <cstdio>
#include <fstream>

namespace tandemreel::testing {

namespace {

// Steps of 15 survive two generations of JPEG's rounding on flat areas with room to spare.
constexpr int kStep = 15;
constexpr int kBase = 20;
constexpr int kLevels = 15;
// Two colour channels of 15 levels give 225 distinct frames; changing the levels means changing
// the shared constant too. The top level, 20 + 15 * 14 = 230, still fits in a byte.
static_assert(kLevels * kLevels == kDistinctFrames);

// Rounds to the nearest level, so an error of up to 7 either way is absorbed: 43 to 57 all read as
// level 2. Values far outside the range give levels the caller must reject.
int levelOf(int value) {
    return static_cast<int>(std::lround((value - kBase) / static_cast<double>(kStep)));
}

// The blue that tells the clips of one test apart: the first two as ever, then more for tests
// of more inputs, each far enough from the others to survive JPEG.
unsigned char tagBlue(int tag) {
    static const unsigned char kBlues[] = {60, 200, 100, 150, 240};
    return kBlues[tag >= 0 && tag < 5 ? tag : 1];
}

}  // namespace

// Green is the low digit and red the high digit of k in base 15, in BGR order. Frame 47 is 3 * 15
// + 2, so green is 50 and red 65. Frame 225 looks like frame 0 again, and k must not be negative.
cv::Vec3b frameColour(int tag, int k) {
    const int green = kBase + kStep * (k % kLevels);
    const int red = kBase + kStep * ((k / kLevels) % kLevels);
    return {tagBlue(tag), static_cast<unsigned char>(green), static_cast<unsigned char>(red)};
}

// Gives back k modulo 225, or -1 when the blue is more than 7 away from the tag's or a level is
// out of range. Sample the colour above the moving bar, which is white and belongs to no frame.
int frameIndexOf(const cv::Vec3b& colour, int tag) {
    if (std::abs(colour[0] - tagBlue(tag)) > kStep / 2) {
        return -1;
    }
    const int green = levelOf(colour[1]);
    const int red = levelOf(colour[2]);
    if (green < 0 || green >= kLevels || red < 0 || red >= kLevels) {
        return -1;
    }
    return red * kLevels + green;
}

cv::Mat makeFrame(const ClipSpec& look, int k) {
    cv::Mat frame(look.height, look.width, CV_8UC3, cv::Scalar(frameColour(look.tag, k)));
    const int barHeight = look.height / 4;
    const int barWidth = std::max(1, look.width / 8);
    if (barHeight > 0) {
        // The bar moves a sixteenth of the width per frame and wraps. At width 64 it steps by 4,
        // so frame 15 starts it at 60, where the edge cuts it to half its 8 columns, and frame 16
        // is back at 0.
        const int x = (k * std::max(1, look.width / 16)) % look.width;
        cv::rectangle(frame, cv::Rect(x, look.height - barHeight, barWidth, barHeight),
                      cv::Scalar::all(255), cv::FILLED);
    }
    // One channel, to match the writer that makeClip opens without colour for such clips.
    if (look.grey) {
        cv::Mat grey;
        cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY);
        return grey;
    }
    return frame;
}

bool makeClip(const std::string& path, const ClipSpec& look) {
    cv::VideoWriter writer;
    const cv::Size size(look.width, look.height);
    // The ending is compared as written, so ".MP4" takes the Motion-JPEG branch.
    const bool h264 = path.size() > 4 && path.compare(path.size() - 4, 4, ".mp4") == 0;
    if (h264) {
        if (!writer.open(path, cv::CAP_FFMPEG, cv::VideoWriter::fourcc('a', 'v', 'c', '1'), look.fps,
                         size, !look.grey)) {
            return false;
        }
    } else {
        const int mjpg = cv::VideoWriter::fourcc('M', 'J', 'P', 'G');
        // FFmpeg's writer refuses the tiniest sizes and drops the last column and row of odd
        // ones; the library's own writer keeps them.
        const bool odd = look.width % 2 != 0 || look.height % 2 != 0;
        // An even size that FFmpeg refuses falls through to the library's own writer as well; the
        // clip fails only when that one refuses too.
        if (!(!odd && writer.open(path, cv::CAP_FFMPEG, mjpg, look.fps, size, !look.grey)) &&
            !writer.open(path, cv::CAP_OPENCV_MJPEG, mjpg, look.fps, size, !look.grey)) {
            return false;
        }
    }
    for (int k = 0; k < look.frames; ++k) {
        writer.write(makeFrame(look, k));
    }
    writer.release();
    return true;
}

// Paints from back to front, so later shapes cover earlier ones. Nothing is random: the same size
// and k give the same picture, which lets a test draw the reference again instead of storing it.
cv::Mat makeSceneFrame(cv::Size size, int k) {
    const int w = size.width;
    const int h = size.height;
    cv::Mat frame(size, CV_8UC3);
    // Evening sky to sand, slowly shifting: gradients show banding and blocking.
    for (int y = 0; y < h; ++y) {
        auto* row = frame.ptr<cv::Vec3b>(y);
        for (int x = 0; x < w; ++x) {
            const double u = static_cast<double>(x) / w;
            const double v = static_cast<double>(y) / h;
            // Stays between 0 and 1, which keeps the three channels below within a byte: blue 50
            // to 230, green 80 to 220, red 40 to 240. No clipping flattens the gradients.
            const double shift = 0.5 + 0.5 * std::sin(k * 0.05 + u * 3.0);
            row[x] = cv::Vec3b(cv::saturate_cast<uchar>(200 - 150 * v + 30 * shift),
                               cv::saturate_cast<uchar>(80 + 100 * v + 40 * u),
                               cv::saturate_cast<uchar>(40 + 200 * v * shift));
        }
    }
    const cv::Scalar white(255, 255, 255);
    const cv::Scalar black(0, 0, 0);
    // A fan of one-pixel lines, turning: the finest detail there is.
    const cv::Point hub(w / 4, h / 3);
    for (int ray = 0; ray < 90; ++ray) {
        // The rays stand 2 degrees apart over half a turn, and the whole fan turns by 0.01 radian
        // per frame.
        const double angle = ray * CV_PI / 90 + k * 0.01;
        const cv::Point end(hub.x + static_cast<int>(std::cos(angle) * h / 4),
                            hub.y + static_cast<int>(std::sin(angle) * h / 4));
        cv::line(frame, hub, end, ray % 2 == 0 ? white : black, 1, cv::LINE_AA);
    }
    // A grid of fine lines getting closer, and colour bars.
    for (int i = 0; i < 24; ++i) {
        // The offsets run 0, 7, 14, 21 and on to 48 at i = 12, the gaps shrinking from 7 pixels to
        // 1. They are pixels, not shares of the width, so the fineness is the same at every size.
        const int x = w / 2 + i * (24 - i) / 3;
        cv::line(frame, cv::Point(x, h / 12), cv::Point(x, h / 2), black, 1);
    }
    const cv::Scalar bars[] = {{255, 255, 255}, {0, 255, 255}, {255, 255, 0}, {0, 255, 0},
                               {255, 0, 255},   {0, 0, 255},   {255, 0, 0}};
    for (int i = 0; i < 7; ++i) {
        // Multiplying before dividing keeps the rounding from adding up: at width 1000 the last
        // bar starts 375 pixels along, not 6 * 62 = 372.
        cv::rectangle(frame, cv::Rect(w / 2 + i * w / 16, h / 2 + h / 24, w / 16, h / 12), bars[i], cv::FILLED);
    }
    // Text, small and large, with the frame's own number.
    const double scale = h / 480.0;
    char counter[32];
    std::snprintf(counter, sizeof counter, "frame %04d", k);
    cv::putText(frame, counter, cv::Point(w / 20, h - h / 10), cv::FONT_HERSHEY_DUPLEX, 1.6 * scale,
                white, std::max(1, static_cast<int>(2 * scale)), cv::LINE_AA);
    cv::putText(frame, "The quick brown fox jumps over the lazy dog 0123456789",
                cv::Point(w / 20, h - h / 24), cv::FONT_HERSHEY_SIMPLEX, 0.45 * scale, white, 1,
                cv::LINE_AA);
    // A ball crossing the picture, with a sharp rim.
    const int radius = std::max(2, h / 12);
    // Runs from one radius left of the picture to just under one radius right of it, so the ball
    // enters and leaves out of sight. At 640 by 480 it starts at -40, moves 7 a frame and wraps
    // after 720 pixels.
    const int x = (k * std::max(1, w / 90)) % (w + 2 * radius) - radius;
    const cv::Point centre(x, h * 2 / 3);
    cv::circle(frame, centre, radius, cv::Scalar(40, 90, 230), cv::FILLED, cv::LINE_AA);
    cv::circle(frame, centre, radius, white, std::max(1, radius / 8), cv::LINE_AA);
    return frame;
}

bool makeScene(const std::string& path, cv::Size size, double fps, int frames, int quality) {
    cv::VideoWriter writer;
    if (!writer.open(path, cv::CAP_OPENCV_MJPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), fps,
                     size, true)) {
        return false;
    }
    // High, so that this second encode adds little to the loss that the quality argument sets in
    // the first.
    writer.set(cv::VIDEOWRITER_PROP_QUALITY, 95);
    std::vector<uchar> jpeg;
    for (int k = 0; k < frames; ++k) {
        // The encode's loss is baked into the picture, which the file then keeps as it is.
        cv::imencode(".jpg", makeSceneFrame(size, k), jpeg, {cv::IMWRITE_JPEG_QUALITY, quality});
        writer.write(cv::imdecode(jpeg, cv::IMREAD_COLOR));
    }
    writer.release();
    return true;
}

// Writes the pictures back to back with no container, so neither a frame rate nor a frame count is
// stored. Parts may differ in size and colour, which changes the format in mid-stream.
void makeJpegStream(const std::string& path, const std::vector<ClipSpec>& parts) {
    std::ofstream out(path, std::ios::binary);
    int k = 0;
    for (const ClipSpec& part : parts) {
        // k runs on across the parts: after a part of 10 frames the next one starts at frame 10,
        // so the colours number the whole stream.
        for (int i = 0; i < part.frames; ++i, ++k) {
            std::vector<unsigned char> jpeg;
            cv::imencode(".jpg", makeFrame(part, k), jpeg, {cv::IMWRITE_JPEG_QUALITY, 95});
            out.write(reinterpret_cast<const char*>(jpeg.data()),
                      static_cast<std::streamsize>(jpeg.size()));
        }
    }
}

}  // namespace tandemreel::testing
