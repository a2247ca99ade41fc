// An IDN unit of our own on 127.0.0.1: answers scans and service-map requests and records every
// packet of the stream with its arrival time.
#pragma once

#include <arpa/inet.h>
#include <atomic>
#include <array>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <pthread.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/dacs/DacTestSupport.h"

namespace corva::test {

// One service the fake unit lists in its service-map reply; Name must be NUL-terminated because
// its length is taken with strlen, and only its first 20 bytes are sent.
struct TService {
    uint8_t Id, Type;
    const char* Name;
};

class TFakeIdnUnit {
public:
    // One stream packet as received: AtUs is the MonoUs reading when recvfrom returned, and Bytes
    // holds the whole UDP payload.
    struct TPacket {
        int64_t AtUs;
        std::vector<uint8_t> Bytes;
        uint16_t FromPort = 0; // the sender's socket: one per channel
    };

    // The socket is bound and its port known before the receive thread starts, so Address() is
    // usable as soon as construction returns.
    explicit TFakeIdnUnit(std::vector<TService> services) : services_(std::move(services)) {
        fd_ = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 is left in the address, so the kernel picks a free loopback port, which
        // getsockname then reads back.
        bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        // A 20 ms receive timeout makes recvfrom return regularly even with no traffic, so Loop
        // sees stop_ within about 20 ms.
        timeval tv{0, 20000};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        thread_ = std::thread([this] { Loop(); });
        // Named so that a benchmark can leave the receiver's own work out of the host's.
        pthread_setname_np(thread_.native_handle(), "fake-idn");
    }
    // stop_ is set before the join so that Loop leaves at its next timeout; the socket is closed
    // only after the thread is gone, so Loop never reads a closed descriptor.
    ~TFakeIdnUnit() {
        stop_ = true;
        thread_.join();
        close(fd_);
    }
    // A unit that answers the service-map request late.
    std::atomic<int> MapDelayMs{0};
    // Scan requests (0x10) it has answered: a host that did not look for units sent none.
    std::atomic<int> Scans{0};
    uint16_t Port() const { return port_; }
    std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
    // Returns a copy taken under the lock, so a caller can decode it while the thread keeps
    // appending.
    std::vector<TPacket> Packets() {
        std::lock_guard lock(m_);
        return packets_;
    }
    // Waits until n sessions have been closed (0x44): the last packets of a stream are still on
    // their way when the sender returns.
    bool WaitForCloses(size_t n, int timeoutMs = 1000) {
        // True once at least n packets whose command byte is 0x44 have been recorded, within
        // timeoutMs.
        return WaitUntil(
            [&] {
                std::lock_guard lock(m_);
                size_t closes = 0;
                for (const auto& p : packets_)
                    closes += p.Bytes[0] == 0x44;
                return closes >= n;
            },
            timeoutMs);
    }

private:
    // Answers scans (0x10) and service-map requests (0x12) and records every other packet; the
    // requests themselves are not recorded, so Packets() holds only the stream.
    void Loop() {
        uint8_t buf[2000];
        while (!stop_) {
            sockaddr_in from{};
            socklen_t len = sizeof from;
            const ssize_t n = recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
            // Covers the timeout (n is -1) and runts, so every recorded packet has the 4-byte
            // header that Decode reads without checking.
            if (n < 4) continue;
            std::vector<uint8_t> reply;
            if (buf[0] == 0x10) {
                ++Scans;
                // A 4-byte header followed by a 40-byte record, whose size goes in byte 4.
                reply.assign(4 + 40, 0);
                reply[0] = 0x11;
                // The request's sequence number is echoed so that the host can match the reply to
                // its request.
                reply[2] = buf[2];
                reply[3] = buf[3];
                reply[4] = 40;
                reply[5] = 0x10;
                reply[6] = 0x01; // real-time streaming offered
                reply[8] = 7;    // unit ID: length, category, bytes
                reply[9] = 1;
                // The six unit-ID bytes A0 to A5 follow category 1, which a host prints as
                // 01a0a1a2a3a4a5.
                for (int i = 0; i < 6; ++i)
                    reply[10 + i] = uint8_t(0xA0 + i);
                // Written at offset 24 with 8 bytes, so the remaining bytes of the record stay
                // zero.
                std::memcpy(&reply[24], "TestUnit", 8);
            } else if (buf[0] == 0x12) {
                // The sleep blocks the only receive thread, so packets that arrive meanwhile wait
                // in the socket buffer and get a later AtUs.
                if (MapDelayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(MapDelayMs.load()));
                // 8 header bytes, then 24 bytes per service: with three services the reply is 8 +
                // 72 = 80 bytes.
                reply.assign(8 + services_.size() * 24, 0);
                reply[0] = 0x13;
                reply[2] = buf[2];
                reply[3] = buf[3];
                // Header size 4, entry size 24, no relay entries, then the service count.
                reply[4] = 4;
                reply[5] = 24;
                reply[6] = 0;
                reply[7] = uint8_t(services_.size());
                for (size_t i = 0; i < services_.size(); ++i) {
                    uint8_t* e = &reply[8 + i * 24];
                    e[0] = services_[i].Id;
                    e[1] = services_[i].Type;
                    // The name starts at offset 4 of the entry; a name of 20 characters or more
                    // fills the field with no terminator.
                    std::memcpy(e + 4, services_[i].Name, std::min<size_t>(20, strlen(services_[i].Name)));
                }
            } else {
                std::lock_guard lock(m_);
                packets_.push_back({MonoUs(), std::vector<uint8_t>(buf, buf + n), ntohs(from.sin_port)});
            }
            // Only the two request kinds produce a reply; stream packets are recorded silently.
            if (!reply.empty())
                sendto(fd_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
        }
    }

    std::vector<TService> services_;
    int fd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    // Guards packets_, which the receive thread appends to while test threads copy it.
    std::mutex m_;
    std::vector<TPacket> packets_;
};

// The stream as a receiver sees it, decoded from the standard independently of the plug-in's
// writer.
inline uint16_t BE16(const uint8_t* p) {
    // Big-endian: the bytes {0x12, 0x34} give 0x1234.
    return uint16_t(p[0] << 8 | p[1]);
}
inline uint32_t BE32(const uint8_t* p) {
    return uint32_t(BE16(p)) << 16 | BE16(p + 2);
}

// A frame or a configuration-only message reassembled from the stream, decoded here from the
// standard independently of the plug-in's writer.
struct TMessage {
    // Arrival time of the packet that began the message.
    int64_t AtUs = 0;
    // Channel comes from bits 8 to 13 of the content ID, ChunkType from its low byte.
    uint8_t Channel = 0, ChunkType = 0;
    // Config is set when a configuration header was present; Close reflects flag 0x02 in that
    // header.
    bool Config = false, Close = false;
    uint8_t ServiceId = 0, ServiceMode = 0;
    // Duration keeps the low 24 bits of the chunk header's first word.
    uint32_t Timestamp = 0, Duration = 0;
    // Eight bytes per sample: x and y as big-endian 16-bit values, then four colour bytes.
    std::vector<std::array<uint8_t, 8>> Samples;
    // True when every sample has all four colour bytes at zero, and also when there are no
    // samples.
    bool Blank() const {
        for (const auto& s : Samples)
            if (s[4] || s[5] || s[6] || s[7]) return false;
        return true;
    }
};

// Everything Decode found in one packet list, with a text entry in Faults for each rule the stream
// broke.
struct TStream {
    std::vector<TMessage> Frames;    // whole frames, in order
    std::vector<TMessage> Waves;     // wave-mode chunks, in order
    std::vector<std::array<uint8_t, 8>> Samples; // every sample of frames and chunks, in order
    std::vector<TMessage> Closes;    // configurations with the close flag
    std::vector<int64_t> KeepAlives; // empty channel-message packets
    bool SessionClosed = false;
    // Largest IDN payload, without the UDP or IP headers.
    size_t LargestPacket = 0;
    std::vector<std::string> Faults;
};

// Walks the packets in arrival order, checking sequence numbers, and joins frame fragments (0x03
// first, 0xC0 sequels) into whole frames; it expects the packets of one sender only.
inline TStream Decode(const std::vector<TFakeIdnUnit::TPacket>& packets) {
    TStream s;
    TMessage building;
    bool inFrame = false;
    uint16_t lastSeq = 0;
    bool haveSeq = false;
    for (const auto& p : packets) {
        const auto& b = p.Bytes;
        s.LargestPacket = std::max(s.LargestPacket, b.size());
        // Sequence numbers are uint16, so 65535 followed by 0 is no gap; every packet counts,
        // close packets included.
        if (haveSeq && BE16(&b[2]) != uint16_t(lastSeq + 1)) s.Faults.push_back("sequence gap");
        lastSeq = BE16(&b[2]);
        haveSeq = true;
        if (b[0] == 0x44) {
            s.SessionClosed = true;
            continue;
        }
        if (b[0] != 0x40) {
            s.Faults.push_back("unexpected command");
            continue;
        }
        // A channel message with only its 4-byte header is the keep-alive.
        if (b.size() == 4) {
            s.KeepAlives.push_back(p.AtUs);
            continue;
        }
        // Bytes 4 and 5 hold the message length counted from byte 4, so a 12-byte packet must
        // carry 8 there.
        if (b.size() < 12 || BE16(&b[4]) != b.size() - 4) {
            s.Faults.push_back("bad message size");
            continue;
        }
        // The content ID holds the 0x4000 flag, the channel in bits 8 to 13 and the chunk type in
        // the low byte.
        const uint16_t content = BE16(&b[6]);
        const uint8_t chunk = uint8_t(content & 0xFF);
        size_t at = 12;
        TMessage m;
        m.AtUs = p.AtUs;
        m.Channel = uint8_t(content >> 8 & 0x3F);
        m.ChunkType = chunk;
        m.Timestamp = BE32(&b[8]);
        // On a sequel fragment (0xC0) bit 0x4000 marks the last fragment and not a configuration,
        // so it is read as such only for other chunks.
        if (chunk != 0xC0 && (content & 0x4000)) {
            m.Config = true;
            const uint8_t words = b[at], flags = b[at + 1];
            m.ServiceId = b[at + 2];
            m.ServiceMode = b[at + 3];
            m.Close = (flags & 0x02) != 0;
            // The configuration header is 4 bytes plus its word count times 4: with 2 words the
            // samples begin 12 bytes further on.
            at += 4 + words * 4u;
        }
        // A configuration-only message carries no samples; it is kept only when it closes the
        // channel.
        if (chunk == 0x00) {
            if (m.Close) s.Closes.push_back(m);
            continue;
        }
        if (chunk == 0x01) { // wave samples: a whole chunk per message
            if (inFrame) s.Faults.push_back("wave chunk inside a frame");
            m.Duration = BE32(&b[at]) & 0xFFFFFF;
            at += 4;
            if ((b.size() - at) % 8) s.Faults.push_back("partial sample");
            for (; at + 8 <= b.size(); at += 8) {
                std::array<uint8_t, 8> x;
                std::copy(b.begin() + long(at), b.begin() + long(at) + 8, x.begin());
                m.Samples.push_back(x);
            }
            s.Samples.insert(s.Samples.end(), m.Samples.begin(), m.Samples.end());
            s.Waves.push_back(std::move(m));
            continue;
        }
        // Type 0x02 is a frame in one packet and 0x03 the first of several; either one starts a
        // new frame, so an unfinished earlier one is reported.
        if (chunk == 0x02 || chunk == 0x03) {
            if (inFrame) s.Faults.push_back("frame without its last fragment");
            m.Duration = BE32(&b[at]) & 0xFFFFFF;
            at += 4;
            building = m;
            building.Samples.clear();
            inFrame = true;
        } else if (chunk != 0xC0 || !inFrame) {
            s.Faults.push_back("unexpected chunk");
            continue;
        }
        // The sample loop is shared by first fragments and sequels; any bytes short of a whole
        // 8-byte sample are reported and skipped.
        if ((b.size() - at) % 8) s.Faults.push_back("partial sample");
        for (; at + 8 <= b.size(); at += 8) {
            std::array<uint8_t, 8> x;
            std::copy(b.begin() + long(at), b.begin() + long(at) + 8, x.begin());
            building.Samples.push_back(x);
        }
        // A frame ends with a whole-frame chunk or a sequel that has 0x4000 set; a 0x03 chunk
        // leaves inFrame set for the sequels to follow.
        const bool last = chunk == 0x02 || (chunk == 0xC0 && (content & 0x4000));
        if (last) {
            s.Samples.insert(s.Samples.end(), building.Samples.begin(), building.Samples.end());
            s.Frames.push_back(building);
            inFrame = false;
        }
    }
    return s;
}


// The packets one channel's sender sent, by channel ID (0..63); every channel streams from its
// own socket with its own sequence numbers.
inline TStream DecodeChannel(const std::vector<TFakeIdnUnit::TPacket>& packets, uint8_t channelId) {
    // Each channel sends from its own socket, so the packets are grouped by source port and a
    // whole group keeps its own sequence numbers.
    std::map<uint16_t, std::vector<TFakeIdnUnit::TPacket>> bySender;
    for (const auto& p : packets)
        bySender[p.FromPort].push_back(p);
    // The first port, in ascending order, that sent a channel message for channelId is decoded in
    // full, close packets included; with no match the result is an empty TStream.
    for (const auto& [port, list] : bySender)
        for (const auto& p : list)
            if (p.Bytes.size() >= 8 && p.Bytes[0] == 0x40 && (BE16(&p.Bytes[6]) >> 8 & 0x3F) == channelId)
                return Decode(list);
    return {};
}

// Writes the packets as a capture of loopback UDP traffic to the unit's port.
inline void WriteCapture(const std::string& path, const std::vector<TFakeIdnUnit::TPacket>& packets, uint16_t port) {
    // Writes a classic pcap file in host byte order: the magic, version 2.4, zero zone and
    // accuracy, snap length 65535 and the link type.
    std::ofstream out(path, std::ios::binary);
    auto put32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto put16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    put32(0xA1B2C3D4);
    put16(2);
    put16(4);
    put32(0);
    put32(0);
    put32(65535);
    put32(228); // raw IPv4
    for (const auto& p : packets) {
        // UDP adds 8 header bytes and IPv4 20: a 1454-byte payload makes a 1462-byte datagram and
        // a 1482-byte IP packet.
        const size_t udpLen = 8 + p.Bytes.size(), ipLen = 20 + udpLen;
        uint8_t h[28] = {0x45,
                         0,
                         uint8_t(ipLen >> 8),
                         uint8_t(ipLen),
                         0,
                         0,
                         0x40,
                         0,
                         64,
                         17,
                         0,
                         0,
                         127,
                         0,
                         0,
                         1,
                         127,
                         0,
                         0,
                         1,
                         0xC0,
                         0x00,
                         uint8_t(port >> 8),
                         uint8_t(port),
                         uint8_t(udpLen >> 8),
                         uint8_t(udpLen),
                         0,
                         0};
        // The IP header checksum is the ones'-complement sum of its ten 16-bit words; a carry
        // folds back in, so 0x1A2B3 becomes 0xA2B3 + 1 = 0xA2B4.
        uint32_t sum = 0;
        for (int i = 0; i < 20; i += 2)
            sum += uint32_t(h[i] << 8 | h[i + 1]);
        while (sum >> 16)
            sum = (sum & 0xFFFF) + (sum >> 16);
        h[10] = uint8_t(~sum >> 8);
        h[11] = uint8_t(~sum);
        // The record timestamp splits AtUs into seconds and microseconds, and the captured and
        // original lengths are both the full IP packet.
        put32(uint32_t(p.AtUs / 1000000));
        put32(uint32_t(p.AtUs % 1000000));
        put32(uint32_t(ipLen));
        put32(uint32_t(ipLen));
        out.write(reinterpret_cast<const char*>(h), sizeof h);
        out.write(reinterpret_cast<const char*>(p.Bytes.data()), std::streamsize(p.Bytes.size()));
    }
}

} // namespace corva::test
