#include "output/playback/PointFeeder.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdio>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "output/devices/LaserDevices.h"
#include "output/devices/ParallelPort.h"
#include "output/playback/Pipeline.h"

namespace corva {

namespace {

// The producer's waits sleep this long between looks at the ring.
constexpr auto ProducerNap = std::chrono::microseconds(100);

int64_t SteadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int64_t ReadProcNumber(const char* path, int64_t fallback) {
    FILE* f = std::fopen(path, "r");
    if (!f) return fallback;
    long long v = fallback;
    if (std::fscanf(f, "%lld", &v) != 1) v = fallback;
    std::fclose(f);
    return v;
}

} // namespace

// The kernel lets real-time threads run for sched_rt_runtime_us of every sched_rt_period_us
// (950 ms of each second by default) and then stops them for the rest of the period: a feeder
// that busy-waits at real-time priority all the time would lose 50 ms of output every second.
// It therefore keeps real-time priority for a share of each period safely below that limit and
// spins as a normal (raised) thread for the rest, where it is only delayed when the core is busy.
class TPriorityBudget {
public:
    std::string Raise() {
        const auto tid = pid_t(syscall(SYS_gettid));
        const bool niced = setpriority(PRIO_PROCESS, tid, -5) == 0 || setpriority(PRIO_PROCESS, tid, -1) == 0;
        fifo_.sched_priority = std::max(1, sched_get_priority_min(SCHED_FIFO) + 11);
        if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &fifo_) != 0)
            return niced ? "raised (nice)" : "normal";
        const int64_t period = ReadProcNumber("/proc/sys/kernel/sched_rt_period_us", 1000000);
        const int64_t runtime = ReadProcNumber("/proc/sys/kernel/sched_rt_runtime_us", 950000);
        if (runtime < 0 || period <= 0 || runtime >= period) return "real-time (SCHED_FIFO)";
        // A twentieth of the period under the limit leaves room for the other real-time threads.
        const int64_t share = std::max<int64_t>(0, runtime - period / 20);
        periodNs_ = period * 1000;
        fifoNs_ = share * 1000;
        switching_ = true;
        realTime_ = true;
        next_ = SteadyNs() + fifoNs_;
        return "real-time (SCHED_FIFO) for " + std::to_string(share / 1000) + " ms of every " +
               std::to_string(period / 1000) + " ms";
    }
    // Called once per tick.
    void Step() {
        if (!switching_) return;
        const int64_t now = SteadyNs();
        if (now < next_) return;
        if (realTime_) {
            sched_param normal{};
            pthread_setschedparam(pthread_self(), SCHED_OTHER, &normal);
            next_ = now + (periodNs_ - fifoNs_);
        } else {
            pthread_setschedparam(pthread_self(), SCHED_FIFO, &fifo_);
            next_ = now + fifoNs_;
        }
        realTime_ = !realTime_;
    }

private:
    sched_param fifo_{};
    bool switching_ = false, realTime_ = false;
    int64_t periodNs_ = 0, fifoNs_ = 0, next_ = 0;
};

// ---------------------------------------------------------------- ring

TPointRing::TPointRing(size_t capacity) : slots_(std::bit_ceil(std::max<size_t>(capacity, 2))) {
    mask_ = slots_.size() - 1;
}

bool TPointRing::Push(const TFeedPoint& p) {
    const uint64_t tail = tail_.load(std::memory_order_relaxed);
    if (tail - head_.load(std::memory_order_acquire) >= slots_.size()) return false;
    slots_[tail & mask_] = p;
    tail_.store(tail + 1, std::memory_order_release);
    return true;
}

bool TPointRing::Pop(TFeedPoint& p) {
    const uint64_t head = head_.load(std::memory_order_relaxed);
    if (head == tail_.load(std::memory_order_acquire)) return false;
    p = slots_[head & mask_];
    head_.store(head + 1, std::memory_order_release);
    return true;
}

size_t TPointRing::Size() const {
    const uint64_t tail = tail_.load(std::memory_order_acquire);
    const uint64_t head = head_.load(std::memory_order_acquire);
    return tail >= head ? size_t(tail - head) : 0;
}

void TPointRing::Clear() {
    head_.store(tail_.load());
}

// ---------------------------------------------------------------- statistics

double TFeederStats::AchievedRate() const {
    if (Points < 2 || LastSend <= FirstSend) return 0;
    return double(Points - 1) * double(Frequency) / double(LastSend - FirstSend);
}

double TFeederStats::LatenessPercentile(double q) const {
    int64_t total = 0;
    for (int64_t n : Lateness)
        total += n;
    if (total == 0) return 0;
    const auto wanted = int64_t(std::clamp(q, 0.0, 1.0) * double(total));
    int64_t seen = 0;
    for (size_t us = 0; us < Lateness.size(); ++us) {
        seen += Lateness[us];
        if (seen > wanted || seen == total) return double(us);
    }
    return double(Lateness.size() - 1);
}

// ---------------------------------------------------------------- feeder

TPointFeeder::TPointFeeder() : ring_(RingPoints) {}

TPointFeeder::~TPointFeeder() {
    Stop();
}

void TPointFeeder::Start(IFeedSink& sink, IPointClock& clock, int32_t rate) {
    Stop();
    ring_.Clear();
    sink_ = &sink;
    clock_ = &clock;
    rate_.store(std::max(rate, 1), std::memory_order_relaxed);
    stats_.Frequency = clock.Frequency();
    startReading_ = clock.Now();
    pointTime_.store(startReading_, std::memory_order_release);
    quit_ = false;
    draining_ = false;
    running_.store(true, std::memory_order_release);
    thread_ = std::thread([this] { Run(); });
}

void TPointFeeder::Stop(int64_t drainTicks) {
    if (!thread_.joinable()) return;
    // The ring running dry at the end of playback is no underrun.
    draining_.store(true, std::memory_order_release);
    if (drainTicks > 0) {
        const int64_t until = clock_->Now() + drainTicks;
        while (ring_.Size() > 0 && clock_->Now() < until)
            std::this_thread::sleep_for(ProducerNap);
    }
    quit_.store(true, std::memory_order_release);
    thread_.join();
    running_.store(false, std::memory_order_release);
    ring_.Clear();
}

bool TPointFeeder::Push(const TFeedPoint& p) {
    while (!ring_.Push(p)) {
        if (!Running() || quit_.load(std::memory_order_acquire)) return false;
        std::this_thread::sleep_for(ProducerNap);
    }
    return true;
}

void TPointFeeder::WaitForLead(int64_t leadTicks) {
    const int64_t frequency = clock_ ? clock_->Frequency() : 1;
    for (;;) {
        if (!Running()) return;
        const auto queued = int64_t(ring_.Size());
        // Queued points in counter ticks at the last scan speed the cycle used.
        const int64_t ahead =
            queued * frequency / std::max<int64_t>(rate_.load(std::memory_order_relaxed), 1);
        if (ahead <= leadTicks) return;
        std::this_thread::sleep_for(ProducerNap);
    }
}

TFeederStats TPointFeeder::Stats() const {
    return stats_;
}

void TPointFeeder::ResetStats() {
    stats_ = TFeederStats{};
    if (clock_) stats_.Frequency = clock_->Frequency();
    points_ = 0;
    underruns_ = 0;
}

std::string TPointFeeder::PriorityNote() const {
    return priority_;
}

void TOutputSink::Configure(TLaserDevice* device, int32_t channel, TParallelOutput* port) {
    device_ = device && device->RealTimeDevice ? device : nullptr;
    channel_ = channel;
    port_ = port;
}

void TOutputSink::Send(const TFeedPoint& p) {
    try {
        if (p.ToDevice && device_) device_->DrawPoints(channel_, &p.Point, 0);
        if (port_) {
            if (p.Port == TPortAction::Point) {
                port_->ParallelPortPoint(p.PortX, p.PortY, p.PortZ, p.Level, p.R, p.G, p.B);
                lastPortX_ = p.PortX, lastPortY_ = p.PortY;
            } else if (p.Port == TPortAction::Rest) {
                port_->ParallelPortPosition(p.PortX, p.PortY);
                lastPortX_ = p.PortX, lastPortY_ = p.PortY;
            }
        }
    } catch (...) {
        // The device wrapper records plug-in failures; the feeder keeps its clock.
    }
}

void TOutputSink::Park() {
    try {
        if (device_) {
            TDriverPoint parked{};
            parked.X = parked.Y = 2047;
            device_->DrawPoints(channel_, &parked, 0);
        }
        if (port_) port_->ParallelPortPosition(lastPortX_, lastPortY_);
    } catch (...) {
    }
}

void TPointFeeder::Run() {
    TPriorityBudget budget;
    priority_ = budget.Raise();
    IPointClock& clock = *clock_;
    const int64_t frequency = clock.Frequency();
    int64_t rate = rate_.load(std::memory_order_relaxed);
    // Tick n of the current rate is due at base + n * frequency / rate.
    // The first point is due one period after the start.
    int64_t base = startReading_, n = 1;
    auto due = [&](int64_t tick) { return base + int64_t((__int128(tick) * frequency) / rate); };
    TFeedPoint current;
    int held = 0;        // further ticks the current point holds
    bool parked = true;  // nothing lit: before the first point, or after a dry ring
    bool dryGap = false; // the gap before the next point followed a dry ring
    int64_t lastSend = 0;
    while (!quit_.load(std::memory_order_relaxed)) {
        const int64_t deadline = due(n);
        int64_t now = clock.Now();
        while (now < deadline) {
            if (quit_.load(std::memory_order_relaxed)) break;
            now = clock.Now();
        }
        if (now < deadline) break;
        // Late by more than a period: the ticks in between are gone, the schedule goes on from now.
        if (now >= due(n + 1)) {
            const auto nowTick = int64_t((__int128(now - base) * rate) / frequency);
            stats_.SkippedTicks += nowTick - n;
            n = nowTick;
            if (held > 0 || ring_.Size() > 0) ++stats_.HostStalls;
        }
        pointTime_.store(due(n), std::memory_order_release);
        bool send = false;
        if (held > 0) {
            --held;
            send = true;
        } else if (ring_.Pop(current)) {
            held = std::max<int>(current.Ticks, 1) - 1;
            send = true;
            if (current.Rate > 0 && current.Rate != rate) {
                // A new scan speed: the schedule continues from this tick at the new rate.
                base = due(n);
                n = 0;
                rate = current.Rate;
                rate_.store(int32_t(rate), std::memory_order_relaxed);
            }
        }
        if (send) {
            sink_->Send(current);
            const int64_t sent = clock.Now();
            if (stats_.Points == 0) {
                stats_.FirstSend = sent;
            } else {
                const int64_t gap = sent - lastSend;
                stats_.LongestGap = std::max(stats_.LongestGap, gap);
                if (dryGap)
                    stats_.LongestDryGap = std::max(stats_.LongestDryGap, gap);
                else if (gap > 2 * frequency / rate)
                    stats_.LongestHostStall = std::max(stats_.LongestHostStall, gap);
            }
            const int64_t lateUs = (sent - due(n)) * 1000000 / frequency;
            ++stats_.Lateness[size_t(std::clamp<int64_t>(lateUs, 0, 1000))];
            lastSend = sent;
            stats_.LastSend = sent;
            ++stats_.Points;
            points_.fetch_add(1, std::memory_order_relaxed);
            lastPointTime_.store(sent, std::memory_order_relaxed);
            parked = false;
            dryGap = false;
        } else {
            ++stats_.DryTicks;
            if (!parked) {
                sink_->Park();
                parked = true;
                dryGap = true;
                if (!draining_.load(std::memory_order_acquire)) {
                    ++stats_.Underruns;
                    underruns_.fetch_add(1, std::memory_order_relaxed);
                }
            }
        }
        ++n;
        budget.Step();
    }
    sink_->Park();
}

} // namespace corva
