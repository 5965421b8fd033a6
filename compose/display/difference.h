#pragma once

#include "common/side_thread.h"

#include <opencv2/core.hpp>

#include <string>
#include <vector>

struct AVFrame;

namespace tandemreel {

/// How strongly the difference view shows a difference at first: a level of difference is this
/// many levels from mid grey, which is no difference at all; from 1 to 64, a power of two.
constexpr int kDifferenceGain = 16;
constexpr int kLeastDifferenceGain = 1;
constexpr int kMostDifferenceGain = 64;
constexpr int kNoDifference = 128;

/// How the difference is shown.
struct DifferenceLook {
    int gain = kDifferenceGain;
    bool luma = false;  // the pictures' luma alone, grey, rather than each channel
    bool heat = false;  // the size of the difference as a heat map, black where none
};

/// The difference of two 8-bit BGR pictures of one size, second less first: each channel (or
/// the luma, BT.601's weights) amplified about mid grey, into = 128 + gain * (second - first)
/// within 0 to 255; or its size, gain * |second - first| (the largest of the channels), on a heat
/// map from black. Written in place where into is second.
void drawDifference(const cv::Mat& first, const cv::Mat& second, cv::Mat& into,
                    const DifferenceLook& look = DifferenceLook{});

/// The gain halved (-1) or doubled (+1), within 1 to 64.
int nextGain(int gain, int step);

/// The gain a pair's difference starts at, from its luma PSNR (the error as 8-bit levels, NaN
/// where not known): the largest power of two, from 1 to 64, at which the error's root mean
/// square is at most a quarter of the way from mid grey to white, so that a typical encode's
/// error shows without saturating; 64 for pictures alike, the usual 16 where nothing is known.
int gainFitting(double lumaPsnr);

/// The difference view's words for how it shows the difference: its label's lines, and what the
/// title adds.
/// The inputs by their numbers: the compared one (from 2) and the first.
std::vector<std::string> differenceLabel(const DifferenceLook& look, bool swapped, int compared = 2);
std::string differenceTitle(const DifferenceLook& look);

/// The rows of a picture `rows` high that side `half` (0 or 1) takes where two sides share it.
cv::Range halfOfRows(int rows, int half);

/// The PSNR as the status line says it: "PSNR y 38.21 dB", "PSNR y inf" where the pictures are
/// the same, "PSNR y -" where they cannot be compared.
std::string psnrText(double psnr, bool known);

}  // namespace tandemreel
