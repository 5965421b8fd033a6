#pragma once

namespace tandemreel {

/// True for a key code whose low 8 bits are ESC.
bool isEscapeKey(int key);

}  // namespace tandemreel
