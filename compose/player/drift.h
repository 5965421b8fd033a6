#pragma once

#include <utility>
#include <vector>

namespace tandemreel {

/// Watches one input's times against the reference's, row by row, where they are paired by
/// number: the input drifts where its time less the reference's moves by more than half a
/// reference frame from the first row's (a dropped or repeated frame, another rate).
class DriftWatch {
public:
    /// A new row's times in seconds (negative: unknown), its reference frame's number.
    void note(long referenceFrame, double reference, double other);

    /// The input paired anew (lined up): its times count from the next row's, what drifted
    /// before kept.
    void pairedAnew() { started_ = false; }

    /// How far the times of a row are apart, less the first row's: 0 before a first row.
    double apart(double reference, double other) const;
    /// Whether that is past half a reference frame.
    bool drifts(double reference, double other) const;

    /// Whether a row drifted, from which reference frame on, and by how much at most.
    bool drifted() const { return from_ >= 0; }
    long from() const { return from_; }
    /// The reference frames of the rows that drifted: first and last of each run, in the order
    /// noted.
    const std::vector<std::pair<long, long>>& spans() const { return spans_; }
    double most() const { return most_; }

private:
    bool started_ = false;
    double first_ = 0;      // the first row's other less reference
    double last_ = -1;      // the reference's time in the newest row
    double period_ = 0;     // the reference's shortest frame step seen
    long from_ = -1;
    std::vector<std::pair<long, long>> spans_;
    double most_ = 0;
};

}  // namespace tandemreel
