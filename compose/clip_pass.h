#pragma once

#include "common/file_identity.h"
#include "common/row_table.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tandemreel {

class DamageNotes;
class Measuring;

/// The whole clip measured beside the window: every row of the table from the first, on readers
/// of its own at the decoders' speed, its figures put into the table as they come. A row paired
/// anew meanwhile is measured again. Its threads run at a lower priority than the window's, so
/// that the window keeps its rate.
class ClipPass {
public:
    /// One input as the tracks read it: the file, and its frames' times by number, which the
    /// pass's frames must have.
    struct Input {
        std::string path;
        FileIdentity identity;
        const std::vector<std::int64_t>* stamps = nullptr;
        DamageNotes* damage = nullptr;  // where the first reading met damage
    };

    ClipPass(std::vector<Input> inputs, RowTable& rows, std::vector<std::string> names);
    ClipPass(const ClipPass&) = delete;
    ClipPass& operator=(const ClipPass&) = delete;
    /// Stops it at once.
    ~ClipPass();

    /// Stops it; false where a row could not be measured (said as it happened): the run's
    /// failure.
    bool finish();

private:
    void run();
    void sweep(Measuring& measuring);

    std::vector<Input> inputs_;
    RowTable& rows_;
    std::vector<std::string> names_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> failed_{false};
    std::thread thread_;  // last: it starts once the rest is made
};

}  // namespace tandemreel
