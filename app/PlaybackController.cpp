#include "app/PlaybackController.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/Workspace.h"
#include "core/Settings.h"
#include "output/devices/LaserDevices.h"

namespace corva {

// ---- monitor picture

void TMonitorPicture::MoveTo(int x, int y) {
    x_ = x;
    y_ = y;
}

void TMonitorPicture::LineTo(int x, int y) {
    Lines.push_back({x_, y_, x, y, pen_});
    x_ = x;
    y_ = y;
}

void TMonitorPicture::SetPixel(int x, int y, TColor c) {
    Lines.push_back({x, y, x, y, c});
}

void TMonitorPicture::FillRect(int left, int top, int right, int bottom) {
    if (left <= 0 && top <= 0 && right >= Side && bottom >= Side) {
        Lines.clear();
        ++Serial;
    }
}

// ---- controller

TPlaybackController::TPlaybackController(TWorkspace& workspace) : ws_(workspace) {
    ws_.Engine.Endless = bool(Settings().loop);
    label_ = TimeLabelFromTicks(ws_.ShowTime());
}

TPlaybackController::~TPlaybackController() {
    ws_.Engine.Stop();
    if (ws_.Engine.Monitor == &picture_) ws_.Engine.Monitor = nullptr;
}

bool TPlaybackController::Play() {
    TPlayEngine& e = ws_.Engine;
    if (e.Playing() || e.ThreadPlaying()) return false;
    // Scenes may have moved since the play mode was chosen.
    ws_.ApplyPlayRange();
    e.Devices = devices_;
    e.Monitor = &picture_;
    e.MonitorWidth = e.MonitorHeight = TMonitorPicture::Side;
    e.OutputToMonitor = true;
    e.Endless = bool(Settings().loop);
    // Without laser output the standard output only fills its buffer: no cycle waits for its
    // points on the window's thread and nothing reaches a beam.
    e.Pipeline.BufferOnly = !(laser_ && LaserAvailable());
    e.Start();
    announced_ = true;
    Events.Notify(TPlaybackEvent::StateChanged);
    Publish();
    return true;
}

void TPlaybackController::Stop() {
    ws_.Engine.Stop();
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
    if (ws_.Engine.Paused == on) return;
    ws_.Engine.Paused = on;
    Events.Notify(TPlaybackEvent::StateChanged);
}

void TPlaybackController::SetEndless(bool on) {
    if (Endless() == on) return;
    Settings().loop = on;
    ws_.Engine.Endless = on;
    Events.Notify(TPlaybackEvent::StateChanged);
}

bool TPlaybackController::SetDevices(TLaserDevices* devices) {
    if (Playing()) return false;
    devices_ = devices;
    if (!LaserAvailable()) laser_ = false;
    Events.Notify(TPlaybackEvent::StateChanged);
    return true;
}

bool TPlaybackController::LaserAvailable() const {
    return devices_ && devices_->CurrentDevice();
}

bool TPlaybackController::SetOutputToLaser(bool on) {
    if (on && !LaserAvailable()) return false;
    if (on == laser_) return true;
    laser_ = on;
    TPipeline& p = ws_.Engine.Pipeline;
    if (Playing()) {
        if (on) {
            p.BufferOnly = false;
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
    pps -= pps % 500;
    if (pps == s.scanspeed) return pps;
    s.scanspeed = pps;
    if (s.autoadjust) AutoAdjust(s);
    Events.Notify(TPlaybackEvent::ScanSpeedChanged);
    return pps;
}

bool TPlaybackController::AddBeatMark() {
    if (!Playing()) return false;
    beats_.Add(ShowTime());
    Events.Notify(TPlaybackEvent::BeatMarksChanged);
    return true;
}

void TPlaybackController::ClearBeatMarks() {
    if (beats_.Marks().empty()) return;
    beats_.Clear();
    Events.Notify(TPlaybackEvent::BeatMarksChanged);
}

void TPlaybackController::Tick() {
    if (inTick_) return;
    TPlayEngine& e = ws_.Engine;
    if (!e.Playing()) {
        if (announced_) Stop();
        return;
    }
    if (SteadyPointClock().Now() < e.NextCycleDue()) return;
    inTick_ = true;
    const bool more = e.Cycle();
    inTick_ = false;
    if (!more)
        Stop();
    else
        Publish();
}

void TPlaybackController::Publish() {
    const int64_t serial = picture_.Serial;
    if (Playing() && !Paused()) ws_.SetShowTime(int32_t(std::lround(ShowTime())));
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
    return ws_.Engine.Playing();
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
    std::snprintf(text, sizeof text, "%d PPS", pps);
    return text;
}

} // namespace corva
