#pragma once

#include "common/av_handles.h"
#include "common/decoded_picture.h"

namespace tandemreel {

/// Which of a picture's planes the window shows: the picture itself, or one plane in grey.
enum class Plane { Picture, Y, U, V };

/// The plane after it, the picture after V.
Plane nextPlane(Plane plane);

/// The picture's plane as a grey picture of the picture's own size and turn, each sample a grey
/// level at the picture's depth (chroma samples spread over the pixels they cover), held by
/// `holder`; the picture itself where it keeps no such plane (packed or RGB formats, a grey
/// picture's chroma).
DecodedPicture planePicture(const DecodedPicture& picture, Plane plane, FrameHandle& holder);

}  // namespace tandemreel
