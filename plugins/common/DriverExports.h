// The exports of a DAC plug-in, forwarding the host's calls to the plug-in's driver object.
// Include this in exactly one source file of a plug-in, after defining TheDriver() there. No
// exception leaves a plug-in: every export catches its own failures and answers "false" or nothing.
#pragma once

#include <algorithm>
#include <cstring>

#include "plugins/common/DacDriver.h"
#include "plugins/common/DacEnv.h"
#include "plugins/include/kvd.h"

namespace corva::dacs {
TDacDriver& TheDriver();
}

#define CORVA_KVD_GUARD(fallback, body)                                                                      \
    try {                                                                                                    \
        body;                                                                                                \
    } catch (...) {                                                                                          \
        return fallback;                                                                                     \
    }

extern "C" {

// Our driver id; any value but KV_NONE is accepted by the host.
KVEXPORT uint16_t KVAPI KVRegisterDriver(char* typeBuffer11) {
    if (!typeBuffer11) return KV_NONE;
    std::memset(typeBuffer11, 0, 11);
    std::memcpy(typeBuffer11, "KVDevice", 8);
    return 1;
}

KVEXPORT KVBool KVAPI KVDevicePresent(void){CORVA_KVD_GUARD(0, return corva::dacs::TheDriver().Present())}

KVEXPORT uint16_t KVAPI KVKind(void) {
    return KV_KIND_FRAME;
}

KVEXPORT void KVAPI KVGetName(char* nameBuffer21) {
    if (!nameBuffer21) return;
    std::memset(nameBuffer21, 0, 21);
    const char* name = corva::dacs::TheDriver().DeviceName();
    std::memcpy(nameBuffer21, name, std::min<size_t>(std::strlen(name), 20));
}

// A setting the host keeps for the DAC plug-ins (kvd.h); the next KVDevicePresent searches again
// with it.
KVEXPORT KVBool KVAPI KVConfigure(const char* key, const char* value) {
    CORVA_KVD_GUARD(0, corva::dacs::TheDriver().SearchAgain();
                    return corva::dacs::ConfigureSetting(key, value))
}

KVEXPORT uint16_t KVAPI KVNumDevices(uint32_t){
    CORVA_KVD_GUARD(0, return corva::dacs::TheDriver().NumDevices())}

KVEXPORT KVBool KVAPI KVInitDevice(uint32_t){CORVA_KVD_GUARD(0, return corva::dacs::TheDriver().InitDevice())}

KVEXPORT KVBool KVAPI KVHalt(void){CORVA_KVD_GUARD(0, return corva::dacs::TheDriver().Halt())}

KVEXPORT KVBool KVAPI KVInitShow(uint32_t, int32_t channel){
    CORVA_KVD_GUARD(0, return corva::dacs::TheDriver().InitShow(channel))}

KVEXPORT KVBool KVAPI KVHaltShow(uint32_t, int32_t channel){
    CORVA_KVD_GUARD(0, return corva::dacs::TheDriver().HaltShow(channel))}

KVEXPORT KVBool KVAPI KVParams(uint32_t, int32_t channel, const TDriverParams* params){
    CORVA_KVD_GUARD(0, return corva::dacs::TheDriver().Params(channel, params))}

KVEXPORT void KVAPI KVDraw(uint32_t, int32_t channel, const TDriverPoint* points, int32_t count){
    CORVA_KVD_GUARD(, corva::dacs::TheDriver().Draw(channel, points, count))}

KVEXPORT void KVAPI KVChangeFrame(uint32_t){CORVA_KVD_GUARD(, corva::dacs::TheDriver().ChangeFrame())}

KVEXPORT int32_t KVAPI KVGetError(void) {
    return corva::dacs::LastKvdError();
}

// Not part of the host's contract: one line per channel (DAC kind, name, address, limits) for
// listings such as "corva-cli devices". False for a channel that does not exist.
KVEXPORT KVBool KVAPI KVChannelInfo(uint32_t, int32_t channel, char* text, int32_t size) {
    CORVA_KVD_GUARD(0, return corva::dacs::TheDriver().ChannelInfo(channel, text, size))
}

// Not part of the host's contract: what the channel sent to its DAC (frames, points, refused
// points) since its show started, and whether the DAC is reachable.
KVEXPORT KVBool KVAPI KVChannelCounts(uint32_t, int32_t channel, TKVChannelCounts* counts) {
    CORVA_KVD_GUARD(0, return corva::dacs::TheDriver().ChannelCounts(channel, counts))
}

// Optional export: how the channel's DAC is doing now (connected, lost, emergency stop and why,
// buffer, rate, refused points).
KVEXPORT KVBool KVAPI KVGetStatus(uint32_t, int32_t channel, TKVChannelStatus* status) {
    CORVA_KVD_GUARD(0, return corva::dacs::TheDriver().GetStatus(channel, status))
}

} // extern "C"
