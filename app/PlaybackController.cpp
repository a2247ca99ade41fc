/*
 * Drives the workspace's play engine for the window and keeps the window informed. TMonitorPicture
 * takes the engine's monitor drawing as a list of coloured segments, and Serial marks each new
 * picture. TPlaybackController sets up the engine's monitor, devices and parallel ports before
 * each start. It then runs either on a play thread (high quality) or one engine cycle per due Tick
 * on the window's thread. Publish compares the picture's Serial and the time label with the last
 * values sent and raises FrameChanged or TimeChanged only on a change. announced_ makes Stop
 * report a stop only after Play has reported the start.
 */
#include "app/PlaybackController.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/Workspace.h"
#include "core/Settings.h"
#include "editor/GRScene.h"
#include "output/devices/LaserDevices.h"
#include "output/devices/ParallelPort.h"
#include "output/playback/Render.h"

namespace corva {

// ---- monitor picture

void TMonitorPicture::MoveTo(int x, int y) {
    // Only the pen moves here; the next LineTo draws from this point.
    x_ = x;
    y_ = y;
}

void TMonitorPicture::LineTo(int x, int y) {
    // The segment runs from the pen position in the pen colour, and the pen ends at its far end.
    Lines.push_back({x_, y_, x, y, pen_});
    x_ = x;
    y_ = y;
}

void TMonitorPicture::SetPixel(int x, int y, TColor c) {
    // A pixel is stored as a segment of length zero.
    Lines.push_back({x, y, x, y, c});
}

void TMonitorPicture::FillRect(int left, int top, int right, int bottom) {
    // Only a fill over the whole Side by Side square counts as a clear: it starts a new picture
    // and bumps Serial for Publish. Smaller fills are ignored.
    if (left <= 0 && top <= 0 && right >= Side && bottom >= Side) {
        Lines.clear();
        ++Serial;
    }
}

// ---- controller

TPlaybackController::TPlaybackController(TWorkspace& workspace)
    : ws_(workspace), parallel_(&ParallelOutput()) {
    ws_.Engine.Endless = bool(Settings().loop);
    label_ = TimeLabelFromTicks(ws_.ShowTime());
}

TPlaybackController::~TPlaybackController() {
    // Both ways of playing are stopped before the engine loses its pointers to this picture and
    // these ports.
    ws_.Engine.StopThread();
    ws_.Engine.Stop();
    if (ws_.Engine.Monitor == &picture_) ws_.Engine.Monitor = nullptr;
    if (ws_.Engine.Pipeline.Parallel == parallel_) ws_.Engine.Pipeline.Parallel = nullptr;
    // The registry's callback captures this controller and must not outlive it.
    if (devices_) devices_->OnPhysicalDevicesChanged = nullptr;
}

bool TPlaybackController::Play() {
    TPlayEngine& e = ws_.Engine;
    // A second Play while playing changes nothing and returns false.
    if (Playing()) return false;
    // Scenes may have moved since the play mode was chosen.
    ws_.ApplyPlayRange();
    e.Devices = devices_;
    e.Monitor = &picture_;
    e.MonitorWidth = e.MonitorHeight = TMonitorPicture::Side;
    // The play thread never draws the window's picture.
    e.OutputToMonitor = monitor_ && !hq_;
    e.Endless = bool(Settings().loop);
    // Without laser output the standard output only fills its buffer: no cycle waits for its
    // points on the window's thread and nothing reaches a beam.
    e.Pipeline.BufferOnly = !(laser_ && LaserAvailable());
    // The ports get the real-time points whenever the standard output goes out point by point,
    // and the rest position otherwise; without laser output every write rests the beam.
    e.Pipeline.Parallel = parallel_;
    if (parallel_) parallel_->SetOutputOn(!e.Pipeline.BufferOnly);
    // In high quality the engine runs its own thread; otherwise it waits for Tick to run each
    // cycle.
    if (hq_)
        e.StartThread();
    else
        e.Start();
    announced_ = true;
    Events.Notify(TPlaybackEvent::StateChanged);
    Publish();
    return true;
}

void TPlaybackController::Stop() {
    ws_.Engine.StopThread();
    ws_.Engine.Stop();
    // A stop with no announced start stops the engine without events.
    if (!announced_) return;
    announced_ = false;
    Events.Notify(TPlaybackEvent::StateChanged);
    Publish();
}

void TPlaybackController::TogglePlay() {
    if (Playing())
        Stop();
    else
        Play();
}

void TPlaybackController::SetPaused(bool on) {
    // Setting the same pause state sends no event.
    if (ws_.Engine.Paused == on) return;
    ws_.Engine.Paused = on;
    Events.Notify(TPlaybackEvent::StateChanged);
}

void TPlaybackController::SetEndless(bool on) {
    if (Endless() == on) return;
    // The loop switch is saved in the settings as well as set on the engine.
    Settings().loop = on;
    ws_.Engine.Endless = on;
    Events.Notify(TPlaybackEvent::StateChanged);
}

bool TPlaybackController::SetDevices(TLaserDevices* devices) {
    // Devices cannot change while points are going out.
    if (Playing()) return false;
    if (devices_) devices_->OnPhysicalDevicesChanged = nullptr;
    devices_ = devices;
    // The engine keeps no pointer into a registry that may go away after this.
    TPlayEngine& e = ws_.Engine;
    e.Devices = devices;
    e.Pipeline.Device = nullptr;
    e.Pipeline.Physicals.clear();
    // Changes in the registry's physical devices reach listeners as ProjectorsChanged.
    if (devices_) devices_->OnPhysicalDevicesChanged = [this] { Events.Notify(TPlaybackEvent::ProjectorsChanged); };
    // The monitor goes back to index 0, which names no projector.
    SetMonitorProjector(0);
    // Laser output is switched off when the new devices cannot carry it.
    if (!LaserAvailable()) laser_ = false;
    Events.Notify(TPlaybackEvent::StateChanged);
    Events.Notify(TPlaybackEvent::ProjectorsChanged);
    return true;
}

bool TPlaybackController::LaserAvailable() const {
    // A current device offers laser output only when it is not a transfer device.
    if (TLaserDevice* d = devices_ ? devices_->CurrentDevice() : nullptr) return !d->TransferDevice;
    // Without a standard device the real-time points go to the parallel ports alone.
    const TSettingsValues& s = Settings();
    return parallel_ && (s.outputcollpt || s.outputxyblpt);
}

bool TPlaybackController::SetParallelOutput(TParallelOutput* port) {
    if (Playing()) return false;
    parallel_ = port;
    ws_.Engine.Pipeline.Parallel = port;
    PortsChanged();
    return true;
}

void TPlaybackController::PortsChanged() {
    // Laser output that the ports can no longer carry is switched off first.
    if (laser_ && !LaserAvailable()) SetOutputToLaser(false);
    Events.Notify(TPlaybackEvent::StateChanged);
}

bool TPlaybackController::TransferVisible() const {
    TLaserDevice* d = devices_ ? devices_->CurrentDevice() : nullptr;
    return d && d->TransferDevice;
}

void TPlaybackController::SetHighQuality(bool on) {
    if (on == hq_) return;
    const bool was = Playing();
    if (was) Stop();
    hq_ = on;
    // The play thread never draws, so the old picture would stay frozen on screen.
    if (hq_) ClearPicture();
    if (was) Play();
    Events.Notify(TPlaybackEvent::StateChanged);
}

void TPlaybackController::ClearPicture() {
    picture_.Lines.clear();
    ++picture_.Serial;
    // Publish then sees no new serial and sends no second FrameChanged.
    lastSerial_ = picture_.Serial;
    Events.Notify(TPlaybackEvent::FrameChanged);
}

void TPlaybackController::SetOutputToMonitor(bool on) {
    if (on == monitor_) return;
    monitor_ = on;
    ws_.Engine.OutputToMonitor = monitor_ && !hq_;
    if (!on) ClearPicture();
    Events.Notify(TPlaybackEvent::StateChanged);
}

void TPlaybackController::SetShowBlankingLines(bool on) {
    if (on == ShowBlankingLines()) return;
    ws_.Engine.Pipeline.ShowBlankingLines = on;
    Events.Notify(TPlaybackEvent::StateChanged);
}

bool TPlaybackController::ShowBlankingLines() const {
    return ws_.Engine.Pipeline.ShowBlankingLines;
}

void TPlaybackController::SetTestFrame(bool panelOpen, bool checked) {
    Settings().testframe = checked;
    // The checkbox is saved even while the panel is closed, but the test frame plays only when
    // both are on.
    ws_.Engine.TestFrameOn = panelOpen && checked;
}

std::vector<std::string> TPlaybackController::ProjectorItems() const {
    if (!devices_) return {"Standard device"};
    return devices_->DeviceSelectorItems();
}

bool TPlaybackController::SetMonitorProjector(int index) {
    const int physicals = devices_ ? int(devices_->PhysicalDevices.size()) : 0;
    // Index 0 means no projector, and 1 to physicals select PhysicalDevices[index - 1]: with two
    // physical devices 0, 1 and 2 are accepted and 3 is refused.
    if (index < 0 || index > physicals) return false;
    monitorIndex_ = index;
    ws_.Engine.MonitorProjector = index == 0 ? nullptr : devices_->PhysicalDevices[size_t(index - 1)].get();
    return true;
}

int32_t TPlaybackController::Transfer(const std::function<void(int)>& progress) {
    TLaserDevice* d = devices_ ? devices_->CurrentDevice() : nullptr;
    // -1 reports that there is no current device to send to.
    if (!d) return -1;
    const bool was = Playing();
    // Playing stops for the transfer and starts again afterwards.
    if (was) Stop();
    ws_.ApplyPlayRange();
    TTransferOptions o;
    o.Mode = ws_.PlayMode();
    o.From = ws_.PlayStart();
    o.To = ws_.PlayEnd();
    o.ScanSpeed = Settings().scanspeed;
    o.MaxDist = Settings().maxdist;
    o.EditorFrame = ws_.Engine.EditorFrame ? ws_.Engine.EditorFrame() : nullptr;
    o.Progress = progress;
    // A negative channel sends to channel 0.
    const int32_t sent = TransferToDevice(&ws_.Timeline, d, std::max(devices_->CurrentChannel(), 0), o);
    if (was) Play();
    return sent;
}

bool TPlaybackController::SetOutputToLaser(bool on) {
    // Switching on needs an available laser; switching off is always allowed.
    if (on && !LaserAvailable()) return false;
    if (on == laser_) return true;
    laser_ = on;
    TPipeline& p = ws_.Engine.Pipeline;
    // Off, the ports rest at once, whatever points are still queued for them.
    if (parallel_ && !on) parallel_->SetOutputOn(false);
    if (Playing() && hq_) {
        // The play thread reads the switch while it walks points: it stops (blanking the beam
        // when the output goes off) and starts again with the new switch.
        Stop();
        Play();
    } else if (Playing()) {
        if (on) {
            p.BufferOnly = false;
            if (parallel_) parallel_->SetOutputOn(true);
        } else {
            // Between cycles on this thread: the beam goes dark before the preview goes on alone.
            p.HaltOutput(true);
            p.BufferOnly = true;
        }
    }
    Events.Notify(TPlaybackEvent::StateChanged);
    return true;
}

int32_t TPlaybackController::SetScanSpeed(int32_t pps) {
    TSettingsValues& s = Settings();
    const int32_t top = std::max(s.scanmax, TSettingsLimits::MinScanSpeed);
    pps = std::clamp(pps, TSettingsLimits::MinScanSpeed, top);
    // Example: 12345 within the limits becomes 12000.
    pps -= pps % 500;
    // An unchanged speed sends no event and skips the automatic adjustment.
    if (pps == s.scanspeed) return pps;
    s.scanspeed = pps;
    if (s.autoadjust) {
        AutoAdjust(s);
        // The editor's objects are drawn with the point settings that just changed.
        if (TGRScene* scene = ws_.Editor.CurrentScene()) scene->RebuildAll();
    }
    Events.Notify(TPlaybackEvent::ScanSpeedChanged);
    return pps;
}

bool TPlaybackController::AddBeatMark() {
    if (!Playing()) return false;
    // A beat mark is taken at the engine's current show time, so it needs playing.
    beats_.Add(ShowTime());
    Events.Notify(TPlaybackEvent::BeatMarksChanged);
    return true;
}

void TPlaybackController::ClearBeatMarks() {
    // Clearing an empty list sends no event.
    if (beats_.Marks().empty()) return;
    beats_.Clear();
    Events.Notify(TPlaybackEvent::BeatMarksChanged);
}

void TPlaybackController::Tick() {
    // A Tick that arrives while a cycle is running returns at once, so cycles never nest.
    if (inTick_) return;
    TPlayEngine& e = ws_.Engine;
    if (hq_) {
        // The play thread runs the cycles; the window only follows its time.
        if (!e.ThreadPlaying()) {
            // The play thread ended by itself; Stop sends the stop event.
            if (announced_) Stop();
        } else {
            Publish();
        }
        return;
    }
    if (!e.Playing()) {
        if (announced_) Stop();
        return;
    }
    // Ticks can come faster than cycles are due; early ones do nothing.
    if (SteadyPointClock().Now() < e.NextCycleDue()) return;
    inTick_ = true;
    const bool more = e.Cycle();
    inTick_ = false;
    // Cycle returns false once nothing is left to play.
    if (!more)
        Stop();
    else
        Publish();
}

void TPlaybackController::Publish() {
    const int64_t serial = picture_.Serial;
    // The workspace time follows the engine, rounded to the nearest whole value, only while
    // playing unpaused: 1234.6 becomes 1235.
    if (Playing() && !Paused()) ws_.SetShowTime(int32_t(std::lround(ShowTime())));
    // While playing the label comes from the engine, otherwise from the workspace time.
    std::string label = Playing() ? ws_.Engine.TimeLabel() : TimeLabelFromTicks(ws_.ShowTime());
    if (label != label_) {
        label_ = std::move(label);
        Events.Notify(TPlaybackEvent::TimeChanged);
    }
    if (serial != lastSerial_) {
        lastSerial_ = serial;
        Events.Notify(TPlaybackEvent::FrameChanged);
    }
}

bool TPlaybackController::Playing() const {
    // Both ways of playing count as playing.
    return ws_.Engine.Playing() || ws_.Engine.ThreadPlaying();
}
bool TPlaybackController::Paused() const {
    return ws_.Engine.Paused;
}
bool TPlaybackController::Endless() const {
    return ws_.Engine.Endless;
}
int32_t TPlaybackController::ScanSpeed() const {
    return Settings().scanspeed;
}
double TPlaybackController::ShowTime() const {
    return ws_.Engine.ShowTime();
}

std::string TPlaybackController::ScanSpeedText(int32_t pps) {
    char text[32];
    // Example: 12000 gives "12000 PPS".
    std::snprintf(text, sizeof text, "%d PPS", pps);
    return text;
}

} // namespace corva
