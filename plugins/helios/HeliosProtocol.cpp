/*
 * Implements the Helios wire format and the session on top of IHeliosUsb. AvoidSizeFault and
 * PackFrame turn points into one bulk frame of 7-byte points and a 5-byte trailer, which
 * THeliosSession::SendFrame writes out. Every other session call is a two-byte control message on
 * the interrupt endpoint. Ready and Name then take the next interrupt reply as their answer, so
 * they must not be interleaved with other requests on the same session.
 */
#include "plugins/helios/HeliosProtocol.h"

#include <string>

namespace corva::dacs::helios {

// Values outside the enum fall through to the final return and read as "failed".
const char* UsbResultText(TUsbResult r) {
    switch (r) {
    case TUsbResult::Ok:
        return "ok";
    case TUsbResult::Timeout:
        return "timed out";
    case TUsbResult::NoDevice:
        return "device gone";
    case TUsbResult::NoPermission:
        return "no permission";
    case TUsbResult::Busy:
        return "in use by another program";
    case TUsbResult::Failed:
        return "failed";
    }
    return "failed";
}

// The count >= 45 test keeps the size_t subtraction from wrapping. Example: 109 points at 30000
// pps gives 109 - 45 = 64, so the rate becomes 30000 * 108 / 109 = 29724 and the count becomes
// 108. The product uses 64 bits, so large rates cannot overflow.
void AvoidSizeFault(size_t& count, int32_t& rate) {
    if (count >= 45 && (count - 45) % 64 == 0) {
        rate = int32_t(int64_t(rate) * int64_t(count - 1) / int64_t(count));
        if (rate < MinRate) rate = MinRate;
        --count;
    }
}

// Each point packs 12-bit X and flipped 12-bit Y into three bytes, then R, G, B and I. Example: X
// 0xABC and Y 0x100 give y = 3839 = 0xEFF, which packs as 0xAB, 0xCE, 0xFF. Values above 4095 are
// clamped first.
size_t PackFrame(const TDacPoint* points, size_t count, int32_t rate, uint8_t flags, uint8_t* out) {
    if (count > MaxPoints) count = MaxPoints;
    if (rate < MinRate) rate = MinRate;
    if (rate > MaxRate) rate = MaxRate;
    uint8_t* p = out;
    for (size_t i = 0; i < count; ++i, p += PointSize) {
        const TDacPoint& s = points[i];
        const unsigned x = s.X > 4095 ? 4095 : s.X;
        const unsigned y = 4095 - (s.Y > 4095 ? 4095 : s.Y);
        p[0] = uint8_t(x >> 4);
        p[1] = uint8_t((x & 0x0F) << 4 | y >> 8);
        p[2] = uint8_t(y & 0xFF);
        p[3] = s.R;
        p[4] = s.G;
        p[5] = s.B;
        p[6] = s.I;
    }
    // The trailer holds the clamped rate and the count, both low byte first, then the flags. For
    // example, a rate of 30000 (0x7530) is written as 0x30, 0x75.
    p[0] = uint8_t(rate & 0xFF);
    p[1] = uint8_t(rate >> 8);
    p[2] = uint8_t(count & 0xFF);
    p[3] = uint8_t(count >> 8);
    p[4] = flags;
    return count * PointSize + TrailerSize;
}

// Every control message has a 32 ms timeout.
TUsbResult THeliosSession::Control(uint8_t a, uint8_t b) {
    const uint8_t msg[2] = {a, b};
    return usb_.InterruptOut(msg, sizeof msg, 32);
}

TUsbResult THeliosSession::Ready(bool& ready) {
    ready = false;
    if (TUsbResult r = Control(CtrlStatus, 0); r != TUsbResult::Ok) return r;
    uint8_t reply[32] = {};
    size_t got = 0;
    const TUsbResult r = usb_.InterruptIn(reply, sizeof reply, got, 32);
    if (r != TUsbResult::Ok) return r;
    // A reply of the wrong shape leaves ready false but still returns Ok, so only transfer
    // failures come back as errors.
    ready = got >= 2 && got <= sizeof reply && reply[0] == 0x83 && reply[1] == 1;
    return TUsbResult::Ok;
}

// For example, a full frame of 4095 points is 28670 bytes, which gives a timeout of 8 + 895 = 903
// ms.
TUsbResult THeliosSession::SendFrame(const uint8_t* frame, size_t size) {
    // The firmware needs about 8 ms plus a millisecond per 32 bytes to take a frame.
    return usb_.BulkOut(frame, size, unsigned(8 + size / 32));
}

TUsbResult THeliosSession::Stop() {
    return Control(CtrlStop, 0);
}

TUsbResult THeliosSession::Shutter(bool open) {
    return Control(CtrlShutter, open ? 1 : 0);
}

// Bytes are read from index 1 until a zero or the end of the reply, so a 32-byte reply gives at
// most 31 characters. Non-printable bytes become '?'. Any failure returns an empty string.
std::string THeliosSession::Name() {
    if (Control(CtrlName, 0) != TUsbResult::Ok) return {};
    uint8_t reply[32] = {};
    size_t got = 0;
    if (usb_.InterruptIn(reply, sizeof reply, got, 32) != TUsbResult::Ok || got < 2 || got > sizeof reply ||
        reply[0] != 0x85)
        return {};
    std::string name;
    for (size_t i = 1; i < got && reply[i] != 0; ++i)
        name += (reply[i] >= 0x20 && reply[i] < 0x7F) ? char(reply[i]) : '?';
    return name;
}

} // namespace corva::dacs::helios
