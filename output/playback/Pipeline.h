// The output point pipeline: walks the frames of one play cycle point by point, applies their
// effects, clips, corrects for the projector, applies attenuation and the colour and blanking
// rules, inserts blanked jumps, and delivers the points either into a driver point buffer (frame
// devices and physical projectors, sent once per cycle) or one by one at the point clock (a
// real-time device, or no device: the parallel-port output).
//
// Threads: one pipeline is driven by one thread at a time (the thread that runs the play cycle).
// The switches (OutputOn, Stopping, ShowBlankingLines) may be set from another thread. Nothing on
// the point path allocates: the buffers are made once and reused.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "core/Frame.h"
#include "output/devices/LaserDevices.h"
#include "output/devices/ParallelPort.h"
#include "output/playback/PointFeeder.h"
#include "show/Effect.h"

namespace corva {

class TFrameObj;
struct TFramePoint;

// The high-resolution counter of the point clock.
class IPointClock {
public:
    virtual ~IPointClock() = default;
    IPointClock() = default;
    IPointClock(const IPointClock&) = delete;
    IPointClock& operator=(const IPointClock&) = delete;
    virtual int64_t Now() = 0;
    virtual int64_t Frequency() const = 0;
};

// std::chrono::steady_clock in nanoseconds.
class TSteadyPointClock final : public IPointClock {
public:
    int64_t Now() override;
    int64_t Frequency() const override { return 1000000000; }
};
IPointClock& SteadyPointClock();

// The point settings one walk uses, read from the settings at the start of every frame.
struct TPipelineSettings {
    int32_t ScanSpeed = 15000; // points per second
    int32_t Shift = 2;
    int32_t MaxDist = 100;
    int32_t StartBlank = 0, EndBlank = 0;
    bool NoReturn = true;
    bool AnalogBlanking = false;
    bool MapIntensity = false;
    // From the program's settings; limits the divisors to at least 1 and the scan speed to at
    // least 1000.
    static TPipelineSettings FromSettings();
    void Limit();
};

class TPipeline {
public:
    static constexpr int32_t MaxRecords = BufferPoints; // 15001
    static constexpr int32_t Centre = 2048;

    TPipeline();
    TPipeline(const TPipeline&) = delete;
    TPipeline& operator=(const TPipeline&) = delete;

    // ---- configuration (set between cycles)
    // The standard device and channel; none: the standard output is real time (parallel port).
    TLaserDevice* Device = nullptr;
    int32_t Channel = 0;
    // Physical projectors whose buffers the cycle fills (references).
    std::vector<TPhysicalDevice*> Physicals;
    // Real-time points also go here (the built-in parallel-port output); none: not fed.
    TParallelOutput* Parallel = nullptr;
    IPointClock* Clock = &SteadyPointClock();
    // The standard projector's correction, tables and attenuation map.
    TProjectorSettings* Standard = &StandardProjector();
    // The standard output writes into its buffer without any device (recording a show to a file).
    bool BufferOnly = false;
    // When set, real-time points are queued for this feeder, which sends them at the point clock;
    // the walk then does not wait. None: the walk sends each point itself and busy-waits.
    TPointFeeder* Feeder = nullptr;
    TPipelineSettings Config;

    // ---- switches
    std::atomic<bool> OutputOn{true};
    std::atomic<bool> Stopping{false};
    std::atomic<bool> ShowBlankingLines{false};
    bool SkipCorrection = false;
    bool DeviceRepeats = false;

    // ---- state
    std::array<TDriverPoint, MaxRecords> Buffer{};
    int32_t Count = 0;
    int32_t LastX = Centre, LastY = Centre;
    TDriverPoint RealTime{};
    float CurrentAttenuation = 1;
    bool ShowStarted = false;
    // Emissions produced since the counter was last reset (points, blanks and repeats).
    int64_t Emissions = 0;
    // Counter reading of the last real-time point sent (for the stall watch).
    std::atomic<int64_t> LastProgress{0};

    // The standard output goes out point by point.
    bool RealTimeOutput() const;

    // Start of a cycle: buffers emptied (records at 2047), Last positions to the centre unless
    // "noreturn"; tables taken from the projector settings.
    void BeginCycle();
    // Walks one frame to target (none: the standard output): effects prepared for time, then every
    // emission through the effects, clipping, correction and the colour rules.
    void WalkFrame(TPhysicalDevice* target, TFrameObj* frame, TEffectList* effects, int32_t offset,
                   double time);
    // After the effects are prepared for the cycle: a frame rendered from an editor scene whose
    // scene effect moves teach-ins or hides layers, rendered again with them into the pipeline's
    // own frame (the scene's output frame stays as it is). The frame to walk.
    TFrameObj* RenderForEffect(TFrameObj* frame, TEffect* first);
    // End of the cycle for the standard output: return to the centre, the port rests at Last, the
    // real-time beam off, a frame device gets the buffer (one blank record when empty).
    void EndStandard();
    // End of the cycle for a physical projector: return, show started, buffer drawn.
    void EndPhysical(TPhysicalDevice& p);

    // Halts output safely: every started show stopped, the real-time beam parked, the parallel
    // output resting in the middle; with blankFrames, frame devices first get a blank frame.
    void HaltOutput(bool blankFrames);
    // A blank frame to every frame device (standard and physical) without stopping the shows.
    void BlankFrameDevices();

    // ---- the named operations
    void WriteFramePoint(TPhysicalDevice* target, const TFramePoint& geometry, const TFramePoint& colour,
                         TBaseEffect* effect, int32_t& x, int32_t& y);
    void WriteBlankPoint(TPhysicalDevice* target, int32_t x, int32_t y, bool visible, int32_t repeat);
    void WriteLevelPoint(TPhysicalDevice* target, int32_t x, int32_t y, int32_t level, int32_t repeat);
    void BlankJump(TPhysicalDevice* target, int32_t fromX, int32_t fromY, int32_t toX, int32_t toY, bool raw);
    int32_t OutputRealTimePoint(const TFramePoint& geometry, const TFramePoint* colour, int32_t& x,
                                int32_t& y, TBaseEffect* effect);
    void SendColorPoint(int32_t x, int32_t y, int32_t level, int32_t r, int32_t g, int32_t b);
    void SendMonoPoint(int32_t x, int32_t y, bool visible, int32_t r, int32_t g, int32_t b);
    void ParkBeam();
    void SetBeam(bool on);

private:
    struct TTarget {
        TDriverPoint* Points = nullptr;
        int32_t* Count = nullptr;
        int32_t* LastX = nullptr;
        int32_t* LastY = nullptr;
        TProjectorSettings* Settings = nullptr;
        TPhysicalDevice* Physical = nullptr;
        std::array<uint8_t, 256> Intensity{};
        void Load(TProjectorSettings& s);
    };
    TTarget& Target(TPhysicalDevice* p);
    bool IsRealTime(const TTarget& t) const { return !t.Physical && RealTimeOutput(); }
    TCorrected Correct(const TTarget& t, int32_t x, int32_t y) const;
    void Emit(TTarget& t, const TFramePoint& geometry, const TFramePoint& colour, TEffectList* effects,
              bool firstEmission);
    void PutBlank(TTarget& t, int32_t x, int32_t y, bool advanceFirst);
    void Send();
    void Wait();
    void NoPoint();
    // The parallel-port side of a real-time emission (queued with it when a feeder sends).
    void PortPoint(int32_t x, int32_t y, float z, int32_t level, int32_t r, int32_t g, int32_t b);
    void PortRest(int32_t x, int32_t y);
    // Queues the emission staged by Send and the port calls.
    void Commit();

    TTarget standard_;
    TTarget physical_;
    TFrameObj rendered_;
    int64_t pointTicks_ = 1;
    int64_t deadline_ = 0;
    TFeedPoint staged_;
    bool hasStaged_ = false;
};

} // namespace corva
