#pragma once

#include "common/decoded_picture.h"
#include "common/row_frames.h"
#include "compose/tracks/frame_history.h"
#include "compose/tracks/frame_index.h"
#include "compose/tracks/second_reader.h"
#include "compose/tracks/tracks.h"

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace tandemreel {

/// The tracks' frames as the rows ask for them: read on from the inputs, from the frames kept,
/// or decoded again by a second reader where the input can be read again (a file, not a pipe).
/// Every decoding is on the tracks' own threads, all at once: what asks is never held.
class TrackFrames : public RowFrames {
public:
    /// For tracks that hold their first pictures (frame 0); the frames read are kept within the
    /// budget, which the tracks share, and none are decoded again without one.
    TrackFrames(Tracks& tracks, long long budget);
    TrackFrames(const TrackFrames&) = delete;
    TrackFrames& operator=(const TrackFrames&) = delete;
    /// Stops every second reader at once.
    ~TrackFrames();

    int tracks() const override { return static_cast<int>(tracks_.size()); }
    Fetch fetch(const std::vector<long>& numbers, std::vector<KeptFrame>& pictures) override;
    bool atHand(const std::vector<long>& numbers) const override;
    bool showsAgain() const override { return history_.budget() > 0; }
    Fetch timeOf(int k, long number, double& seconds) override;
    long frameCount(int k) const override;

    /// Track k's frames' times by number where its index gives every frame's; else null.
    const std::vector<std::int64_t>* indexedStamps(int k) const {
        const FrameIndex* indexed = index(k);
        return indexed != nullptr ? &indexed->stamps() : nullptr;
    }

    /// Where track k's first reading met damage, to tell its frames decoded again by.
    DamageNotes& damage(int k) const { return *damage_[static_cast<std::size_t>(k)]; }

    /// Track k's frame of that number where it is kept as read; else null.
    const KeptFrame* kept(int k, long number) const;

    /// Waits until a track's thread has finished something since the last fetch that was
    /// Pending (a picture decoded, frames decoded again, an input's end), or the deadline.
    void waitForProgress(std::chrono::steady_clock::time_point deadline) const;

    /// The number of track k's key frame at or before frame `number`, where its index says;
    /// else `number`.
    long keyBefore(int k, long number) const {
        const FrameIndex* indexed = index(k);
        return indexed != nullptr ? indexed->keyBefore(number) : number;
    }

    /// Track k's path, as the command line names it.
    const std::string& path(int k) const { return tracks_[static_cast<std::size_t>(k)].path; }

    /// Track k's reader.
    const VideoReader& reader(int k) const { return *tracks_[static_cast<std::size_t>(k)].reader; }

    /// Bytes the frames kept take.
    long long bytesKept() const { return history_.bytes(); }

private:
    /// Track k's frame `number` at hand: kept, read on to or decoded again.
    Fetch have(int k, long number);
    Fetch readOnTo(int k, long number);
    Fetch keepRead(int k);
    /// A reference of its own to track k's frame of that number, kept or held by its second
    /// reader; false where neither holds it (or no memory for the reference: `failed`).
    bool take(int k, long number, KeptFrame& into, bool& failed) const;
    bool atHand(int k, long number) const;
    void trim();
    /// Track k's index where it is ready and gives every frame read so far its time as read:
    /// only then are its numbers the reading's.
    const FrameIndex* index(int k) const;
    /// The times track k's frames are told by when decoded again: the index's where it holds.
    const std::vector<std::int64_t>& stampsOf(int k) const;
    /// Whether track k's frames can be decoded again at all.
    bool seekable(int k) const;

    Tracks& tracks_;
    FrameHistory history_;
    std::vector<std::unique_ptr<FrameIndex>> indexes_;  // before the second readers, which read them
    std::vector<std::unique_ptr<DamageNotes>> damage_;  // ...and these
    mutable std::vector<std::size_t> checked_;  // the frames read whose times the index was found to give
    mutable std::vector<bool> refused_;         // ...or one it gave otherwise
    std::vector<bool> ended_;                   // the reader gave its last frame
    std::vector<bool> inDamage_;                // its reading is in a damaged interval
    std::vector<std::unique_ptr<SecondReader>> second_;
    std::vector<long> read_;   // the number of the frame each reader holds
    std::vector<long> shown_;  // the row fetched last, which the player shows; -1 before
    std::vector<long> readingTo_;  // the frame each reader reads on to, where that is past the row shown
    long pendingSince_ = 0;    // the progress at the start of the last fetch that was Pending
    bool startFailed_ = false;
};

}  // namespace tandemreel
