// The Ether Dream plug-in: finds DACs by their UDP broadcast (and a configured address list) and
// keeps each DAC's point buffer topped up over TCP, one channel per DAC.
#pragma once

#include <atomic>
#include <memory>
#include <netinet/in.h>
#include <string>

#include "plugins/common/DacDriver.h"
#include "plugins/common/DacNet.h"
#include "plugins/common/DacPoints.h"
#include "plugins/etherdream/EtherDreamProtocol.h"

namespace corva::dacs::etherdream {

// The highest point rate the protocol's DACs take (the firmware refuses a faster begin).
constexpr int32_t ProtocolMaxRate = 100000;

struct TEtherDreamInfo {
    sockaddr_in Address{};
    std::string Id;           // MAC address, or the configured address when not heard
    uint16_t Capacity = 1800; // points the DAC buffers
    int32_t MaxRate = 100000;
};

class TEtherDreamChannel : public TDacChannel {
public:
    TEtherDreamChannel(const TEtherDreamInfo& info, size_t maxPoints);
    ~TEtherDreamChannel() override;
    std::string Describe() const override;
    std::string State() const override;
    std::string Identity() const override { return AddressText(info_.Address); }
    void Status(TKVChannelStatus& out, bool ask) override;
    int32_t MaxRate() const override { return info_.MaxRate; }

protected:
    void Run() override;

private:
    // One connection, until it fails or a stop is asked; false when it failed.
    bool Session(TSocket& sock);
    bool Command(TSocket& sock, const uint8_t* data, size_t size, uint8_t command);
    bool SendPoints(TSocket& sock, size_t n);
    void NextFrame();
    // Keeps what the DAC last said where the host's status calls can read it.
    void Publish();

    TEtherDreamInfo info_;
    size_t maxPoints_;
    std::unique_ptr<TDacPoint[]> frame_;
    size_t count_ = 0, pos_ = 0;
    bool haveFrame_ = false;
    std::unique_ptr<uint8_t[]> packet_;
    size_t packetPoints_;
    TStatus status_;
    int64_t statusAt_ = 0;
    uint8_t lastResponse_ = 0;
    int32_t streamRate_ = 0;  // rate the DAC plays at now
    bool rateQueued_ = false; // a queued rate waits for the next point's control bit
    int64_t nextPrepare_ = 0;
    int64_t prepareBackoff_ = 0;
    int64_t capacity_ = 1800;   // points the DAC really holds, learnt from overflows
    bool clearAllowed_ = false; // one clear of an emergency stop per show start
    bool refusedSeen_ = false;
    std::atomic<bool> estopHeld_{false};
    // The DAC's last status as the sender saw it, for the host's status calls.
    std::atomic<uint8_t> seenLight_{0}, seenPlayback_{0};
    std::atomic<uint16_t> seenLightFlags_{0}, seenFullness_{0};
    std::atomic<uint32_t> seenRate_{0};
    std::atomic<int64_t> seenCapacity_{0};
    std::atomic<bool> refusing_{false};
};

// Why an Ether Dream is in an emergency stop, from its light-engine flags, in words.
std::string EStopReason(uint16_t lightFlags);

class TEtherDreamDriver : public TDacDriver {
public:
    TEtherDreamDriver() : TDacDriver("Ether Dream") {}

protected:
    void Discover(std::vector<std::unique_ptr<TDacChannel>>& found) override;
};

} // namespace corva::dacs::etherdream
