#pragma once

#include <string>

namespace tandemreel {

/// The extension of a path's last component with its dot, as written; "" when it has none.
std::string extensionOf(const std::string& path);

/// Bytes a writer may still write beyond what the last pass saw: the frames it holds (each
/// within the size of the raw 4:2:0 canvas it encodes) and the index it writes at the end.
long long recordingHeadroom(int width, int height, int framesHeld, long framesWritten);

}  // namespace tandemreel
