// The advanced projector settings as data: which tracks play on which logical projectors, and
// which output devices each logical projector plays on. The dialog edits a grid built from the
// show and applies it back in one step.
//
// Threads: user-interface thread. Apply takes the structure lock once for the whole change, so
// the play cycle sees the routing either before or after it, never half done.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/Result.h"
#include "show/Timeline.h"

namespace corva {

class TProjectorGrid {
public:
    static constexpr const char* StandardHeading = "Std. proj.";

    // Rows are the show's logical projectors in list order. A projector without device entries
    // plays on the standard output and is shown marked there. Columns of the track grid are the
    // tracks; columns of the device grid are the standard output followed by physical (the
    // physical projectors, each a driver name and channel).
    static TProjectorGrid Build(const TTimeline& timeline, std::vector<TDeviceEntry> physical);

    size_t RowCount() const { return rows_.size(); }
    size_t TrackCount() const { return tracks_.size(); }
    // Columns of the device grid: "Std. proj." and one per physical projector.
    size_t DeviceCount() const { return devices_.size() + 1; }

    // Row headings (projector names), track headings ("1", "2", ...) and device headings
    // ("Std. proj.", then the device name, two blanks, "Ch" and the channel).
    std::string RowHeading(size_t row) const;
    std::string TrackHeading(size_t track) const;
    std::string DeviceHeading(size_t column) const;

    bool TrackCell(size_t row, size_t track) const;
    bool DeviceCell(size_t row, size_t column) const;
    // A double click on a cell: "x" becomes empty and empty becomes "x". Cells outside the grid
    // are ignored.
    void ToggleTrack(size_t row, size_t track);
    void ToggleDevice(size_t row, size_t column);

    // OK: per track, the marked rows become its projectors and the first marked row its primary
    // projector; per logical projector, each device column adds or removes that entry. Entries
    // with no column (a driver that is not loaded) are kept. Fails and changes nothing when the
    // show's tracks or logical projectors are no longer the ones the grid was built from.
    TResult Apply(TTimeline& timeline) const;

private:
    std::vector<TLogicalProjector*> rows_;
    std::vector<TTrack*> tracks_;
    std::vector<TDeviceEntry> devices_;
    std::vector<std::vector<bool>> trackCells_;  // [row][track]
    std::vector<std::vector<bool>> deviceCells_; // [row][column], column 0 the standard output
};

} // namespace corva
