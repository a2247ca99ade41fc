// The Helios frame and control messages, and a DAC session built on the thin USB layer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "plugins/common/DacPoints.h"
#include "plugins/helios/HeliosUsb.h"

namespace corva::dacs::helios {

constexpr uint16_t VendorId = 0x1209, ProductId = 0xE500;
constexpr size_t MaxPoints = 4095;
constexpr int32_t MinRate = 7, MaxRate = 65535;
constexpr size_t PointSize = 7, TrailerSize = 5;
constexpr size_t MaxFrameBytes = MaxPoints * PointSize + TrailerSize;

enum : uint8_t {
    CtrlStop = 0x01,
    CtrlShutter = 0x02,
    CtrlStatus = 0x03,
    CtrlFirmware = 0x04,
    CtrlName = 0x05,
    CtrlSdkVersion = 0x07
};
enum : uint8_t { FlagStartImmediately = 0x01, FlagPlayOnce = 0x02 };

// The firmware ignores frames whose point count n has (n - 45) % 64 == 0. Such a frame loses its
// last point and its rate shrinks in proportion, so that it still lasts as long.
void AvoidSizeFault(size_t& count, int32_t& rate);

// Packs count points (at most MaxPoints) and the trailer into out (MaxFrameBytes at least);
// returns the bytes written. y is turned upwards for the DAC.
size_t PackFrame(const TDacPoint* points, size_t count, int32_t rate, uint8_t flags, uint8_t* out);

// One opened DAC.
class THeliosSession {
public:
    explicit THeliosSession(IHeliosUsb& usb) : usb_(usb) {}
    // Asks whether the DAC can take a frame (it holds one playing and one waiting).
    TUsbResult Ready(bool& ready);
    TUsbResult SendFrame(const uint8_t* frame, size_t size);
    TUsbResult Stop();
    TUsbResult Shutter(bool open);
    // The name the DAC reports (up to 31 characters); empty when it does not answer.
    std::string Name();

private:
    TUsbResult Control(uint8_t a, uint8_t b);
    IHeliosUsb& usb_;
};

} // namespace corva::dacs::helios
