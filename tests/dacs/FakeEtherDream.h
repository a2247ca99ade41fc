// An Ether Dream DAC of our own that follows the protocol strictly: it answers every command as
// the firmware does, plays its buffer at the point rate in real time, and counts every misuse
// (overflow, underflow, commands in the wrong state, unknown commands).
#pragma once

#include <arpa/inet.h>
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/dacs/DacTestSupport.h"

namespace corva::test {

class TFakeEtherDream {
public:
    // Mirrors one 18-byte point record in a data command: seven little-endian 16-bit words in the
    // order control, x, y, r, g, b, i, decoded in that order in Handle.
    struct TPoint {
        uint16_t Control;
        int16_t X, Y;
        uint16_t R, G, B, I;
    };
    struct TCounts {
        int Connections = 0, Prepares = 0, Begins = 0, Stops = 0, Clears = 0, Queues = 0, Data = 0;
        int Overflows = 0, Underflows = 0, Invalid = 0, Unknown = 0, RateChanges = 0;
        size_t LargestPacket = 0;
    };

    // Listen runs before the thread starts, so Port and Address are valid as soon as the
    // constructor returns; capacity is counted in points, not bytes.
    explicit TFakeEtherDream(uint16_t capacity = 1800) : capacity_(capacity) {
        Listen();
        thread_ = std::thread([this] {
            // A real DAC takes points while it plays, on a processor of its own. A fake woken late
            // would play its buffer dry before reading the points waiting for it, so it runs at a
            // real-time priority where the system allows one.
            sched_param fifo{};
            // If the scheduler refuses SCHED_FIFO, the return value is ignored and the thread runs
            // at normal priority.
            fifo.sched_priority = sched_get_priority_min(SCHED_FIFO) + 20;
            pthread_setschedparam(pthread_self(), SCHED_FIFO, &fifo);
            Loop();
        });
    }
    // Loop checks stop_ on every pass and polls with a 1 ms timeout, so join returns within about
    // one pass.
    ~TFakeEtherDream() {
        stop_ = true;
        thread_.join();
        if (client_ >= 0) close(client_);
        if (listener_ >= 0) close(listener_);
    }
    // 'F' as the firmware answers an overfull data command; the first model answers 'I'.
    std::atomic<char> OverflowAnswer{'F'};
    uint16_t Port() const { return port_; }
    std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }

    TCounts Counts() {
        std::lock_guard lock(m_);
        return counts_;
    }
    std::string Commands() {
        std::lock_guard lock(m_);
        return commands_;
    }
    std::vector<TPoint> Played() {
        std::lock_guard lock(m_);
        return played_;
    }
    uint8_t Playback() {
        std::lock_guard lock(m_);
        return playback_;
    }
    uint32_t Rate() {
        std::lock_guard lock(m_);
        return rate_;
    }
    bool Connected() {
        std::lock_guard lock(m_);
        return client_ >= 0;
    }
    // Lowest buffer fullness seen while playing since the last call.
    size_t TakeLowWater() {
        std::lock_guard lock(m_);
        const size_t low = lowWater_;
        lowWater_ = SIZE_MAX;
        return low;
    }
    // Emergency stop (an interlock opened); the next `stuck` clears do not help. The light-engine
    // flags say why (0x02: the emergency-stop input).
    void EStop(int stuck, uint16_t lightFlags = 0x02) {
        std::lock_guard lock(m_);
        light_ = 3;
        lightFlags_ = lightFlags;
        playback_ = 0;
        buffer_.clear();
        stuck_ = stuck;
    }
    void Unstick() {
        std::lock_guard lock(m_);
        stuck_ = 0;
    }
    // The buffer runs dry as after a network hiccup.
    void Underflow() {
        std::lock_guard lock(m_);
        buffer_.clear();
        // Advancing right away only reports an underflow if at least one point is already due;
        // otherwise Loop reports it on a later pass.
        Advance(MonoUs());
    }
    // Drops the client and refuses connections until Reopen.
    void Unplug() {
        // Closing the listener leaves listener_ at -1, so Loop accepts nothing until Reopen calls
        // Listen again.
        std::lock_guard lock(m_);
        if (client_ >= 0) close(client_);
        client_ = -1;
        close(listener_);
        listener_ = -1;
    }
    void Reopen() {
        std::lock_guard lock(m_);
        Listen();
    }

private:
    // On the first call port_ is 0, so the kernel chooses a free loopback port; Reopen binds to
    // that same port again. SO_REUSEADDR makes that rebinding possible.
    void Listen() {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        const int one = 1;
        setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port_);
        bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        listen(listener_, 4);
    }

    // Plays the buffer up to now at the current rate.
    void Advance(int64_t now) {
        // Outside playback the clock still moves forward at the end, so time spent idle never
        // counts toward points after a begin.
        if (playback_ == 2) {
            playedFraction_ += double(now - lastAdvance_) * rate_ / 1e6;
            while (playedFraction_ >= 1.0) {
                if (buffer_.empty()) {
                    playback_ = 0;
                    flags_ |= 2;
                    ++counts_.Underflows;
                    playedFraction_ = 0;
                    break;
                }
                const TPoint p = buffer_.front();
                buffer_.pop_front();
                // A control word with bit 0x8000 takes the next queued rate. If the queue is
                // empty, the bit has no effect.
                if ((p.Control & 0x8000) && !queued_.empty()) {
                    rate_ = queued_.front();
                    queued_.pop_front();
                    ++counts_.RateChanges;
                }
                // Keeps at most two million points in the record to bound memory, while
                // pointCount_ goes on counting.
                if (played_.size() < 2000000) played_.push_back(p);
                ++pointCount_;
                playedFraction_ -= 1.0;
            }
            // A pass that ended in underflow leaves the low water alone.
            if (playback_ == 2) lowWater_ = std::min(lowWater_, buffer_.size());
        }
        lastAdvance_ = now;
    }

    // Builds the 22-byte status reply: the response and command bytes, then the state fields in
    // little-endian order. Bytes 2, 5, 10 and 11 stay zero, and the buffer fullness fits in 16
    // bits.
    void Reply(char response, char command) {
        uint8_t r[22] = {};
        r[0] = uint8_t(response);
        r[1] = uint8_t(command);
        r[3] = light_;
        r[4] = playback_;
        r[6] = uint8_t(lightFlags_);
        r[7] = uint8_t(lightFlags_ >> 8);
        r[8] = uint8_t(flags_);
        r[9] = uint8_t(flags_ >> 8);
        const size_t full = buffer_.size();
        r[12] = uint8_t(full);
        r[13] = uint8_t(full >> 8);
        for (int i = 0; i < 4; ++i)
            r[14 + i] = uint8_t(rate_ >> (8 * i));
        for (int i = 0; i < 4; ++i)
            r[18 + i] = uint8_t(pointCount_ >> (8 * i));
        send(client_, r, sizeof r, MSG_NOSIGNAL);
    }

    // Handles complete commands at the start of in_; false when the client must be dropped.
    bool Handle() {
        // A command that has only partly arrived stays in in_ until a later recv completes it.
        while (!in_.empty()) {
            const char c = char(in_[0]);
            size_t need = 1;
            if (c == 'b') need = 7;
            if (c == 'q') need = 5;
            if (c == 'd') {
                if (in_.size() < 3) return true;
                // The byte length is 3 plus 18 per point; a count of 100 needs 1803 bytes.
                need = 3 + size_t(in_[1] | in_[2] << 8) * 18;
            }
            if (in_.size() < need) return true;
            commands_ += c;
            // Captured once before the switch, so the checks below all see the state from before
            // this command.
            const bool estop = light_ == 3;
            char resp = 'a';
            switch (c) {
            case 'p':
                if (estop)
                    resp = '!';
                else if (playback_ != 0)
                    resp = 'I', ++counts_.Invalid;
                else
                    playback_ = 1, buffer_.clear(), flags_ &= ~2u, ++counts_.Prepares;
                break;
            case 'b':
                if (estop)
                    resp = '!';
                else if (playback_ != 1)
                    resp = 'I', ++counts_.Invalid;
                else {
                    playback_ = 2;
                    // The rate comes from bytes 3 to 6 in little-endian order; bytes 1 and 2 are
                    // never read.
                    rate_ = uint32_t(in_[3] | in_[4] << 8 | in_[5] << 16 | uint32_t(in_[6]) << 24);
                    ++counts_.Begins;
                }
                break;
            case 'q':
                // Queueing a rate change works both when prepared and when playing.
                if (playback_ == 0)
                    resp = 'I', ++counts_.Invalid;
                else
                    queued_.push_back(uint32_t(in_[1] | in_[2] << 8 | in_[3] << 16 | uint32_t(in_[4]) << 24)),
                        ++counts_.Queues;
                break;
            case 'd': {
                // Rejected packets still count toward Data and LargestPacket.
                const size_t n = (need - 3) / 18;
                counts_.LargestPacket = std::max(counts_.LargestPacket, n);
                ++counts_.Data;
                if (estop)
                    resp = '!';
                else if (playback_ == 0)
                    resp = 'I', ++counts_.Invalid;
                else if (buffer_.size() + n > capacity_)
                    resp = OverflowAnswer, ++counts_.Overflows;
                else
                    for (size_t i = 0; i < n; ++i) {
                        const uint8_t* q = &in_[3 + i * 18];
                        auto u = [&](int k) { return uint16_t(q[2 * k] | q[2 * k + 1] << 8); };
                        buffer_.push_back({u(0), int16_t(u(1)), int16_t(u(2)), u(3), u(4), u(5), u(6)});
                    }
                break;
            }
            case 's':
                if (playback_ == 0)
                    resp = 'I', ++counts_.Invalid;
                else
                    playback_ = 0, buffer_.clear(), ++counts_.Stops;
                break;
            case 'c':
                // Every clear is counted, even one used up by the stuck count.
                ++counts_.Clears;
                if (stuck_ > 0)
                    --stuck_;
                else if (light_ == 3)
                    light_ = 0, lightFlags_ = 0;
                break;
            // '?' changes nothing and only answers with the status.
            case '?':
                break;
            case '\x00':
            // Sets light flag 0x01, which tells it apart from an EStop call (0x02 by default). It
            // still answers 'a'.
            case '\xFF': // emergency stop
                light_ = 3;
                lightFlags_ = 0x01;
                playback_ = 0;
                buffer_.clear();
                break;
            default:
                ++counts_.Unknown;
                // Returns before Reply and before erasing, so the unknown command goes unanswered
                // and Loop closes the client.
                return false; // the firmware drops a client it does not understand
            }
            Reply(resp, c);
            // The reply goes out before the bytes are erased and carries the state after the
            // command, as the firmware reports it.
            in_.erase(in_.begin(), in_.begin() + long(need));
        }
        return true;
    }

    // Copies the descriptors under the lock, then polls without it so test-thread calls can run.
    // poll ignores entries of -1, and its 1 ms timeout keeps Advance running without any traffic.
    void Loop() {
        uint8_t buf[65536];
        while (!stop_) {
            pollfd p[2] = {{-1, POLLIN, 0}, {-1, POLLIN, 0}};
            {
                std::lock_guard lock(m_);
                p[0].fd = listener_;
                p[1].fd = client_;
            }
            poll(p, 2, 1);
            std::lock_guard lock(m_);
            const int64_t now = MonoUs();
            Advance(now);
            if (listener_ >= 0 && (p[0].revents & POLLIN)) {
                const int fd = accept(listener_, nullptr, nullptr);
                // A second connection is closed at once while a client is attached.
                if (fd >= 0 && client_ >= 0) {
                    close(fd); // one client at a time
                } else if (fd >= 0) {
                    client_ = fd;
                    const int one = 1;
                    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                    ++counts_.Connections;
                    in_.clear();
                    // Losing the client stops playback, as on the real DAC.
                    playback_ = 0;
                    buffer_.clear();
                    // A new client gets a status reply right away, as if it had sent '?'.
                    Reply('a', '?');
                }
            }
            if (client_ >= 0 && (p[1].revents & (POLLIN | POLLHUP | POLLERR))) {
                // MSG_DONTWAIT keeps recv from blocking while the lock is held; a negative result
                // leaves the client attached.
                const ssize_t n = recv(client_, buf, sizeof buf, MSG_DONTWAIT);
                if (n > 0) in_.insert(in_.end(), buf, buf + n);
                // A recv result of 0 means the peer closed the connection.
                if (n == 0 || (n > 0 && !Handle())) {
                    close(client_);
                    client_ = -1;
                    playback_ = 0;
                    buffer_.clear();
                }
            }
        }
    }

    size_t capacity_;
    int listener_ = -1, client_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex m_;
    std::vector<uint8_t> in_;
    std::deque<TPoint> buffer_;
    std::deque<uint32_t> queued_;
    std::vector<TPoint> played_;
    std::string commands_;
    TCounts counts_;
    // light_ 3 is the emergency-stop state. playback_ is 0 when idle, 1 when prepared and 2 when
    // playing.
    uint8_t light_ = 0, playback_ = 0;
    // Bit 2 of flags_ marks an underflow until the next prepare.
    uint16_t flags_ = 0, lightFlags_ = 0;
    // pointCount_ is 32 bits wide and wraps after 2^32 points.
    uint32_t rate_ = 0, pointCount_ = 0;
    int stuck_ = 0;
    double playedFraction_ = 0;
    // Starts at construction, so the first Advance measures time from then.
    int64_t lastAdvance_ = MonoUs();
    size_t lowWater_ = SIZE_MAX;
};

} // namespace corva::test
