#include "common/partial_name.h"

#include <climits>

namespace tandemreel {

std::string partialNameFor(const std::string& target) {
    const std::string::size_type slash = target.find_last_of('/');
    const std::string::size_type nameAt = slash == std::string::npos ? 0 : slash + 1;
    std::string::size_type dot = target.find_last_of('.');
    if (dot == std::string::npos || dot <= nameAt) {
        dot = target.size();
    }
    std::string name = target.substr(0, dot) + ".partial-XXXXXX" + target.substr(dot);
    // A name near the longest a folder takes has no room for the words: a short hidden one
    // always fits, rather than none, which would leave the recording to write over the file.
    if (name.size() - nameAt > NAME_MAX) {
        name = target.substr(0, nameAt) + ".tandemreel-XXXXXX";
    }
    return name;
}

}  // namespace tandemreel
