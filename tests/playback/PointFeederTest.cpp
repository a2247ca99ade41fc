#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "PlaybackTestSupport.h"
#include "core/Settings.h"
#include "output/devices/ParallelPort.h"
#include "output/playback/PlayEngine.h"
#include "output/playback/PointFeeder.h"

namespace corva {
namespace {

using test::Only;

// A counter in microseconds that moves one step with every reading, so that a busy wait on it
// ends; Hold stops it (the feeder then waits for its next tick until the test lets go), Jump is a
// pause of the host.
class TSteppingClock : public IPointClock {
public:
    int64_t Now() override { return Held ? T.load() : T.fetch_add(1) + 1; }
    int64_t Frequency() const override { return 1000000; }
    void Jump(int64_t us) { T += us; }
    std::atomic<int64_t> T{1000};
    std::atomic<bool> Held{false};
};

// What the feeder sent, with the counter reading at the time.
class TRecordingSink : public IFeedSink {
public:
    explicit TRecordingSink(TSteppingClock& clock) : clock_(clock) { Events.reserve(100000); }
    struct TEvent {
        int64_t T;
        bool Parked;
        int X;
    };
    void Send(const TFeedPoint& p) override {
        {
            std::lock_guard lock(mutex_);
            Events.push_back({clock_.T.load(), false, p.Point.X});
        }
        if (p.Point.X == HoldAfter) clock_.Held = true;
        if (p.Point.X == StallAfter) clock_.Jump(1000);
    }
    int HoldAfter = -1, StallAfter = -1;
    void Park() override {
        std::lock_guard lock(mutex_);
        Events.push_back({clock_.T.load(), true, 0});
    }
    std::vector<TEvent> Take() {
        std::lock_guard lock(mutex_);
        return Events;
    }
    std::vector<TEvent> Events;

private:
    TSteppingClock& clock_;
    std::mutex mutex_;
};

TFeedPoint Point(int x, uint8_t ticks = 1, int32_t rate = 100000) {
    TFeedPoint p;
    p.Point.X = uint16_t(x);
    p.Point.Intensity = 255;
    p.ToDevice = true;
    p.Ticks = ticks;
    p.Rate = rate;
    return p;
}

void WaitUntilSent(TPointFeeder& feeder, int64_t points) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (feeder.Points() < points && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
}

TEST(PointRing, KeepsOrderAcrossThreadsAndWrapsAround) {
    TPointRing ring(64);
    EXPECT_EQ(ring.Capacity(), 64u);
    constexpr int n = 3000;
    std::thread consumer([&] {
        TFeedPoint p;
        for (int expected = 0; expected < n;) {
            if (!ring.Pop(p)) {
                std::this_thread::yield();
                continue;
            }
            ASSERT_EQ(p.PortX, expected);
            ++expected;
        }
    });
    TFeedPoint p;
    for (int i = 0; i < n;) {
        p.PortX = i;
        if (ring.Push(p))
            ++i;
        else
            std::this_thread::yield();
    }
    consumer.join();
    EXPECT_EQ(ring.Size(), 0u);
    EXPECT_FALSE(ring.Pop(p));
}

// The points go out one per tick of one schedule: blanks that dwell two ticks are sent on both,
// a dry ring parks the beam once, and points queued after it continue on the same grid.
TEST(PointFeeder, SendsOnePointPerTickOfOneContinuousSchedule) {
    TSteppingClock clock;
    TRecordingSink sink(clock);
    sink.HoldAfter = 5;
    TPointFeeder feeder;
    clock.Held = true;
    feeder.Start(sink, clock, 100000); // a tick every 10 us
    const int64_t start = clock.T;
    feeder.Push(Point(1));
    feeder.Push(Point(2, 2));
    feeder.Push(Point(3));
    clock.Held = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (feeder.Underruns() == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    clock.Held = true;
    feeder.Push(Point(4));
    feeder.Push(Point(5));
    clock.Held = false;
    WaitUntilSent(feeder, 6);
    feeder.Stop();
    const auto events = sink.Take();
    std::vector<int> xs;
    for (const auto& e : events)
        if (!e.Parked) {
            xs.push_back(e.X);
            EXPECT_EQ((e.T - start) % 10, 0) << "every point leaves on a tick of the schedule";
        }
    EXPECT_EQ(xs, (std::vector<int>{1, 2, 2, 3, 4, 5}));
    ASSERT_EQ(events.size(), 8u);
    for (size_t i = 1; i < 4; ++i)
        EXPECT_EQ(events[i].T - events[i - 1].T, 10);
    EXPECT_TRUE(events[4].Parked) << "parked as soon as the ring ran dry";
    EXPECT_EQ(events[6].T - events[5].T, 10);
    EXPECT_TRUE(events.back().Parked) << "the stop parks the beam";
    const TFeederStats st = feeder.Stats();
    EXPECT_EQ(st.Points, 6);
    EXPECT_EQ(st.Underruns, 1);
    EXPECT_EQ(st.HostStalls, 0);
    EXPECT_LE(st.LatenessPercentile(0.99), 1) << "each point leaves at its tick";
}

// A host that does not run the feeder for a while: the ticks it missed are skipped, not made up
// in a burst, and no point is lost.
TEST(PointFeeder, LateTicksAreSkippedNotMadeUp) {
    TSteppingClock clock;
    TRecordingSink sink(clock);
    sink.StallAfter = 3;
    sink.HoldAfter = 6;
    TPointFeeder feeder;
    clock.Held = true;
    feeder.Start(sink, clock, 100000);
    const int64_t start = clock.T;
    for (int i = 1; i <= 6; ++i)
        feeder.Push(Point(i));
    clock.Held = false;
    WaitUntilSent(feeder, 6);
    feeder.Stop();
    std::vector<TRecordingSink::TEvent> points;
    for (const auto& e : sink.Take())
        if (!e.Parked) points.push_back(e);
    ASSERT_EQ(points.size(), 6u);
    const TFeederStats st = feeder.Stats();
    EXPECT_GE(st.SkippedTicks, 99);
    EXPECT_EQ(st.HostStalls, 1);
    EXPECT_EQ(st.Underruns, 0);
    EXPECT_GE(st.Microseconds(st.LongestHostStall), 1000);
    EXPECT_GE(points[3].T - points[2].T, 1000);
    // The late point goes out at once; the next ones are back on the schedule's ticks.
    for (size_t i = 4; i < points.size(); ++i) {
        EXPECT_EQ((points[i].T - start) % 10, 0);
        EXPECT_LE(points[i].T - points[i - 1].T, 10);
    }
}

// A real-time output through the play loop: the feeder sends, the walk does not wait, the end of
// a cycle leaves no dark hole, and the show clock follows the point clock through a stall.
TEST(PointFeeder, PlayLoopFeedsTheRealTimeRecorderAndTheShowClockSkipsAStall) {
    test::TDeviceFixture fx("rtrecorder");
    TSteppingClock clock;
    TPlayEngine e;
    e.UseProgramSettings = false;
    e.Pipeline.Config = TPipelineSettings{};
    e.Pipeline.Config.Shift = 0;
    e.Pipeline.Config.ScanSpeed = 100000;
    e.Pipeline.Clock = &clock;
    e.Devices = &fx.Devices;
    e.Mode = PlayEditor;
    e.TEnd = 1e9;
    TFrameObj frame;
    for (int i = 0; i < 20; ++i)
        frame.AddColorPoint(1, 0, float(1000 + 10 * i), 1000, 2048, 255, 0, 0);
    e.EditorFrame = [&] { return &frame; };
    e.Start();
    ASSERT_NE(e.Feeder(), nullptr);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(e.Cycle());
    const double before = e.ShowTime();
    // Half a second in which the host ran nothing of ours.
    clock.Jump(500000);
    const int64_t after = clock.T;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (e.Feeder()->PointTime() < after && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    EXPECT_TRUE(e.Cycle());
    EXPECT_TRUE(e.Cycle());
    EXPECT_GE(e.ShowTime() - before, 50.0)
        << "a stall is a skip of the show, not a slower show " << before << " " << e.ShowTime() << " "
        << e.Feeder()->PointTime() << " " << after;
    e.Stop();
    int lit = 0;
    for (const auto& line : Only(fx.Close(), "point 0 ")) {
        std::istringstream in(line);
        std::string word;
        long long t;
        int ch, speed, x, y, z, r, g, b, intensity;
        in >> word >> ch >> speed >> t >> x >> y >> z >> r >> g >> b >> intensity;
        if (intensity > 0) ++lit;
    }
    EXPECT_EQ(lit, 5 * 20) << "every point of every cycle went out";
}

// The parallel-port DACs are a real-time output too: the feeder writes the points, in order, and
// the port rests with the beam off when playback stops.
TEST(PointFeeder, ParallelPortGetsThePointsInOrderAndRestsAtTheStop) {
    const TSettingsValues saved = Settings();
    Settings().outputcollpt = true;
    Settings().outputxyblpt = false;
    Settings().invertblanking = false;
    auto backend = std::make_unique<TRecordingBackend>();
    TRecordingBackend* rec = backend.get();
    TParallelOutput port(std::move(backend));
    ASSERT_TRUE(port.Start());
    port.SetOutputOn(true);
    TDacConfig c;
    for (size_t sig = 1; sig <= 8; ++sig)
        c.Hi[sig] = 255;
    c.ChannelCount[0] = 2;
    c.DacSignal[0][0] = SignalX;
    c.DacSignal[0][1] = SignalBlanking;
    c.WritePin[0] = 1;   // strobe
    c.AddressPin[0] = 2; // auto feed
    port.ApplyDacConfig(0, c);

    TSteppingClock clock;
    TPlayEngine e;
    e.UseProgramSettings = false;
    e.Pipeline.Config = TPipelineSettings{};
    e.Pipeline.Config.Shift = 0;
    e.Pipeline.Config.MaxDist = 100000;
    e.Pipeline.Config.ScanSpeed = 100000;
    e.Pipeline.Clock = &clock;
    e.Pipeline.Parallel = &port;
    e.Mode = PlayEditor;
    e.TEnd = 1e9;
    TFrameObj frame;
    for (int x : {160, 320, 480})
        frame.AddColorPoint(1, 0, float(x), 2048, 2048, 255, 255, 255);
    e.EditorFrame = [&] { return &frame; };
    e.Start();
    ASSERT_NE(e.Feeder(), nullptr);
    rec->Writes.clear();
    EXPECT_TRUE(e.Cycle());
    EXPECT_TRUE(e.Cycle());
    e.Stop();
    // The data bytes come in pairs, x level then blanking level; the lit ones are the frame's.
    std::vector<int> lit;
    std::vector<uint8_t> data;
    for (const auto& w : rec->Writes)
        if (w.Register == 'D') data.push_back(w.Value);
    for (size_t i = 0; i + 1 < data.size(); i += 2)
        if (data[i + 1] == 255) lit.push_back(data[i]);
    EXPECT_EQ(lit, (std::vector<int>{10, 20, 30, 10, 20, 30}));
    EXPECT_EQ(port.SignalLevel(SignalBlanking), 0) << "the beam is off at rest";
    Settings() = saved;
}

} // namespace
} // namespace corva
