#include "plugins/etherdream/EtherDreamDriver.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>
#include <cstring>

#include "plugins/common/DacEnv.h"

namespace corva::dacs::etherdream {

namespace {
constexpr int ConnectMs = 300;
constexpr int ReplyMs = 500;
constexpr int64_t PingEveryUs = 250000;
// Resets are rate-limited: a DAC that keeps falling back to idle or to an emergency stop is
// prepared again at growing intervals, never in a burst (each reset clicks the shutter).
constexpr int64_t FirstBackoffUs = 100000, MaxBackoffUs = 4000000;
constexpr int64_t ReconnectUs = 1000000;
} // namespace

TEtherDreamChannel::TEtherDreamChannel(const TEtherDreamInfo& info, size_t maxPoints)
    : info_(info), maxPoints_(maxPoints), frame_(std::make_unique<TDacPoint[]>(maxPoints)) {
    // Packets stay modest: a few milliseconds of points at the fastest rate.
    packetPoints_ = std::clamp<size_t>(size_t(info_.MaxRate / 250), 80, 1000);
    packet_ = std::make_unique<uint8_t[]>(3 + packetPoints_ * PointSize);
}

TEtherDreamChannel::~TEtherDreamChannel() {
    Join();
}

std::string TEtherDreamChannel::State() const {
    if (!estopHeld_) return "";
    return "emergency stop (" + EStopReason(seenLightFlags_.load(std::memory_order_relaxed)) +
           "): output stays off until it is switched off and on again";
}

std::string EStopReason(uint16_t lightFlags) {
    // The light-engine flags say what caused the stop and whether the cause is still there.
    static const struct {
        uint16_t Bit;
        const char* Text;
    } causes[] = {
        {0x0001, "stop command from the network"},
        {0x0002, "emergency-stop input"},
        {0x0008, "over-temperature"},
        {0x0020, "network link lost"},
    };
    std::string text;
    for (const auto& c : causes)
        if (lightFlags & c.Bit) text += (text.empty() ? "" : ", ") + std::string(c.Text);
    if (lightFlags & 0x0004)
        text += text.empty() ? "emergency-stop input still active" : ", input still active";
    if (lightFlags & 0x0010) text += text.empty() ? "still too hot" : ", still too hot";
    return text.empty() ? "no cause given by the DAC" : text;
}

void TEtherDreamChannel::Publish() {
    seenLight_.store(status_.LightEngine, std::memory_order_relaxed);
    seenPlayback_.store(status_.Playback, std::memory_order_relaxed);
    seenLightFlags_.store(status_.LightFlags, std::memory_order_relaxed);
    seenFullness_.store(status_.Fullness, std::memory_order_relaxed);
    seenRate_.store(status_.PointRate, std::memory_order_relaxed);
    seenCapacity_.store(capacity_, std::memory_order_relaxed);
}

namespace {
// A DAC that is not streaming is asked once: its greeting carries its status.
void AskDac(const sockaddr_in& address, TKVChannelStatus& out) {
    TSocket sock = TcpConnect(address, ConnectMs);
    uint8_t greeting[ResponseSize];
    TResponse r;
    if (!sock.Valid() || !TcpReceiveExact(sock, greeting, sizeof greeting, ReplyMs) ||
        !ParseResponse(greeting, sizeof greeting, r)) {
        out.State = KV_STATE_LOST;
        std::snprintf(out.Reason, sizeof out.Reason, "no answer (switched off, unreachable or in use)");
        return;
    }
    out.BufferFill = r.Status.Fullness;
    out.Rate = r.Status.Playback == PlaybackPlaying ? int32_t(r.Status.PointRate) : 0;
    out.State = r.Status.LightEngine == LightEStop ? KV_STATE_ESTOP : KV_STATE_CONNECTED;
    if (out.State == KV_STATE_ESTOP)
        std::snprintf(out.Reason, sizeof out.Reason, "%s", EStopReason(r.Status.LightFlags).c_str());
}
} // namespace

void TEtherDreamChannel::Status(TKVChannelStatus& out, bool ask) {
    TDacChannel::Status(out, ask);
    out.Reason[0] = 0;
    const int64_t learnt = seenCapacity_.load(std::memory_order_relaxed);
    out.BufferSize = uint32_t(learnt > 0 ? learnt : int64_t(info_.Capacity));
    if (!Running()) {
        if (ask) AskDac(info_.Address, out);
        return;
    }
    if (out.State == KV_STATE_LOST) {
        std::snprintf(out.Reason, sizeof out.Reason, "no connection to %s; retrying",
                      AddressText(info_.Address).c_str());
        return;
    }
    out.BufferFill = seenFullness_.load(std::memory_order_relaxed);
    out.Rate = seenPlayback_.load(std::memory_order_relaxed) == PlaybackPlaying
                   ? int32_t(seenRate_.load(std::memory_order_relaxed))
                   : 0;
    if (seenLight_.load(std::memory_order_relaxed) == LightEStop) {
        out.State = KV_STATE_ESTOP;
        std::snprintf(out.Reason, sizeof out.Reason, "%s",
                      EStopReason(seenLightFlags_.load(std::memory_order_relaxed)).c_str());
    } else if (refusing_.load(std::memory_order_relaxed)) {
        out.State = KV_STATE_REFUSING;
        std::snprintf(out.Reason, sizeof out.Reason, "the DAC refuses points (buffer full or not ready)");
    }
}

std::string TEtherDreamChannel::Describe() const {
    return "Ether Dream " + info_.Id + " at " + AddressText(info_.Address) + ", buffer " +
           std::to_string(info_.Capacity) + " points, up to " + std::to_string(info_.MaxRate) + " pps";
}

bool TEtherDreamChannel::Command(TSocket& sock, const uint8_t* data, size_t size, uint8_t command) {
    uint8_t reply[ResponseSize];
    TResponse r;
    if (!TcpSendAll(sock, data, size, ReplyMs) || !TcpReceiveExact(sock, reply, sizeof reply, ReplyMs) ||
        !ParseResponse(reply, sizeof reply, r) || r.Command != command)
        return false;
    status_ = r.Status;
    statusAt_ = NowUs();
    lastResponse_ = r.Response;
    Publish();
    return true;
}

void TEtherDreamChannel::NextFrame() {
    pos_ = 0;
    if (!Frames.Take()) return;
    count_ = FitFrame(Frames.Points(), Frames.Count(), frame_.get(), maxPoints_,
                      Invert.load(std::memory_order_relaxed));
    if (count_ == 0) { // an empty frame: one blanked point where the beam is
        TDriverPoint at{};
        at.X = at.Y = 2048;
        frame_[0] = ToDacPoint(at, Invert.load(std::memory_order_relaxed));
        count_ = 1;
    }
    haveFrame_ = true;
}

bool TEtherDreamChannel::SendPoints(TSocket& sock, size_t n) {
    n = std::min(n, packetPoints_);
    uint8_t* p = packet_.get() + MakeDataHeader(packet_.get(), uint16_t(n));
    for (size_t i = 0; i < n; ++i, p += PointSize) {
        if (pos_ >= count_) NextFrame();
        uint16_t control = 0;
        if (rateQueued_) {
            control = PointRateChange;
            rateQueued_ = false;
        }
        PutPoint(p, frame_[pos_++], control);
    }
    if (!Command(sock, packet_.get(), 3 + n * PointSize, CmdData)) {
        CountRefused(n);
        return false;
    }
    refusing_.store(lastResponse_ != RespAck, std::memory_order_relaxed);
    if (lastResponse_ == RespAck) {
        CountSent(1, n);
        return true;
    }
    CountRefused(n);
    // The points are lost: the frame goes on from where they would have ended. A DAC that
    // overflows holds less than it claims (or than configured): keep below what it held.
    if (status_.Playback != PlaybackIdle && status_.LightEngine != LightEStop && status_.Fullness > 0)
        capacity_ = std::clamp<int64_t>(int64_t(status_.Fullness), 256, capacity_);
    if (!refusedSeen_) {
        refusedSeen_ = true;
        DacLog("Ether Dream %s: the DAC refused points ('%c')", info_.Id.c_str(), char(lastResponse_));
    }
    return true;
}

bool TEtherDreamChannel::Session(TSocket& sock) {
    uint8_t greeting[ResponseSize];
    TResponse r;
    if (!TcpReceiveExact(sock, greeting, sizeof greeting, ReplyMs) ||
        !ParseResponse(greeting, sizeof greeting, r))
        return false;
    status_ = r.Status;
    statusAt_ = NowUs();
    Publish();
    SetConnected(true);
    bool dark = false; // stopped because the host stalled
    bool underflowSeen = false;
    uint8_t cmd[8];
    while (!StopRequested()) {
        const int64_t now = NowUs();
        const int32_t rate = std::max<int32_t>(1, Rate.load(std::memory_order_relaxed));
        if (!haveFrame_) NextFrame();
        if (Frames.LastPublishUs() > 0 && dark && !HostStalled(now, 0)) dark = false;
        const int64_t frameUs = int64_t(count_) * 1000000 / rate;
        if (haveFrame_ && !dark && HostStalled(now, frameUs)) {
            // The host stopped sending frames: stop at once, the DAC blanks when idle.
            dark = true;
            if (status_.Playback != PlaybackIdle) {
                cmd[0] = CmdStop;
                if (!Command(sock, cmd, 1, CmdStop)) return false;
            }
            continue;
        }
        // The one clear a show start allows is for a stop that was there when output went on.
        if (status_.LightEngine != LightEStop) clearAllowed_ = false;
        if (status_.LightEngine == LightEStop) {
            // An emergency stop is an operator's matter (an interlock, or another client's stop):
            // the beam stays off. Only switching output on again, which starts a new show and so
            // allows one clear, brings it back.
            if (clearAllowed_) {
                clearAllowed_ = false;
                cmd[0] = CmdClearEStop;
                if (!Command(sock, cmd, 1, CmdClearEStop)) return false;
                continue;
            }
            if (!estopHeld_.exchange(true)) {
                RecordKvdError(KvdEmergencyStop);
                DacLog("Ether Dream %s: emergency stop (interlock open or stopped by another client); "
                       "output stays off until it is switched off and on again",
                       info_.Id.c_str());
            }
            if (now - statusAt_ >= PingEveryUs) {
                cmd[0] = CmdPing;
                if (!Command(sock, cmd, 1, CmdPing)) return false;
                continue;
            }
        } else if (!haveFrame_ || dark || status_.LightEngine != LightReady) {
            // Nothing to show: keep the status fresh so that a lost DAC is noticed.
            if (now - statusAt_ >= PingEveryUs) {
                cmd[0] = CmdPing;
                if (!Command(sock, cmd, 1, CmdPing)) return false;
                continue;
            }
        } else if (status_.Playback == PlaybackIdle) {
            if (status_.PlaybackFlags & PlaybackUnderflow) {
                if (!underflowSeen)
                    DacLog("Ether Dream %s: buffer ran dry; starting again", info_.Id.c_str());
                underflowSeen = true;
            }
            if (now >= nextPrepare_) {
                cmd[0] = CmdPrepare;
                if (!Command(sock, cmd, 1, CmdPrepare)) return false;
                prepareBackoff_ =
                    std::min(MaxBackoffUs, prepareBackoff_ ? prepareBackoff_ * 2 : FirstBackoffUs);
                nextPrepare_ = now + prepareBackoff_;
                rateQueued_ = false;
                continue;
            }
        } else {
            // Prepared or playing: estimate how full the buffer is now and top it up.
            const int64_t played = status_.Playback == PlaybackPlaying
                                       ? (now - statusAt_) * int64_t(status_.PointRate) / 1000000
                                       : 0;
            const int64_t fullness = std::max<int64_t>(0, int64_t(status_.Fullness) - played);
            const int64_t capacity = capacity_;
            const int64_t target = std::clamp<int64_t>(int64_t(rate) * 60 / 1000,
                                                       std::min<int64_t>(200, capacity / 2), capacity - 100);
            if (lastResponse_ != RespAck) {
                // Refused ('F' buffer full; 'I' from the first model on overflow, or a command in
                // the wrong state): give the DAC a moment, then go on from its fresh status.
                // Idle after a refusal means prepare and begin again (the branch above).
                lastResponse_ = RespAck;
                WaitFor(2000);
                cmd[0] = CmdPing;
                if (!Command(sock, cmd, 1, CmdPing)) return false;
                continue;
            }
            // Points go out in batches: topping up a few points at a time would cost a round trip
            // each and keep the thread busy.
            const int64_t batch = std::min<int64_t>(int64_t(packetPoints_) / 2, target / 4);
            const int64_t deficit = target - fullness;
            if (deficit >= batch || (deficit > 0 && status_.Playback == PlaybackPrepared)) {
                if (!SendPoints(sock, size_t(deficit))) return false;
                continue;
            }
            if (status_.Playback == PlaybackPrepared) {
                streamRate_ = rate;
                if (!Command(sock, cmd, MakeBegin(cmd, 0, uint32_t(rate)), CmdBegin)) return false;
                continue;
            }
            // Playing and full enough: this stream is healthy, so later resets start from the
            // shortest wait again.
            prepareBackoff_ = 0;
            underflowSeen = false;
            if (rate != streamRate_ && !rateQueued_) {
                if (!Command(sock, cmd, MakeQueueRate(cmd, uint32_t(rate)), CmdQueueRate)) return false;
                if (lastResponse_ == RespAck) {
                    streamRate_ = rate;
                    rateQueued_ = true;
                }
                continue;
            }
            const int64_t playRate = status_.PointRate ? int64_t(status_.PointRate) : rate;
            WaitFor(std::clamp<int64_t>((batch - deficit) * 1000000 / std::max<int64_t>(1, playRate), 500,
                                        10000));
            continue;
        }
        WaitFor(std::clamp<int64_t>(nextPrepare_ - now, 1000, 20000));
    }
    // Stop: the DAC blanks when it returns to idle.
    if (status_.Playback != PlaybackIdle) {
        cmd[0] = CmdStop;
        Command(sock, cmd, 1, CmdStop);
    }
    return true;
}

void TEtherDreamChannel::Run() {
    clearAllowed_ = true; // output switched on: the operator's go-ahead to clear an emergency stop
    estopHeld_ = false;
    refusedSeen_ = false;
    capacity_ = info_.Capacity;
    seenCapacity_ = capacity_;
    refusing_ = false;
    seenLight_ = LightReady;
    seenPlayback_ = PlaybackIdle;
    haveFrame_ = false;
    count_ = pos_ = 0;
    nextPrepare_ = 0;
    prepareBackoff_ = 0;
    bool reported = false;
    while (!StopRequested()) {
        TSocket sock = TcpConnect(info_.Address, ConnectMs);
        if (sock.Valid() && Session(sock)) return;
        SetConnected(false);
        // The DAC is gone (or busy with another client): try again shortly.
        RecordKvdError(KvdDacLost);
        if (!reported) DacLog("Ether Dream %s: no connection; retrying", info_.Id.c_str());
        reported = true;
        sock.Close();
        WaitFor(ReconnectUs);
        haveFrame_ = haveFrame_ && count_ > 0;
    }
}

// ---------------------------------------------------------------------------------------------

void TEtherDreamDriver::Discover(std::vector<std::unique_ptr<TDacChannel>>& found) {
    const uint16_t listenPort = uint16_t(EnvInt("CORVA_ETHERDREAM_DISCOVERY_PORT", BroadcastPort, 1, 65535));
    const uint16_t commandPort = uint16_t(EnvInt("CORVA_ETHERDREAM_PORT", CommandPort, 1, 65535));
    const int listenMs = int(EnvInt("CORVA_ETHERDREAM_DISCOVERY_MS", 1200, 0, 10000));
    const size_t maxPoints = size_t(EnvInt("CORVA_ETHERDREAM_MAX_POINTS", 30000, 100, 1000000));
    // A DAC known only by its address plays the rate asked, up to what the protocol's DACs take,
    // unless its maximum is set.
    const int32_t configuredRate =
        int32_t(EnvInt("CORVA_ETHERDREAM_MAX_RATE", ProtocolMaxRate, 1000, 1000000));

    std::vector<TEtherDreamInfo> dacs;
    if (listenMs > 0) {
        TSocket sock = UdpSocket(listenPort, false, true);
        if (!sock.Valid()) DacLog("Ether Dream: cannot listen for broadcasts on port %u", listenPort);
        uint8_t buf[64];
        const int64_t end = NowUs() + int64_t(listenMs) * 1000;
        for (int64_t now = NowUs(); sock.Valid() && now < end; now = NowUs()) {
            sockaddr_in from{};
            const long n = UdpReceive(sock, buf, sizeof buf, int((end - now + 999) / 1000), &from);
            TBroadcast b;
            if (n <= 0 || !ParseBroadcast(buf, size_t(n), b)) continue;
            char mac[18];
            std::snprintf(mac, sizeof mac, "%02x:%02x:%02x:%02x:%02x:%02x", b.Mac[0], b.Mac[1], b.Mac[2],
                          b.Mac[3], b.Mac[4], b.Mac[5]);
            if (std::any_of(dacs.begin(), dacs.end(), [&](const TEtherDreamInfo& d) { return d.Id == mac; }))
                continue;
            TEtherDreamInfo info;
            info.Address = from;
            info.Address.sin_port = htons(commandPort);
            info.Id = mac;
            // A broadcast may claim anything; keep the values in the range real DACs have.
            info.Capacity = std::clamp<uint16_t>(b.BufferCapacity, 256, 65535);
            info.MaxRate = int32_t(std::clamp<uint32_t>(b.MaxPointRate, 1000, 1000000));
            dacs.push_back(info);
        }
        std::sort(dacs.begin(), dacs.end(), [](const auto& a, const auto& b) { return a.Id < b.Id; });
    }
    for (const std::string& a : EnvList("CORVA_ETHERDREAM_ADDRESSES")) {
        auto addr = ParseAddress(a, commandPort);
        if (!addr) {
            DacLog("Ether Dream: cannot use the address \"%s\"", a.c_str());
            continue;
        }
        const bool heard = std::any_of(dacs.begin(), dacs.end(), [&](const TEtherDreamInfo& d) {
            return d.Address.sin_addr.s_addr == addr->sin_addr.s_addr && d.Address.sin_port == addr->sin_port;
        });
        if (heard) continue;
        TEtherDreamInfo info;
        info.Address = *addr;
        info.Id = AddressText(*addr);
        info.MaxRate = configuredRate;
        info.Capacity = uint16_t(EnvInt("CORVA_ETHERDREAM_BUFFER", 1800, 256, 65535));
        dacs.push_back(info);
    }
    for (const auto& d : dacs)
        found.push_back(std::make_unique<TEtherDreamChannel>(d, maxPoints));
}

} // namespace corva::dacs::etherdream
