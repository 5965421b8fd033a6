#pragma once

#include "common/decoded_picture.h"
#include "common/pair_frames.h"
#include "compose/inputs/frame_history.h"
#include "compose/inputs/second_reader.h"
#include "compose/inputs/sources.h"

#include <functional>
#include <memory>

namespace tandemreel {

/// The pair shown: both inputs' pictures, and their times in seconds (negative where unknown).
struct ShownFrames {
    DecodedPicture pictures[2];
    double times[2] = {-1, -1};
};

/// The two inputs' frames as the pairs ask for them: read on from the inputs, from the frames
/// kept, or decoded again by a second reader where the input can be read again (a file, not a
/// pipe). The frames shown are held whichever of them lets its own go.
class InputFrames : public PairFrames {
public:
    /// For inputs that hold their first pictures (frame 0); the frames read are kept within the
    /// budget, and none are decoded again without one.
    InputFrames(Inputs& inputs, long long budget);

    Fetch show(const long (&numbers)[2]) override;
    bool atHand(const long (&numbers)[2]) const override;
    bool showsAgain() const override { return history_.budget() > 0; }

    /// Input k's picture shown.
    DecodedPicture picture(int k) const;
    /// The pair shown, as the recording, the measuring and the window take it.
    ShownFrames shown() const;

    /// Input k's frame of that number where it is at hand: shown, kept, or held by its second
    /// reader; else null.
    const KeptFrame* kept(int k, long number) const;

    /// Input k's reader.
    const VideoReader& reader(int k) const { return *inputs_[k].reader; }

    /// Asked while frames are decoded again, between them: false gives up the pair asked for,
    /// which is then not shown.
    void checkWhileDecodingAgain(const std::function<bool()>& goOn);

    /// Bytes the frames kept take.
    long long bytesKept() const { return history_.bytes(); }

private:
    /// Input k's frame `number` at hand: kept, read on to or decoded again.
    Fetch have(int k, long number);
    Fetch readOnTo(int k, long number);
    Fetch keepRead(int k);
    void trim();

    Inputs& inputs_;
    FrameHistory history_;
    std::unique_ptr<SecondReader> second_[2];
    long read_[2] = {0, 0};  // the number of the frame each reader holds
    KeptFrame shown_[2];
    long shownNumbers_[2] = {-1, -1};
    bool startFailed_ = false;
};

}  // namespace tandemreel
