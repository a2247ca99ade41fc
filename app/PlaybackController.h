// Preview playback on the window's thread: the window's timer calls Tick, each tick runs at most
// one cycle of the play engine and publishes what the play controls and the monitor show (the
// cursor, the time label, the picture of the standard output).
//
// Without "Output to laser" the preview writes the standard output into the engine's buffer only, so
// a cycle never waits point by point on the window's thread; the next cycle is run when the
// frame has had its time at the scan speed.
//
// Threads: user-interface thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/Observers.h"
#include "core/Canvas.h"
#include "music/BeatMarks.h"

namespace corva {

class TWorkspace;
class TLaserDevices;
class TParallelOutput;

// The monitor's picture of one cycle in the engine's units (0..4095 on both axes), drawn with
// the beam's colours; blanked moves are not in it.
class TMonitorPicture final : public ICanvas {
public:
    static constexpr int Side = 4096;
    struct TLine {
        int X0, Y0, X1, Y1;
        TColor Color;
    };
    std::vector<TLine> Lines;
    // Counts the cycles drawn, so a view can tell a new picture from an unchanged one.
    int64_t Serial = 0;

    TColor PenColor() const override { return pen_; }
    void SetPenColor(TColor c) override { pen_ = c; }
    int PenWidth() const override { return 1; }
    void SetPenWidth(int) override {}
    TColor BrushColor() const override { return brush_; }
    void SetBrushColor(TColor c) override { brush_ = c; }
    void SetXorMode(bool) override {}
    bool XorMode() const override { return false; }
    void MoveTo(int x, int y) override;
    void LineTo(int x, int y) override;
    void SetPixel(int x, int y, TColor c) override;
    // The engine clears the monitor with a black rectangle before each cycle's frames.
    void FillRect(int left, int top, int right, int bottom) override;
    void FrameRect(int, int, int, int) override {}
    void Rectangle(int, int, int, int) override {}
    void Ellipse(int, int, int, int) override {}
    void TextOut(int, int, const std::string&) override {}

private:
    TColor pen_ = 0, brush_ = 0;
    int x_ = 0, y_ = 0;
};

enum class TPlaybackEvent {
    StateChanged, // playing, paused or "Play endless" changed
    TimeChanged,  // the show time and its label moved
    FrameChanged, // the monitor picture is new
    ScanSpeedChanged,
    BeatMarksChanged,
    ProjectorsChanged, // physical projectors were added: the selectors rebuild
};

class TPlaybackController {
public:
    explicit TPlaybackController(TWorkspace& workspace);
    // Playback stops and the output is blanked.
    ~TPlaybackController();
    TPlaybackController(const TPlaybackController&) = delete;
    TPlaybackController& operator=(const TPlaybackController&) = delete;

    // "Play (preview)" pressed: playback starts at the start of the play range of the play mode;
    // false when it already plays.
    bool Play();
    // Released, Esc or the stop button: output halted and blanked, pause released.
    void Stop();
    // Enter: play when stopped, stop when playing.
    void TogglePlay();
    // The show time stands while the current frames keep playing.
    void SetPaused(bool on);
    // "Play endless": at the end of the range playback starts again from its start.
    void SetEndless(bool on);
    // The devices to play on (while stopped); none: nothing reaches a laser.
    bool SetDevices(TLaserDevices* devices);
    // The built-in parallel-port output that playback feeds (the program's own unless set; none:
    // not fed). Set while stopped.
    bool SetParallelOutput(TParallelOutput* port);
    // "Output to laser": with a standard device, or without one while a parallel port is enabled.
    // Switched off while playing, the device gets a blank frame and its show is halted and the
    // ports rest; the preview plays on.
    bool SetOutputToLaser(bool on);
    bool OutputToLaser() const { return laser_; }
    // A standard device that is no transfer device (a transfer device plays from its own memory),
    // or no standard device and an enabled parallel port.
    bool LaserAvailable() const;
    // The colour settings changed the port enables: "Output to laser" follows.
    void PortsChanged();

    // "HQ": playback runs on the play thread. Switched while playing, playback stops and starts
    // again in the other host; "Output to monitor" is off and disabled while it is on.
    void SetHighQuality(bool on);
    bool HighQuality() const { return hq_; }
    // "Output to monitor": off, the monitor goes black and no cycle draws it.
    void SetOutputToMonitor(bool on);
    bool OutputToMonitor() const { return monitor_; }
    bool MonitorAvailable() const { return !hq_; }
    // "Show blanking lines": blanked moves go out visibly.
    void SetShowBlankingLines(bool on);
    bool ShowBlankingLines() const;
    // "Show testframe" of the projector settings panel: only the test grid plays while the panel
    // is open and the box is checked.
    void SetTestFrame(bool panelOpen, bool checked);

    // The projector selectors: "Standard device" followed by "%s ch: %d" of every physical
    // projector. The monitor shows the chosen one's output; false for an index outside the list.
    std::vector<std::string> ProjectorItems() const;
    bool SetMonitorProjector(int index);
    int MonitorProjector() const { return monitorIndex_; }

    // "Transfer to device" is shown while the standard device plays from its own memory.
    bool TransferVisible() const;
    // "Live player" plays on the laser as the show does, so it is disabled while the standard
    // device only takes transfers.
    bool LivePlayerAvailable() const { return !TransferVisible(); }
    // Renders the play range once and sends it to the standard device frame by frame; playback
    // that ran stops for it and starts again afterwards. Returns the frames sent, -1 without a
    // standard device.
    int32_t Transfer(const std::function<void(int)>& progress = {});

    // The scan-speed slider: limited to 1000.."scanmax" and snapped down to a multiple of 500;
    // with "autoadjust" on the point settings follow. Returns the speed taken.
    int32_t SetScanSpeed(int32_t pps);

    // Space while playing: a beat mark at the show time; false when stopped.
    bool AddBeatMark();
    // Ctrl+Space.
    void ClearBeatMarks();
    const TBeatMarks& BeatMarks() const { return beats_; }

    // The window's timer: one cycle when one is due. A call made while a cycle runs (a nested
    // event loop) does nothing. A stop made on the engine directly is announced here.
    void Tick();

    bool Playing() const;
    bool Paused() const;
    bool Endless() const;
    int32_t ScanSpeed() const;
    // "%d PPS"
    static std::string ScanSpeedText(int32_t pps);
    // Show time in ticks and its label "%d:%d:%d".
    double ShowTime() const;
    const std::string& TimeLabel() const { return label_; }
    const TMonitorPicture& Picture() const { return picture_; }

    TObserverList<TPlaybackEvent> Events;

private:
    void Publish();

    TWorkspace& ws_;
    TMonitorPicture picture_;
    TBeatMarks beats_;
    std::string label_;
    TLaserDevices* devices_ = nullptr;
    TParallelOutput* parallel_;
    bool laser_ = false;
    bool hq_ = false;
    bool monitor_ = true;
    int monitorIndex_ = 0;
    void ClearPicture();
    bool inTick_ = false;
    bool announced_ = false; // StateChanged last told "playing"
    int64_t lastSerial_ = 0;
};

} // namespace corva
