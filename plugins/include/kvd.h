/* Driver plug-in ABI: the exports a laser output plug-in (.kvd) offers the host, and the two
 * records exchanged with it. Plain C so that plug-ins in any language can implement it; the same
 * header serves a 32-bit Windows build through KVAPI.
 *
 * Calling order (host side): KVRegisterDriver once after loading; KVDevicePresent, KVKind,
 * KVGetName, KVPortHandle once when the host wraps the plug-in; KVNumDevices on the first
 * channel-count query; then KVInitDevice / KVInitShow / KVParams / KVDraw / KVChangeFrame /
 * KVHaltShow / KVHalt as output starts, runs and stops. Calls may come from the user-interface
 * thread or the play thread, never from both at once for the same channel. */
#ifndef CORVA_KVD_H
#define CORVA_KVD_H

#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
#define KVAPI __stdcall
#else
#define KVAPI
#endif

#if defined(_WIN32)
#define KVEXPORT __declspec(dllexport)
#else
#define KVEXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 1)
/* One output point, 15 bytes, little-endian. */
typedef struct TDriverPoint {
    uint16_t X;           /* 0..4095 after projector correction */
    uint16_t Y;           /* 0..4095, y grows downwards */
    uint16_t Z;           /* 2048 for blanking points */
    uint8_t R, G, B;      /* 0..255 */
    uint8_t Reserved1[3]; /* not written by the host */
    uint8_t Intensity;    /* 0: beam off; otherwise the intensity */
    uint8_t Reserved2;    /* not written by the host */
    uint8_t Repeat;       /* extra emissions the device shall make of this point */
} TDriverPoint;

/* Output parameters of one channel, 7 bytes. */
typedef struct TDriverParams {
    uint16_t Size;          /* always 7 */
    int32_t ScanSpeed;      /* points per second */
    uint8_t InvertBlanking; /* 0 or 1 */
} TDriverParams;
#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(TDriverPoint) == 15, "TDriverPoint is 15 bytes");
static_assert(sizeof(TDriverParams) == 7, "TDriverParams is 7 bytes");
#else
_Static_assert(sizeof(TDriverPoint) == 15, "TDriverPoint is 15 bytes");
_Static_assert(sizeof(TDriverParams) == 7, "TDriverParams is 7 bytes");
#endif

/* A point buffer holds this many records (indices 0..15000). */
#define KV_BUFFER_POINTS 15001
/* Highest channel number the host keeps state for. */
#define KV_MAX_CHANNEL 1000
/* Returned by KVRegisterDriver and KVOutputChannels for "none". */
#define KV_NONE 0xFFFFu
/* Kind bits returned by KVKind (0 means a frame device). */
#define KV_KIND_FRAME 1u
#define KV_KIND_REALTIME 2u
#define KV_KIND_TRANSFER 4u

/* Booleans cross the ABI in the low byte of a 32-bit value. */
typedef uint32_t KVBool;

/* The plug-in writes its type string ("KVDevice" followed by up to 3 characters) into an
 * 11-byte buffer and returns its driver id, or KV_NONE to refuse. */
typedef uint16_t(KVAPI* KVRegisterDriverFn)(char* typeBuffer11);
typedef KVBool(KVAPI* KVDevicePresentFn)(void);
typedef uint16_t(KVAPI* KVKindFn)(void);
typedef void(KVAPI* KVGetNameFn)(char* nameBuffer21);
typedef void(KVAPI* KVPortHandleFn)(intptr_t portHandle);
typedef uint16_t(KVAPI* KVNumDevicesFn)(uint32_t driverId);
typedef KVBool(KVAPI* KVInitDeviceFn)(uint32_t driverId);
typedef KVBool(KVAPI* KVHaltFn)(void);
typedef KVBool(KVAPI* KVInitShowFn)(uint32_t driverId, int32_t channel);
typedef KVBool(KVAPI* KVHaltShowFn)(uint32_t driverId, int32_t channel);
typedef KVBool(KVAPI* KVParamsFn)(uint32_t driverId, int32_t channel, const TDriverParams* params);
typedef void(KVAPI* KVDrawFn)(uint32_t driverId, int32_t channel, const TDriverPoint* points, int32_t count);
typedef void(KVAPI* KVChangeFrameFn)(uint32_t driverId);
typedef int32_t(KVAPI* KVCapsFn)(void);
typedef void(KVAPI* KVSetupDlgFn)(void);
typedef int32_t(KVAPI* KVGetErrorFn)(void);

/* Optional output-channel interface: switched outputs with several values each. */
typedef uint16_t(KVAPI* KVOutputChannelsFn)(void);
typedef uint16_t(KVAPI* KVOCNumDevicesFn)(uint32_t handle);
typedef uint16_t(KVAPI* KVOCNumChannelsFn)(uint32_t handle, uint32_t device);
typedef uint16_t(KVAPI* KVOCSubNumFn)(uint32_t handle, uint32_t device, uint32_t channel);
typedef KVBool(KVAPI* KVOCSetFn)(uint32_t handle, uint32_t device, uint32_t channel, uint32_t first,
                                 uint32_t last, const int32_t* values);
typedef void(KVAPI* KVOCResetFn)(uint32_t handle);

/* ---- Optional, our own: settings kept by the host --------------------------------------------
 * KVConfigure hands the plug-in one setting the user keeps in the host's configuration (corva.ini,
 * section "DACs"): key and value as zero-terminated UTF-8 text; an empty value means "not set"
 * (the plug-in's own default). Before every scan the host calls it once for each key it keeps,
 * then KVDevicePresent; the plug-in applies the values to its next search for devices, and the
 * first KVDevicePresent after a KVConfigure searches again (this is how the user's "Rescan"
 * reaches it). The plug-in answers false for a key it does not know and otherwise ignores it.
 * Settings the plug-in also takes from environment variables: a variable that is set wins.
 * A plug-in without this export is never called with it. */
typedef KVBool(KVAPI* KVConfigureFn)(const char* key, const char* value);
/* ---- end of KVConfigure ---------------------------------------------------------------------- */

/* Optional, our own: what a channel of the plug-in has really sent to its DAC since its show
 * started, so that the host can tell a dark projector from a working one. Size is set by the
 * caller; the plug-in fills the fields that fit and returns false for a channel it does not have. */
#pragma pack(push, 1)
typedef struct TKVChannelCounts {
    uint32_t Size;      /* sizeof(TKVChannelCounts), set by the caller */
    uint32_t Connected; /* 1 while the DAC answers (or, for a connectionless DAC, takes packets) */
    uint64_t Frames;    /* frames (or packets of points) sent to the DAC */
    uint64_t Points;    /* points sent to the DAC */
    uint64_t Refused;   /* points the DAC refused or that were lost on their way */
} TKVChannelCounts;
#pragma pack(pop)
typedef KVBool(KVAPI* KVChannelCountsFn)(uint32_t driverId, int32_t channel, TKVChannelCounts* counts);

/* ---- Optional, our own: how a channel's DAC is doing now ------------------------------------
 * KVGetStatus fills a TKVChannelStatus for one channel, for the host's status display and for
 * "corva-cli devices --status". It never waits for the DAC unless the caller sets
 * KV_STATUS_ASK: then a channel that is not streaming may ask its DAC (up to about a second).
 * The caller sets Size (at least sizeof(TKVChannelStatus)) and Flags and zeroes the rest; the
 * plug-in returns false for a channel it does not have or a Size too small. A plug-in without
 * this export is shown as "unknown". */
#define KV_STATUS_ASK 1u /* Flags: a channel that is not streaming may ask its DAC now */

#define KV_STATE_UNKNOWN 0u   /* the plug-in cannot tell */
#define KV_STATE_IDLE 1u      /* found, not streaming (no show started) */
#define KV_STATE_CONNECTED 2u /* streaming, or answering when asked */
#define KV_STATE_LOST 3u      /* does not answer; the plug-in keeps trying */
#define KV_STATE_ESTOP 4u     /* in an emergency stop; Reason says why */
#define KV_STATE_REFUSING 5u  /* answers but refuses points */

#pragma pack(push, 1)
typedef struct TKVChannelStatus {
    uint32_t Size;       /* sizeof(TKVChannelStatus), set by the caller */
    uint32_t Flags;      /* KV_STATUS_ASK, set by the caller */
    uint32_t State;      /* KV_STATE_... */
    uint32_t BufferFill; /* points waiting in the DAC's buffer (the plug-in's latest estimate) */
    uint32_t BufferSize; /* points the DAC's buffer holds; 0 when it has none the plug-in sees */
    int32_t Rate;        /* points per second the DAC plays now; 0 when it does not play */
    int32_t MaxRate;     /* the highest rate the channel takes */
    uint64_t Points;     /* points that reached the DAC since the show started */
    uint64_t Refused;    /* points the DAC refused or that were lost on their way */
    char Reason[96];     /* why it is lost, stopped or refusing, in words; zero-terminated */
} TKVChannelStatus;
#pragma pack(pop)
#ifdef __cplusplus
static_assert(sizeof(TKVChannelStatus) == 140, "TKVChannelStatus is 140 bytes");
#else
_Static_assert(sizeof(TKVChannelStatus) == 140, "TKVChannelStatus is 140 bytes");
#endif
typedef KVBool(KVAPI* KVGetStatusFn)(uint32_t driverId, int32_t channel, TKVChannelStatus* status);
/* ---- end of KVGetStatus ---------------------------------------------------------------------- */

#ifdef __cplusplus
}
#endif

#endif
