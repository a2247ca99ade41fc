/*
 * Holds an editable snapshot of which logical projectors play which tracks and which output
 * devices, and writes it back. Build records the timeline's track and projector pointers in order,
 * with one row of track cells and one row of device cells per projector. The heading, cell and
 * toggle methods read and flip those cells, ignoring out-of-range indices. Apply first compares
 * the stored pointers with the timeline's own and changes nothing unless both lists still hold the
 * same objects in the same order.
 */
#include "show/ProjectorGrid.h"

#include <algorithm>

namespace corva {

TProjectorGrid TProjectorGrid::Build(const TTimeline& timeline, std::vector<TDeviceEntry> physical) {
    TProjectorGrid g;
    g.devices_ = std::move(physical);
    for (const auto& t : timeline.Tracks)
        g.tracks_.push_back(t.get());
    for (const auto& p : timeline.Projectors) {
        g.rows_.push_back(p.get());
        std::vector<bool> tracks;
        for (TTrack* t : g.tracks_)
            tracks.push_back(std::find(t->Projectors.begin(), t->Projectors.end(), p.get()) !=
                             t->Projectors.end());
        g.trackCells_.push_back(std::move(tracks));
        auto has = [&](const TDeviceEntry& e) {
            return std::find(p->Devices.begin(), p->Devices.end(), e) != p->Devices.end();
        };
        // A projector without entries plays on the standard output, so the grid shows it there.
        std::vector<bool> devices{p->Devices.empty() || has(TDeviceEntry{})};
        for (const TDeviceEntry& e : g.devices_)
            devices.push_back(has(e));
        g.deviceCells_.push_back(std::move(devices));
    }
    return g;
}

std::string TProjectorGrid::RowHeading(size_t row) const {
    // An out-of-range row gives an empty heading.
    return row < rows_.size() ? rows_[row]->Name : std::string();
}

std::string TProjectorGrid::TrackHeading(size_t track) const {
    // Tracks are numbered from 1 for display.
    return std::to_string(track + 1);
}

std::string TProjectorGrid::DeviceHeading(size_t column) const {
    if (column == 0) return StandardHeading;
    if (column > devices_.size()) return {};
    const TDeviceEntry& e = devices_[column - 1];
    // The driver name, two spaces, then "Ch" and the channel number; for example, channel 3 ends
    // in "  Ch3".
    return e.Driver + "  Ch" + std::to_string(e.Channel);
}

bool TProjectorGrid::TrackCell(size_t row, size_t track) const {
    return row < trackCells_.size() && track < trackCells_[row].size() && trackCells_[row][track];
}

bool TProjectorGrid::DeviceCell(size_t row, size_t column) const {
    return row < deviceCells_.size() && column < deviceCells_[row].size() && deviceCells_[row][column];
}

void TProjectorGrid::ToggleTrack(size_t row, size_t track) {
    if (row < trackCells_.size() && track < trackCells_[row].size())
        trackCells_[row][track] = !trackCells_[row][track];
}

void TProjectorGrid::ToggleDevice(size_t row, size_t column) {
    if (row < deviceCells_.size() && column < deviceCells_[row].size())
        deviceCells_[row][column] = !deviceCells_[row][column];
}

TResult TProjectorGrid::Apply(TTimeline& timeline) const {
    // The structure lock is held for the whole check and rewrite, so the timeline cannot change
    // between the two.
    auto lock = timeline.StructureLock();
    // Plan: the grid must still describe this show, object for object.
    auto sameObjects = [](const auto& owned, const auto& seen) {
        if (owned.size() != seen.size()) return false;
        for (size_t i = 0; i < owned.size(); ++i)
            if (owned[i].get() != seen[i]) return false;
        return true;
    };
    // This check happens before any stored pointer is dereferenced. A failure leaves the show
    // untouched.
    if (!sameObjects(timeline.Tracks, tracks_) || !sameObjects(timeline.Projectors, rows_))
        return TResult::Fail("", 0,
                             "the show's tracks or logical projectors changed since the grid was built");

    for (size_t c = 0; c < tracks_.size(); ++c) {
        TTrack& track = *tracks_[c];
        bool primary = false;
        for (size_t r = 0; r < rows_.size(); ++r) {
            // Rows are visited top to bottom. The first checked row for a track goes through
            // SetProjector, and later checked rows are appended only if absent, so row order
            // decides which projector comes first.
            if (!trackCells_[r][c]) {
                track.RemoveProjector(rows_[r]);
            } else if (!primary) {
                track.SetProjector(rows_[r]);
                primary = true;
            } else if (std::find(track.Projectors.begin(), track.Projectors.end(), rows_[r]) ==
                       track.Projectors.end()) {
                track.Projectors.push_back(rows_[r]);
            }
        }
    }
    for (size_t r = 0; r < rows_.size(); ++r) {
        TLogicalProjector& p = *rows_[r];
        for (size_t c = 0; c < DeviceCount(); ++c) {
            // Column 0 applies the default entry, which is how the standard output is added or
            // removed.
            const TDeviceEntry e = c == 0 ? TDeviceEntry{} : devices_[c - 1];
            if (deviceCells_[r][c])
                p.AddDevice(e.Driver, e.Channel);
            else
                p.RemoveDevice(e.Driver, e.Channel);
        }
    }
    // The timeline is marked changed even when no cell was toggled.
    timeline.SetChanged();
    return TResult::Success();
}

} // namespace corva
