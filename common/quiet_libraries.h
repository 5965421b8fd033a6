#pragma once

namespace tandemreel {

/// Keeps the libraries' own logs off the console: only the program's lines reach it.
void quietLibraries();

}  // namespace tandemreel
