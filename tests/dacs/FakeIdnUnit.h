// An IDN unit of our own on 127.0.0.1: answers scans and service-map requests and records every
// packet of the stream with its arrival time.
#pragma once

#include <arpa/inet.h>
#include <atomic>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/dacs/DacTestSupport.h"

namespace corva::test {

struct TService {
    uint8_t Id, Type;
    const char* Name;
};

class TFakeIdnUnit {
public:
    struct TPacket {
        int64_t AtUs;
        std::vector<uint8_t> Bytes;
    };

    explicit TFakeIdnUnit(std::vector<TService> services) : services_(std::move(services)) {
        fd_ = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        timeval tv{0, 20000};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        thread_ = std::thread([this] { Loop(); });
    }
    ~TFakeIdnUnit() {
        stop_ = true;
        thread_.join();
        close(fd_);
    }
    uint16_t Port() const { return port_; }
    std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
    std::vector<TPacket> Packets() {
        std::lock_guard lock(m_);
        return packets_;
    }

private:
    void Loop() {
        uint8_t buf[2000];
        while (!stop_) {
            sockaddr_in from{};
            socklen_t len = sizeof from;
            const ssize_t n = recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (n < 4) continue;
            std::vector<uint8_t> reply;
            if (buf[0] == 0x10) {
                reply.assign(4 + 40, 0);
                reply[0] = 0x11;
                reply[2] = buf[2];
                reply[3] = buf[3];
                reply[4] = 40;
                reply[5] = 0x10;
                reply[6] = 0x01; // real-time streaming offered
                reply[8] = 7;    // unit ID: length, category, bytes
                reply[9] = 1;
                for (int i = 0; i < 6; ++i)
                    reply[10 + i] = uint8_t(0xA0 + i);
                std::memcpy(&reply[24], "TestUnit", 8);
            } else if (buf[0] == 0x12) {
                reply.assign(8 + services_.size() * 24, 0);
                reply[0] = 0x13;
                reply[2] = buf[2];
                reply[3] = buf[3];
                reply[4] = 4;
                reply[5] = 24;
                reply[6] = 0;
                reply[7] = uint8_t(services_.size());
                for (size_t i = 0; i < services_.size(); ++i) {
                    uint8_t* e = &reply[8 + i * 24];
                    e[0] = services_[i].Id;
                    e[1] = services_[i].Type;
                    std::memcpy(e + 4, services_[i].Name, std::min<size_t>(20, strlen(services_[i].Name)));
                }
            } else {
                std::lock_guard lock(m_);
                packets_.push_back({MonoUs(), std::vector<uint8_t>(buf, buf + n)});
            }
            if (!reply.empty())
                sendto(fd_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
        }
    }

    std::vector<TService> services_;
    int fd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex m_;
    std::vector<TPacket> packets_;
};

} // namespace corva::test
