#pragma once

#include "common/side_thread.h"

#include <opencv2/core.hpp>

#include <string>

struct AVFrame;

namespace tandemreel {

/// How strongly the difference view shows a difference: a level of difference is this many
/// levels from mid grey, which is no difference at all.
constexpr int kDifferenceGain = 16;
constexpr int kNoDifference = 128;

/// The difference of two 8-bit BGR pictures of one size, second less first, each channel
/// amplified about mid grey: into = 128 + 16 * (second - first), within 0 to 255.
void drawDifference(const cv::Mat& first, const cv::Mat& second, cv::Mat& into);

/// The rows of a picture `rows` high that side `half` (0 or 1) takes where two sides share it.
cv::Range halfOfRows(int rows, int half);

/// The peak signal-to-noise ratio of two 8-bit planes of one size, in dB, as ffmpeg's psnr
/// filter gives it: 10 log10(255^2 / mean squared error); infinite where they are the same.
/// Half the rows on each of both's side threads.
double planePsnr(const cv::Mat& first, const cv::Mat& second, BothAtOnce& both);

/// A decoded picture's 8-bit luma plane, a view into it; empty where it has none (RGB, more
/// than 8 bits, packed).
cv::Mat lumaOf(const AVFrame& frame);

/// The PSNR as the status line says it: "PSNR y 38.21 dB", "PSNR y inf" where the pictures are
/// the same, "PSNR y -" where they cannot be compared.
std::string psnrText(double psnr, bool known);

}  // namespace tandemreel
