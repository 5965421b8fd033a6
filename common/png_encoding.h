#pragma once

#include <opencv2/core.hpp>

#include <vector>

namespace tandemreel {

/// The picture (8-bit BGR, or 16-bit BGR for pictures of more than 8 bits a sample) as a PNG
/// file, by FFmpeg's encoder: OpenCV's image codecs would bring about eighty more libraries into
/// every start of the program, a sixth of a second each time. At zlib's level of compression
/// given (0 to 9), or the encoder's own. False where it could not.
bool pngOf(const cv::Mat& picture, std::vector<unsigned char>& png, int compression = -1);

}  // namespace tandemreel
