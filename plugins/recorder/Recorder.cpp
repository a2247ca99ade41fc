// The recorder plug-ins: see README.md for the file format.
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "kvd.h"

namespace {

#ifdef CORVA_RECORDER_REALTIME
// Chosen at build time by CORVA_RECORDER_REALTIME, so one source gives two plug-ins. RealTime
// decides whether KVDraw writes one timestamped line per point or one frame record, and which kind
// KVKind reports.
constexpr bool RealTime = true;
constexpr const char* Name = "Corva RT recorder";
constexpr const char* FileVariable = "CORVA_RTRECORDER_FILE";
#else
constexpr bool RealTime = false;
constexpr const char* Name = "Corva recorder";
constexpr const char* FileVariable = "CORVA_RECORDER_FILE";
#endif
// KVNumDevices reports this count, ValidChannel refuses channels outside 0..3, and speed holds one
// entry per channel.
constexpr int Channels = 4;

// Guards out, speed and opened; every export that touches them takes it, so lines from different
// threads never interleave.
std::mutex mutex;
FILE* out = nullptr;
// The last ScanSpeed given per channel, written into each frame or point record; KVInitDevice
// resets every entry to 10000.
std::array<int32_t, Channels> speed{};
// Time base for the microsecond timestamps of real-time point records.
std::chrono::steady_clock::time_point opened;

bool ValidChannel(int32_t ch) {
    return ch >= 0 && ch < Channels;
}

// With withValue the format gets exactly one int; without it, fputs writes the text as it stands.
// The flush lets a reader see each event at once.
void Event(const char* format, int32_t value, bool withValue) {
    std::lock_guard lock(mutex);
    if (!out) return;
    if (withValue)
        std::fprintf(out, format, value);
    else
        std::fputs(format, out);
    std::fflush(out);
}

} // namespace

extern "C" {

KVEXPORT uint16_t KVAPI KVRegisterDriver(char* type) {
    // Nine bytes: the eight characters and the terminating zero, inside the host's 11-byte buffer;
    // 1 is the driver id.
    std::memcpy(type, "KVDevice", 9);
    return 1;
}

KVEXPORT KVBool KVAPI KVDevicePresent(void) {
    return 1;
}
KVEXPORT uint16_t KVAPI KVKind(void) {
    return RealTime ? KV_KIND_REALTIME : KV_KIND_FRAME;
}
KVEXPORT void KVAPI KVGetName(char* name) {
    std::snprintf(name, 21, "%s", Name);
}
KVEXPORT uint16_t KVAPI KVNumDevices(uint32_t) {
    return Channels;
}

KVEXPORT KVBool KVAPI KVInitDevice(uint32_t) {
    std::lock_guard lock(mutex);
    // A second KVInitDevice closes the earlier file and starts a new recording from scratch.
    if (out) std::fclose(out);
    out = nullptr;
    speed.fill(10000);
    opened = std::chrono::steady_clock::now();
    const char* path = std::getenv(FileVariable);
    // An unset or empty variable is still a success: the device works, but nothing is recorded.
    if (!path || !*path) return 1;
    out = std::fopen(path, "w");
    if (!out) return 0;
    // Header line, e.g. "corva-recorder 1 frame", followed by "open".
    std::fprintf(out, "corva-recorder 1 %s\nopen\n", RealTime ? "realtime" : "frame");
    std::fflush(out);
    return 1;
}

KVEXPORT KVBool KVAPI KVHalt(void) {
    std::lock_guard lock(mutex);
    if (out) {
        std::fputs("halt\n", out);
        std::fclose(out);
        out = nullptr;
    }
    return 1;
}

KVEXPORT KVBool KVAPI KVInitShow(uint32_t, int32_t channel) {
    if (!ValidChannel(channel)) return 0;
    Event("show %d\n", channel, true);
    return 1;
}

KVEXPORT KVBool KVAPI KVHaltShow(uint32_t, int32_t channel) {
    if (!ValidChannel(channel)) return 0;
    Event("haltshow %d\n", channel, true);
    return 1;
}

KVEXPORT KVBool KVAPI KVParams(uint32_t, int32_t channel, const TDriverParams* params) {
    // Size below 7 is refused. The speed is stored even while no file is open, so later records of
    // the session carry it.
    if (!ValidChannel(channel) || !params || params->Size < 7) return 0;
    std::lock_guard lock(mutex);
    speed[size_t(channel)] = params->ScanSpeed;
    if (out) {
        std::fprintf(out, "params %d %d %d\n", channel, int(params->ScanSpeed), int(params->InvertBlanking));
        std::fflush(out);
    }
    return 1;
}

KVEXPORT void KVAPI KVDraw(uint32_t, int32_t channel, const TDriverPoint* points, int32_t count) {
    if (!ValidChannel(channel) || !points || count < 0) return;
    std::lock_guard lock(mutex);
    if (!out) return;
    const int32_t pps = speed[size_t(channel)];
    // Every point of one call gets the same timestamp: microseconds since KVInitDevice. This
    // branch returns without flushing.
    if (RealTime) {
        const auto t =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - opened);
        for (int32_t i = 0; i < count; ++i) {
            const TDriverPoint& p = points[i];
            std::fprintf(out, "point %d %d %lld %u %u %u %u %u %u %u %u\n", channel, int(pps),
                         (long long)t.count(), p.X, p.Y, p.Z, p.R, p.G, p.B, p.Intensity, p.Repeat);
        }
        return;
    }
    // Frame mode: a header with the point count, then one P line per point; a count of 0 leaves
    // only the header.
    std::fprintf(out, "frame %d %d %d\n", channel, int(pps), int(count));
    for (int32_t i = 0; i < count; ++i) {
        const TDriverPoint& p = points[i];
        std::fprintf(out, "P %u %u %u %u %u %u %u %u\n", p.X, p.Y, p.Z, p.R, p.G, p.B, p.Intensity, p.Repeat);
    }
    std::fflush(out);
}

KVEXPORT void KVAPI KVChangeFrame(uint32_t) {
    // Channel-less event: the value 0 is never printed.
    Event("change\n", 0, false);
}

} // extern "C"
