// The play loop: every cycle takes the show time, collects the frames that are due, walks them
// through the point pipeline, ends the cycle on every output, draws the monitor and advances the
// show time from the song or from the steady clock.
//
// Two hosts run the same cycle: the user interface calls Cycle() from its event loop (each call
// returns after one cycle; with a real-time output a cycle first waits until the points queued
// for its point feeder have gone out to about FeedLead), and
// high-quality mode runs the cycles on the play thread (StartThread/StopThread), at a real-time
// scheduling priority where the system grants it.
//
// Safety: whenever playback stops, pauses into a stop, meets an exception inside a cycle or a
// failing device, every started show is halted, a real-time beam is parked, the parallel-port
// output rests in the middle and frame devices get a blank frame first. While playback runs, a
// watch blanks the devices when no cycle or point has gone out for 100 ms, until output resumes.
//
// Threads: configuration fields are set while playback is stopped. Paused, Endless, TestFrameOn,
// OutputToMonitor and the pipeline's switches may be changed from any thread at any time. The
// cycle holds the timeline's structure lock from collecting to drawing the monitor.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/Canvas.h"
#include "core/Frame.h"
#include "output/playback/LiveHook.h"
#include "output/playback/Pipeline.h"
#include "output/playback/SongClock.h"
#include "show/DeviceRouter.h"
#include "show/Timeline.h"

namespace corva {

// Play modes of the main window.
enum TPlayMode : int32_t { PlayEditor = 0, PlayShow = 1, PlayScene = 2, PlayMarked = 3 };

// "%d:%d:%d" of a music position in milliseconds (minutes, seconds, 25ths of a second).
std::string TimeLabelFromMs(int64_t ms);
// The same from a show time in ticks (1/100 s).
std::string TimeLabelFromTicks(int64_t ticks);

// Draws one frame into the rectangle as the monitor shows it: positions through the effect list,
// colours from colourEffect's colour operation (or the points' own), blanked points only move.
void DrawMonitorFrame(ICanvas& canvas, TFrameObj& frame, TEffectList* effects, TBaseEffect* colourEffect,
                      int left, int top, int width, int height);

class TPlayEngine {
public:
    TPlayEngine();
    // Stops the play thread and halts output.
    ~TPlayEngine();
    TPlayEngine(const TPlayEngine&) = delete;
    TPlayEngine& operator=(const TPlayEngine&) = delete;

    // ---- configuration (while stopped)
    TTimeline* Timeline = nullptr;
    // Physical projectors and their routing; none: everything plays on the standard output.
    TLaserDevices* Devices = nullptr;
    ILiveHook* Live = nullptr;
    ISongClock* Song = nullptr;
    // The editor's current frame for play mode 0.
    std::function<TFrameObj*()> EditorFrame;
    TPipeline Pipeline;
    int32_t Mode = PlayShow;
    double T0 = 0, TEnd = 0; // the play range in ticks
    bool SelectedOnly = false;
    // The pipeline's point settings are read from the program's settings every cycle.
    bool UseProgramSettings = true;
    // The monitor: a canvas the cycle draws into (user-interface host only; none: no drawing).
    ICanvas* Monitor = nullptr;
    int MonitorWidth = 0, MonitorHeight = 0;
    // Called when the end of the range stops playback, and for log lines (thread priority).
    std::function<void()> OnRangeEnd;
    std::function<void(const std::string&)> Log;

    // ---- switches
    std::atomic<bool> Paused{false};
    std::atomic<bool> Endless{false}; // "Play endless"
    std::atomic<bool> TestFrameOn{false};
    std::atomic<bool> OutputToMonitor{false};
    // The physical projector whose frames the monitor shows; none: the standard output's.
    std::atomic<TPhysicalDevice*> MonitorProjector{nullptr};

    // ---- one playback, either host
    // Start of a playback: the clock starts at T0, the beam position is the corrected centre,
    // the song starts when it leads the show.
    void Start();
    // One cycle; false when the end of the range stopped playback (the caller then calls Stop).
    bool Cycle();
    // Halts output safely and stops the song (idempotent).
    void Stop();
    bool Playing() const { return playing_; }
    double ShowTime() const { return showTime_.load(); }
    // The time label for the current show time (from the song when it leads).
    std::string TimeLabel() const;
    // Points emitted and cycles run since Start (for the achieved point rate).
    int64_t PointsSent() const { return pointsSent_; }
    int64_t Cycles() const { return cycles_; }
    // When a frame device has been given its frame, the next cycle is not due before the frame
    // has been shown once at the scan speed; steady-clock nanoseconds.
    int64_t NextCycleDue() const { return nextDue_; }

    // ---- high-quality host
    // Starts playback on the play thread (created on first use); false when it already plays.
    bool StartThread();
    // Asks the play thread to stop at the end of its cycle and waits until output is halted.
    void StopThread();
    bool ThreadPlaying() const { return threadPlaying_; }
    // How the play thread's priority was raised ("real-time (SCHED_FIFO)", "raised (nice -5)" or
    // "normal"); empty before the thread ran.
    std::string PriorityNote() const;

    // ---- real-time output
    // A real-time output (a real-time device, or the parallel port) is fed by a point feeder of
    // its own; the cycle keeps this much output queued ahead (nanoseconds), enough to cover the
    // time it takes between frames.
    int64_t FeedLead = 20000000;
    // Off: the cycle sends each real-time point itself and busy-waits (for comparisons).
    bool UseFeeder = true;
    // The feeder's counters of this playback (complete once playback stopped); none when the
    // output was not real time.
    const TPointFeeder* Feeder() const { return feeds_ ? feeder_.get() : nullptr; }

    // ---- the stall watch
    // Nanoseconds without output after which the devices are blanked.
    int64_t StallLimit = 100000000;
    // Times the watch blanked the output.
    int64_t Stalls() const { return stalls_; }

private:
    void CollectCycle(double t);
    void OutputCycle(double t);
    void DrawMonitor();
    void AdvanceTime();
    void HaltAll(bool blankFrames);
    void ThreadMain();
    void WatchMain();
    void StartWatch();
    void StopWatch();
    void StartFeeder();
    void StopFeeder(int64_t drainTicks);
    // The counter reading the show clock follows: the point being emitted when a feeder sends.
    int64_t ShowClockNow();

    TCollectLists lists_;
    std::unique_ptr<TDeviceRouter> router_;
    TFrameObj testFrame_;
    // The cycle's copy of the editor's frame, which the editor renders again as the user edits.
    TFrameObj editorCopy_;
    std::vector<TFrameObj*> oneFrame_;
    TEffectList* liveEffects_ = nullptr;
    std::atomic<bool> playing_{false};
    bool wasPaused_ = false;
    std::atomic<double> showTime_{0};
    int64_t startReading_ = 0;
    std::atomic<int64_t> pointsSent_{0}, cycles_{0};
    int64_t nextDue_ = 0;
    int32_t deviceFaults_ = 0;
    TOutputSink sink_;
    std::unique_ptr<TPointFeeder> feeder_; // sends to sink_
    // Set at Start when the output is real time; read by the stall watch.
    bool feeds_ = false;

    mutable std::mutex threadMutex_;
    std::condition_variable threadWake_;
    std::thread thread_;
    bool threadStart_ = false, threadStop_ = false, threadQuit_ = false;
    std::atomic<bool> threadPlaying_{false};
    std::string priorityNote_;

    std::mutex watchMutex_;
    std::condition_variable watchWake_;
    std::thread watch_;
    bool watchQuit_ = false;
    std::atomic<int64_t> cycleDone_{0};
    std::atomic<int64_t> stalls_{0};
};

} // namespace corva
