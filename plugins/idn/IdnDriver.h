// The IDN plug-in: finds IDN units by scan and service map, and streams to each laser-projector
// service as one channel, paced by the clock: in continuous wave mode unless the channel is set to
// discrete frame mode ("CORVA_IDN_MODE", "CORVA_IDN_MODES").
#pragma once

#include <memory>
#include <netinet/in.h>
#include <string>

#include "plugins/common/DacDriver.h"
#include "plugins/common/DacPoints.h"

namespace corva::dacs::idn {

struct TIdnService {
    sockaddr_in Address{};
    std::string UnitId, HostName, ServiceName;
    uint8_t ServiceId = 0;
    // Continuous wave mode (whole chunks per packet), else discrete frame mode (fragments).
    bool Wave = true;
};

class TIdnChannel : public TDacChannel {
public:
    TIdnChannel(const TIdnService& service, int32_t maxRate, size_t maxPoints);
    ~TIdnChannel() override;
    std::string Describe() const override;
    std::string Identity() const override;
    int32_t MaxRate() const override { return maxRate_; }

protected:
    void Run() override;

private:
    TIdnService service_;
    int32_t maxRate_;
    size_t maxPoints_;
    std::unique_ptr<TDacPoint[]> frame_;
    TDacPoint blank_[20];
};

class TIdnDriver : public TDacDriver {
public:
    TIdnDriver() : TDacDriver("IDN laser network") {}

protected:
    void Discover(std::vector<std::unique_ptr<TDacChannel>>& found) override;
};

} // namespace corva::dacs::idn
