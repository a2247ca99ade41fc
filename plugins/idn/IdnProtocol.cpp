/*
 * Parses IDN scan replies and service maps, and builds request, channel-message and close packets.
 * TFrameWriter turns one frame into packets: Begin stores the points and timing, and each Next
 * call fills the one internal buffer with the following packet until every point is out. Each
 * packet must therefore be sent before the next call to Next, and the points must stay valid until
 * the last one. When asked, the first packet carries the channel configuration. In wave mode every
 * packet is a chunk of its own; in frame mode the later packets are sequel fragments.
 */
#include "plugins/idn/IdnProtocol.h"

#include <cstring>

#include "plugins/common/DacNet.h"

namespace corva::dacs::idn {

namespace {
constexpr uint16_t ContentChannelMessage = 0x8000;
constexpr uint16_t ContentConfigOrLast = 0x4000;
constexpr uint8_t ChunkVoid = 0x00;
constexpr uint8_t ChunkFrame = 0x02;
constexpr uint8_t ChunkFrameFirst = 0x03;
constexpr uint8_t ChunkFrameSequel = 0xC0;
constexpr uint8_t ChunkWave = 0x01;
constexpr uint8_t ModeContinuous = 0x01;
constexpr uint8_t ModeDiscrete = 0x02;
constexpr uint8_t ConfigRouting = 0x01;
constexpr uint8_t ConfigClose = 0x02;
// The service-data match value, carried both in the configuration and in every chunk header so
// that the unit can tell that samples and configuration belong together.
constexpr uint8_t DataMatch = 0x20;

// X, 16-bit; Y, 16-bit; red 638 nm, green 532 nm, blue 460 nm, intensity: 8 tags, 4 words.
constexpr uint16_t Descriptors[] = {0x4200, 0x4010, 0x4210, 0x4010, 0x527E, 0x5214, 0x51CC, 0x5C10};
constexpr size_t ConfigSize = 4 + sizeof(Descriptors);

// Reads at most n bytes and stops at the first zero, so a field without a terminator gives n
// characters. Non-printable bytes become '?'.
std::string FixedText(const uint8_t* p, size_t n) {
    size_t len = 0;
    while (len < n && p[len] != 0)
        ++len;
    std::string s(reinterpret_cast<const char*>(p), len);
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '?';
    return s;
}
} // namespace

// The first byte is a length, capped at 15 so the bytes read stay within the 16 copied. Example:
// length 3 with bytes 0x01, 0xAB, 0x10 gives "01ab10".
std::string TScanReply::UnitIdText() const {
    static const char hex[] = "0123456789abcdef";
    const size_t n = UnitId[0] < 16 ? UnitId[0] : 15;
    std::string s;
    for (size_t i = 1; i <= n; ++i) {
        s += hex[UnitId[i] >> 4];
        s += hex[UnitId[i] & 15];
    }
    return s;
}

bool ParseScanReply(const uint8_t* data, size_t size, TScanReply& out) {
    // Packet header (4), then a record whose first byte gives its own size (40 in this version;
    // a later version may append fields, which are ignored).
    if (!data || size < 4 + 40 || data[0] != CmdScanResponse) return false;
    const uint8_t* r = data + 4;
    const size_t structSize = r[0];
    // The record is rejected if its size is under 40 or it runs past the packet. The version is at
    // offset 1, the status at 2, a 16-byte unit ID at 4 and a 20-byte host name at 20.
    if (structSize < 40 || 4 + structSize > size) return false;
    out.Version = r[1];
    out.Status = r[2];
    std::memcpy(out.UnitId, r + 4, 16);
    out.HostName = FixedText(r + 20, 20);
    return true;
}

// The header gives its own size, the entry size, the relay count and the service count, and relay
// entries come before services. Example: sizes 4 and 24 with 1 relay and 2 services need a packet
// of at least 80 bytes, and the services start at byte 32. The vector is cleared first, so a
// rejected packet leaves it empty. Entries with service ID 0 are dropped, and bytes past 24 in an
// entry are ignored.
bool ParseServiceMap(const uint8_t* data, size_t size, std::vector<TServiceEntry>& services) {
    services.clear();
    if (!data || size < 8 || data[0] != CmdServiceMapResponse) return false;
    const uint8_t* h = data + 4;
    const size_t structSize = h[0], entrySize = h[1], relays = h[2], count = h[3];
    if (structSize < 4 || entrySize < 24) return false;
    const size_t tables = 4 + structSize;
    if (tables > size || (relays + count) * entrySize > size - tables) return false;
    const uint8_t* e = data + tables + relays * entrySize;
    for (size_t i = 0; i < count; ++i, e += entrySize) {
        TServiceEntry s;
        s.ServiceId = e[0];
        s.ServiceType = e[1];
        s.Flags = e[2];
        s.Relay = e[3];
        s.Name = FixedText(e + 4, 20);
        if (s.ServiceId != 0) services.push_back(std::move(s));
    }
    return true;
}

// The sequence goes big-endian into bytes 2–3, the same bytes the discovery code reads to match a
// reply to its request.
void MakeRequest(uint8_t* out4, uint8_t command, uint16_t sequence) {
    out4[0] = command;
    out4[1] = 0;
    PutBE16(out4 + 2, sequence);
}

TFrameWriter::TFrameWriter() {
    std::memset(buf_, 0, sizeof buf_);
}

// The duration is capped at 24 bits because it shares a 32-bit word with DataMatch in the chunk
// header. Null points give a count of 0, and Next still yields exactly one empty packet.
void TFrameWriter::Begin(uint8_t channelId, uint8_t serviceId, uint32_t timestampUs, uint32_t durationUs,
                         const TDacPoint* points, size_t count, bool config, bool wave) {
    channel_ = channelId & 0x3F;
    service_ = serviceId;
    timestamp_ = timestampUs;
    duration_ = durationUs > 0xFFFFFF ? 0xFFFFFF : durationUs;
    points_ = points;
    count_ = points ? count : 0;
    sent_ = 0;
    config_ = config;
    wave_ = wave;
    first_ = true;
}

// The first_ test makes sure even an empty frame yields one packet. The 8-byte message header at
// msg is filled in last, once the size is known.
bool TFrameWriter::Next(uint16_t sequence, const uint8_t*& packet, size_t& size) {
    if (!first_ && sent_ >= count_) return false;
    uint8_t* p = buf_;
    p[0] = CmdChannelMessage;
    p[1] = 0;
    PutBE16(p + 2, sequence);
    uint8_t* msg = p + 4;
    size_t at = 4 + 8;
    uint16_t content = uint16_t(ContentChannelMessage | uint16_t(channel_) << 8);
    // In wave mode every packet is a chunk of its own, with its share of the duration; in frame
    // mode only the first packet carries the chunk header and the rest are sequel fragments.
    const bool header = first_ || wave_;
    if (first_ && config_) {
        uint8_t* c = buf_ + at;
        c[0] = uint8_t(sizeof(Descriptors) / 4);
        c[1] = uint8_t(ConfigRouting | DataMatch);
        c[2] = service_;
        c[3] = wave_ ? ModeContinuous : ModeDiscrete;
        for (size_t i = 0; i < std::size(Descriptors); ++i)
            PutBE16(c + 4 + 2 * i, Descriptors[i]);
        at += ConfigSize;
        content |= ContentConfigOrLast;
    }
    const size_t headerAt = at;
    if (header) at += 4;
    // room is the number of whole samples that fit after the headers in this packet.
    const size_t room = (MaxPacket - at) / SampleSize;
    const size_t left = count_ - sent_;
    const size_t n = left < room ? left : room;
    const bool last = sent_ + n >= count_;
    uint32_t timestamp = timestamp_;
    if (wave_) {
        // Durations are shared out by sample so that the chunks add up to the frame exactly.
        const uint64_t from = count_ ? uint64_t(duration_) * sent_ / count_ : 0;
        const uint64_t to = count_ ? uint64_t(duration_) * (sent_ + n) / count_ : duration_;
        timestamp = uint32_t(timestamp_ + from);
        PutBE32(buf_ + headerAt, uint32_t(DataMatch) << 24 | uint32_t(to - from));
        content |= ChunkWave;
    } else if (first_) {
        PutBE32(buf_ + headerAt, uint32_t(DataMatch) << 24 | duration_);
        // In frame mode, a frame that fits in one packet is a whole frame chunk; otherwise the
        // last sequel sets the same bit that marks configuration in a first packet.
        content |= last ? ChunkFrame : ChunkFrameFirst;
    } else {
        content |= uint16_t(ChunkFrameSequel | (last ? ContentConfigOrLast : 0));
    }
    for (size_t i = 0; i < n; ++i) {
        const TDacPoint& s = points_[sent_ + i];
        uint8_t* q = buf_ + at + i * SampleSize;
        PutBE16(q, uint16_t(SignedX(s.X)));
        PutBE16(q + 2, uint16_t(SignedY(s.Y)));
        q[4] = s.R;
        q[5] = s.G;
        q[6] = s.B;
        q[7] = s.I;
    }
    at += n * SampleSize;
    sent_ += n;
    first_ = false;
    // The length counts from the message header onward and leaves out the 4-byte packet header.
    PutBE16(msg, uint16_t(at - 4));
    PutBE16(msg + 2, content);
    PutBE32(msg + 4, timestamp);
    packet = buf_;
    size = at;
    return true;
}

// Builds a 16-byte packet: a message of length 12 with a void chunk, and a configuration with no
// descriptors that asks the service to close the channel. out must hold 16 bytes.
size_t TFrameWriter::MakeClose(uint8_t* out, uint8_t channelId, uint8_t serviceId, uint16_t sequence,
                               uint32_t timestampUs) {
    out[0] = CmdChannelMessage;
    out[1] = 0;
    PutBE16(out + 2, sequence);
    PutBE16(out + 4, 8 + 4);
    PutBE16(out + 6, uint16_t(ContentChannelMessage | ContentConfigOrLast | uint16_t(channelId & 0x3F) << 8 |
                              ChunkVoid));
    PutBE32(out + 8, timestampUs);
    out[12] = 0;
    out[13] = ConfigClose;
    out[14] = serviceId;
    out[15] = 0;
    return 16;
}

} // namespace corva::dacs::idn
