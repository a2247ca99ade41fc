#include "plugins/common/DacDriver.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "plugins/common/DacEnv.h"

namespace corva::dacs {

int64_t NowUs() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

namespace {
std::atomic<int32_t> lastError{KvdOk};
}
void RecordKvdError(int32_t code) {
    lastError.store(code, std::memory_order_relaxed);
}
int32_t LastKvdError() {
    return lastError.load(std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------------------------

TFrameMailbox::TFrameMailbox() {
    for (auto& b : buf_)
        b = std::make_unique<TDriverPoint[]>(KV_BUFFER_POINTS);
}

void TFrameMailbox::Draw(const TDriverPoint* points, int32_t count) {
    const size_t n = (!points || count <= 0) ? 0 : std::min<size_t>(size_t(count), KV_BUFFER_POINTS);
    std::lock_guard lock(m_);
    if (n) std::memcpy(buf_[drawing_].get(), points, n * sizeof(TDriverPoint));
    count_[drawing_] = n;
    drawn_ = true;
}

bool TFrameMailbox::Publish() {
    {
        std::lock_guard lock(m_);
        if (!drawn_) return false;
        std::swap(drawing_, ready_);
        drawn_ = false;
        fresh_ = true;
    }
    lastPublish_.store(NowUs(), std::memory_order_release);
    return true;
}

bool TFrameMailbox::Take() {
    std::lock_guard lock(m_);
    if (!fresh_) return false;
    std::swap(ready_, reading_);
    fresh_ = false;
    return true;
}

void TFrameMailbox::Clear() {
    std::lock_guard lock(m_);
    for (auto& c : count_)
        c = 0;
    drawn_ = fresh_ = false;
    lastPublish_.store(0, std::memory_order_release);
}

// ---------------------------------------------------------------------------------------------

namespace {
// A sender sleeps between short bursts of sending. Woken late on a busy machine it lets a DAC's
// buffer run dry (an Ether Dream's 1 800 points last 30 ms at 60 000 pps), so it asks for a
// real-time priority below the play thread's, or failing that a larger share of the processor.
// Where neither is allowed it stays as it is.
void RaiseSenderPriority() {
    sched_param fifo{};
    fifo.sched_priority = std::max(1, sched_get_priority_min(SCHED_FIFO) + 5);
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &fifo) == 0) return;
    (void)setpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)), -5);
}
} // namespace

TDacChannel::~TDacChannel() {
    Join();
}

bool TDacChannel::StartShow() {
    if (thread_.joinable()) return true;
    Frames.Clear();
    sentFrames_ = sentPoints_ = refused_ = 0;
    connected_ = false;
    stop_.store(false, std::memory_order_release);
    try {
        thread_ = std::thread([this] {
            RaiseSenderPriority();
            try {
                Run();
            } catch (...) {
                // A sender that fails leaves its DAC to the protocol's own timeout, which blanks.
                RecordKvdError(KvdDacLost);
            }
        });
    } catch (...) {
        return false;
    }
    running_.store(true, std::memory_order_release);
    // Named so that the sender threads can be told apart in a profiler or `top -H`.
    pthread_setname_np(thread_.native_handle(), "corva-dac");
    return true;
}

bool TDacChannel::StopShow() {
    Join();
    connected_ = false;
    running_.store(false, std::memory_order_release);
    return true;
}

void TDacChannel::Status(TKVChannelStatus& out, bool) {
    TKVChannelCounts c{};
    Counts(c);
    out.Points = c.Points;
    out.Refused = c.Refused;
    out.MaxRate = MaxRate();
    if (!Running()) {
        out.State = KV_STATE_IDLE;
        return;
    }
    out.State = c.Connected ? KV_STATE_CONNECTED : KV_STATE_LOST;
    out.Rate = c.Connected ? Rate.load(std::memory_order_relaxed) : 0;
    std::snprintf(out.Reason, sizeof out.Reason, "%s", State().c_str());
}

void TDacChannel::Counts(TKVChannelCounts& out) const {
    out.Connected = connected_.load(std::memory_order_relaxed) ? 1 : 0;
    out.Frames = sentFrames_.load(std::memory_order_relaxed);
    out.Points = sentPoints_.load(std::memory_order_relaxed);
    out.Refused = refused_.load(std::memory_order_relaxed);
}

void TDacChannel::Join() {
    if (!thread_.joinable()) return;
    stop_.store(true, std::memory_order_release);
    Wake();
    thread_.join();
}

bool TDacChannel::SetParams(const TDriverParams& params) {
    Invert.store(params.InvertBlanking != 0, std::memory_order_relaxed);
    const int32_t want = params.ScanSpeed;
    const int32_t got = std::clamp(want, MinRate(), MaxRate());
    const int32_t before = Rate.exchange(got, std::memory_order_relaxed);
    if (got == want) return true;
    RecordKvdError(KvdRateLimited);
    if (before != got)
        DacLog("scan speed %d pps is outside %d..%d pps of %s; using %d", want, MinRate(), MaxRate(),
               Describe().c_str(), got);
    return false;
}

void TDacChannel::Wake() {
    {
        std::lock_guard lock(m_);
        woken_ = true;
    }
    cv_.notify_all();
}

bool TDacChannel::WaitFor(int64_t us) {
    std::unique_lock lock(m_);
    if (us > 0)
        cv_.wait_for(lock, std::chrono::microseconds(us),
                     [this] { return woken_ || stop_.load(std::memory_order_acquire); });
    woken_ = false;
    return !stop_.load(std::memory_order_acquire);
}

bool TDacChannel::HostStalled(int64_t nowUs, int64_t frameDurationUs) const {
    const int64_t last = Frames.LastPublishUs();
    return last != 0 && nowUs - last > frameDurationUs + 100000;
}

// ---------------------------------------------------------------------------------------------

TDacDriver::TDacDriver(const char* deviceName) {
    std::snprintf(name_, sizeof name_, "%s", deviceName);
}

TDacDriver::~TDacDriver() {
    StopAll();
}

void TDacDriver::RunDiscovery() {
    std::lock_guard one(discovering_); // one search at a time; the channel list stays usable meanwhile
    std::vector<std::unique_ptr<TDacChannel>> found;
    Discover(found);
    std::lock_guard lock(m_);
    for (auto& f : found) {
        const auto known =
            std::find_if(channels_.begin(), channels_.end(), [&](const auto& c) { return SameDac(*c, *f); });
        // Channel numbers stay as they are while the program runs: the host and the projectors
        // refer to DACs by them. A known DAC that is not streaming takes its new settings (an IDN
        // mode, the rate or buffer of an Ether Dream known by address).
        if (known == channels_.end()) {
            if (channels_.size() <= KV_MAX_CHANNEL) channels_.push_back(std::move(f));
        } else if (!(*known)->Running()) {
            *known = std::move(f);
        }
    }
    discovered_.store(true, std::memory_order_release);
}

bool TDacDriver::Present() {
    if (searchAgain_.exchange(false, std::memory_order_acq_rel) ||
        !discovered_.load(std::memory_order_acquire))
        RunDiscovery();
    return NumDevices() > 0;
}

uint16_t TDacDriver::NumDevices() {
    if (!discovered_.load(std::memory_order_acquire)) RunDiscovery();
    std::lock_guard lock(m_);
    return uint16_t(channels_.size());
}

bool TDacDriver::InitDevice() {
    // Opening output does not search again: the host knows the channels from the search it asked
    // for, and a search here would hold up the output for a second or two. A DAC switched on later
    // is found by the next scan (the DAC settings' "Rescan").
    return NumDevices() > 0;
}

bool TDacDriver::Halt() {
    StopAll();
    return true;
}

TDacChannel* TDacDriver::Channel(int32_t channel) {
    std::lock_guard lock(m_);
    if (channel < 0 || size_t(channel) >= channels_.size()) return nullptr;
    return channels_[size_t(channel)].get();
}

bool TDacDriver::InitShow(int32_t channel) {
    TDacChannel* c = Channel(channel);
    return c && c->StartShow();
}

bool TDacDriver::HaltShow(int32_t channel) {
    TDacChannel* c = Channel(channel);
    return c && c->StopShow();
}

bool TDacDriver::Params(int32_t channel, const TDriverParams* params) {
    TDacChannel* c = Channel(channel);
    if (!c || !params || params->Size < sizeof(TDriverParams)) return false;
    return c->SetParams(*params);
}

void TDacDriver::Draw(int32_t channel, const TDriverPoint* points, int32_t count) {
    if (TDacChannel* c = Channel(channel)) c->Frames.Draw(points, count);
}

void TDacDriver::ChangeFrame() {
    std::lock_guard lock(m_);
    for (auto& c : channels_)
        if (c->Frames.Publish()) c->FramePublished();
}

bool TDacDriver::ChannelInfo(int32_t channel, char* text, int32_t size) {
    TDacChannel* c = Channel(channel);
    if (!c || !text || size <= 0) return false;
    const std::string state = c->State();
    std::snprintf(text, size_t(size), "%s%s%s", c->Describe().c_str(), state.empty() ? "" : "; ",
                  state.c_str());
    return true;
}

bool TDacDriver::ChannelCounts(int32_t channel, TKVChannelCounts* counts) {
    TDacChannel* c = Channel(channel);
    if (!c || !counts || counts->Size < sizeof(TKVChannelCounts)) return false;
    c->Counts(*counts);
    return true;
}

bool TDacDriver::GetStatus(int32_t channel, TKVChannelStatus* status) {
    TDacChannel* c = Channel(channel);
    if (!c || !status || status->Size < sizeof(TKVChannelStatus)) return false;
    const uint32_t flags = status->Flags;
    TKVChannelStatus s{};
    c->Status(s, (flags & KV_STATUS_ASK) != 0);
    s.Size = sizeof s;
    s.Flags = flags;
    s.Reason[sizeof s.Reason - 1] = 0;
    std::memcpy(status, &s, sizeof s);
    return true;
}

void TDacDriver::StopAll() {
    std::vector<TDacChannel*> all;
    {
        std::lock_guard lock(m_);
        for (auto& c : channels_)
            all.push_back(c.get());
    }
    for (TDacChannel* c : all)
        c->StopShow();
}

} // namespace corva::dacs
