// One plug-in source, built once per way of breaking the driver contract. Every call is logged;
// the tests read the log through CorvaTestEvents.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "kvd.h"

namespace {

// The enumerators are matched against MISBEHAVE_VARIANT by number: NoRegister is 1, NoDraw 5 and
// Kestavel 13, which the #if lines below use to drop KVRegisterDriver, KVDraw and KVNumDevices.
// Reordering them changes which export each build lacks.
enum Variant {
    Basic,
    NoRegister,
    WrongType,
    Refuse,
    ThrowRegister,
    NoDraw,
    NotPresent,
    MultiChannel,
    HugeChannels,
    Transfer,
    FailHalt,
    Thrower,
    LongName,
    Kestavel,
    Outputs
};
// Constant, so each build carries only its own variant's behaviour.
constexpr Variant V = Variant(MISBEHAVE_VARIANT);
// Only these three variants offer output channels; KVOutputChannels answers KV_NONE for all
// others.
constexpr bool HasOutputs = V == NoDraw || V == NotPresent || V == Outputs;
// The sizes reported by KVOCNumDevices, KVOCNumChannels and KVOCSubNum.
constexpr int OcDevices = 2, OcChannels = 3, OcValues = 4;

std::mutex mutex;
// One line per call, newline-terminated, read and cleared by the tests.
std::string events;

void Log(const std::string& e) {
    std::lock_guard lock(mutex);
    events += e;
    events += '\n';
}

// A call that enters while another is still inside the plug-in is logged as "overlap": the host
// promises never to do that.
std::atomic<int> inside{0};
// Counts calls in progress. Only initshow, haltshow, draw and change take one, so only overlaps
// among these four are logged.
struct TInside {
    TInside() {
        if (inside.fetch_add(1) != 0) Log("overlap");
    }
    ~TInside() { inside.fetch_sub(1); }
    TInside(const TInside&) = delete;
    TInside& operator=(const TInside&) = delete;
};
std::atomic<int> stallMs{0}, stallDraws{0};

} // namespace

extern "C" {

// The next count draws take ms milliseconds each, as a plug-in stuck on its hardware would.
KVEXPORT void CorvaTestStallDraws(int ms, int count) {
    // Two separate stores: the tests set both before the draws they mean to stall.
    stallMs = ms;
    stallDraws = count;
}

// The log so far, copied into buf (truncated to size - 1 characters); returns its full length.
KVEXPORT int CorvaTestEvents(char* buf, int size) {
    std::lock_guard lock(mutex);
    if (size > 0) {
        // size - 1 leaves room for the zero. With a 10-character log and size 5, four characters
        // are copied and 10 is returned, so the caller can see that it was truncated.
        const size_t n = std::min(size_t(size - 1), events.size());
        std::memcpy(buf, events.data(), n);
        buf[n] = 0;
    }
    return int(events.size());
}
KVEXPORT void CorvaTestClear() {
    std::lock_guard lock(mutex);
    events.clear();
}

#if MISBEHAVE_VARIANT != 1
KVEXPORT uint16_t KVAPI KVRegisterDriver(char* type) {
    Log("register");
    // The exception leaves through the C export on purpose: it tests how the host copes.
    if (V == ThrowRegister) throw std::runtime_error("registration failed");
    // "KVDevicX" has the same length as the right type, so only its last letter differs. Refuse
    // returns 0xFFFF, which is KV_NONE; all other variants return driver id 7.
    std::memcpy(type, V == WrongType ? "KVDevicX" : "KVDevice", 9);
    return V == Refuse ? 0xFFFF : 7;
}
#endif

KVEXPORT KVBool KVAPI KVDevicePresent(void) {
    // Only the low byte counts as the boolean. NotPresent's 0xFF00 is nonzero but reads as false,
    // while 0x101 reads as true; this checks that the host looks only at that byte.
    return V == NotPresent ? 0xFF00u : 0x101u;
}

KVEXPORT uint16_t KVAPI KVKind(void) {
    // 0 means a frame device; Transfer reports only the transfer bit.
    return V == Transfer ? KV_KIND_TRANSFER : 0;
}

KVEXPORT void KVAPI KVGetName(char* name) {
    switch (V) {
    case LongName:
        std::memset(name, 'N', 40);
        break; // no terminating zero, and past the 21 bytes
    case Kestavel:
        // Each copy length includes the terminating zero.
        std::memcpy(name, "Kestavel USB-Box", 17);
        break;
    case MultiChannel:
        std::memcpy(name, "Multi", 6);
        break;
    case NoDraw:
        std::memcpy(name, "No draw", 8);
        break;
    default:
        std::memcpy(name, "Test device", 12);
        break;
    }
}

KVEXPORT void KVAPI KVPortHandle(intptr_t handle) {
    Log("porthandle " + std::to_string(handle));
}

#if MISBEHAVE_VARIANT != 13
KVEXPORT uint16_t KVAPI KVNumDevices(uint32_t id) {
    Log("numdevices " + std::to_string(id));
    if (V == Thrower) throw std::runtime_error("count");
    // HugeChannels reports 5000, above KV_MAX_CHANNEL (1000), to test the host's limit.
    return V == MultiChannel ? 8 : V == HugeChannels ? 5000 : 1;
}
#endif

KVEXPORT KVBool KVAPI KVInitDevice(uint32_t id) {
    Log("initdevice " + std::to_string(id));
    if (V == Thrower) throw std::runtime_error("init");
    return 1;
}

KVEXPORT KVBool KVAPI KVHalt(void) {
    Log("halt");
    if (V == Thrower) throw std::runtime_error("halt");
    return 1;
}

KVEXPORT KVBool KVAPI KVInitShow(uint32_t id, int32_t channel) {
    const TInside call;
    Log("initshow " + std::to_string(id) + " " + std::to_string(channel));
    if (V == Thrower) throw std::runtime_error("initshow");
    return 1;
}

KVEXPORT KVBool KVAPI KVHaltShow(uint32_t, int32_t channel) {
    const TInside call;
    Log("haltshow " + std::to_string(channel));
    // FailHalt throws from haltshow only; the other calls behave as in Basic.
    if (V == Thrower || V == FailHalt) throw std::runtime_error("haltshow");
    return 1;
}

KVEXPORT KVBool KVAPI KVParams(uint32_t, int32_t channel, const TDriverParams* p) {
    Log("params " + std::to_string(channel) + " " + std::to_string(p->Size) + " " +
        std::to_string(p->ScanSpeed) + " " + std::to_string(p->InvertBlanking));
    if (V == Thrower) throw std::runtime_error("params");
    return 1;
}

#if MISBEHAVE_VARIANT != 5
KVEXPORT void KVAPI KVDraw(uint32_t, int32_t channel, const TDriverPoint* points, int32_t count) {
    const TInside call;
    std::string e = "draw " + std::to_string(channel) + " " + std::to_string(count);
    // First and last X let a test see which points arrived and in which order.
    if (count > 0) e += " " + std::to_string(points[0].X) + "," + std::to_string(points[count - 1].X);
    Log(e);
    // The draw is logged before it stalls, so the log shows it entered even while it is still
    // sleeping.
    if (stallDraws.load() > 0) {
        --stallDraws;
        std::this_thread::sleep_for(std::chrono::milliseconds(stallMs.load()));
    }
    if (V == Thrower) throw std::runtime_error("draw");
}
#endif

KVEXPORT void KVAPI KVChangeFrame(uint32_t) {
    const TInside call;
    Log("change");
    if (V == Thrower) throw std::runtime_error("change");
}

KVEXPORT uint16_t KVAPI KVOutputChannels(void) {
    // Without outputs, KV_NONE tells the host there are none.
    return HasOutputs ? 3 : 0xFFFF;
}
KVEXPORT uint16_t KVAPI KVOCNumDevices(uint32_t) {
    return OcDevices;
}
KVEXPORT uint16_t KVAPI KVOCNumChannels(uint32_t, uint32_t) {
    return OcChannels;
}
KVEXPORT uint16_t KVAPI KVOCSubNum(uint32_t, uint32_t, uint32_t) {
    return OcValues;
}
KVEXPORT KVBool KVAPI KVOCSet(uint32_t handle, uint32_t device, uint32_t channel, uint32_t first,
                              uint32_t last, const int32_t* values) {
    std::string e = "ocset " + std::to_string(handle) + " " + std::to_string(device) + " " +
                    std::to_string(channel) + " " + std::to_string(first) + " " + std::to_string(last);
    // values holds last - first + 1 entries, indexed from first; e.g. first 2, last 3 logs
    // values[0] and values[1].
    for (uint32_t i = first; i <= last; ++i)
        e += " " + std::to_string(values[i - first]);
    Log(e);
    return 1;
}
KVEXPORT void KVAPI KVOCReset(uint32_t) {
    Log("ocreset");
}

} // extern "C"
