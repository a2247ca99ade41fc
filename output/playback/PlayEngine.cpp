/*
 * Runs playback. Start prepares the pipeline, the projector routing, music and the point feeder.
 * Each Cycle gathers the frames due at the current show time, taking the first source that applies
 * (test frame, live player, editor frame, timeline), walks them through the pipeline for the
 * standard and every physical output, draws the monitor and moves show time on; Stop halts every
 * output. Show time, in ticks of 1/100 s, comes from the song or is measured from startReading_ on
 * the point clock, or on the feeder's point time while a feeder runs. A play thread runs Start,
 * the cycles and Stop under a flag handshake on threadMutex_, and a watch thread blanks the
 * devices when neither a cycle nor a real-time point has completed within StallLimit.
 */
#include "output/playback/PlayEngine.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "core/Error.h"
#include "core/Geometry.h"
#include "core/Settings.h"

namespace corva {

namespace {

// Cycle pacing and the stall watch always use the steady clock in nanoseconds, whatever clock the
// pipeline has been given.
int64_t SteadyNow() {
    return SteadyPointClock().Now();
}

} // namespace

// Minutes, seconds and frames at 25 per second (40 ms each), without padding: 83520 ms gives
// 1:23:13.
std::string TimeLabelFromMs(int64_t ms) {
    char text[64];
    std::snprintf(text, sizeof text, "%d:%d:%d", int(ms / 60000), int((ms / 1000) % 60), int((ms / 40) % 25));
    return text;
}

// The same layout from ticks of 1/100 s, with minutes wrapping at 3600 and a frame every 4 ticks:
// 8352 gives 1:23:13.
std::string TimeLabelFromTicks(int64_t t) {
    char text[64];
    std::snprintf(text, sizeof text, "%d:%d:%d", int((t / 6000) % 3600), int((t / 100) % 60),
                  int((t / 4) % 25));
    return text;
}

// Draws the frame into the rectangle, scaling 0..4096 to its width and height, with the pipeline's
// effect transform but no clipping, correction or attenuation. Point 0 only places the pen. Each
// later point draws a line from the previous one when it is lit and the colour effect did not
// blank it; otherwise the pen moves without drawing. Fewer than two points draw nothing.
void DrawMonitorFrame(ICanvas& canvas, TFrameObj& frame, TEffectList* effects, TBaseEffect* colourEffect,
                      int left, int top, int width, int height) {
    if (!frame.EnsureLoaded() || frame.Count < 2) return;
    const TFramePoint* points = frame.Data();
    auto place = [&](const TFramePoint& p, int& sx, int& sy) {
        TVector v(p.X, p.Y, p.Z, 1);
        if (effects)
            for (size_t i = 0; i < effects->Items.size(); ++i) {
                TBaseEffect* e = effects->Items[i];
                if (i == 0)
                    if (TEffect* first = e->AsSceneEffect()) v.SetX(v.X + float(first->TextOffset));
                if (const TSingleEffect* single = e->AsSingle(); single && !IsActive(*single)) continue;
                e->TransformVector(v, v);
            }
        sx = int(Nearest(width * double(v.X) / 4096)) + left;
        sy = int(Nearest(height * double(v.Y) / 4096)) + top;
    };
    try {
        int x, y;
        place(points[0], x, y);
        canvas.MoveTo(x, y);
        TPointContext& context = PointContext();
        for (int32_t i = 1; i < frame.Count; ++i) {
            const TFramePoint& p = points[i];
            place(p, x, y);
            TColor colour = Rgb(p.R, p.G, p.B);
            bool blank = false;
            if (colourEffect) {
                context.PointIndex = i;
                context.PointCount = frame.Count;
                const uint32_t rgb = colourEffect->Colour(nullptr, p.R, p.G, p.B, blank, 1.0);
                colour = Rgb(uint8_t(rgb), uint8_t(rgb >> 8), uint8_t(rgb >> 16));
            }
            if (p.Status != 0 && !blank) {
                canvas.SetPenColor(colour);
                canvas.LineTo(x, y);
                canvas.SetPixel(x, y, colour);
            } else {
                canvas.MoveTo(x, y);
            }
        }
    } catch (...) {
        // An exception ends the drawing of this frame and is recorded as 131.
        RecordError(131);
    }
}

// ---------------------------------------------------------------- engine

TPlayEngine::TPlayEngine() {
    BuildTestFrame(testFrame_);
    oneFrame_.reserve(1);
}

// The play thread is told to quit and is joined first, and its loop ends with Stop. The Stop here
// covers playback run without the thread; the watch is ended after it.
TPlayEngine::~TPlayEngine() {
    {
        std::lock_guard lock(threadMutex_);
        threadQuit_ = true;
        threadStop_ = true;
    }
    threadWake_.notify_all();
    if (thread_.joinable()) thread_.join();
    if (playing_) Stop();
    StopWatch();
    // Playback that ended at the range's end without a Stop still has its feeder running.
    if (Pipeline.Feeder) HaltAll(true);
}

// Settings, routing and devices are read afresh for each playback. The physical outputs are every
// routed projector that has a device and is not the current device and channel, which the standard
// output drives.
void TPlayEngine::Start() {
    IPointClock& clock = *Pipeline.Clock;
    if (UseProgramSettings) Pipeline.Config = TPipelineSettings::FromSettings();
    Pipeline.Physicals.clear();
    router_.reset();
    if (Devices) {
        router_ = std::make_unique<TDeviceRouter>(*Devices);
        for (auto& p : Devices->PhysicalDevices) {
            if (!p->Device ||
                (p->Device == Devices->CurrentDevice() && p->Channel == Devices->CurrentChannel()))
                continue;
            p->NoReturn = Pipeline.Config.NoReturn;
            Pipeline.Physicals.push_back(p.get());
        }
        Pipeline.Device = Devices->CurrentDevice();
        Pipeline.Channel = std::max(Devices->CurrentChannel(), 0);
    }
    if (Timeline && router_) Timeline->Router = router_.get();
    double t = T0;
    // When the music is started here, the show starts at cursor, and the range end grows to end,
    // both as they stand after StartMusic.
    if (Song && Song->FollowsSong() && !Song->IsMusicPlaying()) {
        int32_t cursor = int32_t(T0), end = int32_t(std::min<double>(TEnd, INT32_MAX));
        Song->StartMusic(cursor, end);
        t = cursor;
        TEnd = std::max<double>(TEnd, end);
    }
    showTime_ = t;
    feeds_ = UseFeeder && Pipeline.RealTimeOutput();
    if (feeds_) {
        if (!feeder_) feeder_ = std::make_unique<TPointFeeder>();
        feeder_->ResetStats();
    }
    // startReading_ is the counter reading that stands for T0: a start t ticks past T0 puts it (t
    // − T0) × Frequency / 100 counts in the past.
    startReading_ = clock.Now() - int64_t((t - T0) * clock.Frequency() / 100);
    // The first jump of the playback starts from the corrected centre.
    const TCorrected c = CorrectPoint(*Pipeline.Standard, false, 2048, 2048);
    Pipeline.LastX = c.X;
    Pipeline.LastY = c.Y;
    Pipeline.ShowStarted = false;
    Pipeline.Stopping = false;
    // A real-time device takes points as they come; its show is started once for the playback.
    if (TLaserDevice* d = Pipeline.Device; d && d->RealTimeDevice && !Pipeline.BufferOnly) {
        d->SetScanSpeed(Pipeline.Channel, Pipeline.Config.ScanSpeed);
        d->StartShow(Pipeline.Channel);
        Pipeline.ShowStarted = true;
    }
    if (feeds_) StartFeeder();
    Pipeline.Emissions = 0;
    pointsSent_ = 0;
    cycles_ = 0;
    nextDue_ = 0;
    wasPaused_ = Paused;
    // deviceFaults_ is the baseline Cycle compares against to notice a plug-in failure. cycleDone_
    // is stamped before the watch starts, so an old value is not taken for a stall.
    deviceFaults_ = Pipeline.Device ? Pipeline.Device->Faults() : 0;
    playing_ = true;
    cycleDone_ = SteadyNow();
    StartWatch();
}

// The sink gets no device when the output only records into the buffer. Pipeline.Feeder is set
// last, so the pipeline stages points only once the feeder runs.
void TPlayEngine::StartFeeder() {
    IPointClock& clock = *Pipeline.Clock;
    TLaserDevice* d = Pipeline.BufferOnly ? nullptr : Pipeline.Device;
    sink_.Configure(d, Pipeline.Channel, Pipeline.Parallel);
    feeder_->Start(sink_, clock, Pipeline.Config.ScanSpeed);
    Pipeline.Feeder = feeder_.get();
}

// The pointer is cleared before stopping, so the pipeline no longer stages into a feeder that is
// winding down; drainTicks lets the queued points go out first.
void TPlayEngine::StopFeeder(int64_t drainTicks) {
    if (!Pipeline.Feeder) return;
    Pipeline.Feeder = nullptr;
    feeder_->Stop(drainTicks);
}

// While a feeder runs, show time follows the points actually sent, not the computation.
int64_t TPlayEngine::ShowClockNow() {
    if (Pipeline.Feeder) return Pipeline.Feeder->PointTime();
    return Pipeline.Clock->Now();
}

void TPlayEngine::HaltAll(bool blankFrames) {
    // The device and the port are the feeder's while it runs: it stops first (parking the beam),
    // and after a halt in the middle of playback it starts again with the output's show.
    const bool feeding = Pipeline.Feeder != nullptr;
    StopFeeder(0);
    Pipeline.HaltOutput(blankFrames);
    // The feeder restarts only after a halt in the middle of playback; Stop sets Stopping first,
    // so a halt from Stop leaves it off.
    if (feeding && playing_ && !Pipeline.Stopping) {
        if (TLaserDevice* d = Pipeline.Device; d && d->RealTimeDevice && !Pipeline.BufferOnly) {
            d->SetScanSpeed(Pipeline.Channel, Pipeline.Config.ScanSpeed);
            d->StartShow(Pipeline.Channel);
            Pipeline.ShowStarted = true;
        }
        StartFeeder();
    }
}

// Stopping is set first so that running walks end at their next point; the drain lasts a tenth of
// a second of counter ticks.
void TPlayEngine::Stop() {
    Pipeline.Stopping = true;
    StopWatch();
    // The frame already computed still goes out (briefly), then the beam is parked.
    const IPointClock& clock = *Pipeline.Clock;
    StopFeeder(clock.Frequency() / 10);
    HaltAll(true);
    if (Song) Song->StopMusicIfPlaying();
    // The router is detached from the timeline only if it is still this engine's.
    if (Timeline && router_ && Timeline->Router == router_.get()) Timeline->Router = nullptr;
    playing_ = false;
}

std::string TPlayEngine::TimeLabel() const {
    // Song ticks are multiplied by 10 to give milliseconds for the label.
    if (Song && Song->FollowsSong()) return TimeLabelFromMs(Song->SongTicks() * 10);
    return TimeLabelFromTicks(int64_t(ShowTime()));
}

// The lists are rebuilt every cycle from the first source that applies. liveEffects_ is reset, so
// only a live frame plays with the live effect list.
void TPlayEngine::CollectCycle(double t) {
    lists_.Clear();
    if (router_) router_->BeginCycle();
    liveEffects_ = nullptr;
    if (TestFrameOn) {
        lists_.Frames.push_back(&testFrame_);
        lists_.Offsets.push_back(0);
    } else if (Live && Live->LiveModeOn()) {
        // The live player's window is open: it plays whatever the play mode, the editor's frame too.
        TEffectList* effects = nullptr;
        if (TFrameObj* f = Live->LiveFrame(int64_t(t), effects)) {
            lists_.Frames.push_back(f);
            lists_.Offsets.push_back(0);
            liveEffects_ = effects;
        }
    } else if (Mode == PlayEditor) {
        if (TFrameObj* f = EditorFrame ? EditorFrame() : nullptr) {
            // An editor frame with a render callback is rendered again into editorCopy_, which
            // takes the callback and scene along, and that copy is played.
            if (f->Render && f->SourceScene) {
                TRenderRequest copy{&editorCopy_, 0};
                f->Render(f->SourceScene, &copy);
                editorCopy_.Render = f->Render;
                editorCopy_.SourceScene = f->SourceScene;
                f = &editorCopy_;
            }
            lists_.Frames.push_back(f);
            lists_.Offsets.push_back(0);
        }
    } else if (Timeline) {
        Timeline->CollectFrames(lists_, SelectedOnly, t, router_.get());
        // The routed lists are published only after the timeline has filled them.
        if (router_) router_->Publish();
    }
}

// The standard output is walked and ended before any physical projector. A frame without an effect
// list of its own at its index uses single.
void TPlayEngine::OutputCycle(double t) {
    Pipeline.BeginCycle();
    auto walk = [&](TPhysicalDevice* target, TCollectLists& lists, TEffectList* single) {
        for (size_t i = 0; i < lists.Frames.size() && !Pipeline.Stopping; ++i) {
            TEffectList* effects = i < lists.EffectLists.size() ? &lists.EffectLists[i] : single;
            Pipeline.WalkFrame(target, lists.Frames[i], effects,
                               i < lists.Offsets.size() ? lists.Offsets[i] : 0, t);
        }
    };
    walk(nullptr, lists_, liveEffects_);
    Pipeline.EndStandard();
    for (TPhysicalDevice* p : Pipeline.Physicals) {
        // A projector's exception is recorded as 138 and does not stop the other projectors.
        // EndPhysical runs even when nothing was routed, so the projector gets a dark record.
        if (TCollectLists* lists = router_ ? router_->ListsOf(p) : nullptr) {
            try {
                walk(p, *lists, nullptr);
            } catch (...) {
                RecordError(138);
            }
        }
        Pipeline.EndPhysical(*p);
    }
}

void TPlayEngine::DrawMonitor() {
    // Nothing is drawn while stopping; otherwise the monitor is cleared to black first.
    if (!OutputToMonitor || !Monitor || Pipeline.Stopping) return;
    Monitor->SetBrushColor(Rgb(0, 0, 0));
    Monitor->FillRect(0, 0, MonitorWidth, MonitorHeight);
    // A physical projector shows what was routed to it this cycle (nothing when none was).
    TCollectLists* lists = &lists_;
    TEffectList* single = liveEffects_;
    // For a chosen physical projector, the monitor shows that projector's routed lists, none while
    // the test frame plays, and never with the live effects.
    if (TPhysicalDevice* p = MonitorProjector.load()) {
        lists = router_ && !TestFrameOn ? router_->ListsOf(p) : nullptr;
        single = nullptr;
    }
    if (!lists) return;
    for (size_t i = 0; i < lists->Frames.size(); ++i) {
        TEffectList* effects = i < lists->EffectLists.size() ? &lists->EffectLists[i] : single;
        TBaseEffect* colour = effects && !effects->Items.empty() ? effects->Items[0] : nullptr;
        TFrameObj* frame = lists->Frames[i];
        if (!frame) continue;
        // Teach-ins and hidden layers change the picture itself: the monitor shows what the beam shows.
        if (colour) frame = Pipeline.RenderForEffect(frame, colour->AsSceneEffect());
        DrawMonitorFrame(*Monitor, *frame, effects, colour, 0, 0, MonitorWidth, MonitorHeight);
    }
}

void TPlayEngine::AdvanceTime() {
    // Paused leaves show time where it is; Cycle moves the clock's base on resume.
    if (Paused) return;
    if (Song && Song->FollowsSong()) {
        showTime_ = double(Song->SongTicks());
        return;
    }
    IPointClock& clock = *Pipeline.Clock;
    // With a Frequency of 1000000000, 2500000000 counts since startReading_ give T0 + 250 ticks.
    showTime_ = double(ShowClockNow() - startReading_) * 100.0 / double(clock.Frequency()) + T0;
}

bool TPlayEngine::Cycle() {
    if (!playing_) return false;
    IPointClock& clock = *Pipeline.Clock;
    const bool paused = Paused;
    double t = showTime_;
    // On resuming, startReading_ is moved so that show time continues from t instead of jumping
    // over the pause.
    if (wasPaused_ && !paused) startReading_ = ShowClockNow() - int64_t((t - T0) * clock.Frequency() / 100);
    wasPaused_ = paused;
    if (!paused && t >= TEnd) {
        // A live performance goes on until it is stopped; its clock only wraps round the range.
        if (Mode != PlayEditor && !Endless && !(Live && Live->LiveModeOn())) {
            playing_ = false;
            if (OnRangeEnd) OnRangeEnd();
            return false;
        }
        // Wrapping restarts the clock at T0 and syncs the song to the range again.
        t = T0;
        showTime_ = t;
        startReading_ = ShowClockNow();
        if (Song && Song->FollowsSong()) {
            int32_t cursor = int32_t(T0), end = int32_t(std::min<double>(TEnd, INT32_MAX));
            Song->SyncToCursor(cursor, end);
        }
    }
    // A real-time output computes the next frame while the last one still goes out, and not
    // further ahead, so that the show stays close to what the laser shows.
    if (Pipeline.Feeder) Pipeline.Feeder->WaitForLead(FeedLead * clock.Frequency() / 1000000000);
    const int64_t cycleStart = SteadyNow();
    if (UseProgramSettings) {
        Pipeline.Config = TPipelineSettings::FromSettings();
        if (Live && Live->LiveModeOn()) {
            // The live player's factor is applied to the settings' speed each cycle and limited to
            // 1000..1000000 points per second; a non-finite product falls back to 1000.
            const double pps = Pipeline.Config.ScanSpeed * Live->OutputScanSpeedFactor();
            Pipeline.Config.ScanSpeed = std::isfinite(pps) ? int32_t(std::clamp(pps, 1000.0, 1e6)) : 1000;
        }
    }
    try {
        // The timeline's play-cycle guard spans collecting, output and the monitor, and ends with
        // the block, also on an exception.
        std::optional<TTimeline::TPlayCycle> guard;
        if (Timeline) guard.emplace(*Timeline);
        CollectCycle(t);
        OutputCycle(t);
        DrawMonitor();
    } catch (...) {
        // Any exception in the cycle is recorded as 139 and halts every output with blank frames.
        RecordError(139);
        HaltAll(true);
    }
    // A plug-in that failed during the cycle leaves its output in an unknown state: blank and
    // halt it; the next cycle starts its show again.
    if (TLaserDevice* d = Pipeline.Device; d && !Pipeline.BufferOnly && d->Faults() != deviceFaults_) {
        deviceFaults_ = d->Faults();
        RecordError(139);
        HaltAll(true);
        // The baseline is read again after the halt, so faults raised by the halt itself do not
        // trigger another halt.
        deviceFaults_ = d->Faults();
    }
    ++cycles_;
    pointsSent_ = Pipeline.Emissions;
    // A frame device gets the next frame only once this one has been shown: 1500 records without
    // repeats at 15000 points per second put nextDue_ 100 ms after cycleStart. Real-time output
    // has no due time.
    if (!Pipeline.RealTimeOutput()) {
        int64_t n = 0;
        for (int32_t i = 0; i < Pipeline.Count; ++i)
            n += Pipeline.Buffer[size_t(i)].Repeat + 1;
        nextDue_ = cycleStart + n * 1000000000 / std::max(Pipeline.Config.ScanSpeed, 1000);
    } else {
        nextDue_ = 0;
    }
    cycleDone_ = SteadyNow();
    AdvanceTime();
    return true;
}

// ---------------------------------------------------------------- the play thread

std::string TPlayEngine::PriorityNote() const {
    std::lock_guard lock(threadMutex_);
    return priorityNote_;
}

// Refuses while a playback runs or is starting. The thread is created once and reused, and the
// call returns once the thread reports playing or has dropped the start.
bool TPlayEngine::StartThread() {
    std::unique_lock lock(threadMutex_);
    if (threadPlaying_ || threadStart_) return false;
    if (!thread_.joinable()) thread_ = std::thread([this] { ThreadMain(); });
    threadStart_ = true;
    threadStop_ = false;
    threadWake_.notify_all();
    threadWake_.wait(lock, [this] { return threadPlaying_ || !threadStart_; });
    return true;
}

// Blocks until the thread has run Stop and is idle again.
void TPlayEngine::StopThread() {
    std::unique_lock lock(threadMutex_);
    if (!threadPlaying_ && !threadStart_) return;
    threadStop_ = true;
    threadWake_.notify_all();
    threadWake_.wait(lock, [this] { return !threadPlaying_ && !threadStart_; });
}

// Tries FIFO real-time priority first, then nice -5, then nice -1 for this thread; the first that
// succeeds is kept for PriorityNote and the log, and otherwise the thread stays at normal
// priority.
void TPlayEngine::ThreadMain() {
    std::string note = "normal";
    sched_param param{};
    param.sched_priority = std::max(1, sched_get_priority_min(SCHED_FIFO) + 10);
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0) {
        note = "real-time (SCHED_FIFO)";
    } else if (setpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)), -5) == 0) {
        note = "raised (nice -5)";
    } else if (setpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)), -1) == 0) {
        note = "raised (nice -1)";
    }
    {
        std::lock_guard lock(threadMutex_);
        priorityNote_ = note;
    }
    if (Log) Log("play thread priority: " + note);
    std::unique_lock lock(threadMutex_);
    for (;;) {
        // Between playbacks the thread sleeps until a start or quit. Start and every Cycle run
        // with the mutex released, so StartThread and StopThread can take it at any time.
        threadWake_.wait(lock, [this] { return threadStart_ || threadQuit_; });
        if (threadQuit_) break;
        lock.unlock();
        Start();
        lock.lock();
        threadStart_ = false;
        threadPlaying_ = true;
        threadWake_.notify_all();
        while (!threadStop_ && !threadQuit_) {
            lock.unlock();
            const bool more = Cycle();
            if (more && nextDue_ == 0) {
                // Real-time output: the next cycle follows at once so that the point clock keeps
                // its rate; the thread only gives way to others of its priority.
                std::this_thread::yield();
            } else if (more) {
                // A frame device is not given frames faster than it shows them.
                const int64_t due = std::max(nextDue_, SteadyNow() + 1000000);
                // At least 1 ms passes between frame-device cycles, and a stop or quit ends the
                // wait early.
                std::unique_lock wait(threadMutex_);
                threadWake_.wait_for(wait, std::chrono::nanoseconds(due - SteadyNow()),
                                     [this] { return threadStop_ || threadQuit_; });
            }
            lock.lock();
            // The range end also ends the loop, and Stop then runs as for a requested stop.
            if (!more) break;
        }
        lock.unlock();
        Stop();
        lock.lock();
        threadPlaying_ = false;
        threadStop_ = false;
        threadWake_.notify_all();
    }
}

// ---------------------------------------------------------------- the stall watch

void TPlayEngine::StartWatch() {
    // Any earlier watch is ended first, so only one watch thread runs.
    StopWatch();
    {
        std::lock_guard lock(watchMutex_);
        watchQuit_ = false;
    }
    watch_ = std::thread([this] { WatchMain(); });
}

void TPlayEngine::StopWatch() {
    {
        std::lock_guard lock(watchMutex_);
        watchQuit_ = true;
    }
    watchWake_.notify_all();
    if (watch_.joinable()) watch_.join();
}

// Every 10 ms the watch compares now with the later of the last finished cycle and the last
// real-time point. A stall blanks once, and nothing more is done until progress newer than that
// blank is seen.
void TPlayEngine::WatchMain() {
    bool blanked = false;
    int64_t blankedAt = 0;
    std::unique_lock lock(watchMutex_);
    while (!watchQuit_) {
        watchWake_.wait_for(lock, std::chrono::milliseconds(10));
        if (watchQuit_) break;
        const int64_t last = std::max(cycleDone_.load(), Pipeline.LastProgress.load());
        const int64_t now = SteadyNow();
        if (blanked) {
            if (last > blankedAt) blanked = false; // output resumed
            continue;
        }
        if (now - last < StallLimit) continue;
        blanked = true;
        blankedAt = now;
        ++stalls_;
        // The blank goes through each device's own hand-over, and only when the play thread is
        // not inside that device and has handed nothing over since the stall was seen: a stalled
        // plug-in call is never waited for, and a real frame is never overwritten.
        struct TSeen {
            TLaserDevice* Device;
            int32_t Channel;
            int64_t HandOvers;
        };
        std::vector<TSeen> targets;
        // A feeder blanks a real-time output itself as soon as its points run out.
        if (TLaserDevice* d = Pipeline.Device; d && !Pipeline.BufferOnly && !(d->RealTimeDevice && feeds_))
            targets.push_back({d, Pipeline.Channel, d->HandOvers()});
        for (TPhysicalDevice* p : Pipeline.Physicals)
            if (p->Device && !p->Device->RealTimeDevice)
                targets.push_back({p->Device, p->Channel, p->Device->HandOvers()});
        // The mutex is released while blanking, so StopWatch is not held up by a device call.
        lock.unlock();
        // A device serving several outputs counts the watch's own blanks as hand-overs too.
        for (size_t i = 0; i < targets.size(); ++i)
            if (targets[i].Device->TryBlank(targets[i].Channel, targets[i].HandOvers))
                for (size_t j = i + 1; j < targets.size(); ++j)
                    if (targets[j].Device == targets[i].Device) ++targets[j].HandOvers;
        // The port is centred only when no feeder drives it.
        if (Pipeline.Parallel && !feeds_) Pipeline.Parallel->ParallelPortPosition(2048, 2048);
        lock.lock();
    }
}

} // namespace corva
