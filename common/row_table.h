#pragma once

#include "common/figures.h"

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

namespace tandemreel {

/// A row made: one frame number a track (the reference's first), and the row's id, another for
/// each row made or paired anew, which tells the rows' pictures apart.
struct Row {
    std::vector<long> frames;
    long id = 0;
    bool passed = true;  // shown as a pass; a row gone past to reach another is not yet
};

/// The rows made, oldest first, each with its figures by compared input: the one list the
/// player steps through and the strip, the title and the worst rows read. Re-pairing an input
/// re-pairs its figures with it: those of the old pairing go. The player changes the rows on
/// its thread; the figures come from the measuring threads.
class RowTable {
public:
    std::size_t size() const;
    bool empty() const { return size() == 0; }
    /// Row `index`, as it is now.
    Row row(std::size_t index) const;
    /// Where the row of that reference frame is, or -1.
    long indexOf(long referenceFrame) const;

    void add(Row row);
    /// Rows that come before the first, oldest first.
    void addBefore(std::vector<Row> rows);
    /// Row `index` is shown as a pass.
    void markPassed(std::size_t index);
    /// The rows after `index` go.
    void eraseAfter(std::size_t index);
    void clear();
    /// Input `input`'s frame `step` later in every row, its figures gone, each row a new id from
    /// `ids` on; rows it has no frame for (before its first) go. The rows left.
    std::size_t pairAnew(int input, long step, long& ids);

    /// The figures of the compared input's frame against the reference's, where a row pairs
    /// them so; nothing where none does (it was paired anew meanwhile).
    void setFigures(int input, long referenceFrame, long frame, const Figures& figures);
    std::optional<Figures> figuresOf(std::size_t index, int input) const;
    /// One figure of each row for the compared input, NaN where it is not measured.
    std::vector<double> figureOf(int input, double (*figure)(const Figures&)) const;
    /// The rows measured for the compared input.
    long measured(int input) const;

private:
    struct Entry {
        Row row;
        std::vector<std::optional<Figures>> figures;  // by input
    };
    long indexOfLocked(long referenceFrame) const;

    mutable std::mutex lock_;
    std::deque<Entry> rows_;
};

}  // namespace tandemreel
