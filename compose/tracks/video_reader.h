#pragma once

#include "common/av_handles.h"
#include "common/decoded_picture.h"
#include "common/demuxer.h"
#include "common/file_identity.h"
#include "common/picture_converter.h"
#include "compose/tracks/picture_pool.h"
#include "compose/tracks/progress.h"

#include <opencv2/core.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <climits>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct AVCodec;
struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVStream;

namespace tandemreel {

/// One input decoded by FFmpeg's libraries: every frame FFmpeg's own decoding gives (edit lists
/// applied, delayed frames drained, damaged ones skipped), each stood upright as the stream's
/// display matrix asks. A thread of its own decodes a few frames ahead; the picture taken is
/// handed out as decoded, or converted into an image the caller gives.
class VideoReader {
public:
    VideoReader();
    VideoReader(const VideoReader&) = delete;
    VideoReader& operator=(const VideoReader&) = delete;
    ~VideoReader();

    /// Asked after each file an input's demuxer opens, also those a playlist or a list names as
    /// it goes: true refuses it that file. None refuses any until one is set.
    using OpeningRefusal = bool (*)();
    static void refuseOpeningsWhen(OpeningRefusal refuses);

    /// The name its decoding thread takes, from the next open on (at most 15 characters).
    void nameThread(const char* name) { threadName_ = name; }

    /// Opens a file, URL, pipe or device; false (nothing held) when the library cannot open it
    /// or finds no video stream it can decode.
    bool open(const char* path);

    /// The same for bytes held in memory, which must outlive the reader.
    bool openBytes(const std::uint8_t* data, std::size_t size);

    bool isOpened() const { return opened_; }

    /// The file it opened, where its path named one: what it reads again must be that file.
    const FileIdentity& fileOpened() const { return identity_; }

    /// From now on a call that waits on the input (an opening, a seek, a picture) for longer
    /// than that gives up, as at the input's end.
    void setPatience(std::chrono::milliseconds patience);

    /// Why the last open failed, as FFmpeg says it or in the program's words; "" after one that
    /// did not.
    const std::string& failure() const { return failure_; }

    /// The stream's rate as the container gives it: the average rate, else the one the
    /// library guesses, else one frame per tick of its time base; 0 when none is known.
    double fps() const { return fps_; }

    /// The frames the stream will give: its duration (edit lists applied) at its rate, as the
    /// container states it; 0 when it does not.
    double frameCount() const { return frameCount_; }

    /// What the stream is coded in, as FFmpeg names its decoder ("h264"); "" before it opened.
    std::string codecName() const;

    /// Takes the next picture as decoded, waiting for it; false at the end of the input.
    bool next();

    /// The next picture taken where it is decoded already; never waits. Each picture decoded,
    /// and the input's end, is noted in decodingProgress() as it comes.
    enum class Taken { Picture, NotYet, End };
    Taken tryNext();


    /// Whether the input ended because its decoder kept failing rather than at its end.
    bool brokeOff() const;
    /// Whether it ended because there was no memory for its next frame: not its end.
    bool ranOutOfMemory() const;

    /// The size of the picture taken, stood upright; empty before the first and after the last.
    cv::Size pictureSize() const;

    /// When the picture taken shows in its stream, in seconds from the stream's start; negative
    /// where the stream does not say.
    double pictureTime() const;

    /// The picture taken as decoded, held until the next is taken; no frame before the first
    /// and after the last.
    DecodedPicture picture() const { return {frame_.get(), orientation_}; }

    /// The picture taken, upright, as 8-bit BGR: into frame in place when frame has a size
    /// already (scaled to it when the picture's own differs), else at the picture's own size.
    void put(cv::Mat& frame);

    /// Both: the next picture into frame; false at the end of the input.
    bool read(cv::Mat& frame);

    /// When a picture this reader decoded shows in its stream, in seconds from the stream's
    /// start; negative where the stream does not say.
    double timeOf(const AVFrame& frame) const;

    /// A picture's time in its stream's own ticks, which tells it apart from the stream's other
    /// pictures; kNoStamp where the stream does not say.
    static std::int64_t stampOf(const AVFrame& frame);
    static constexpr std::int64_t kNoStamp = INT64_MIN;

    /// Whether the input can be read again from an earlier point: a file, not a pipe or a live
    /// stream.
    bool canSeek() const { return canSeek_; }

    /// A time in the stream's ticks in seconds from the stream's start, as timeOf() gives a
    /// picture's; negative for kNoStamp or where the stream does not say.
    double secondsAt(std::int64_t stamp) const;

    /// What an input's packets say without decoding them: each frame's time in the stream's
    /// ticks in showing order (those an edit list leaves out not counted), and its key frames'.
    struct PacketIndex {
        std::vector<std::int64_t> stamps;
        std::vector<std::int64_t> keys;
    };
    /// Reads every packet of the video stream the reader would decode from the file at `path`,
    /// which must be the file `identity`; false where it could not be read to its end, a
    /// packet has no time or two the same, or `stop` was set meanwhile.
    static bool indexPackets(const char* path, const FileIdentity& identity, const std::atomic<bool>& stop,
                             PacketIndex& into);

    /// Reads on from the key frame at or before that time (in the stream's ticks), dropping the
    /// pictures decoded ahead; the next picture taken is the key frame's. False where the
    /// container could not get there.
    bool seek(std::int64_t stamp);

    void release();

private:
    struct Bytes;
    /// While it lives, the caller waits on the input, for as long as the patience lasts.
    class Waiting {
    public:
        explicit Waiting(VideoReader& reader);
        ~Waiting();
        Waiting(const Waiting&) = delete;
        Waiting& operator=(const Waiting&) = delete;

    private:
        VideoReader& reader_;
    };
    bool outOfPatience() const;

    AVFormatContext* newContext();
    bool openStream(Demuxer demuxer);
    /// The stream's decoder on that many threads of its own; FFmpeg's result.
    int openDecoder(const AVCodec& codec, const AVStream& stream, int threads);
    /// The rate and the frame count, as the container states them.
    void settleRates();
    bool decodeNext(AVFrame* into);
    /// Gives the decoder the next packet of the stream, or the end once there is none.
    void feedDecoder();
    void decodeAhead();
    void decodeUntilStopped();
    bool startDecoding();
    void stopDecoding();
    PicturePool pictures_;  // the decoder's, for as long as the reader lives
    // The decoding thread's alone once it runs.
    InputHandle format_;
    CodecHandle decoder_;
    PacketHandle packet_;
    std::unique_ptr<Bytes> bytes_;
    int stream_ = -1;
    bool draining_ = false;
    bool quantisersUnsure_ = false;  // the decoder's exported quantisers are not to be trusted

    // Shared with the decoding thread.
    std::thread decoding_;
    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::deque<FrameHandle> ready_;  // decoded, not read yet
    bool ended_ = false;          // no more frames will come
    bool brokeOff_ = false;       // ...because the decoder kept failing
    bool noMemory_ = false;       // ...because there was no memory for a frame
    bool decodingDone_ = false;   // the decoding thread is out of its loop
    std::atomic<bool> stopping_{false};  // also breaks off a read that waits on its source
    std::atomic<std::int64_t> waitingSince_{0};  // the steady clock's ticks; 0: no caller waits
    std::atomic<std::int64_t> patience_{0};       // in those ticks; 0: for ever

    // The caller's.
    const char* threadName_ = "tr-decode";
    bool opened_ = false;
    FileIdentity identity_;
    std::string failure_;
    double fps_ = 0;
    double frameCount_ = 0;
    bool canSeek_ = false;
    double timeBase_ = 0;         // seconds a tick of the stream's times
    std::int64_t startTime_ = 0;  // the stream's first time, in its ticks
    Orientation orientation_ = Orientation::AsStored;
    FrameHandle frame_;  // the picture taken last

    PictureConverter converter_;  // FFmpeg's own default filter
};

}  // namespace tandemreel
