// The Helios plug-in: one channel per Helios DAC on USB. Each frame waits until the DAC's
// double buffer has room; a frame that does not fit is resampled to the DAC's 4095 points.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "plugins/common/DacDriver.h"
#include "plugins/helios/HeliosProtocol.h"

namespace corva::dacs::helios {

class THeliosChannel : public TDacChannel {
public:
    THeliosChannel(IHeliosBus& bus, std::string where, std::string name);
    ~THeliosChannel() override;
    std::string Describe() const override;
    int32_t MinRate() const override { return helios::MinRate; }
    int32_t MaxRate() const override { return helios::MaxRate; }
    const std::string& Where() const { return where_; }

protected:
    void Run() override;

private:
    // Plays frames on an opened DAC until a stop is asked (true) or the DAC is lost (false).
    bool Play(THeliosSession& dac);

    IHeliosBus& bus_;
    std::string where_, name_;
    TDacPoint points_[MaxPoints];
    uint8_t frame_[MaxFrameBytes];
};

class THeliosDriver : public TDacDriver {
public:
    // bus may be none (libusb could not start): then no DAC is found.
    explicit THeliosDriver(std::unique_ptr<IHeliosBus> bus);
    ~THeliosDriver() override;

protected:
    void Discover(std::vector<std::unique_ptr<TDacChannel>>& found) override;
    bool SameDac(const TDacChannel& a, const TDacChannel& b) const override;

private:
    std::unique_ptr<IHeliosBus> bus_;
    std::map<std::string, std::string> named_; // DACs opened by a search, by USB port, with their names
};

} // namespace corva::dacs::helios
