#pragma once

#include "common/orientation.h"

struct AVFrame;

namespace tandemreel {

/// A picture as an input decoded it: the decoder's frame, held by the input until its next
/// picture, and the turn that stands it upright.
struct DecodedPicture {
    const AVFrame* frame = nullptr;  // none before the first picture and after the last
    Orientation orientation = Orientation::AsStored;
};

}  // namespace tandemreel
