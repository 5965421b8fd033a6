#pragma once

#include "common/file_identity.h"
#include "compose/tracks/video_reader.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace tandemreel {

/// Where every frame of a file is, read from its packets on a thread of its own as it opens
/// (nothing decoded): how many frames it has, each one's time, and the key frames a decoding
/// can start at. What it gives holds once ready(), and never changes after.
class FrameIndex {
public:
    /// For the file `identity` at that path; noted in decodingProgress() once done.
    FrameIndex(std::string path, const FileIdentity& identity);
    FrameIndex(const FrameIndex&) = delete;
    FrameIndex& operator=(const FrameIndex&) = delete;
    ~FrameIndex();

    /// Whether the whole file was read: false while it is, and for good where it could not be.
    bool ready() const { return ready_.load(std::memory_order_acquire); }

    /// Once ready: each frame's time in the stream's ticks, by frame number.
    const std::vector<std::int64_t>& stamps() const { return index_.stamps; }
    long frames() const { return static_cast<long>(index_.stamps.size()); }
    /// Once ready: the time of the last key frame at or before that time; the time itself where
    /// none is known before it.
    std::int64_t keyAtOrBefore(std::int64_t stamp) const;
    /// Once ready: the number of the last key frame at or before frame `number`; 0 where none
    /// is known.
    long keyBefore(long number) const;

private:
    VideoReader::PacketIndex index_;
    std::atomic<bool> ready_{false};
    std::atomic<bool> stop_{false};
    std::thread thread_;  // last: it starts once the rest is made
};

}  // namespace tandemreel
