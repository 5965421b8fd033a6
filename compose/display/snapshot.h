#pragma once

#include "common/decoded_picture.h"

#include <opencv2/core.hpp>

#include <string>
#include <vector>

namespace tandemreel {

/// The name of a picture of the window showing those frames of the inputs: the first free one,
/// attempt 1 first, then with the attempt's number added.
std::string snapshotName(const std::vector<long>& frames, int attempt);

/// Saves the picture as a PNG in the current folder under the first snapshotName no file has;
/// never over a file. Its name, or "" with the reason in `why` where it could not be saved.
std::string saveSnapshot(const cv::Mat& picture, const std::vector<long>& frames, std::string& why);

/// The name of input k's (from 1) frame of that number as decoded: the first free one, attempt
/// 1 first, then with the attempt's number added.
std::string frameSnapshotName(int input, long frame, int attempt);

/// Saves input k's decoded picture, at its own size and upright, as a PNG in the current folder
/// under the first frameSnapshotName no file has (16 bits a sample where it has more than 8); as
/// saveSnapshot does otherwise.
std::string saveFrameSnapshot(const DecodedPicture& picture, int input, long frame, std::string& why);

}  // namespace tandemreel
