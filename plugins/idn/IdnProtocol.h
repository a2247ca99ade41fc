// The ILDA Digital Network wire format as this sender uses it: IDN-Hello discovery (scan and
// service map) and IDN-Stream channel messages carrying laser frames in continuous wave mode or in
// discrete frame mode.
// Every field is big-endian; replies from the network are checked before any field is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "plugins/common/DacPoints.h"

namespace corva::dacs::idn {

constexpr uint16_t Port = 7255;
// The largest UDP payload we send: fits an Ethernet frame with IP and UDP headers and room for
// tunnels.
constexpr size_t MaxPacket = 1454;

enum : uint8_t {
    CmdScanRequest = 0x10,
    CmdScanResponse = 0x11,
    CmdServiceMapRequest = 0x12,
    CmdServiceMapResponse = 0x13,
    CmdChannelMessage = 0x40,
    CmdClose = 0x44,
};

enum : uint8_t {
    StatusRealtime = 0x01,
    StatusOccupied = 0x10,
    StatusExcluded = 0x20,
    StatusOffline = 0x40,
    StatusMalfunction = 0x80,
};

constexpr uint8_t ServiceLaserProjector = 0x80;

// A unit's answer to a scan.
struct TScanReply {
    uint8_t Status = 0;
    uint8_t Version = 0;
    uint8_t UnitId[16] = {};
    std::string HostName;
    // Unit ID as hex text (its length byte says how many bytes count).
    std::string UnitIdText() const;
};

struct TServiceEntry {
    uint8_t ServiceId = 0, ServiceType = 0, Flags = 0, Relay = 0;
    std::string Name;
};

// Parses a scan reply (packet header included); false for anything malformed or too short.
bool ParseScanReply(const uint8_t* data, size_t size, TScanReply& out);
// Parses a service-map reply (packet header included); only service entries are returned (relay
// entries are skipped); false when malformed.
bool ParseServiceMap(const uint8_t* data, size_t size, std::vector<TServiceEntry>& services);

// A request of 4 bytes: command, flags 0 (client group 0), sequence.
void MakeRequest(uint8_t* out4, uint8_t command, uint16_t sequence);

// Builds the packets of one frame for one channel. In frame mode (discrete) the first packet
// carries the chunk header with the frame's duration and further packets are sequel fragments; in
// wave mode (continuous) every packet is a whole chunk of samples with its own duration and
// timestamp, so a receiver never has to reassemble fragments. The channel configuration rides on
// the first packet when config is set. Buffers are owned and reused; nothing allocates after
// construction.
class TFrameWriter {
public:
    // Bytes of one sample: x, y as signed 16-bit, then red, green, blue, intensity.
    static constexpr size_t SampleSize = 8;

    TFrameWriter();
    // Begins a frame. channelId 0..63; the points must stay valid until the last packet is taken.
    void Begin(uint8_t channelId, uint8_t serviceId, uint32_t timestampUs, uint32_t durationUs,
               const TDacPoint* points, size_t count, bool config, bool wave);
    // Writes the next packet with the given sequence number; false when the frame is done.
    bool Next(uint16_t sequence, const uint8_t*& packet, size_t& size);

    // A channel message that closes the channel (configuration with the close flag).
    size_t MakeClose(uint8_t* out, uint8_t channelId, uint8_t serviceId, uint16_t sequence,
                     uint32_t timestampUs);

private:
    uint8_t buf_[MaxPacket];
    uint8_t channel_ = 0, service_ = 0;
    uint32_t timestamp_ = 0, duration_ = 0;
    const TDacPoint* points_ = nullptr;
    size_t count_ = 0, sent_ = 0;
    bool config_ = false, first_ = true, wave_ = false;
};

} // namespace corva::dacs::idn
