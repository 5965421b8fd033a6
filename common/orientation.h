#pragma once

#include <cstdint>

namespace tandemreel {

/// How a decoded picture is turned to stand upright.
enum class Orientation {
    AsStored,
    Clockwise,         // a quarter turn clockwise
    Counterclockwise,  // a quarter turn counterclockwise
    Transposed,        // rows become columns (a quarter turn counterclockwise, then flipped upside down)
    AntiTransposed,    // a quarter turn clockwise, then flipped upside down
    HalfTurn,
    MirroredLeftRight,
    UpsideDown,
};

/// The turn a stream's display matrix (nine 16.16 and 2.30 fixed-point values) asks for, as
/// ffmpeg applies it; none for angles other than quarter turns, or without a matrix.
Orientation orientationOf(const std::int32_t* displayMatrix);

/// Whether the turn swaps width and height.
bool swapsSides(Orientation orientation);

}  // namespace tandemreel
