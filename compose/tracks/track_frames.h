#pragma once

#include "common/decoded_picture.h"
#include "common/row_frames.h"
#include "compose/tracks/frame_history.h"
#include "compose/tracks/second_reader.h"
#include "compose/tracks/tracks.h"

#include <functional>
#include <memory>
#include <vector>

namespace tandemreel {

/// The tracks' frames as the rows ask for them: read on from the inputs, from the frames kept,
/// or decoded again by a second reader where the input can be read again (a file, not a pipe).
class TrackFrames : public RowFrames {
public:
    /// For tracks that hold their first pictures (frame 0); the frames read are kept within the
    /// budget, which the tracks share, and none are decoded again without one.
    TrackFrames(Tracks& tracks, long long budget);

    int tracks() const override { return static_cast<int>(tracks_.size()); }
    Fetch fetch(const std::vector<long>& numbers, std::vector<KeptFrame>& pictures) override;
    bool atHand(const std::vector<long>& numbers) const override;
    bool showsAgain() const override { return history_.budget() > 0; }

    /// Track k's frame of that number where it is at hand: kept, or held by its second reader;
    /// else null.
    const KeptFrame* kept(int k, long number) const;

    /// Track k's reader.
    const VideoReader& reader(int k) const { return *tracks_[static_cast<std::size_t>(k)].reader; }

    /// Asked while frames are decoded again, between them: false gives up the row asked for,
    /// which is then not shown.
    void checkWhileDecodingAgain(const std::function<bool()>& goOn);

    /// Bytes the frames kept take.
    long long bytesKept() const { return history_.bytes(); }

private:
    /// Track k's frame `number` at hand: kept, read on to or decoded again.
    Fetch have(int k, long number);
    Fetch readOnTo(int k, long number);
    Fetch keepRead(int k);
    void trim();

    Tracks& tracks_;
    FrameHistory history_;
    std::vector<std::unique_ptr<SecondReader>> second_;
    std::vector<long> read_;   // the number of the frame each reader holds
    std::vector<long> shown_;  // the row fetched last, which the player shows; -1 before
    bool startFailed_ = false;
};

}  // namespace tandemreel
