// Small POSIX socket helpers for the network DACs: IPv4 addresses, owned sockets, and sends and
// receives with time limits so that a silent peer never blocks a sender thread for long.
#pragma once

#include <cstddef>
#include <cstdint>
#include <netinet/in.h>
#include <optional>
#include <string>

namespace corva::dacs {

// "host" or "host:port" (a dotted address or a name) → IPv4 address; port defaultPort when absent.
std::optional<sockaddr_in> ParseAddress(const std::string& text, uint16_t defaultPort);
std::string AddressText(const sockaddr_in& a);

class TSocket {
public:
    TSocket() = default;
    explicit TSocket(int fd) : fd_(fd) {}
    ~TSocket() { Close(); }
    TSocket(TSocket&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    TSocket& operator=(TSocket&& o) noexcept;
    TSocket(const TSocket&) = delete;
    TSocket& operator=(const TSocket&) = delete;
    int Fd() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }
    void Close();

private:
    int fd_ = -1;
};

// A UDP socket; bound to port (0: any) on all interfaces, with broadcast allowed when asked.
TSocket UdpSocket(uint16_t bindPort, bool broadcast, bool reuse);
// Sends one datagram; false on failure.
bool UdpSend(const TSocket& s, const sockaddr_in& to, const void* data, size_t size);
// Waits up to timeoutMs for one datagram; its size, 0 on timeout, -1 on error.
long UdpReceive(const TSocket& s, void* buffer, size_t size, int timeoutMs, sockaddr_in* from);

// Connects a TCP socket within timeoutMs; invalid on failure. Nagle is off: the DACs want small
// commands at once.
TSocket TcpConnect(const sockaddr_in& to, int timeoutMs);
// Sends every byte within timeoutMs; false on failure or timeout.
bool TcpSendAll(const TSocket& s, const void* data, size_t size, int timeoutMs);
// Receives exactly size bytes within timeoutMs; false on failure, close or timeout.
bool TcpReceiveExact(const TSocket& s, void* buffer, size_t size, int timeoutMs);

// Big- and little-endian field helpers for wire records.
inline void PutBE16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}
inline void PutBE32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}
inline uint16_t GetBE16(const uint8_t* p) {
    return uint16_t(p[0] << 8 | p[1]);
}
inline uint32_t GetBE32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
inline void PutLE16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void PutLE32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
inline uint16_t GetLE16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}
inline uint32_t GetLE32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace corva::dacs
