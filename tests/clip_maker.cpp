#include "clip_maker.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <cmath>
#include <fstream>

namespace tandemreel::testing {

namespace {

// Steps of 15 survive two generations of JPEG's rounding on flat areas with room to spare.
constexpr int kStep = 15;
constexpr int kBase = 20;
constexpr int kLevels = 15;
static_assert(kLevels * kLevels == kDistinctFrames);

int levelOf(int value) {
    return static_cast<int>(std::lround((value - kBase) / static_cast<double>(kStep)));
}

unsigned char tagBlue(int tag) {
    return static_cast<unsigned char>(tag == 0 ? 60 : 200);
}

}  // namespace

cv::Vec3b frameColour(int tag, int k) {
    const int green = kBase + kStep * (k % kLevels);
    const int red = kBase + kStep * ((k / kLevels) % kLevels);
    return {tagBlue(tag), static_cast<unsigned char>(green), static_cast<unsigned char>(red)};
}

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
        const int x = (k * std::max(1, look.width / 16)) % look.width;
        cv::rectangle(frame, cv::Rect(x, look.height - barHeight, barWidth, barHeight),
                      cv::Scalar::all(255), cv::FILLED);
    }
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

void makeJpegStream(const std::string& path, const std::vector<ClipSpec>& parts) {
    std::ofstream out(path, std::ios::binary);
    int k = 0;
    for (const ClipSpec& part : parts) {
        for (int i = 0; i < part.frames; ++i, ++k) {
            std::vector<unsigned char> jpeg;
            cv::imencode(".jpg", makeFrame(part, k), jpeg, {cv::IMWRITE_JPEG_QUALITY, 95});
            out.write(reinterpret_cast<const char*>(jpeg.data()),
                      static_cast<std::streamsize>(jpeg.size()));
        }
    }
}

}  // namespace tandemreel::testing
