// The Ether Dream wire format: the DAC's status, its one-a-second UDP broadcast, the replies to
// TCP commands and the 18-byte point. Little-endian and packed; replies are checked for their
// exact size before any field is read.
#pragma once

#include <cstddef>
#include <cstdint>

#include "plugins/common/DacPoints.h"

namespace corva::dacs::etherdream {

constexpr uint16_t BroadcastPort = 7654;
constexpr uint16_t CommandPort = 7765;
constexpr size_t StatusSize = 20;
constexpr size_t ResponseSize = 22;
constexpr size_t BroadcastSize = 36;
constexpr size_t PointSize = 18;

enum : uint8_t { LightReady = 0, LightWarmup = 1, LightCooldown = 2, LightEStop = 3 };
enum : uint8_t { PlaybackIdle = 0, PlaybackPrepared = 1, PlaybackPlaying = 2 };
// Playback flag: the last stream ended because the buffer ran dry.
constexpr uint16_t PlaybackUnderflow = 0x0002;

enum : uint8_t {
    RespAck = 'a',
    RespFull = 'F',
    RespInvalid = 'I',
    RespEStop = '!',
};

enum : uint8_t {
    CmdPrepare = 'p',
    CmdBegin = 'b',
    CmdQueueRate = 'q',
    CmdData = 'd',
    CmdStop = 's',
    CmdClearEStop = 'c',
    CmdPing = '?',
};

// Control bit of a point: switch to the next queued rate at this point.
constexpr uint16_t PointRateChange = 0x8000;

struct TStatus {
    uint8_t Protocol = 0, LightEngine = 0, Playback = 0, Source = 0;
    uint16_t LightFlags = 0, PlaybackFlags = 0, SourceFlags = 0, Fullness = 0;
    uint32_t PointRate = 0, PointCount = 0;
};

struct TResponse {
    uint8_t Response = 0, Command = 0;
    TStatus Status;
};

struct TBroadcast {
    uint8_t Mac[6] = {};
    uint16_t HardwareRevision = 0, SoftwareRevision = 0, BufferCapacity = 0;
    uint32_t MaxPointRate = 0;
    TStatus Status;
};

bool ParseStatus(const uint8_t* data, size_t size, TStatus& out);
bool ParseResponse(const uint8_t* data, size_t size, TResponse& out);
bool ParseBroadcast(const uint8_t* data, size_t size, TBroadcast& out);

// Writers of the commands with arguments; each returns the bytes written.
size_t MakeBegin(uint8_t* out, uint16_t lowWater, uint32_t rate);
size_t MakeQueueRate(uint8_t* out, uint32_t rate);
// The header of a data command for count points; the points follow it.
size_t MakeDataHeader(uint8_t* out, uint16_t count);
// One point in the DAC's coordinates (y up, signed 16-bit) and 16-bit colours.
void PutPoint(uint8_t* out, const TDacPoint& p, uint16_t control);

} // namespace corva::dacs::etherdream
