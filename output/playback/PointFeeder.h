// The point feeder of a real-time output (a real-time plug-in device, the parallel-port DACs).
//
// The play cycle computes its points ahead of time into a ring; the feeder's own thread takes one
// point per tick of the point clock and sends it, busy-waiting on the counter between ticks. The
// feeder never waits for the play cycle, the show's structure lock or the window: when the ring is
// empty it parks the beam blanked and counts an underrun. The point clock is one schedule for the
// whole playback (tick n is due at start + n / rate), so the time the cycle spends between frames is
// not lost; a tick the feeder itself missed (the host did not run it) is skipped, never made up.
//
// Threads: one producer (the thread that runs the play cycle) calls Push, Queued and WaitForLead;
// Start and Stop come from that same thread; the statistics may be read from any thread. Nothing on
// either side of the ring allocates after Start.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "plugins/include/kvd.h"

namespace corva {

class IPointClock;
class TLaserDevice;
class TParallelOutput;

// What a real-time emission does to the parallel-port output.
enum class TPortAction : uint8_t { None, Point, Rest };

// One real-time emission.
struct TFeedPoint {
    TDriverPoint Point{};  // for the real-time device
    bool ToDevice = false; // Point goes to the device
    TPortAction Port = TPortAction::None;
    int32_t PortX = 0, PortY = 0;
    float PortZ = 0;
    int16_t Level = 0, R = 0, G = 0, B = 0;
    uint8_t Ticks = 1; // point periods the emission holds the beam (blanks dwell two)
    int32_t Rate = 0;  // the scan speed of the frame it belongs to
};

// Where a feeder's points go; called on the feeder's thread only.
class IFeedSink {
public:
    virtual ~IFeedSink() = default;
    IFeedSink() = default;
    IFeedSink(const IFeedSink&) = delete;
    IFeedSink& operator=(const IFeedSink&) = delete;
    virtual void Send(const TFeedPoint& p) = 0;
    // The beam parked blanked (the port resting where it was).
    virtual void Park() = 0;
};

// The real-time device on its channel and the parallel-port output; either may be none.
class TOutputSink final : public IFeedSink {
public:
    void Configure(TLaserDevice* device, int32_t channel, TParallelOutput* port);
    void Send(const TFeedPoint& p) override;
    void Park() override;

private:
    TLaserDevice* device_ = nullptr;
    int32_t channel_ = 0;
    TParallelOutput* port_ = nullptr;
    int32_t lastPortX_ = 2048, lastPortY_ = 2048;
};

// A fixed ring between one producer and one consumer, lock-free.
class TPointRing {
public:
    // capacity is rounded up to a power of two.
    explicit TPointRing(size_t capacity);
    bool Push(const TFeedPoint& p); // false when full
    bool Pop(TFeedPoint& p);        // false when empty
    size_t Size() const;
    size_t Capacity() const { return slots_.size(); }
    // Only while neither side runs.
    void Clear();

private:
    std::vector<TFeedPoint> slots_;
    size_t mask_;
    alignas(64) std::atomic<uint64_t> head_{0}; // next to pop, written by the consumer
    alignas(64) std::atomic<uint64_t> tail_{0}; // next to push, written by the producer
};

// Counters of one feeder run (or several runs since ResetStats), in counter ticks of its clock.
struct TFeederStats {
    int64_t Points = 0;        // ticks that carried a point
    int64_t Underruns = 0;     // times the ring ran dry after a point
    int64_t DryTicks = 0;      // ticks spent parked on a dry ring
    int64_t SkippedTicks = 0;  // ticks the host did not let the feeder keep
    int64_t HostStalls = 0;    // late wake-ups of more than one period with points waiting
    int64_t LongestGap = 0;    // longest time between two points sent
    int64_t LongestDryGap = 0; // the longest of those that followed a dry ring
    int64_t LongestHostStall = 0;
    int64_t FirstSend = 0, LastSend = 0;
    int64_t Frequency = 1;
    // Lateness of the points after their deadlines, in microseconds: [0..999] and above.
    std::array<int64_t, 1001> Lateness{};

    // Points per second between the first and the last point sent.
    double AchievedRate() const;
    // The lateness that q of the points did not exceed, in microseconds.
    double LatenessPercentile(double q) const;
    double Microseconds(int64_t ticks) const { return double(ticks) * 1e6 / double(Frequency); }
};

class TPointFeeder {
public:
    // The ring holds this many points: more than the lead of the fastest scan speed plus a frame.
    static constexpr size_t RingPoints = 16384;

    TPointFeeder();
    // Stops the thread; the beam is left parked.
    ~TPointFeeder();
    TPointFeeder(const TPointFeeder&) = delete;
    TPointFeeder& operator=(const TPointFeeder&) = delete;

    // Starts the thread with an empty ring, sending to sink; the clock is the point clock, rate the
    // scan speed until the first point says otherwise.
    void Start(IFeedSink& sink, IPointClock& clock, int32_t rate);
    // Lets the queued points go out for at most drainTicks, then ends the thread with the beam
    // parked blanked and the port resting where it was; the points still queued are dropped.
    void Stop(int64_t drainTicks = 0);
    bool Running() const { return running_.load(std::memory_order_acquire); }

    // Producer: queues one emission; waits (sleeping) while the ring is full. False when the feeder
    // does not run (the point is dropped).
    bool Push(const TFeedPoint& p);
    size_t Queued() const { return ring_.Size(); }
    // Producer: waits (sleeping) until no more than leadTicks of output are queued, so the cycle
    // computes its next frame while the last one still goes out.
    void WaitForLead(int64_t leadTicks);

    // Counter reading of the tick now being emitted (the show clock of a real-time output); the
    // start reading before the first tick.
    int64_t PointTime() const { return pointTime_.load(std::memory_order_acquire); }
    // Counter reading of the last point sent (for the stall watch); 0 before the first.
    int64_t LastPointTime() const { return lastPointTime_.load(std::memory_order_relaxed); }
    // Statistics of the runs since ResetStats; only while the feeder does not run.
    TFeederStats Stats() const;
    // Points sent and underruns so far, from any thread.
    int64_t Points() const { return points_.load(std::memory_order_relaxed); }
    int64_t Underruns() const { return underruns_.load(std::memory_order_relaxed); }
    void ResetStats();
    // How the thread's priority was raised.
    std::string PriorityNote() const;

private:
    void Run();

    TPointRing ring_;
    std::thread thread_;
    std::atomic<bool> running_{false}, quit_{false}, draining_{false};
    IFeedSink* sink_ = nullptr;
    IPointClock* clock_ = nullptr;
    std::atomic<int32_t> rate_{15000};
    int64_t startReading_ = 0;
    std::atomic<int64_t> pointTime_{0}, lastPointTime_{0};
    // Written by the feeder thread only; read after it ended.
    TFeederStats stats_;
    std::atomic<int64_t> points_{0}, underruns_{0};
    std::string priority_;
};

} // namespace corva
