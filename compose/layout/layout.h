#pragma once

#include "common/canvas_layout.h"

#include <vector>

namespace tandemreel {

/// How the inputs are laid out: in a row (side by side), in a column (stacked), or in a grid as
/// near square as their count allows, filled row by row.
enum class Arrangement { Row, Column, Grid };

/// The grid's columns for that many inputs: all of them in a row, one in a column, and in a
/// grid the least number whose square holds them.
int columnsFor(int count, Arrangement arrangement);

/// Each input at its own size with a 4-pixel margin all round and a 4-pixel gap between places:
/// each column as wide as its widest input, each row as high as its highest, every input at
/// its cell's top-left corner.
CanvasLayout computeLayout(const std::vector<PictureSize>& sizes, Arrangement arrangement);

}  // namespace tandemreel
