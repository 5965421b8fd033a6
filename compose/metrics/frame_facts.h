#pragma once

#include "common/frame_facts.h"

struct AVFrame;

namespace tandemreel {

/// The facts a decoded frame carries: the mean quantiser the mean of the blocks' own (the
/// frame's base and each block's offset), as the decoder exports them.
FrameFacts factsOf(const AVFrame& frame);

}  // namespace tandemreel
