#include "compose/tracks/second_reader.h"

#include "common/stop_request.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <system_error>
#include <pthread.h>

namespace tandemreel {

namespace {

// A frame a little after the one the reader holds is decoded on to; further, the reader seeks,
// which costs a key frame's distance at most.
constexpr long kDecodeOnAtMost = 120;
// Where the key frames are known: decoding on, unless the frame's key frame is this far ahead.
constexpr long kDecodeOnRatherThanSeek = 12;

// How long a second reading may wait on its input: a server that does not answer, or a FIFO put
// at the name, would hold it.
constexpr auto kPatience = std::chrono::seconds(1);

// How far before the frame asked for each seek starts, in frames: a container seeks by decoding
// times, and a key frame decoded before that frame may show after it.
constexpr long kSeekLeads[] = {0, 32, 256, 2048, -1};  // -1: from the start

using Stamps = std::vector<std::int64_t>;

// The times to tell the frames by, as the thread takes them: the index's own, which never
// change, by reference; the reading's, which grow as it reads, copied.
std::shared_ptr<const Stamps> shared(const Stamps& stamps, bool indexed) {
    return indexed ? std::shared_ptr<const Stamps>(&stamps, [](const Stamps*) {}) : std::make_shared<const Stamps>(stamps);
}

// The number of the frame the stamps give a decoded picture's time; -1 where they give none.
long numberOf(const AVFrame& frame, const Stamps& stamps) {
    const std::int64_t stamp = VideoReader::stampOf(frame);
    const auto found = std::lower_bound(stamps.begin(), stamps.end(), stamp);
    return found == stamps.end() || *found != stamp ? -1 : static_cast<long>(found - stamps.begin());
}

}  // namespace

bool SecondReader::indexes(const Stamps& stamps) const {
    return index_ != nullptr && index_->ready() && &stamps == &index_->stamps();
}

bool SecondReader::keepDecoded(long number, const DecodedPicture& picture, KeptFrame& kept) {
    if (damage_ != nullptr) {
        static_cast<void>(damage_->decoded(number, *picture.frame, inDamage_));
    }
    return keepPicture(picture, reader_->timeOf(*picture.frame), kept);
}

SecondReader::SecondReader(std::string path, const FileIdentity& identity, int input, long long budget,
                           const FrameIndex* index, DamageNotes* damage)
    : path_(std::move(path)), identity_(identity), input_(input), budget_(budget), index_(index), damage_(damage) {
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        failed_ = true;  // no thread to decode again on: only the frames kept come again
    }
}

void SecondReader::close() {
    {
        const std::lock_guard<std::mutex> hold(lock_);
        closing_ = true;
    }
    changed_.notify_all();
}

SecondReader::~SecondReader() {
    close();
    if (thread_.joinable()) {
        thread_.join();
    }
}

const KeptFrame* SecondReader::heldLocked(long number) {
    if (run_.at(number) == nullptr && ahead_.at(number) != nullptr) {
        run_ = std::move(ahead_);  // stepped back into them: the frames before come next
        ahead_ = FrameRun();
    }
    return run_.at(number);
}

Fetch SecondReader::ask(long number, const std::vector<std::int64_t>& stamps) {
    std::unique_lock<std::mutex> hold(lock_);
    if (heldLocked(number) != nullptr) {
        // Stepping back: the frames after the next few are let go for those before the run,
        // decoded ahead from their key frame while these are stepped through.
        const bool back = lastAsked_ >= 0 && number < lastAsked_;
        lastAsked_ = number;
        if (back && indexes(stamps)) {
            while (run_.size() > 1 && run_.last() > number + 2) {
                run_.dropNewest();
            }
            if (run_.first() > 0 && ahead_.empty() && aheadBefore_ != run_.first()) {
                aheadBefore_ = run_.first();
                stamps_ = shared(stamps, true);
                hold.unlock();
                changed_.notify_all();
            }
        }
        return Fetch::Shown;
    }
    lastAsked_ = number;
    // One the frames ahead are decoded on to comes with them: asking for it anew would start over.
    if (asked_ < 0 && aheadFrom_ >= 0 && number >= aheadFrom_ && number < aheadBefore_) {
        return Fetch::Pending;
    }
    if (answered_ == number && answer_ != Fetch::Shown) {
        answered_ = -1;  // said once: asked again, it is tried again
        return answer_;
    }
    if (failed_ || number < 0 || number >= static_cast<long>(stamps.size())) {
        return Fetch::Gone;
    }
    if (asked_ != number) {
        asked_ = number;
        stamps_ = shared(stamps, indexes(stamps));
        answered_ = -1;
        hold.unlock();
        changed_.notify_all();
    }
    return Fetch::Pending;
}

bool SecondReader::take(long number, KeptFrame& into) const {
    const std::lock_guard<std::mutex> hold(lock_);
    const KeptFrame* held = run_.at(number);
    held = held != nullptr ? held : ahead_.at(number);
    return held != nullptr && keepPicture(held->picture(), held->time, into);
}

bool SecondReader::holds(long number) const {
    const std::lock_guard<std::mutex> hold(lock_);
    return run_.at(number) != nullptr || ahead_.at(number) != nullptr;
}

bool SecondReader::goOn() const {
    const std::lock_guard<std::mutex> hold(lock_);
    return !closing_ && asked_ == working_ && stopSignal() == 0;
}

void SecondReader::clearRun() {
    const std::lock_guard<std::mutex> hold(lock_);
    run_.clear();
    ahead_.clear();
    aheadBefore_ = -1;
}

void SecondReader::run() {
    pthread_setname_np(pthread_self(), "tr-again");
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        changed_.wait(hold, [this] { return closing_ || asked_ >= 0 || (aheadBefore_ > 0 && ahead_.empty()); });
        if (closing_) {
            // Let go here: every track's reader stops its decoder at once, not one after another.
            run_.clear();
            ahead_.clear();
            hold.unlock();
            reader_.reset();
            return;
        }
        if (asked_ < 0) {
            const long before = aheadBefore_;
            const std::shared_ptr<const Stamps> stamps = stamps_;
            working_ = -1;
            hold.unlock();
            try {
                decodeBefore(before, *stamps);
            } catch (...) {
                // No memory for frames ahead: they are decoded when asked for.
            }
            hold.lock();
            if (aheadBefore_ == before && ahead_.empty()) {
                aheadBefore_ = 0;  // none could be had: not tried again for this run
            }
            continue;
        }
        const long number = asked_;
        working_ = number;
        const std::shared_ptr<const Stamps> stamps = stamps_;
        hold.unlock();
        Fetch found = Fetch::Failed;
        try {
            found = find(number, *stamps);
        } catch (...) {
            found = Fetch::Failed;  // no memory is the run's failure, never a frame passed over
        }
        hold.lock();
        if (asked_ == number) {
            asked_ = -1;
            answered_ = number;
            answer_ = found;
        }
        hold.unlock();
        decodingProgress().note();
        hold.lock();
    }
}

// Chunk after chunk, each from its key frame, until the frames ahead fill their budget: a key
// frame just before the run (a scene cut) leaves room for the interval before it too.
void SecondReader::decodeBefore(long before, const std::vector<std::int64_t>& stamps) {
    if (reader_ == nullptr) {
        return;
    }
    struct Decoding {
        SecondReader& reader;
        ~Decoding() {
            {
                const std::lock_guard<std::mutex> hold(reader.lock_);
                reader.aheadFrom_ = -1;
            }
            decodingProgress().note();  // a frame waited for that did not come is asked for anew
        }
    } decoding{*this};
    const long long budget = std::max(budget_, 1LL);
    for (long until = before; until > 0 && until <= static_cast<long>(stamps.size());) {
        const long key = index_->keyBefore(until - 1);
        long long room = 0;
        {
            const std::lock_guard<std::mutex> hold(lock_);
            aheadFrom_ = key;
            room = budget - ahead_.bytes();
        }
        FrameRun chunk;
        const bool whole = decodeChunk(key, until, before, stamps, room, chunk);
        const std::lock_guard<std::mutex> hold(lock_);
        // Put before the frames ahead, or before the run where those were stepped into meanwhile.
        const long next = ahead_.empty() ? run_.first() : ahead_.first();
        if (chunk.empty() || chunk.last() + 1 != next || (ahead_.empty() && run_.empty())) {
            return;
        }
        const long long frame = chunk.bytes() / static_cast<long long>(chunk.size());
        ahead_.putBefore(std::move(chunk));
        while (ahead_.bytes() > budget && ahead_.size() > 1) {
            ahead_.dropOldest();
        }
        if (!whole || ahead_.bytes() + frame > budget) {
            return;
        }
        until = ahead_.first();
    }
}

// Frames `key` to `until` - 1 into `chunk`, the newest within `room`; whether it got to the last
// of them undisturbed.
bool SecondReader::decodeChunk(long key, long until, long before, const std::vector<std::int64_t>& stamps,
                               long long room, FrameRun& chunk) {
    at_ = -1;
    inDamage_ = false;
    if (!reader_->seek(index_->keyAtOrBefore(stamps[static_cast<std::size_t>(until - 1)])) || !reader_->next()) {
        return false;
    }
    for (bool first = true;; first = false) {
        {
            // Anything asked comes first.
            const std::lock_guard<std::mutex> hold(lock_);
            if (closing_ || asked_ >= 0 || (aheadBefore_ != before && aheadBefore_ != until) || stopSignal() != 0) {
                return false;
            }
        }
        if (!first && !reader_->next()) {
            return false;
        }
        const DecodedPicture picture = reader_->picture();
        if (picture.frame == nullptr) {
            return false;
        }
        const long at = numberOf(*picture.frame, stamps);
        if (at < 0) {
            continue;  // a frame the first reading did not give
        }
        at_ = at;
        if (at < key) {
            continue;  // a frame of the interval before, shown after the key frame's
        }
        if (at >= until) {
            return false;
        }
        KeptFrame kept;
        if (!keepDecoded(at, picture, kept)) {
            return false;
        }
        chunk.add(at, std::move(kept));
        while (chunk.bytes() > room && chunk.size() > 1) {
            chunk.dropOldest();
        }
        if (at == until - 1) {
            return true;
        }
    }
}

Fetch SecondReader::find(long number, const std::vector<std::int64_t>& stamps) {
    {
        // A frame neither held nor ahead: the steps back went elsewhere.
        const std::lock_guard<std::mutex> hold(lock_);
        ahead_.clear();
        aheadBefore_ = -1;
    }
    // The file written over in place (the same file, other bytes) would show another's frames:
    // looked at before each decoding again.
    if (reader_ != nullptr && identity_.known && !sameContents(identityAt(path_.c_str()), identity_)) {
        reader_.reset();
        const std::lock_guard<std::mutex> hold(lock_);
        failed_ = true;
        run_.clear();
        std::fprintf(stderr,
                     "Video file %d cannot be read again: '%s' was written to since it was read; only the pairs kept "
                     "can be shown again.\n",
                     input_, path_.c_str());
        return Fetch::Gone;
    }
    if (reader_ == nullptr) {
        const std::string why = openAgain();
        if (!why.empty()) {
            reader_.reset();
            const std::lock_guard<std::mutex> hold(lock_);
            failed_ = true;
            std::fprintf(stderr, "Video file %d cannot be read again: %s; only the pairs kept can be shown again.\n",
                         input_, why.c_str());
            return Fetch::Gone;
        }
    }
    // Where the key frames are known, decoding on is the way until a key frame lies between.
    const bool indexed = indexes(stamps);
    if (at_ >= 0 && number > at_ &&
        (indexed ? index_->keyBefore(number) <= at_ + kDecodeOnRatherThanSeek : number - at_ <= kDecodeOnAtMost)) {
        const Fetch found = decodeOnTo(number, stamps);
        if (found != Fetch::Gone) {
            return found;
        }
    }
    if (!goOn()) {
        return Fetch::Stopped;
    }
    const std::int64_t target = stamps[static_cast<std::size_t>(number)];
    for (const long lead : kSeekLeads) {
        const long from = lead < 0 ? 0 : std::max(0L, number - lead);
        clearRun();
        at_ = -1;
        // The key frame before it, where the index knows it; from the start, the input is opened
        // again: a container that seeks by bytes and guesses (MPEG-TS, MPEG-PS) may not land
        // before its first key frame.
        const std::int64_t seekTo =
            lead == 0 && indexed ? index_->keyAtOrBefore(target) : stamps[static_cast<std::size_t>(from)];
        const bool there = lead < 0 ? openAgain().empty() : reader_->seek(seekTo);
        inDamage_ = false;
        if (!there || !reader_->next()) {
            break;
        }
        // A key frame that shows after the frame asked for: start further back.
        const AVFrame* landed = reader_->picture().frame;
        if (landed == nullptr || VideoReader::stampOf(*landed) > target) {
            continue;
        }
        const Fetch found = decodeOnTo(number, stamps);
        if (found == Fetch::Stopped) {
            clearRun();
            at_ = -1;
        }
        if (found != Fetch::Gone) {
            return found;
        }
        break;
    }
    return giveUp();
}

std::string SecondReader::openAgain() {
    // Another file at the name (moved there, a FIFO put there) would be shown as this input's.
    if (identity_.known && !sameFile(identityAt(path_.c_str()), identity_)) {
        return "'" + path_ + "' is no longer the file read";
    }
    if (identity_.known && !sameContents(identityAt(path_.c_str()), identity_)) {
        return "'" + path_ + "' was written to since it was read";
    }
    if (reader_ == nullptr) {
        reader_ = std::make_unique<VideoReader>();
        reader_->setPatience(kPatience);
    }
    if (!reader_->open(path_.c_str())) {
        return "it could not be opened again (" + reader_->failure() + ")";
    }
    if (identity_.known && !sameFile(reader_->fileOpened(), identity_)) {
        reader_->release();
        return "'" + path_ + "' is no longer the file read";
    }
    return "";
}

Fetch SecondReader::giveUp() {
    std::fprintf(stderr,
                 "Video file %d cannot be read again: its frames did not come again as they came; only the pairs "
                 "kept can be shown again.\n",
                 input_);
    const std::lock_guard<std::mutex> hold(lock_);
    failed_ = true;
    run_.clear();
    at_ = -1;
    return Fetch::Gone;
}

// Decodes on from the picture the reader holds to frame `number`, keeping the frames it tells
// by their times.
Fetch SecondReader::decodeOnTo(long number, const std::vector<std::int64_t>& stamps) {
    const long long budget = std::max(budget_, 1LL);
    bool first = at_ < 0;  // the picture it holds is yet to be told
    for (;;) {
        if (!goOn()) {
            return Fetch::Stopped;
        }
        if (!first && !reader_->next()) {
            return reader_->ranOutOfMemory() ? Fetch::Failed : Fetch::Gone;
        }
        first = false;
        const DecodedPicture picture = reader_->picture();
        if (picture.frame == nullptr) {
            return Fetch::Gone;
        }
        const long at = numberOf(*picture.frame, stamps);
        if (at < 0) {
            continue;  // a frame the first reading did not give
        }
        if (at > number) {
            return Fetch::Gone;
        }
        KeptFrame kept;
        if (!keepDecoded(at, picture, kept)) {
            return Fetch::Failed;
        }
        {
            const std::lock_guard<std::mutex> hold(lock_);
            run_.add(at, std::move(kept));
            while (run_.bytes() > budget && run_.size() > 1) {
                run_.dropOldest();
            }
        }
        at_ = at;
        if (at == number) {
            return Fetch::Shown;
        }
    }
}

}  // namespace tandemreel
