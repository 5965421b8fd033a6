#pragma once

namespace tandemreel {

/// Keeps the libraries' own logs off the console: only the program's lines reach it.
void quietLibraries();

/// Sends standard error to /dev/null while alive, for library calls that print directly.
class SilencedStderr {
public:
    SilencedStderr();
    ~SilencedStderr();
    SilencedStderr(const SilencedStderr&) = delete;
    SilencedStderr& operator=(const SilencedStderr&) = delete;

private:
    int saved_ = -1;
};

}  // namespace tandemreel
