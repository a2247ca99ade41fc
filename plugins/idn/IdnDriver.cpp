#include "plugins/idn/IdnDriver.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstdlib>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>

#include "plugins/common/DacEnv.h"
#include "plugins/common/DacNet.h"
#include "plugins/idn/IdnProtocol.h"

namespace corva::dacs::idn {

namespace {
// A unit drops a client after about a second of silence.
constexpr int64_t KeepAliveUs = 200000;
// Units forget a configuration they missed; it goes out again this often.
constexpr int64_t ConfigEveryUs = 250000;
// Frames leave this much before they are due, for the network's delay.
constexpr int64_t LeadUs = 2000;
// A frame sent this much after its predecessor ended still continues its timeline.
constexpr int64_t LateUs = 20000;

int64_t Clamp(int64_t v, int64_t lo, int64_t hi) {
    return v < lo ? lo : v > hi ? hi : v;
}
} // namespace

TIdnChannel::TIdnChannel(const TIdnService& service, int32_t maxRate, size_t maxPoints)
    : service_(service), maxRate_(maxRate), maxPoints_(maxPoints),
      frame_(std::make_unique<TDacPoint[]>(maxPoints)) {}

TIdnChannel::~TIdnChannel() {
    Join();
}

std::string TIdnChannel::Identity() const {
    return AddressText(service_.Address) + " " + std::to_string(service_.ServiceId);
}

std::string TIdnChannel::Describe() const {
    return "IDN " + service_.HostName + " [" + service_.UnitId + "] service " +
           std::to_string(service_.ServiceId) + " \"" + service_.ServiceName + "\" at " +
           AddressText(service_.Address) + ", up to " + std::to_string(maxRate_) + " pps and " +
           std::to_string(maxPoints_) + " points a frame, " + (service_.Wave ? "wave" : "frame") + " mode";
}

void TIdnChannel::Run() {
    TSocket sock = UdpSocket(0, false, false);
    if (!sock.Valid()) {
        RecordKvdError(KvdDacLost);
        return;
    }
    const uint8_t channelId = uint8_t((service_.ServiceId - 1) & 0x3F);
    TFrameWriter writer;
    uint16_t sequence = 0;
    size_t count = 0;       // points of the current frame
    bool haveFrame = false; // a frame has arrived since the show started
    bool dark = false;      // the beam was blanked because the host stalled
    bool sentAny = false;
    int64_t lastSend = 0, lastConfig = -ConfigEveryUs, frameEnd = 0, nextDue = 0;

    auto sendPacket = [&](const uint8_t* p, size_t n) {
        if (UdpSend(sock, service_.Address, p, n)) {
            SetConnected(true);
            return true;
        }
        SetConnected(false);
        RecordKvdError(KvdDacLost);
        lastConfig = -ConfigEveryUs; // the unit may have missed it: send it with the next frame
        return false;
    };
    auto sendFrame = [&](const TDacPoint* points, size_t n, int64_t now) {
        const int32_t rate = std::max<int32_t>(1, Rate.load(std::memory_order_relaxed));
        const int64_t duration = std::max<int64_t>(1, int64_t(n) * 1000000 / rate);
        // Frames follow each other without gaps, also when this thread woke a little late; after
        // a pause the timeline restarts at now.
        const int64_t start = frameEnd > now - LateUs && frameEnd - now < 1000000 ? frameEnd : now;
        const bool config = now - lastConfig >= ConfigEveryUs;
        if (config) lastConfig = now;
        writer.Begin(channelId, service_.ServiceId, uint32_t(start), uint32_t(duration), points, n, config,
                     service_.Wave);
        const uint8_t* p = nullptr;
        size_t size = 0;
        bool whole = true;
        while (writer.Next(sequence, p, size)) {
            ++sequence;
            whole = sendPacket(p, size) && whole;
        }
        if (whole)
            CountSent(1, n);
        else
            CountRefused(n);
        frameEnd = start + duration;
        nextDue = frameEnd - std::min<int64_t>(LeadUs, duration / 2);
        lastSend = now;
        sentAny = true;
    };
    auto makeBlank = [&]() {
        TDriverPoint at{};
        at.X = count ? frame_[count - 1].X : 2048;
        at.Y = count ? frame_[count - 1].Y : 2048;
        const TDacPoint b = ToDacPoint(at, Invert.load(std::memory_order_relaxed));
        for (auto& p : blank_)
            p = b;
    };

    while (!StopRequested()) {
        int64_t now = NowUs();
        if (Frames.Take()) {
            count = FitFrame(Frames.Points(), Frames.Count(), frame_.get(), maxPoints_,
                             Invert.load(std::memory_order_relaxed));
            if (count == 0) { // an empty frame shows nothing: a short blank frame
                makeBlank();
                std::copy(std::begin(blank_), std::end(blank_), frame_.get());
                count = std::size(blank_);
            }
            haveFrame = true;
            dark = false;
        }
        const int32_t rate = std::max<int32_t>(1, Rate.load(std::memory_order_relaxed));
        const int64_t duration = int64_t(count) * 1000000 / rate;
        if (haveFrame && !dark && HostStalled(now, duration)) {
            makeBlank();
            sendFrame(blank_, std::size(blank_), now);
            dark = true;
        } else if (haveFrame && !dark && now >= nextDue) {
            sendFrame(frame_.get(), count, now);
        } else if (now - lastSend >= KeepAliveUs) {
            uint8_t keepAlive[4];
            MakeRequest(keepAlive, CmdChannelMessage, sequence++);
            sendPacket(keepAlive, sizeof keepAlive);
            lastSend = now;
        }
        now = NowUs();
        int64_t wake = lastSend + KeepAliveUs;
        if (haveFrame && !dark) wake = std::min(wake, std::max(nextDue, now + 200));
        WaitFor(Clamp(wake - now, 100, KeepAliveUs));
    }

    // Leave the projector dark, then close the channel and the session.
    if (sentAny) {
        makeBlank();
        const int64_t now = NowUs();
        frameEnd = 0;
        lastConfig = -ConfigEveryUs;
        sendFrame(blank_, std::size(blank_), now);
    }
    // Only a channel that was opened (by a configuration with its first frame) is closed.
    if (sentAny) {
        uint8_t close[16];
        sendPacket(close, writer.MakeClose(close, channelId, service_.ServiceId, sequence++, uint32_t(NowUs())));
    }
    uint8_t end[4];
    MakeRequest(end, CmdClose, sequence++);
    sendPacket(end, sizeof end);
}

// ---------------------------------------------------------------------------------------------

void TIdnDriver::Discover(std::vector<std::unique_ptr<TDacChannel>>& found) {
    const bool broadcast = EnvInt("CORVA_IDN_BROADCAST", 1, 0, 1) != 0;
    const int scanMs = int(EnvInt("CORVA_IDN_SCAN_MS", 500, 0, 10000));
    const int32_t maxRate = int32_t(EnvInt("CORVA_IDN_MAX_RATE", 100000, 1000, 1000000));
    const size_t maxPoints = size_t(EnvInt("CORVA_IDN_MAX_POINTS", 4000, 20, 65535));
    // Wave mode by default: every packet is a whole chunk, which receivers that do not reassemble
    // fragmented frames (many do not) play as well as those that do. "CORVA_IDN_MODE" changes the
    // default; "CORVA_IDN_MODES" sets single channels by service name or "#" and service ID, e.g.
    // "Laser A=frame,#3=wave"; the host's "idnmodes" setting gives it when the variable is unset.
    auto modeOf = [](const std::string& text, bool fallback) {
        if (text == "frame") return false;
        if (text == "wave") return true;
        return fallback;
    };
    const char* defaultMode = std::getenv("CORVA_IDN_MODE");
    const bool waveDefault = modeOf(defaultMode ? defaultMode : "", true);
    // Service names may hold blanks: entries are split at commas and semicolons only.
    std::vector<std::string> modes(1);
    for (char c : EnvText("CORVA_IDN_MODES")) {
        if (c == ',' || c == ';')
            modes.emplace_back();
        else
            modes.back() += c;
    }
    auto waveFor = [&](const TServiceEntry& s) {
        bool wave = waveDefault;
        for (const std::string& m : modes) {
            const size_t eq = m.rfind('=');
            if (eq == std::string::npos) continue;
            const std::string who = m.substr(0, eq);
            if (who == s.Name || who == "#" + std::to_string(s.ServiceId)) wave = modeOf(m.substr(eq + 1), wave);
        }
        return wave;
    };

    TSocket sock = UdpSocket(0, true, false);
    if (!sock.Valid()) return;
    uint16_t sequence = 0;
    uint8_t request[4];
    MakeRequest(request, CmdScanRequest, sequence++);
    if (broadcast) {
        // The limited broadcast leaves by one interface only; a machine with a separate laser
        // network asks on every interface's own broadcast address as well.
        sockaddr_in all{};
        all.sin_family = AF_INET;
        all.sin_port = htons(Port);
        all.sin_addr.s_addr = htonl(INADDR_BROADCAST);
        UdpSend(sock, all, request, sizeof request);
        ifaddrs* list = nullptr;
        if (getifaddrs(&list) == 0) {
            for (ifaddrs* i = list; i; i = i->ifa_next) {
                if (!i->ifa_broadaddr || !(i->ifa_flags & IFF_BROADCAST) || !i->ifa_addr ||
                    i->ifa_addr->sa_family != AF_INET)
                    continue;
                sockaddr_in to = *reinterpret_cast<const sockaddr_in*>(i->ifa_broadaddr);
                to.sin_port = htons(Port);
                UdpSend(sock, to, request, sizeof request);
            }
            freeifaddrs(list);
        }
    }
    for (const std::string& a : EnvList("CORVA_IDN_ADDRESSES")) {
        if (auto addr = ParseAddress(a, Port))
            UdpSend(sock, *addr, request, sizeof request);
        else
            DacLog("IDN: cannot use the unit address \"%s\"", a.c_str());
    }

    struct TUnit {
        sockaddr_in Address;
        TScanReply Reply;
    };
    std::vector<TUnit> units;
    uint8_t buf[1500];
    const int64_t end = NowUs() + int64_t(scanMs) * 1000;
    for (int64_t now = NowUs(); now < end; now = NowUs()) {
        sockaddr_in from{};
        const long n = UdpReceive(sock, buf, sizeof buf, int((end - now + 999) / 1000), &from);
        if (n <= 0) continue;
        TUnit u{from, {}};
        if (!ParseScanReply(buf, size_t(n), u.Reply)) continue;
        if (!(u.Reply.Status & StatusRealtime) || (u.Reply.Status & StatusMalfunction)) {
            DacLog("IDN: unit %s at %s does not offer real-time streaming (status 0x%02x)",
                   u.Reply.HostName.c_str(), AddressText(from).c_str(), u.Reply.Status);
            continue;
        }
        const bool seen = std::any_of(units.begin(), units.end(), [&](const TUnit& k) {
            return k.Address.sin_addr.s_addr == from.sin_addr.s_addr && k.Address.sin_port == from.sin_port;
        });
        if (!seen) units.push_back(u);
    }
    std::sort(units.begin(), units.end(), [](const TUnit& a, const TUnit& b) {
        return std::make_pair(ntohl(a.Address.sin_addr.s_addr), ntohs(a.Address.sin_port)) <
               std::make_pair(ntohl(b.Address.sin_addr.s_addr), ntohs(b.Address.sin_port));
    });

    std::vector<TServiceEntry> services;
    for (const TUnit& u : units) {
        const uint16_t seq = sequence++;
        MakeRequest(request, CmdServiceMapRequest, seq);
        UdpSend(sock, u.Address, request, sizeof request);
        bool answered = false;
        const int64_t mapEnd = NowUs() + 300000;
        for (int64_t now = NowUs(); now < mapEnd && !answered; now = NowUs()) {
            sockaddr_in from{};
            const long n = UdpReceive(sock, buf, sizeof buf, int((mapEnd - now + 999) / 1000), &from);
            // Several units may share an address: only this unit's answer to this request counts,
            // not a late answer of another.
            if (n < 4 || from.sin_addr.s_addr != u.Address.sin_addr.s_addr || from.sin_port != u.Address.sin_port ||
                uint16_t(buf[2] << 8 | buf[3]) != seq)
                continue;
            answered = ParseServiceMap(buf, size_t(n), services);
        }
        if (!answered) {
            DacLog("IDN: unit %s at %s sent no service map", u.Reply.HostName.c_str(),
                   AddressText(u.Address).c_str());
            continue;
        }
        std::sort(services.begin(), services.end(),
                  [](const TServiceEntry& a, const TServiceEntry& b) { return a.ServiceId < b.ServiceId; });
        for (const TServiceEntry& s : services) {
            if (s.ServiceType != ServiceLaserProjector) continue;
            TIdnService svc;
            svc.Address = u.Address;
            svc.UnitId = u.Reply.UnitIdText();
            svc.HostName = u.Reply.HostName;
            svc.ServiceName = s.Name;
            svc.ServiceId = s.ServiceId;
            svc.Wave = waveFor(s);
            found.push_back(std::make_unique<TIdnChannel>(svc, maxRate, maxPoints));
        }
    }
}

} // namespace corva::dacs::idn
