// The thin USB layer over libusb.
#include <libusb.h>

#include <cstdio>

#include "plugins/helios/HeliosProtocol.h"
#include "plugins/helios/HeliosUsb.h"

namespace corva::dacs::helios {

namespace {

// These endpoints are used on interface 0, alternate setting 1, which Open claims and selects
// before any transfer is made.
constexpr unsigned char BulkOutEndpoint = 0x02, InterruptOutEndpoint = 0x06, InterruptInEndpoint = 0x83;

// Pipe and I/O errors count as NoDevice along with a missing device, so callers treat a broken
// transfer like an unplugged DAC. Any code not listed becomes Failed.
TUsbResult FromLibusb(int rc) {
    switch (rc) {
    case LIBUSB_SUCCESS:
        return TUsbResult::Ok;
    case LIBUSB_ERROR_TIMEOUT:
        return TUsbResult::Timeout;
    case LIBUSB_ERROR_NO_DEVICE:
    case LIBUSB_ERROR_NOT_FOUND:
        return TUsbResult::NoDevice;
    case LIBUSB_ERROR_ACCESS:
        return TUsbResult::NoPermission;
    case LIBUSB_ERROR_BUSY:
        return TUsbResult::Busy;
    case LIBUSB_ERROR_IO:
    case LIBUSB_ERROR_PIPE:
        return TUsbResult::NoDevice;
    default:
        return TUsbResult::Failed;
    }
}

// Bus number and port path, for example "1-2.3".
std::string WhereOf(libusb_device* dev) {
    uint8_t ports[8];
    // libusb_get_port_numbers returns a negative count on error. The loop then does not run, and
    // the result is only the bus number.
    const int n = libusb_get_port_numbers(dev, ports, sizeof ports);
    std::string s = std::to_string(libusb_get_bus_number(dev));
    for (int i = 0; i < n; ++i)
        s += (i == 0 ? "-" : ".") + std::to_string(ports[i]);
    return s;
}

// Owns an opened handle whose interface 0 is already claimed. The destructor gives up the
// interface and closes the handle, so the DAC is freed when the last unique_ptr to it goes away.
class TLibusbDac : public IHeliosUsb {
public:
    explicit TLibusbDac(libusb_device_handle* h) : h_(h) {}
    ~TLibusbDac() override {
        libusb_release_interface(h_, 0);
        libusb_close(h_);
    }
    TUsbResult BulkOut(const uint8_t* data, size_t size, unsigned timeoutMs) override {
        int done = 0;
        // libusb transfer calls take a non-const buffer. For an OUT endpoint they only read it, so
        // the cast does not change the data.
        const int rc = libusb_bulk_transfer(h_, BulkOutEndpoint, const_cast<uint8_t*>(data), int(size), &done,
                                            timeoutMs);
        // A transfer that succeeds but moves fewer bytes than asked is reported as Timeout, so a
        // partly sent frame never counts as sent.
        if (rc == 0 && size_t(done) != size) return TUsbResult::Timeout;
        return FromLibusb(rc);
    }
    TUsbResult InterruptOut(const uint8_t* data, size_t size, unsigned timeoutMs) override {
        int done = 0;
        return FromLibusb(libusb_interrupt_transfer(h_, InterruptOutEndpoint, const_cast<uint8_t*>(data),
                                                    int(size), &done, timeoutMs));
    }
    TUsbResult InterruptIn(uint8_t* data, size_t size, size_t& received, unsigned timeoutMs) override {
        int done = 0;
        const int rc = libusb_interrupt_transfer(h_, InterruptInEndpoint, data, int(size), &done, timeoutMs);
        // received is set even when the transfer fails, and a zero or negative count becomes 0.
        received = done > 0 ? size_t(done) : 0;
        return FromLibusb(rc);
    }

private:
    libusb_device_handle* h_;
};

// Owns the context made by MakeLibusbBus and ends it in its destructor. Any TLibusbDac it opened
// has to be destroyed before that happens.
class TLibusbBus : public IHeliosBus {
public:
    explicit TLibusbBus(libusb_context* ctx) : ctx_(ctx) {}
    ~TLibusbBus() override { libusb_exit(ctx_); }

    std::vector<std::string> List() override {
        std::vector<std::string> found;
        libusb_device** list = nullptr;
        // A negative n means no list was allocated. The loop does not run and nothing is freed.
        const ssize_t n = libusb_get_device_list(ctx_, &list);
        for (ssize_t i = 0; i < n; ++i)
            if (IsHelios(list[i])) found.push_back(WhereOf(list[i]));
        if (n >= 0) libusb_free_device_list(list, 1);
        return found;
    }

    // Devices are found again by their location string, so a string from List stays valid only
    // while the DAC stays in that port. why starts as NoDevice for a location that matches
    // nothing. The loop ends at the first successful open; if an attempt fails, why keeps that
    // failure.
    std::unique_ptr<IHeliosUsb> Open(const std::string& where, TUsbResult& why) override {
        why = TUsbResult::NoDevice;
        libusb_device** list = nullptr;
        const ssize_t n = libusb_get_device_list(ctx_, &list);
        std::unique_ptr<IHeliosUsb> dac;
        for (ssize_t i = 0; i < n && !dac; ++i) {
            if (!IsHelios(list[i]) || WhereOf(list[i]) != where) continue;
            libusb_device_handle* h = nullptr;
            int rc = libusb_open(list[i], &h);
            if (rc == 0) {
                // The kernel driver is detached automatically so the claim can succeed. After the
                // claim comes the alternate setting, and a failure at either step closes the
                // handle again.
                libusb_set_auto_detach_kernel_driver(h, 1);
                rc = libusb_claim_interface(h, 0);
                if (rc == 0) rc = libusb_set_interface_alt_setting(h, 0, 1);
                if (rc != 0) {
                    libusb_release_interface(h, 0);
                    libusb_close(h);
                }
            }
            if (rc == 0) {
                // The handle now belongs to the TLibusbDac. The result of the version message is
                // ignored, so Open succeeds even if the firmware does not take it.
                dac = std::make_unique<TLibusbDac>(h);
                // Tell the firmware which protocol version we speak, as the vendor's driver does.
                const uint8_t sdk[2] = {CtrlSdkVersion, 6};
                dac->InterruptOut(sdk, sizeof sdk, 32);
                why = TUsbResult::Ok;
            } else {
                why = FromLibusb(rc);
            }
        }
        // Freeing the list also drops its device references. An opened handle keeps its own
        // reference, so it stays usable.
        if (n >= 0) libusb_free_device_list(list, 1);
        return dac;
    }

private:
    // A device whose descriptor cannot be read is skipped.
    static bool IsHelios(libusb_device* dev) {
        libusb_device_descriptor d{};
        return libusb_get_device_descriptor(dev, &d) == 0 && d.idVendor == VendorId &&
               d.idProduct == ProductId;
    }
    libusb_context* ctx_;
};

} // namespace

// Returns null when libusb cannot initialise. Otherwise the new bus owns the context.
std::unique_ptr<IHeliosBus> MakeLibusbBus() {
    libusb_context* ctx = nullptr;
    if (libusb_init(&ctx) != 0) return nullptr;
    return std::make_unique<TLibusbBus>(ctx);
}

} // namespace corva::dacs::helios
