// Helios control replies as they arrive from USB: any length, any content.
// fuzz-libs: corva_helios
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "plugins/helios/HeliosProtocol.h"

namespace {
class TReplayUsb : public corva::dacs::helios::IHeliosUsb {
public:
    TReplayUsb(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    corva::dacs::helios::TUsbResult BulkOut(const uint8_t*, size_t, unsigned) override { return {}; }
    corva::dacs::helios::TUsbResult InterruptOut(const uint8_t*, size_t, unsigned) override { return {}; }
    corva::dacs::helios::TUsbResult InterruptIn(uint8_t* out, size_t size, size_t& got, unsigned) override {
        // The first byte says how many bytes the device claims to have sent (possibly more than
        // the buffer holds); the rest is the reply.
        if (size_ == 0) return corva::dacs::helios::TUsbResult::Timeout;
        got = data_[0];
        std::copy(data_ + 1, data_ + std::min(size_, std::min<size_t>(size, got) + 1), out);
        return corva::dacs::helios::TUsbResult::Ok;
    }

private:
    const uint8_t* data_;
    size_t size_;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TReplayUsb usb(data, size);
    corva::dacs::helios::THeliosSession dac(usb);
    bool ready = false;
    dac.Ready(ready);
    (void)dac.Name();
    return 0;
}
