/*
 * Runs one background thread that walks the row table from its start with video readers of its own
 * and gives each row still lacking figures to a Measuring object. run() makes that object and
 * hands it to sweep(), which opens the inputs afresh for each sweep and moves every reader on to
 * the frame a row names. Readers only go forward, so a row that needs an earlier frame ends the
 * sweep, and the next one starts with new readers. The atomics stop_ and failed_ are what the
 * thread shares with the caller of finish().
 */
#include "compose/clip_pass.h"

#include "common/stop_request.h"
#include "compose/metrics/measuring.h"
#include "compose/tracks/damage_notes.h"
#include "compose/tracks/video_reader.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <system_error>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tandemreel {

namespace {

// Below the window's thread: the decoders' and the measuring's threads made after it take it too.
constexpr int kNiceness = 10;
// How often an idle pass looks for rows to measure again.
constexpr auto kLookEvery = std::chrono::milliseconds(100);

// What the rows are now, to tell when they change: rows made or paired anew.
struct Shape {
    std::size_t size = 0;
    long firstId = 0;
    long lastId = 0;
    bool operator==(const Shape& other) const {
        return size == other.size && firstId == other.firstId && lastId == other.lastId;
    }
};

Shape shapeOf(const RowTable& rows) {
    const std::size_t size = rows.size();
    return size == 0 ? Shape{} : Shape{size, rows.row(0).id, rows.row(size - 1).id};
}

// Starts at 1 because track 0 is the reference and has no figures against itself; with a single
// input every row therefore counts as measured.
bool measuredAll(const RowTable& rows, std::size_t index, int tracks) {
    for (int k = 1; k < tracks; ++k) {
        if (!rows.figuresOf(index, k)) {
            return false;
        }
    }
    return true;
}

}  // namespace

// The table is kept by reference, and each input's stamps and damage notes by pointer, so all of
// them must outlive this object.
ClipPass::ClipPass(std::vector<Input> inputs, RowTable& rows, std::vector<std::string> names)
    : inputs_(std::move(inputs)), rows_(rows), names_(std::move(names)) {
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        // No thread for it: the rows are measured as they are shown.
    }
}

ClipPass::~ClipPass() { static_cast<void>(finish()); }

// The flag is set before the join, or the thread would go on sweeping and the join would wait for
// it. Calling this again, as the destructor does, is fine: after the first join nothing is
// joinable, and only the result is returned.
bool ClipPass::finish() {
    stop_ = true;
    if (thread_.joinable()) {
        thread_.join();
    }
    return !failed_;
}

void ClipPass::run() {
    pthread_setname_np(pthread_self(), "tr-clip");
    // Linux keeps niceness per thread, so the thread id limits the change to this one. It has to
    // come before Measuring and the readers are made, because new threads inherit the value of the
    // thread that starts them.
    static_cast<void>(setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), kNiceness));
    try {
        Measuring measuring(nullptr, &rows_, names_, "tr-clipmeasure");
        sweep(measuring);
        measuring.drain();
        // Keeps a failure that sweep() has already recorded, which a plain assignment would wipe
        // out.
        failed_ = measuring.failed() || failed_;
    } catch (...) {
        // An exception leaving a thread's function would end the whole program, so everything is
        // caught here.
        std::fprintf(stderr, "No memory to measure the whole clip; the pairs shown are measured.\n");
        failed_ = true;
    }
}

void ClipPass::sweep(Measuring& measuring) {
    const auto going = [this] { return !stop_ && stopSignal() == 0; };
    const int tracks = static_cast<int>(inputs_.size());
    Shape swept;
    while (going()) {
        // Taken before the sweep, so that rows arriving during it are noticed. If the table grows
        // from 100 to 120 rows meanwhile, the loop below still reaches them, but swept becomes the
        // 100-row shape and one more sweep follows, which skips rows that have their figures.
        const Shape now = shapeOf(rows_);
        if (now == swept) {
            std::this_thread::sleep_for(kLookEvery);
            continue;
        }
        // Every input from its first frame, told by the times the tracks read.
        std::vector<std::unique_ptr<VideoReader>> readers;
        // The number of the frame each reader stands on; -1 means none read yet, so the first
        // next() makes it 0.
        std::vector<long> at(inputs_.size(), -1);
        std::vector<char> inDamage(inputs_.size(), 0);
        for (std::size_t k = 0; k < inputs_.size(); ++k) {
            readers.push_back(std::make_unique<VideoReader>());
            readers.back()->nameThread("tr-clipdecode");
            if (!readers.back()->open(inputs_[k].path.c_str()) ||
                !sameContents(readers.back()->fileOpened(), inputs_[k].identity)) {
                if (going()) {
                    std::fprintf(stderr, "The whole clip cannot be measured: video file %d is no longer the "
                                         "file read; the pairs shown are.\n",
                                 static_cast<int>(k) + 1);
                }
                return;
            }
        }
        enum class Reach { There, Behind, Broken };
        // Brings input k's reader to frame `number`. Behind means the reader is already past it or
        // a stop was asked for; Broken means the frame could not be had as the tracks read it.
        const auto reach = [&](int k, long number) {
            const auto t = static_cast<std::size_t>(k);
            const std::vector<std::int64_t>& stamps = *inputs_[t].stamps;
            if (number < at[t]) {
                return Reach::Behind;  // paired a frame earlier meanwhile
            }
            // Reads one frame at a time, since each must match its stamp and go to the damage
            // notes: from frame 4 to 7 it decodes 5, 6 and 7. A reader already on the frame keeps
            // its picture, so rows may share one.
            while (at[t] < number) {
                if (!going()) {
                    return Reach::Behind;
                }
                if (!readers[t]->next()) {
                    return Reach::Broken;
                }
                ++at[t];
                const DecodedPicture picture = readers[t]->picture();
                if (static_cast<std::size_t>(at[t]) >= stamps.size() || picture.frame == nullptr ||
                    VideoReader::stampOf(*picture.frame) != stamps[static_cast<std::size_t>(at[t])]) {
                    return Reach::Broken;  // not the frames the tracks read: no figures of other frames
                }
                if (inputs_[t].damage != nullptr) {
                    // The damage state is carried from frame to frame, separately for each input.
                    bool damaged = inDamage[t] != 0;
                    static_cast<void>(inputs_[t].damage->decoded(at[t], *picture.frame, damaged));
                    inDamage[t] = damaged ? 1 : 0;
                }
            }
            return Reach::There;
        };
        Reach reached = Reach::There;
        // The size is asked for again at each step because the table may grow during the sweep.
        for (std::size_t index = 0; reached == Reach::There && going() && index < rows_.size(); ++index) {
            if (measuredAll(rows_, index, tracks)) {
                continue;
            }
            const Row row = rows_.row(index);
            for (int k = 0; reached == Reach::There && k < tracks; ++k) {
                reached = reach(k, row.frames[static_cast<std::size_t>(k)]);
                if (reached == Reach::Broken) {
                    if (readers[static_cast<std::size_t>(k)]->ranOutOfMemory()) {
                        std::fprintf(stderr, "No memory to measure the whole clip; the pairs shown are measured.\n");
                        failed_ = true;
                    } else {
                        std::fprintf(stderr, "The whole clip cannot be measured: the frames of video file %d did "
                                             "not come again as they came; the pairs shown are.\n", k + 1);
                    }
                    return;
                }
            }
            if (reached != Reach::There) {
                break;
            }
            std::vector<Measuring::Compared> compared;
            for (int k = 1; k < tracks; ++k) {
                const VideoReader& reader = *readers[static_cast<std::size_t>(k)];
                // Inputs are numbered from 1 here, so track 1 is given as input 2.
                compared.push_back({k + 1, reader.picture(), row.frames[static_cast<std::size_t>(k)],
                                    reader.timeOf(*reader.picture().frame)});
            }
            const VideoReader& reference = *readers[0];
            measuring.measure(reference.picture(), row.frames[0], reference.timeOf(*reference.picture().frame),
                              compared, false);
        }
        measuring.drain();
        // Swept whole: measured again only once the rows change. A row met behind the readers
        // is measured in a sweep from the start.
        if (reached == Reach::There) {
            swept = now;
        }
    }
}

}  // namespace tandemreel
