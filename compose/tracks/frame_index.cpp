#include "compose/tracks/frame_index.h"

#include "compose/tracks/progress.h"

#include <algorithm>
#include <system_error>
#include <pthread.h>

namespace tandemreel {

FrameIndex::FrameIndex(std::string path, const FileIdentity& identity) {
    if (!identity.known) {
        return;  // a pipe, a device, a URL: nothing to read twice
    }
    try {
        thread_ = std::thread([this, path = std::move(path), identity] {
            pthread_setname_np(pthread_self(), "tr-index");
            VideoReader::PacketIndex index;
            bool read = false;
            try {
                read = VideoReader::indexPackets(path.c_str(), identity, stop_, index);
            } catch (...) {
                read = false;  // no memory for it: the frames are found as they are read
            }
            if (read) {
                index_ = std::move(index);
                ready_.store(true, std::memory_order_release);
            }
            decodingProgress().note();
        });
    } catch (const std::system_error&) {
        // No thread for it: the frames are found as they are read.
    }
}

FrameIndex::~FrameIndex() {
    stop_ = true;
    if (thread_.joinable()) {
        thread_.join();
    }
}

std::int64_t FrameIndex::keyAtOrBefore(std::int64_t stamp) const {
    const auto after = std::upper_bound(index_.keys.begin(), index_.keys.end(), stamp);
    return after == index_.keys.begin() ? stamp : *(after - 1);
}

long FrameIndex::keyBefore(long number) const {
    if (number < 0 || number >= frames()) {
        return 0;
    }
    const std::int64_t key = keyAtOrBefore(index_.stamps[static_cast<std::size_t>(number)]);
    return static_cast<long>(std::lower_bound(index_.stamps.begin(), index_.stamps.end(), key) -
                             index_.stamps.begin());
}

}  // namespace tandemreel
