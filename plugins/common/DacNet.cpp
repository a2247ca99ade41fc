/*
 * Parses IPv4 addresses, owns socket descriptors through a move-only wrapper, and sends and
 * receives over UDP and TCP without waiting longer than a given time. Every send or receive uses
 * MSG_DONTWAIT or a nonblocking socket, so waiting happens only in poll, bounded by the time left.
 * The TCP helpers loop over partial transfers against one steady-clock deadline for the whole
 * call.
 */
#include "plugins/common/DacNet.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace corva::dacs {

std::optional<sockaddr_in> ParseAddress(const std::string& text, uint16_t defaultPort) {
    std::string host = text;
    uint16_t port = defaultPort;
    const auto colon = text.rfind(':');
    if (colon != std::string::npos) {
        host = text.substr(0, colon);
        const std::string p = text.substr(colon + 1);
        char* end = nullptr;
        const long n = std::strtol(p.c_str(), &end, 10);
        if (p.empty() || *end != '\0' || n <= 0 || n > 65535) return std::nullopt;
        port = uint16_t(n);
    }
    if (host.empty()) return std::nullopt;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    // A dotted address needs no lookup; otherwise the name is resolved to IPv4 and only the first
    // result is used.
    if (inet_pton(AF_INET, host.c_str(), &a.sin_addr) == 1) return a;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* res = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0 || !res) return std::nullopt;
    a.sin_addr = reinterpret_cast<const sockaddr_in*>(res->ai_addr)->sin_addr;
    freeaddrinfo(res);
    return a;
}

std::string AddressText(const sockaddr_in& a) {
    char ip[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a.sin_addr, ip, sizeof ip);
    return std::string(ip) + ":" + std::to_string(ntohs(a.sin_port));
}

TSocket& TSocket::operator=(TSocket&& o) noexcept {
    if (this != &o) {
        // The descriptor already held is closed first so it is not leaked; the self-check keeps a
        // self-move from closing its own descriptor.
        Close();
        fd_ = o.fd_;
        o.fd_ = -1;
    }
    return *this;
}

void TSocket::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

TSocket UdpSocket(uint16_t bindPort, bool broadcast, bool reuse) {
    TSocket s(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!s.Valid()) return s;
    const int one = 1;
    if (broadcast) setsockopt(s.Fd(), SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    if (reuse) {
        setsockopt(s.Fd(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        // Option failures are ignored; only a failed bind makes the result invalid.
        setsockopt(s.Fd(), SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(bindPort);
    // Returning an empty socket lets s's destructor close the unbound descriptor.
    if (::bind(s.Fd(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return TSocket();
    return s;
}

bool UdpSend(const TSocket& s, const sockaddr_in& to, const void* data, size_t size) {
    // A full send buffer fails at once instead of blocking, and a partial send also counts as
    // failure; MSG_NOSIGNAL avoids SIGPIPE.
    return ::sendto(s.Fd(), data, size, MSG_NOSIGNAL | MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&to),
                    sizeof to) == ssize_t(size);
}

long UdpReceive(const TSocket& s, void* buffer, size_t size, int timeoutMs, sockaddr_in* from) {
    pollfd p{s.Fd(), POLLIN, 0};
    // A negative timeout checks once without waiting, instead of poll's wait-forever.
    const int r = ::poll(&p, 1, timeoutMs < 0 ? 0 : timeoutMs);
    if (r == 0) return 0;
    // An interrupted wait is reported as a timeout so the caller simply tries again.
    if (r < 0) return errno == EINTR ? 0 : -1;
    sockaddr_in f{};
    socklen_t len = sizeof f;
    const ssize_t n = ::recvfrom(s.Fd(), buffer, size, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&f), &len);
    if (n < 0) return (errno == EAGAIN || errno == EINTR) ? 0 : -1;
    if (from) *from = f;
    return long(n);
}

TSocket TcpConnect(const sockaddr_in& to, int timeoutMs) {
    TSocket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!s.Valid()) return s;
    const int one = 1;
    setsockopt(s.Fd(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // The socket is nonblocking, so EINPROGRESS means the handshake goes on; becoming writable
    // within the timeout and SO_ERROR of 0 confirm it. It stays nonblocking afterwards.
    if (::connect(s.Fd(), reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        if (errno != EINPROGRESS) return TSocket();
        pollfd p{s.Fd(), POLLOUT, 0};
        if (::poll(&p, 1, timeoutMs) != 1) return TSocket();
        int err = 0;
        socklen_t len = sizeof err;
        if (getsockopt(s.Fd(), SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) return TSocket();
    }
    return s;
}

namespace {
// The steady clock keeps deadlines unaffected by wall-clock changes.
int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
} // namespace

bool TcpSendAll(const TSocket& s, const void* data, size_t size, int timeoutMs) {
    const auto* p = static_cast<const uint8_t*>(data);
    // The timeout covers the whole transfer, not each chunk: 1000 bytes with 50 ms must all go
    // within 50 ms.
    const int64_t deadline = NowMs() + timeoutMs;
    while (size > 0) {
        const ssize_t n = ::send(s.Fd(), p, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            p += n;
            size -= size_t(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
        const int64_t left = deadline - NowMs();
        if (left <= 0) return false;
        pollfd pf{s.Fd(), POLLOUT, 0};
        // Whatever poll reports, the loop retries the send and checks the deadline again.
        if (::poll(&pf, 1, int(left)) < 0 && errno != EINTR) return false;
    }
    return true;
}

bool TcpReceiveExact(const TSocket& s, void* buffer, size_t size, int timeoutMs) {
    auto* p = static_cast<uint8_t*>(buffer);
    const int64_t deadline = NowMs() + timeoutMs;
    while (size > 0) {
        const ssize_t n = ::recv(s.Fd(), p, size, MSG_DONTWAIT);
        if (n > 0) {
            p += n;
            size -= size_t(n);
            continue;
        }
        // The peer closing before size bytes arrived is a failure.
        if (n == 0) return false; // closed by the peer
        if (errno != EAGAIN && errno != EINTR) return false;
        const int64_t left = deadline - NowMs();
        if (left <= 0) return false;
        pollfd pf{s.Fd(), POLLIN, 0};
        if (::poll(&pf, 1, int(left)) < 0 && errno != EINTR) return false;
    }
    return true;
}

} // namespace corva::dacs
