#pragma once

#include <string>
#include <sys/stat.h>

namespace tandemreel {

/// The name of the file that a file the run writes (the recording, the metrics) in place of
/// `target` is written to until it is finished: beside it, saying what it is, its extension kept
/// (a short hidden name where the name would be too long for its folder); `XXXXXX` for mkstemp
/// to fill.
std::string partialNameFor(const std::string& target);

/// A new file beside the one at `path` (a link followed to the file it names), named as
/// partialNameFor says, with that file's permissions and (where they may be given) owner: its
/// descriptor, the new file's name in `written` and the file it is to replace in `replaces`; -1
/// (errno set) where none can be made there.
int openPartialBeside(const std::string& path, const struct stat& there, std::string& written, std::string& replaces);

}  // namespace tandemreel
