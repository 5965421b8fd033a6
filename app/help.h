#pragma once

namespace tandemreel {

/// The options, the rules of the command line and the window's controls, on standard output.
void printHelp();

/// The program's version and the versions of the libraries it runs with, on standard output.
void printVersion();

}  // namespace tandemreel
