/*
 * Tests drive TPlayEngine through Start, one or more Cycle calls and Stop, and check what reached
 * the output. With a TDeviceFixture the recorder plug-ins write a text record, and the assertions
 * pick its lines by prefix ("frame", "P", "point", "haltshow"). With Pipeline.BufferOnly set they
 * read Pipeline.Count and Pipeline.Buffer after a cycle instead. Show-time tests move a manual
 * clock by hand so each cycle sees a chosen time. Most tests call Quiet before Start, so the
 * user's program settings do not change the counts and coordinates being checked. The time-label
 * helpers and monitor drawing are checked on their own.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "PlaybackTestSupport.h"
#include "core/Error.h"
#include "output/playback/PlayEngine.h"

namespace corva {
namespace {

using test::Only;

// A counter moved by the test.
class TManualClock : public IPointClock {
public:
    // Frequency is 1000000 per second, so T counts microseconds; the tests below see 100000 of
    // them move the show time by 10.
    int64_t Now() override { return T; }
    int64_t Frequency() const override { return 1000000; }
    int64_t T = 0;
};

// Exact coordinates and point counts in the tests depend on this: program settings are off and the
// pipeline has default settings with Shift 0.
void Quiet(TPlayEngine& e) {
    e.UseProgramSettings = false;
    e.Pipeline.Config = TPipelineSettings{};
    e.Pipeline.Config.Shift = 0;
}

TEST(TimeLabel, FromMusicAndFromShowTime) {
    EXPECT_EQ(TimeLabelFromMs(61234), "1:1:5");
    EXPECT_EQ(TimeLabelFromMs(0), "0:0:0");
    EXPECT_EQ(TimeLabelFromTicks(6000 + 100 + 8), "1:1:2");
}

// Neither a timeline nor an editor frame is given, yet the cycle still returns true and sends a
// frame.
TEST(PlayEngine, EmptyCycleSendsOneBlankRecordAndStopBlanksAndHalts) {
    test::TDeviceFixture fx("recorder");
    TPlayEngine e;
    Quiet(e);
    e.Devices = &fx.Devices;
    e.Mode = PlayEditor;
    e.Start();
    EXPECT_TRUE(e.Cycle());
    e.Stop();
    const auto lines = fx.Close();
    const auto frames = Only(lines, "frame 0 ");
    ASSERT_EQ(frames.size(), 2u) << "the cycle's frame and the blank frame at the stop";
    // The cycle with nothing to play records the same frame line as the blank sent at the stop.
    EXPECT_EQ(frames[0], "frame 0 15000 1");
    EXPECT_EQ(frames[1], "frame 0 15000 1");
    // The last P line is the blank point: 2048 on each axis with all colours zero.
    EXPECT_EQ(Only(lines, "P ").back(), "P 2048 2048 2048 0 0 0 0 0");
    // The halt is expected just before the record's final line.
    EXPECT_EQ(lines[lines.size() - 2], "haltshow 0");
}

TEST(PlayEngine, StopParksARealTimeBeam) {
    // The real-time recorder writes one "point" line per point sent.
    test::TDeviceFixture fx("rtrecorder");
    TPlayEngine e;
    Quiet(e);
    e.Devices = &fx.Devices;
    e.Mode = PlayEditor;
    TFrameObj frame;
    frame.AddColorPoint(1, 0, 1000, 1000, 2048, 255, 0, 0);
    e.EditorFrame = [&] { return &frame; };
    e.Start();
    EXPECT_TRUE(e.Cycle());
    e.Stop();
    const auto lines = fx.Close();
    const auto points = Only(lines, "point 0 ");
    ASSERT_GE(points.size(), 3u);
    // The last point sent is the parked beam: 2047, 2047, dark.
    std::istringstream last(points.back());
    std::string word;
    int ch, speed, x, y, z, r, g, b, i;
    long long t;
    // Fields in order: word, channel, speed, time, x, y, z, r, g, b, intensity.
    last >> word >> ch >> speed >> t >> x >> y >> z >> r >> g >> b >> i;
    EXPECT_EQ(x, 2047);
    EXPECT_EQ(y, 2047);
    EXPECT_EQ(i, 0);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "haltshow 0"), lines.end());
}

// Live mode is always on, so each cycle asks for the live frame; while Throw is set that call
// throws, which lets the test reach the cycle's exception path.
class TThrowingLive : public ILiveHook {
public:
    bool LiveModeOn() const override { return true; }
    TFrameObj* LiveFrame(int64_t, TEffectList*&) override {
        if (Throw) throw std::runtime_error("live");
        return nullptr;
    }
    bool Throw = true;
};

TEST(PlayEngine, ExceptionInACycleHaltsOutputAndPlaybackGoesOn) {
    test::TDeviceFixture fx("recorder");
    TPlayEngine e;
    Quiet(e);
    e.Devices = &fx.Devices;
    TThrowingLive live;
    e.Live = &live;
    // A far end keeps the range from ending during the test.
    e.TEnd = 1e9;
    // Clearing first means the code checked next can only come from this cycle.
    Errors().Clear();
    e.Start();
    // The cycle reports true even though it threw, so playback goes on.
    EXPECT_TRUE(e.Cycle());
    EXPECT_EQ(Errors().Code(), 139);
    // The exception halted the show on channel 0.
    EXPECT_FALSE(fx.Device()->IsShowStarted(0));
    live.Throw = false;
    EXPECT_TRUE(e.Cycle());
    EXPECT_TRUE(fx.Device()->IsShowStarted(0)) << "the next cycle starts the show again";
    e.Stop();
    Errors().Clear();
}

TEST(PlayEngine, FailingDeviceIsHalted) {
    // The test plug-in "thrower" fails when it draws.
    test::TDeviceFixture fx("thrower", false);
    ASSERT_NE(fx.Device(), nullptr);
    TPlayEngine e;
    Quiet(e);
    e.Devices = &fx.Devices;
    e.Mode = PlayEditor;
    // Clearing the log means only this run's events are searched below.
    test::ClearEvents(fx.Device());
    e.Start();
    e.Cycle();
    const auto events = test::Lines(test::Events(fx.Device()));
    const auto draw =
        std::find_if(events.begin(), events.end(), [](auto& l) { return l.rfind("draw 0", 0) == 0; });
    ASSERT_NE(draw, events.end());
    EXPECT_NE(std::find(draw, events.end(), "haltshow 0"), events.end()) << test::Events(fx.Device());
    e.Stop();
    Errors().Clear();
}

TEST(PlayEngine, PhysicalProjectorGetsItsFramesAndIsHaltedAtTheStop) {
    test::TDeviceFixture fx("recorder");
    // The fixture's plug-in also offers a second device, which is sent frames on channel 1.
    ASSERT_NE(fx.Devices.FindPhysicalDevice("Corva recorder", 1, true), nullptr);
    test::TFakeSource source(1, 3);
    TTimeline timeline;
    timeline.Tracks.front()->AddScene(&source, 0, 0)->SetLength(1000);
    // The projector is routed to that second device, so the scene's frames go to channel 1 and
    // channel 0 gets only blanks.
    timeline.Projectors[0]->SetDevice("Corva recorder", 1);
    TPlayEngine e;
    Quiet(e);
    e.Devices = &fx.Devices;
    e.Timeline = &timeline;
    e.TEnd = 1e9;
    e.Start();
    e.Cycle();
    e.Stop();
    const auto lines = fx.Close();
    const auto ch1 = Only(lines, "frame 1 ");
    ASSERT_EQ(ch1.size(), 2u) << "the projector's frame and the blank at the stop";
    EXPECT_NE(ch1[0], "frame 1 15000 1");
    EXPECT_EQ(Only(lines, "frame 0 ").front(), "frame 0 15000 1") << "the standard output had nothing";
    // One halt for each of the two channels.
    EXPECT_EQ(Only(lines, "haltshow ").size(), 2u);
}

TEST(PlayEngine, StallBlanksTheDevicesUntilOutputResumes) {
    test::TDeviceFixture fx("recorder");
    ASSERT_NE(fx.Devices.FindPhysicalDevice("Corva recorder", 1, true), nullptr);
    TPlayEngine e;
    Quiet(e);
    e.Devices = &fx.Devices;
    e.Mode = PlayEditor;
    TFrameObj frame;
    frame.AddColorPoint(1, 0, 1000, 1000, 2048, 255, 0, 0);
    e.EditorFrame = [&] { return &frame; };
    e.Start();
    e.Cycle();
    // 250 ms without a cycle is long enough for the engine to count a stall and blank the devices.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    EXPECT_EQ(e.Stalls(), 1) << "blanked once, not again while it lasts";
    e.Cycle();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    e.Stop();
    const auto lines = fx.Close();
    const auto frames = Only(lines, "frame 0 ");
    // cycle, blank of the stall, cycle, blank of the stop
    ASSERT_EQ(frames.size(), 4u);
    // The second frame line is the stall's blank, and the next cycle's frame follows it.
    EXPECT_EQ(frames[1], "frame 0 15000 1");
    EXPECT_NE(frames[2], "frame 0 15000 1");
    // Channel 1 shares the plug-in, so it gets the same four frames, its stall blank included.
    EXPECT_EQ(Only(lines, "frame 1 ").size(), 4u) << "the projector on the same plug-in is blanked too";
}

// A plug-in call that hangs is what stalls output: the watch does not wait for it, does not call
// the plug-in meanwhile, and its blank does not follow the frame that was stuck.
TEST(PlayEngine, StallInsideThePluginIsNotWaitedForNorOverwritten) {
    test::TDeviceFixture fx("basic", false);
    TPlayEngine e;
    Quiet(e);
    e.Devices = &fx.Devices;
    e.Mode = PlayEditor;
    TFrameObj frame;
    for (int k = 0; k < 100; ++k)
        frame.AddColorPoint(1, 0, float(1000 + k), 1000, 2048, 255, 0, 0);
    e.EditorFrame = [&] { return &frame; };
    e.Start();
    e.Cycle();
    // From here a draw call blocks, so the cycle started on the play thread hangs inside the
    // plug-in while the main thread checks Stalls after 150 ms.
    test::StallDraws(fx.Device(), 300, 1);
    std::thread play([&] { e.Cycle(); }); // hangs inside KVDraw
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(e.Stalls(), 1);
    play.join();
    e.Cycle();
    e.Stop();
    const auto events = test::Lines(test::Events(fx.Device()));
    // An "overlap" event would mean the plug-in was called again while the stuck draw was still
    // running.
    EXPECT_TRUE(Only(events, "overlap").empty()) << test::Events(fx.Device());
    const auto draws = Only(events, "draw ");
    ASSERT_EQ(draws.size(), 4u) << "two cycles, the stuck one, the blank of the stop";
    // The draw after the stuck one is the next cycle's frame, not a blank from the stall watch.
    EXPECT_NE(draws[2], "draw 0 1 2048,2048") << "no blank right after the stuck frame";
    EXPECT_EQ(draws[3], "draw 0 1 2048,2048");
}

TEST(PlayEngine, EndOfRangeStopsOrLoops) {
    for (bool endless : {false, true}) {
        TManualClock clock;
        TPlayEngine e;
        Quiet(e);
        // BufferOnly keeps the points in Pipeline.Buffer with no device; the manual clock sets the
        // show time.
        e.Pipeline.BufferOnly = true;
        e.Pipeline.Clock = &clock;
        TTimeline timeline;
        e.Timeline = &timeline;
        e.T0 = 100;
        e.TEnd = 150;
        e.Endless = endless;
        bool ended = false;
        e.OnRangeEnd = [&] { ended = true; };
        e.Start();
        EXPECT_TRUE(e.Cycle());
        EXPECT_DOUBLE_EQ(e.ShowTime(), 100);
        // 600000 us at 100 show units per second is 60 units, so the time goes from 100 to 160,
        // past TEnd 150.
        clock.T += 600000; // 60 ticks
        EXPECT_TRUE(e.Cycle());
        EXPECT_DOUBLE_EQ(e.ShowTime(), 160);
        // The cycle that first passes TEnd still returns true. The next one returns false and
        // calls OnRangeEnd, unless Endless is set; then it returns true and starts again at T0.
        EXPECT_EQ(e.Cycle(), endless);
        EXPECT_EQ(ended, !endless);
        if (endless) {
            EXPECT_DOUBLE_EQ(e.ShowTime(), 100);
        }
        e.Stop();
    }
}

TEST(PlayEngine, PauseFreezesTheShowTime) {
    TManualClock clock;
    TPlayEngine e;
    Quiet(e);
    e.Pipeline.BufferOnly = true;
    e.Pipeline.Clock = &clock;
    e.TEnd = 1e9;
    e.Start();
    // 100000 us gives show time 10.
    clock.T += 100000;
    e.Cycle();
    EXPECT_DOUBLE_EQ(e.ShowTime(), 10);
    e.Paused = true;
    // Half a second passes while paused, and the show time stays at 10.
    clock.T += 500000;
    e.Cycle();
    EXPECT_DOUBLE_EQ(e.ShowTime(), 10);
    e.Paused = false;
    // This cycle runs with nothing added to the clock after the pause; then 100000 us more gives
    // 20, not 70.
    e.Cycle();
    clock.T += 100000;
    e.Cycle();
    EXPECT_DOUBLE_EQ(e.ShowTime(), 20) << "the paused time does not count";
    e.Stop();
}

TEST(PlayEngine, TestFrameReplacesEverything) {
    test::TFakeSource source(1, 5);
    TTimeline timeline;
    timeline.Tracks.front()->AddScene(&source, 0, 0)->SetLength(1000);
    for (bool testFrame : {false, true}) {
        TPlayEngine e;
        Quiet(e);
        e.Pipeline.BufferOnly = true;
        // MaxDist is raised so the counts below come to exactly one leading point plus the frame's
        // points.
        e.Pipeline.Config.MaxDist = 100000;
        e.Timeline = &timeline;
        e.TEnd = 1e9;
        e.TestFrameOn = testFrame;
        e.Start();
        e.Cycle();
        TFrameObj grid;
        BuildTestFrame(grid);
        if (testFrame)
            EXPECT_EQ(e.Pipeline.Count, 1 + grid.Count);
        else
            EXPECT_EQ(e.Pipeline.Count, 1 + 5);
        e.Stop();
    }
}

// The same Frame is always returned with no effect list; On switches live mode and Factor is the
// scan-speed factor it reports.
class TOneFrameLive : public ILiveHook {
public:
    bool LiveModeOn() const override { return On; }
    TFrameObj* LiveFrame(int64_t, TEffectList*& effects) override {
        effects = nullptr;
        return &Frame;
    }
    double OutputScanSpeedFactor() const override { return Factor; }
    bool On = true;
    double Factor = 1;
    TFrameObj Frame;
};

TEST(PlayEngine, LiveModePlaysOnlyTheLiveFrame) {
    test::TFakeSource source(1, 5);
    TTimeline timeline;
    timeline.Tracks.front()->AddScene(&source, 0, 0)->SetLength(1000);
    TOneFrameLive live;
    live.Frame.AddColorPoint(1, 0, 3000, 3000, 2048, 0, 255, 0);
    TPlayEngine e;
    Quiet(e);
    e.Pipeline.BufferOnly = true;
    e.Pipeline.Config.MaxDist = 100000;
    e.Timeline = &timeline;
    e.Live = &live;
    e.TEnd = 1e9;
    e.Start();
    e.Cycle();
    // One leading point plus the single live point; the scene's 5 points do not appear.
    ASSERT_EQ(e.Pipeline.Count, 2);
    EXPECT_EQ(e.Pipeline.Buffer[1].X, 3000);
    e.Stop();
}

TEST(PlayEngine, LiveModeOutranksTheEditorFrameRunsPastTheRangeAndScalesTheScanSpeed) {
    TOneFrameLive live;
    live.Frame.AddColorPoint(1, 0, 3000, 3000, 2048, 0, 255, 0);
    live.Factor = 0.5;
    TFrameObj editor;
    editor.AddColorPoint(1, 0, 100, 100, 2048, 255, 0, 0);
    TPlayEngine e;
    e.Pipeline.BufferOnly = true;
    e.Mode = PlayShow;
    e.EditorFrame = [&editor] { return &editor; };
    e.Live = &live;
    // With T0 equal to TEnd the range is over as soon as the show starts.
    e.T0 = e.TEnd = 0; // the range is over at once
    const int32_t speed = Settings().scanspeed;
    for (int32_t mode : {int32_t(PlayShow), int32_t(PlayEditor)}) {
        e.Mode = mode;
        e.Start();
        ASSERT_TRUE(e.Cycle());
        ASSERT_TRUE(e.Cycle()) << "a live performance goes on past the end of the range";
        bool live3000 = false, editor100 = false;
        for (int32_t i = 0; i < e.Pipeline.Count; ++i) {
            live3000 |= e.Pipeline.Buffer[size_t(i)].X == 3000;
            editor100 |= e.Pipeline.Buffer[size_t(i)].X == 100;
        }
        EXPECT_TRUE(live3000) << mode;
        EXPECT_FALSE(editor100) << mode;
        // The factor halves the program scan speed with a floor of 1000: 30000 gives 15000, 1500
        // gives 1000.
        EXPECT_EQ(e.Pipeline.Config.ScanSpeed, std::max(1000, speed / 2));
        e.Stop();
    }
    // Without live mode the range ends the show, and the factor is not applied.
    live.On = false;
    e.Mode = PlayShow;
    e.Start();
    // With live mode off, the first cycle past the range returns false.
    EXPECT_FALSE(e.Cycle());
    e.Stop();
    // A far end lets a cycle run, which shows that the scan speed is no longer scaled.
    e.TEnd = 1e9;
    e.Start();
    EXPECT_TRUE(e.Cycle());
    EXPECT_EQ(e.Pipeline.Config.ScanSpeed, speed);
    e.Stop();
}

TEST(PlayEngine, MonitorDrawsVisibleLinesAndMovesOverBlanks) {
    TFrameObj f;
    f.AddColorPoint(1, 0, 0, 0, 2048, 255, 0, 0);
    f.AddColorPoint(1, 0, 4096, 0, 2048, 255, 0, 0);
    f.AddColorPoint(0, 0, 4096, 4096, 2048, 0, 0, 0);
    TRecordingCanvas canvas;
    // In the expected calls x 0 maps to 10 and 4096 to 110, and y 4096 maps to 220. So 10 and 20
    // are the left and top, and a full 4096 span covers 100 across and 200 down.
    DrawMonitorFrame(canvas, f, nullptr, nullptr, 10, 20, 100, 200);
    using Op = TRecordingCanvas::Op;
    std::vector<std::tuple<Op, int, int>> calls;
    for (const auto& c : canvas.Calls)
        calls.emplace_back(c.op, c.a, c.b);
    EXPECT_EQ(
        calls,
        (std::vector<std::tuple<Op, int, int>>{
            {Op::MoveTo, 10, 20}, {Op::LineTo, 110, 20}, {Op::SetPixel, 110, 20}, {Op::MoveTo, 110, 220}}));
}

// The play thread walks the show while the user-interface thread edits its structure; run under
// ThreadSanitizer this shows that the cycle and the edits exclude each other.
TEST(PlayEngine, PlayThreadWhileEditing) {
    test::TFakeSource source(4, 50);
    TTimeline timeline;
    TPlayEngine e;
    Quiet(e);
    e.Pipeline.BufferOnly = true;
    e.Timeline = &timeline;
    e.TEnd = 1e9;
    // StartThread runs cycles on a thread of their own until StopThread.
    ASSERT_TRUE(e.StartThread());
    EXPECT_TRUE(e.ThreadPlaying());
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    int edits = 0;
    while (std::chrono::steady_clock::now() < until) {
        // Each edit holds the structure lock, so no cycle walks the tracks at the same moment.
        // Every third edit deletes the front scene.
        auto lock = timeline.StructureLock();
        TScene* s = timeline.Tracks.front()->AddScene(&source, edits % 4, 0);
        s->SetLength(100000);
        if (edits % 3 == 2) timeline.DeleteScene(timeline.Tracks.front()->Scenes.front().get());
        ++edits;
        // Unlocking before the sleep gives the play thread a window to run its cycles.
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    e.StopThread();
    EXPECT_FALSE(e.ThreadPlaying());
    EXPECT_GT(e.Cycles(), 0);
    EXPECT_FALSE(e.PriorityNote().empty());
}

} // namespace
} // namespace corva
