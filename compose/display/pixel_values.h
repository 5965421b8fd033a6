#pragma once

#include "common/decoded_picture.h"

#include <string>

namespace tandemreel {

/// The sample values of the decoded picture at a point of it as it is shown, upright: "Y 81 U 90
/// V 240" (each plane's sample there, chroma from its own subsampled plane), "R 12 G 200 B 7"
/// for RGB pictures, an "A" too with alpha, as whole numbers at the picture's own depth; "" for a
/// point outside it.
std::string sampleValuesAt(const DecodedPicture& picture, int x, int y);

/// The same samples, each plane's name and value; none for a point outside the picture.
struct SampleValues {
    int count = 0;
    char names[4] = {};
    unsigned values[4] = {};
};
SampleValues samplesAt(const DecodedPicture& picture, int x, int y);

}  // namespace tandemreel
