/*
 * Reads and writes the Ether Dream wire format at fixed byte offsets, little-endian. The parsers
 * check the size first, then copy fields; the response and broadcast parsers hand their trailing
 * 20-byte status to ParseStatus. The writers fill a caller's buffer and return the byte count,
 * which the sender uses as the send length.
 */
#include "plugins/etherdream/EtherDreamProtocol.h"

#include <cstring>

#include "plugins/common/DacNet.h"

namespace corva::dacs::etherdream {

bool ParseStatus(const uint8_t* d, size_t size, TStatus& s) {
    if (!d || size < StatusSize) return false;
    s.Protocol = d[0];
    s.LightEngine = d[1];
    s.Playback = d[2];
    s.Source = d[3];
    s.LightFlags = GetLE16(d + 4);
    s.PlaybackFlags = GetLE16(d + 6);
    s.SourceFlags = GetLE16(d + 8);
    s.Fullness = GetLE16(d + 10);
    s.PointRate = GetLE32(d + 12);
    s.PointCount = GetLE32(d + 16);
    return true;
}

bool ParseResponse(const uint8_t* d, size_t size, TResponse& r) {
    // A reply is exactly 22 bytes: the response code, the echoed command, then the status.
    if (!d || size != ResponseSize) return false;
    r.Response = d[0];
    r.Command = d[1];
    return ParseStatus(d + 2, StatusSize, r.Status);
}

bool ParseBroadcast(const uint8_t* d, size_t size, TBroadcast& b) {
    // Layout: 6-byte MAC, two revisions, capacity at offset 10, maximum rate at 12, then the
    // status from 16 to 36.
    if (!d || size != BroadcastSize) return false;
    std::memcpy(b.Mac, d, 6);
    b.HardwareRevision = GetLE16(d + 6);
    b.SoftwareRevision = GetLE16(d + 8);
    b.BufferCapacity = GetLE16(d + 10);
    b.MaxPointRate = GetLE32(d + 12);
    return ParseStatus(d + 16, StatusSize, b.Status);
}

size_t MakeBegin(uint8_t* out, uint16_t lowWater, uint32_t rate) {
    out[0] = CmdBegin;
    PutLE16(out + 1, lowWater);
    PutLE32(out + 3, rate);
    return 7;
}

size_t MakeQueueRate(uint8_t* out, uint32_t rate) {
    out[0] = CmdQueueRate;
    PutLE32(out + 1, rate);
    return 5;
}

size_t MakeDataHeader(uint8_t* out, uint16_t count) {
    out[0] = CmdData;
    PutLE16(out + 1, count);
    return 3;
}

void PutPoint(uint8_t* out, const TDacPoint& p, uint16_t control) {
    PutLE16(out, control);
    PutLE16(out + 2, uint16_t(SignedX(p.X)));
    PutLE16(out + 4, uint16_t(SignedY(p.Y)));
    // For a value of 0..255, times 257 fills 16 bits exactly: 255 gives 65535, 128 gives 32896.
    PutLE16(out + 6, uint16_t(p.R * 257));
    PutLE16(out + 8, uint16_t(p.G * 257));
    PutLE16(out + 10, uint16_t(p.B * 257));
    PutLE16(out + 12, uint16_t(p.I * 257));
    // The last two fields stay zero, so a point is always 18 bytes: control, x, y, four colours,
    // two zeros.
    PutLE16(out + 14, 0);
    PutLE16(out + 16, 0);
}

} // namespace corva::dacs::etherdream
