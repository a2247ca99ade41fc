// The shared body of our DAC plug-ins: a driver owns one channel per DAC it found; each channel
// runs its own sender thread fed through a mailbox in which the newest frame wins, so a lost or
// slow DAC never blocks the host's play thread.
//
// Threads: the host calls the driver from its user-interface or play thread (never both at once
// for one channel); each channel's sender thread talks to its DAC. The mailbox is the only state
// both sides touch on the streaming path.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "plugins/include/kvd.h"

namespace corva::dacs {

// Microseconds of the steady clock.
int64_t NowUs();

// Frames handed from the host to a sender thread. Three preallocated buffers: the host draws into
// one, a finished frame waits in the second, the sender reads the third. Publishing a frame while
// an older one still waits replaces it (the newest frame wins); nothing allocates after creation.
class TFrameMailbox {
public:
    TFrameMailbox();
    // Host: replaces the frame being drawn (count is limited to the buffer size).
    void Draw(const TDriverPoint* points, int32_t count);
    // Host: hands over the drawn frame; false when nothing was drawn since the last hand-over.
    bool Publish();
    // Sender: when a newer frame is waiting, makes it the current one and returns true.
    bool Take();
    // Sender: the current frame (valid until the next Take).
    const TDriverPoint* Points() const { return buf_[reading_].get(); }
    size_t Count() const { return count_[reading_]; }
    // Steady-clock time of the last hand-over; 0 before the first.
    int64_t LastPublishUs() const { return lastPublish_.load(std::memory_order_acquire); }
    // Forgets every frame (a new show starts dark).
    void Clear();

private:
    std::mutex m_;
    std::unique_ptr<TDriverPoint[]> buf_[3];
    size_t count_[3] = {0, 0, 0};
    int drawing_ = 0, ready_ = 1, reading_ = 2;
    bool drawn_ = false, fresh_ = false;
    std::atomic<int64_t> lastPublish_{0};
};

// Why a plug-in last failed, for KVGetError.
enum : int32_t {
    KvdOk = 0,
    KvdRateLimited = 1,  // a scan speed outside the DAC's range was limited
    KvdDacLost = 2,      // a DAC stopped answering; the channel reconnects
    KvdNoPermission = 3, // a USB DAC could not be opened for lack of permission
    KvdRefused = 4,      // the DAC refused a command or the connection
    KvdEmergencyStop = 5, // the DAC is in an emergency stop; output stays off until switched on again
};
void RecordKvdError(int32_t code);
int32_t LastKvdError();

// One DAC. Derived classes implement the protocol in Run, which loops until StopRequested and
// must leave the beam blanked (or the DAC stopped) when it returns.
class TDacChannel {
public:
    TDacChannel() = default;
    virtual ~TDacChannel();
    TDacChannel(const TDacChannel&) = delete;
    TDacChannel& operator=(const TDacChannel&) = delete;

    // Starts the sender thread (a new show starts from a dark frame); true when running.
    bool StartShow();
    // Asks the sender to blank, stop and disconnect, and waits for it.
    bool StopShow();
    bool Running() const { return running_.load(std::memory_order_acquire); }
    // Takes the scan speed, limited to the DAC's range; false when it had to be limited.
    bool SetParams(const TDriverParams& params);
    // Host: the frame has been handed over; wakes the sender.
    void FramePublished() { Wake(); }

    // A short description for listings: kind, name, address, limits.
    virtual std::string Describe() const = 0;
    // What tells this DAC from others across searches whatever its settings (address, service).
    virtual std::string Identity() const { return Describe(); }
    // What is wrong right now, in words for the operator (empty when nothing is); thread-safe.
    virtual std::string State() const { return {}; }
    virtual int32_t MinRate() const { return 1; }
    virtual int32_t MaxRate() const = 0;

    // What went to the DAC since the show started (kept after it stops, for the report).
    void Counts(TKVChannelCounts& out) const;
    // How the DAC is doing now, for KVGetStatus; out arrives zeroed. Thread-safe; waits for the
    // DAC only when ask is set and the channel is not streaming.
    virtual void Status(TKVChannelStatus& out, bool ask);

    TFrameMailbox Frames;
    std::atomic<int32_t> Rate{10000};
    std::atomic<bool> Invert{false};

protected:
    // Sender: frames (or point packets) and points the DAC took, points it refused or that were
    // lost, and whether it is reachable.
    void CountSent(uint64_t frames, uint64_t points) {
        sentFrames_.fetch_add(frames, std::memory_order_relaxed);
        sentPoints_.fetch_add(points, std::memory_order_relaxed);
    }
    void CountRefused(uint64_t points) { refused_.fetch_add(points, std::memory_order_relaxed); }
    void SetConnected(bool on) { connected_.store(on, std::memory_order_relaxed); }

    virtual void Run() = 0;
    bool StopRequested() const { return stop_.load(std::memory_order_acquire); }
    // Sleeps up to us microseconds or until a frame arrives or a stop is asked; false on stop.
    bool WaitFor(int64_t us);
    void Wake();
    // True when the host has handed over no frame for longer than the current frame lasts plus
    // 100 ms: the host stalled, and the beam must go dark.
    bool HostStalled(int64_t nowUs, int64_t frameDurationUs) const;
    // Stops the sender thread; derived destructors call it before their members go.
    void Join();

private:
    std::thread thread_;
    std::mutex m_;
    std::condition_variable cv_;
    std::atomic<bool> stop_{false};
    bool woken_ = false;
    std::atomic<uint64_t> sentFrames_{0}, sentPoints_{0}, refused_{0};
    std::atomic<bool> connected_{false};
    std::atomic<bool> running_{false};
};

// The plug-in: discovery, channels and the host's calls.
class TDacDriver {
public:
    explicit TDacDriver(const char* deviceName);
    virtual ~TDacDriver();

    const char* DeviceName() const { return name_; }
    // Runs discovery the first time, and again after SearchAgain; true when there is at least one
    // channel.
    bool Present();
    // The settings changed or the user asked for a new search: the next Present searches again.
    void SearchAgain() { searchAgain_.store(true, std::memory_order_release); }
    uint16_t NumDevices();
    bool InitDevice();
    bool Halt();
    bool InitShow(int32_t channel);
    bool HaltShow(int32_t channel);
    bool Params(int32_t channel, const TDriverParams* params);
    void Draw(int32_t channel, const TDriverPoint* points, int32_t count);
    void ChangeFrame();
    bool ChannelInfo(int32_t channel, char* text, int32_t size);
    bool ChannelCounts(int32_t channel, TKVChannelCounts* counts);
    bool GetStatus(int32_t channel, TKVChannelStatus* status);
    // Stops every channel: the beam is dark afterwards.
    void StopAll();

protected:
    // Finds the DACs; called by one thread at a time, without the channel list locked. A DAC
    // found again (SameDac) keeps its channel number: a repeated search adds only new DACs, and
    // takes the new settings of a known one unless its show is running.
    virtual void Discover(std::vector<std::unique_ptr<TDacChannel>>& found) = 0;
    // Whether a newly found channel is the same DAC as one already listed.
    virtual bool SameDac(const TDacChannel& a, const TDacChannel& b) const {
        return a.Identity() == b.Identity();
    }
    TDacChannel* Channel(int32_t channel);

private:
    void RunDiscovery();
    char name_[21] = {};
    std::mutex discovering_;
    std::mutex m_;
    std::vector<std::unique_ptr<TDacChannel>> channels_;
    std::atomic<bool> discovered_{false};
    std::atomic<bool> searchAgain_{false};
};

} // namespace corva::dacs
