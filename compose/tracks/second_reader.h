#pragma once

#include "common/row_frames.h"
#include "compose/tracks/damage_notes.h"
#include "compose/tracks/frame_index.h"
#include "compose/tracks/frame_run.h"
#include "compose/tracks/progress.h"
#include "compose/tracks/video_reader.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tandemreel {

/// A second reader of one track, for frames older than those kept: on a thread of its own it
/// decodes them again from the key frame before them, and keeps the frames decoded on the way
/// within its budget, so that stepping back through them is at once; while they are stepped back
/// through, the frames before them are decoded ahead, within as much again. Frames are told by
/// their times in the stream's ticks, as the first reading gave them. The caller asks and is
/// answered at once: a newer ask replaces an older one, whose decoding is given up.
class SecondReader {
public:
    /// For input `input` (from 1) at that path, which opened the file `identity` where it named
    /// one: only that file is read again. What it finishes is noted in decodingProgress(). The
    /// file's index, where one is read, says where its key frames are.
    SecondReader(std::string path, const FileIdentity& identity, int input, long long budget,
                 const FrameIndex* index = nullptr, DamageNotes* damage = nullptr);
    SecondReader(const SecondReader&) = delete;
    SecondReader& operator=(const SecondReader&) = delete;
    ~SecondReader();

    /// Asks its thread to stop what it decodes, without waiting: readers let go together end
    /// sooner than one after the other.
    void close();

    /// Frame `number` again: Shown where it holds it; Pending while its thread decodes it (on
    /// from the frame it holds where that is a little before, else from the key frame before);
    /// Gone where it cannot be had (an input whose frames do not come again as they came is read
    /// again no more); Failed where there was no memory to hold it.
    Fetch ask(long number, const std::vector<std::int64_t>& stamps);

    /// A reference of its own to frame `number`, where it holds it.
    bool take(long number, KeptFrame& into) const;
    bool holds(long number) const;

private:
    void run();
    /// On its own thread, the lock not held.
    Fetch find(long number, const std::vector<std::int64_t>& stamps);
    Fetch decodeOnTo(long number, const std::vector<std::int64_t>& stamps);
    Fetch giveUp();
    /// Decodes the frames before those held, up to `before` - 1, into the frames ahead; on its
    /// own thread, while nothing is asked.
    void decodeBefore(long before, const std::vector<std::int64_t>& stamps);
    bool decodeChunk(long key, long until, long before, const std::vector<std::int64_t>& stamps, long long room,
                     FrameRun& chunk);
    /// Whether those are the index's own times, which never change.
    bool indexes(const std::vector<std::int64_t>& stamps) const;
    /// Frame `number` as decoded, noted where the input met damage, kept by a reference of its own.
    bool keepDecoded(long number, const DecodedPicture& picture, KeptFrame& kept);
    /// Under the lock: the frame of that number held, run or ahead (which then becomes the run).
    const KeptFrame* heldLocked(long number);
    /// The input opened again, where it is the one read; why not, or "".
    std::string openAgain();
    /// Whether the decoding under way is to go on: nothing newer asked, no stop.
    bool goOn() const;
    void clearRun();

    std::string path_;
    FileIdentity identity_;
    int input_;
    long long budget_;
    const FrameIndex* index_;
    DamageNotes* damage_;  // where the first reading met damage
    std::unique_ptr<VideoReader> reader_;  // its thread's
    long at_ = -1;  // the number of the picture the reader holds; -1 where not known
    bool inDamage_ = false;  // its decoding since the last seek met damage

    mutable std::mutex lock_;
    std::condition_variable changed_;
    FrameRun run_;
    FrameRun ahead_;         // the frames before the run's, decoded while it is stepped back through
    long aheadBefore_ = -1;  // the run's first frame that the frames ahead are to come before
    long lastAsked_ = -1;    // the frame asked before
    long aheadFrom_ = -1;    // while the frames ahead are decoded: the key frame they start at
    bool failed_ = false;
    long asked_ = -1;       // the frame asked for and not yet answered
    long working_ = -1;     // the frame its thread decodes
    std::shared_ptr<const std::vector<std::int64_t>> stamps_;  // the times to tell it by
    long answered_ = -1;    // the frame last answered for, and how
    Fetch answer_ = Fetch::Gone;
    bool closing_ = false;
    std::thread thread_;  // last: it starts once the rest is made
};

}  // namespace tandemreel
