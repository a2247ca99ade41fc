// Frames dropped from the framelist view onto the timeline.
#include <algorithm>

#include "app/Workspace.h"
#include "core/Settings.h"
#include "output/devices/LaserDevices.h"

namespace corva {

namespace {

// The range of a drop, clamped to the frames the source has now; false when none is left.
bool DropRange(IFrameSource& source, int32_t first, int32_t count, int32_t& last) {
    // Counted in 64 bits so first + count cannot overflow. With 10 frames, first 8 and count 5,
    // last is min(12, 9) = 9; first 10 or count 0 gives false.
    const int32_t frames = source.GetFrameCount();
    if (first < 0 || count < 1 || first >= frames) return false;
    last = int32_t(std::min<int64_t>(int64_t(first) + count - 1, frames - 1));
    return true;
}

} // namespace

// Refused while a job runs, on a show made from a framelist, for an unknown source index or with
// no tracks.
bool TWorkspace::DropFramesOnTrack(int32_t source, int32_t first, int32_t count, int32_t x, int32_t y) {
    if (JobRunning() || Timeline.FramelistShow()) return false;
    if (source < 0 || size_t(source) >= sources_.size() || Timeline.Tracks.empty()) return false;
    IFrameSource* src = sources_[size_t(source)].get();
    int32_t last = 0;
    if (!src || !DropRange(*src, first, count, last)) return false;
    // The same target rule as the drop itself: the last track whose row starts above y.
    TTrack* track = Timeline.Tracks.front().get();
    // Tracks are scanned in order, and the last whose Top is above y wins: with tops 0, 40 and 80
    // and y = 50, the second track. If no Top is below y, the first track is used.
    for (auto& t : Timeline.Tracks)
        if (t->Top < y) track = t.get();
    const int32_t start = ClampStart(Timeline.PixelToTime(x));
    // Overlap is tested on half-open ranges: a scene ending exactly at start does not collide.
    if (Settings().sceneoverlap) {
        // A dropped scene is 100 ticks long, like every new play-frames scene.
        for (auto& s : track->Scenes)
            if (s->Start < start + 100 && start < s->End()) {
                SetStatus("No scene overlap");
                return false;
            }
    }
    BeginEdit();
    Timeline.DragSource = src;
    Timeline.DragFrame = first;
    // A single frame passes -1 for both bounds, and only a drop of several frames hands over its
    // range.
    TScene* scene = Timeline.DropFrames(x, y, count > 1 ? first : -1, count > 1 ? last : -1);
    if (!scene) return false;
    Timeline.SelectScene(scene, false);
    EndEdit(TWorkspaceEvent::ScenesChanged);
    Notify(TWorkspaceEvent::SelectionChanged);
    return true;
}

// The scene is given directly, so there is no track search or overlap test; the dragged source and
// frame are set the same way before DropOnScene.
bool TWorkspace::DropFramesOnScene(TScene* scene, int32_t source, int32_t first, int32_t count) {
    if (!scene || JobRunning() || Timeline.FramelistShow()) return false;
    if (source < 0 || size_t(source) >= sources_.size()) return false;
    IFrameSource* src = sources_[size_t(source)].get();
    int32_t last = 0;
    if (!src || !DropRange(*src, first, count, last)) return false;
    BeginEdit();
    Timeline.DragSource = src;
    Timeline.DragFrame = first;
    Timeline.DropOnScene(scene, count > 1 ? first : -1, count > 1 ? last : -1);
    EndEdit(TWorkspaceEvent::ScenesChanged);
    Notify(TWorkspaceEvent::SelectionChanged);
    return true;
}

} // namespace corva

namespace corva {

// Lists only devices whose FrameDevice is set, each with at least one channel even if it reports
// none.
std::vector<TWorkspace::TFrameDeviceChoice> TWorkspace::FrameDevices() const {
    std::vector<TFrameDeviceChoice> list;
    if (!Engine.Devices) return list;
    for (const auto& e : Engine.Devices->Devices)
        if (e.Device && e.Device->FrameDevice.load())
            list.push_back({e.Name, std::max<int32_t>(e.Device->ChannelCount(), 1)});
    return list;
}

// Physical devices come first, then the devices the show's projectors name. Entries with an empty
// driver and repeated driver and channel pairs are dropped, and when the engine has devices, a
// projector's driver must be one it can find.
std::vector<TDeviceEntry> TWorkspace::PhysicalProjectors() const {
    std::vector<TDeviceEntry> list;
    auto add = [&](const std::string& driver, int32_t channel) {
        const TDeviceEntry e{driver, channel};
        if (!driver.empty() && std::find(list.begin(), list.end(), e) == list.end()) list.push_back(e);
    };
    if (Engine.Devices)
        for (const auto& p : Engine.Devices->PhysicalDevices)
            if (p) add(p->Name, p->Channel);
    for (const auto& p : Timeline.Projectors)
        for (const TDeviceEntry& e : p->Devices)
            if (!Engine.Devices || Engine.Devices->Find(e.Driver)) add(e.Driver, e.Channel);
    return list;
}

} // namespace corva
