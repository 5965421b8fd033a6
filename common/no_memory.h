#pragma once

#include <exception>

namespace tandemreel {

/// Whether what was thrown says memory ran out: the standard library's word for it, or
/// OpenCV's.
bool isNoMemory(const std::exception_ptr& thrown);

}  // namespace tandemreel
