// Beat marks: times tapped onto the ruler while the show previews (Space adds one at the current
// show time, Ctrl+Space removes them all). They belong to the session, not to the show file.
//
// Threads: the user-interface thread only (the preview play runs there).
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

namespace corva {

class TBeatMarks {
public:
    // Adds a mark at `ticks` (show time, fractions allowed); kept in time order.
    void Add(double ticks) {
        if (!std::isfinite(ticks)) return;
        marks_.insert(std::upper_bound(marks_.begin(), marks_.end(), ticks), ticks);
    }
    void Clear() { marks_.clear(); }
    const std::vector<double>& Marks() const { return marks_; }

private:
    std::vector<double> marks_;
};

} // namespace corva
