#pragma once

#include "common/row_frames.h"
#include "compose/tracks/frame_run.h"
#include "compose/tracks/video_reader.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tandemreel {

/// A second reader of one input, for frames older than those kept: it decodes them again from
/// the key frame before them, and keeps the frames decoded on the way within its budget, so
/// that stepping back through them is at once. Frames are told by their times in the stream's
/// ticks, as the first reading gave them.
class SecondReader {
public:
    /// For input `input` (1 or 2) at that path, which opened the file `identity` where it named
    /// one: only that file is read again.
    SecondReader(std::string path, const FileIdentity& identity, int input, long long budget)
        : path_(std::move(path)), identity_(identity), input_(input), budget_(budget) {}

    /// Decodes frame `number` again: on from the frame it holds where that is a little before,
    /// else from the key frame before it. An input whose frames do not come again as they came
    /// is read again no more.
    Fetch find(long number, const std::vector<std::int64_t>& stamps);

    const KeptFrame* at(long number) const { return run_.at(number); }

    /// Asked between the frames decoded again: false stops the decoding, the pair not found.
    void checkBetweenFrames(std::function<bool()> goOn) { goOn_ = std::move(goOn); }

private:
    Fetch decodeOnTo(long number, const std::vector<std::int64_t>& stamps);
    Fetch giveUp();
    /// The input opened again, where it is the one read; why not, or "".
    std::string openAgain();

    std::string path_;
    FileIdentity identity_;
    int input_;
    long long budget_;
    std::unique_ptr<VideoReader> reader_;
    bool failed_ = false;
    long at_ = -1;  // the number of the picture it holds; -1 where not known
    FrameRun run_;
    std::function<bool()> goOn_;
};

}  // namespace tandemreel
