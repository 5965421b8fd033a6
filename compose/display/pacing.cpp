/*
 * Tests only a key code's low byte, so 0x10001B counts as ESC.
 */
#include "compose/display/pacing.h"

namespace tandemreel {

bool isEscapeKey(int key) { return key != -1 && (key & 0xFF) == 27; }

}  // namespace tandemreel
