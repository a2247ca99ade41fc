// The thin USB layer under the Helios plug-in: libusb in the plug-in, a fake in the tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace corva::dacs::helios {

enum class TUsbResult { Ok, Timeout, NoDevice, NoPermission, Busy, Failed };
const char* UsbResultText(TUsbResult r);

// One opened Helios DAC.
class IHeliosUsb {
public:
    virtual ~IHeliosUsb() = default;
    // Frames go to the bulk endpoint.
    virtual TUsbResult BulkOut(const uint8_t* data, size_t size, unsigned timeoutMs) = 0;
    // Control messages go out and come back on the interrupt endpoints.
    virtual TUsbResult InterruptOut(const uint8_t* data, size_t size, unsigned timeoutMs) = 0;
    virtual TUsbResult InterruptIn(uint8_t* data, size_t size, size_t& received, unsigned timeoutMs) = 0;
};

// Finds and opens Helios DACs; each is known by where it is plugged in, so that a DAC plugged
// back into the same port is the same channel.
class IHeliosBus {
public:
    virtual ~IHeliosBus() = default;
    virtual std::vector<std::string> List() = 0;
    virtual std::unique_ptr<IHeliosUsb> Open(const std::string& where, TUsbResult& why) = 0;
};

// The libusb bus; none when libusb cannot start.
std::unique_ptr<IHeliosBus> MakeLibusbBus();

} // namespace corva::dacs::helios
