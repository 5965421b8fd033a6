/*
 * Keeps the rows in a deque under one mutex, each beside a slot of figures for each of its frames.
 * Rows are added at either end, and measurements arrive later, finding their row by its reference
 * frame. Each public method takes the lock for its own duration only, so an index got from one
 * call may mean another row by the next. Reads out of range give an empty value instead of
 * failing.
 */
#include "common/row_table.h"

#include <cmath>
#include <utility>

namespace tandemreel {

std::size_t RowTable::size() const {
    const std::lock_guard<std::mutex> hold(lock_);
    return rows_.size();
}

Row RowTable::row(std::size_t index) const {
    const std::lock_guard<std::mutex> hold(lock_);
    return index < rows_.size() ? rows_[index].row : Row{};
}

// The rows' reference frames follow one another: each row after the first is made from the one
// before it.
long RowTable::indexOfLocked(long referenceFrame) const {
    if (rows_.empty()) {
        return -1;
    }
    // Consecutive reference frames make the position a subtraction: with 10 in the first row,
    // frame 12 is at index 2. The row found is still compared with the frame asked for.
    const long index = referenceFrame - rows_.front().row.frames[0];
    if (index < 0 || index >= static_cast<long>(rows_.size()) ||
        rows_[static_cast<std::size_t>(index)].row.frames[0] != referenceFrame) {
        return -1;
    }
    return index;
}

long RowTable::indexOf(long referenceFrame) const {
    const std::lock_guard<std::mutex> hold(lock_);
    return indexOfLocked(referenceFrame);
}

void RowTable::add(Row row) {
    Entry entry;
    // Sized before the move below, which takes the frames out of `row`.
    entry.figures.resize(row.frames.size());
    entry.row = std::move(row);
    const std::lock_guard<std::mutex> hold(lock_);
    rows_.push_back(std::move(entry));
}

void RowTable::addBefore(std::vector<Row> rows) {
    std::deque<Entry> entries;
    for (Row& row : rows) {
        Entry entry;
        entry.figures.resize(row.frames.size());
        entry.row = std::move(row);
        entries.push_back(std::move(entry));
    }
    // The entries are built before locking, so other threads wait only for the insertion.
    const std::lock_guard<std::mutex> hold(lock_);
    rows_.insert(rows_.begin(), std::make_move_iterator(entries.begin()), std::make_move_iterator(entries.end()));
}

void RowTable::markPassed(std::size_t index) {
    const std::lock_guard<std::mutex> hold(lock_);
    if (index < rows_.size()) {
        rows_[index].row.passed = true;
    }
}

void RowTable::eraseAfter(std::size_t index) {
    const std::lock_guard<std::mutex> hold(lock_);
    if (index + 1 < rows_.size()) {
        rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(index) + 1, rows_.end());
    }
}

void RowTable::clear() {
    const std::lock_guard<std::mutex> hold(lock_);
    rows_.clear();
}

// `input` must be a valid index into every row's frames, as it is not checked here. `ids` is the
// caller's counter and moves on for each row, including those dropped below.
std::size_t RowTable::pairAnew(int input, long step, long& ids) {
    const std::lock_guard<std::mutex> hold(lock_);
    const auto k = static_cast<std::size_t>(input);
    for (Entry& entry : rows_) {
        entry.row.frames[k] += step;
        entry.row.id = ++ids;
        entry.figures[k].reset();
    }
    // Only the front is looked at, as the earliest frames stand there: with frames 0, 1, 2, 3 and
    // a step of -2 they become -2, -1, 0, 1, and two rows go.
    while (!rows_.empty() && rows_.front().row.frames[k] < 0) {
        rows_.pop_front();
    }
    return rows_.size();
}

void RowTable::setFigures(int input, long referenceFrame, long frame, const Figures& figures) {
    const std::lock_guard<std::mutex> hold(lock_);
    const long index = indexOfLocked(referenceFrame);
    const auto k = static_cast<std::size_t>(input);
    if (index < 0) {
        return;
    }
    Entry& entry = rows_[static_cast<std::size_t>(index)];
    // A measurement begun before pairAnew may arrive after it; its frame number then differs from
    // the row's, and it is dropped.
    if (k < entry.row.frames.size() && entry.row.frames[k] == frame) {
        entry.figures[k] = figures;
    }
}

std::optional<Figures> RowTable::figuresOf(std::size_t index, int input) const {
    const std::lock_guard<std::mutex> hold(lock_);
    const auto k = static_cast<std::size_t>(input);
    return index < rows_.size() && k < rows_[index].figures.size() ? rows_[index].figures[k] : std::nullopt;
}

// `figure` is called with the lock held, so it must not call back into the table.
std::vector<double> RowTable::figureOf(int input, double (*figure)(const Figures&)) const {
    const std::lock_guard<std::mutex> hold(lock_);
    const auto k = static_cast<std::size_t>(input);
    std::vector<double> values;
    values.reserve(rows_.size());
    for (const Entry& entry : rows_) {
        values.push_back(k < entry.figures.size() && entry.figures[k] ? figure(*entry.figures[k]) : NAN);
    }
    return values;
}

long RowTable::measured(int input) const {
    const std::lock_guard<std::mutex> hold(lock_);
    const auto k = static_cast<std::size_t>(input);
    long count = 0;
    for (const Entry& entry : rows_) {
        count += k < entry.figures.size() && entry.figures[k] ? 1 : 0;
    }
    return count;
}

}  // namespace tandemreel
