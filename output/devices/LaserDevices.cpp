/*
 * Loads laser driver plug-ins from shared libraries and drives them. TLaserDevice resolves one
 * library's KV exports, serialises every call to them under its mutex, and catches exceptions the
 * plug-in throws. TOutputDevice wraps the same library's switched-output interface. TLaserDevices
 * scans folders in three steps: LoadDrivers loads each file, Probe asks the plug-in (on a thread
 * per plug-in or inline), and Merge rebuilds Devices, OutputDevices and the scan report from the
 * finished probes. It also tracks the selected device and channel and the physical devices built
 * on the plug-ins. The free functions at the end format DAC settings, status and the scan report
 * as text or JSON.
 */
#include "output/devices/LaserDevices.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>

#include "core/Json.h"
#include "core/Settings.h"

namespace corva {

namespace {

// A null library gives a null function. So does an absent export, because dlsym then returns null.
// The object pointer is copied bytewise into the function pointer type; the static_assert ensures
// both have the same size.
template <typename Fn> Fn Resolve(void* library, const char* name) {
    if (!library) return nullptr;
    void* symbol = dlsym(library, name);
    Fn fn = nullptr;
    static_assert(sizeof(fn) == sizeof(symbol));
    std::memcpy(&fn, &symbol, sizeof fn);
    return fn;
}

// Booleans come back in the low byte of the result.
bool KVTrue(KVBool v) {
    // Only the low byte counts. A result of 0x100 is therefore false and 0x101 is true.
    return (v & 0xFFu) != 0;
}

// Names and type strings are read into buffers far larger than the contract's so that a plug-in
// that writes a little past its 11 or 21 bytes does not overwrite the host's stack.
constexpr size_t SlackBuffer = 256;

// Lowercases ASCII letters only, so ".KVD" and ".kvd" both match the scan's filter.
std::string LowerExtension(const std::filesystem::path& p) {
    std::string ext = p.extension().string();
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return ext;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TLaserDevice

template <typename F> bool TLaserDevice::Guard(F&& call) noexcept {
    // Any C++ exception that escapes the plug-in call is swallowed and counted in faults_. The
    // false result tells the caller that the values the call should have set cannot be relied on.
    try {
        call();
        return true;
    } catch (...) {
        faults_.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
}

// An export the plug-in lacks stays null. Callers test the pointers before use, and IsPresent
// refuses a plug-in without KVDraw.
TLaserDevice::TLaserDevice(void* library, uint16_t driverId, intptr_t portHandle)
    : library_(library), driverId_(driverId) {
    kv_.DevicePresent = Resolve<KVDevicePresentFn>(library, "KVDevicePresent");
    kv_.Caps = Resolve<KVCapsFn>(library, "KVCaps");
    kv_.Kind = Resolve<KVKindFn>(library, "KVKind");
    kv_.InitDevice = Resolve<KVInitDeviceFn>(library, "KVInitDevice");
    kv_.ChangeFrame = Resolve<KVChangeFrameFn>(library, "KVChangeFrame");
    kv_.InitShow = Resolve<KVInitShowFn>(library, "KVInitShow");
    kv_.Draw = Resolve<KVDrawFn>(library, "KVDraw");
    kv_.Halt = Resolve<KVHaltFn>(library, "KVHalt");
    kv_.HaltShow = Resolve<KVHaltShowFn>(library, "KVHaltShow");
    kv_.SetupDlg = Resolve<KVSetupDlgFn>(library, "KVSetupDlg");
    kv_.Params = Resolve<KVParamsFn>(library, "KVParams");
    kv_.GetName = Resolve<KVGetNameFn>(library, "KVGetName");
    kv_.GetError = Resolve<KVGetErrorFn>(library, "KVGetError");
    kv_.NumDevices = Resolve<KVNumDevicesFn>(library, "KVNumDevices");
    kv_.PortHandle = Resolve<KVPortHandleFn>(library, "KVPortHandle");
    kv_.ChannelCounts = Resolve<KVChannelCountsFn>(library, "KVChannelCounts");
    kv_.GetStatus = Resolve<KVGetStatusFn>(library, "KVGetStatus");

    if (kv_.GetName) {
        // The buffer starts zeroed, so a plug-in that writes nothing gives an empty name.
        char name[SlackBuffer] = {};
        Guard([&] { kv_.GetName(name); });
        // 20 characters at most, whether or not the plug-in terminated them.
        deviceName_.assign(name, strnlen(name, 20));
    }
    // The port handle is handed over once, before any device call.
    if (kv_.PortHandle) Guard([&] { kv_.PortHandle(portHandle); });
    // Every channel starts at 10000 points per second until SetScanSpeed changes it.
    channelSpeed_.fill(10000);
}

TLaserDevice::~TLaserDevice() {
    Close();
}

bool TLaserDevice::IsPresent() {
    std::lock_guard lock(mutex_);
    // A plug-in asked again may have found more channels since.
    channelCountCache_ = -2;
    bool present = false;
    if (kv_.DevicePresent) Guard([&] { present = KVTrue(kv_.DevicePresent()); });
    if (!present || !kv_.Draw) return false;
    uint16_t kind = 0;
    if (kv_.Kind && !Guard([&] { kind = kv_.Kind(); })) kind = 0;
    kind_ = kind;
    FrameDevice = (kind & KV_KIND_FRAME) != 0 || kind == 0;
    RealTimeDevice = (kind & KV_KIND_REALTIME) != 0;
    TransferDevice = (kind & KV_KIND_TRANSFER) != 0;
    return true;
}

bool TLaserDevice::Open() {
    std::lock_guard lock(mutex_);
    if (opened_) return false;
    // opened_ is set before the driver answers. A second Open therefore returns false without
    // calling InitDevice again, and Close still halts a device whose InitDevice failed.
    opened_ = true;
    bool ok = false;
    if (kv_.InitDevice) Guard([&] { ok = KVTrue(kv_.InitDevice(driverId_)); });
    return ok;
}

void TLaserDevice::Close() {
    std::lock_guard lock(mutex_);
    // Close is a no-op unless Open ran. Every started show is halted before KVHalt.
    if (!opened_) return;
    // A device that closes must not leave a channel scanning.
    for (int32_t ch = 0; ch <= MaxChannel; ++ch)
        StopShowLocked(ch);
    if (kv_.Halt) Guard([&] { kv_.Halt(); });
    opened_ = false;
}

void TLaserDevice::StartShow(int32_t channel) {
    std::lock_guard lock(mutex_);
    // Starting a channel twice is ignored. The flag is set before KVInitShow runs, so StopShow
    // later halts the channel even if KVInitShow threw.
    if (!ValidChannel(channel) || showStarted_[size_t(channel)]) return;
    showStarted_[size_t(channel)] = true;
    if (kv_.InitShow) Guard([&] { kv_.InitShow(driverId_, channel); });
}

void TLaserDevice::StopShowLocked(int32_t channel) {
    // Checks only the fixed MaxChannel range and the started flag, so channels never started are
    // skipped without any plug-in call.
    if (channel < 0 || channel > MaxChannel || !showStarted_[size_t(channel)]) return;
    // The flag is cleared whether or not KVHaltShow succeeds, so a failed halt is not retried.
    if (kv_.HaltShow) Guard([&] { kv_.HaltShow(driverId_, channel); });
    showStarted_[size_t(channel)] = false;
}

void TLaserDevice::StopShow(int32_t channel) {
    std::lock_guard lock(mutex_);
    StopShowLocked(channel);
}

void TLaserDevice::StopAllShows() {
    std::lock_guard lock(mutex_);
    for (int32_t ch = 0; ch <= MaxChannel; ++ch)
        StopShowLocked(ch);
}

void TLaserDevice::SetScanSpeed(int32_t channel, int32_t pps) {
    std::lock_guard lock(mutex_);
    if (!ValidChannel(channel)) return;
    channelSpeed_[size_t(channel)] = pps;
    SendParamsLocked(channel);
}

void TLaserDevice::SetInvertBlanking(int32_t channel, bool invert) {
    std::lock_guard lock(mutex_);
    if (!ValidChannel(channel)) return;
    // Stored as 0 or 1, the form the params record carries.
    channelInvert_[size_t(channel)] = invert ? 1 : 0;
    SendParamsLocked(channel);
}

void TLaserDevice::SendParamsLocked(int32_t channel) {
    if (!kv_.Params) return;
    // Each call sends the channel's whole current state, speed and invert flag together, so either
    // setter also resends the other value.
    const TDriverParams params{7, channelSpeed_[size_t(channel)], channelInvert_[size_t(channel)]};
    Guard([&] { kv_.Params(driverId_, channel, &params); });
}

void TLaserDevice::SendParams(int32_t channel) {
    std::lock_guard lock(mutex_);
    if (ValidChannel(channel)) SendParamsLocked(channel);
}

// last is the index of the final point, not a count. For example, last 99 draws 100 points, and
// last -1 draws nothing and takes no lock.
void TLaserDevice::DrawPoints(int32_t channel, const TDriverPoint* buffer, int32_t last) {
    if (last < 0) return;
    std::lock_guard lock(mutex_);
    DrawLocked(channel, buffer, last + 1, false);
}

void TLaserDevice::DrawFrame(int32_t channel, const TDriverPoint* buffer, int32_t count) {
    std::lock_guard lock(mutex_);
    DrawLocked(channel, buffer, count, true);
}

void TLaserDevice::DrawLocked(int32_t channel, const TDriverPoint* buffer, int32_t count, bool frame) {
    // Null buffers, negative counts, counts above BufferPoints and invalid channels are dropped
    // silently.
    if (!buffer || count < 0 || count > BufferPoints || !ValidChannel(channel)) return;
    Guard([&] { kv_.Draw(driverId_, channel, buffer, count); });
    // frameSent_ marks data that FlipFrame may still present.
    frameSent_ = true;
    pointsHandedOver_[size_t(channel)].fetch_add(count, std::memory_order_relaxed);
    if (frame) {
        framesHandedOver_[size_t(channel)].fetch_add(1, std::memory_order_relaxed);
        // For a frame, a plug-in with KVChangeFrame flips at once. frameSent_ is cleared so a
        // later FlipFrame does not flip again.
        if (kv_.ChangeFrame) {
            frameSent_ = false;
            Guard([&] { kv_.ChangeFrame(driverId_); });
        }
    }
    // Release pairs with TryBlank's acquire. A caller that read handOvers_ earlier can tell
    // whether anything was drawn since.
    handOvers_.fetch_add(1, std::memory_order_release);
}

// Non-blocking. It blanks only if nobody holds the device lock and no hand-over happened since the
// caller read seen, so it never overrides fresh output. A real-time device gets one point with Z 0
// sent as plain points; other devices get one point sent as a frame.
bool TLaserDevice::TryBlank(int32_t channel, int64_t seen) {
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock() || handOvers_.load(std::memory_order_acquire) != seen) return false;
    if (!ValidChannel(channel) || !showStarted_[size_t(channel)]) return false;
    TDriverPoint blank{};
    const bool realTime = RealTimeDevice;
    blank.X = blank.Y = realTime ? 2047 : 2048;
    blank.Z = realTime ? 0 : 2048;
    DrawLocked(channel, &blank, 1, !realTime);
    return true;
}

void TLaserDevice::FlipFrame() {
    std::lock_guard lock(mutex_);
    // Flips only when data was drawn since the last flip, so repeated calls do not make the
    // plug-in show empty frames.
    if (!kv_.ChangeFrame || !frameSent_) return;
    frameSent_ = false;
    Guard([&] { kv_.ChangeFrame(driverId_); });
}

// Read without the device lock. Out-of-range channels report 0.
int64_t TLaserDevice::FramesHandedOver(int32_t channel) const {
    if (channel < 0 || channel > MaxChannel) return 0;
    return framesHandedOver_[size_t(channel)].load(std::memory_order_relaxed);
}

int64_t TLaserDevice::PointsHandedOver(int32_t channel) const {
    if (channel < 0 || channel > MaxChannel) return 0;
    return pointsHandedOver_[size_t(channel)].load(std::memory_order_relaxed);
}

bool TLaserDevice::ChannelCounts(int32_t channel, TKVChannelCounts& counts) {
    std::lock_guard lock(mutex_);
    if (!kv_.ChannelCounts || !ValidChannel(channel)) return false;
    TKVChannelCounts c{};
    // The plug-in is told the record size before the call. Size is reset afterwards because the
    // plug-in may have overwritten it.
    c.Size = sizeof c;
    bool ok = false;
    if (!Guard([&] { ok = KVTrue(kv_.ChannelCounts(driverId_, channel, &c)); }) || !ok) return false;
    c.Size = sizeof c;
    counts = c;
    return true;
}

bool TLaserDevice::ChannelStatus(int32_t channel, TKVChannelStatus& status, bool ask) {
    std::lock_guard lock(mutex_);
    if (!kv_.GetStatus || !ValidChannel(channel)) return false;
    // Handed over larger than the record, so that a plug-in writing past it harms nothing.
    union {
        TKVChannelStatus s;
        char slack[sizeof(TKVChannelStatus) + SlackBuffer];
    } buf{};
    // Size tells the plug-in how large a record it may fill; ask sets KV_STATUS_ASK in Flags.
    buf.s.Size = sizeof(TKVChannelStatus);
    buf.s.Flags = ask ? KV_STATUS_ASK : 0;
    bool ok = false;
    if (!Guard([&] { ok = KVTrue(kv_.GetStatus(driverId_, channel, &buf.s)); }) || !ok) return false;
    status = buf.s;
    status.Size = sizeof status;
    // Forces the reason string to end inside its array even if the plug-in filled it completely.
    status.Reason[sizeof status.Reason - 1] = 0;
    // Any state beyond the last known one becomes unknown, so DacStateText and DacStatusText only
    // see known states.
    if (status.State > KV_STATE_REFUSING) status.State = KV_STATE_UNKNOWN;
    return true;
}

uint16_t TLaserDevice::ChannelCountLocked() {
    // Asked once per IsPresent. A failed KVNumDevices counts as one channel. Without the export, a
    // device with one particular name gets 4 channels and all others get 1.
    if (channelCountCache_ < -1) {
        if (kv_.NumDevices) {
            uint16_t n = 1;
            if (!Guard([&] { n = kv_.NumDevices(driverId_); })) n = 1;
            channelCountCache_ = n;
        } else {
            channelCountCache_ = deviceName_ == "Kestavel USB-Box" ? 4 : 1;
        }
    }
    return uint16_t(channelCountCache_);
}

uint16_t TLaserDevice::ChannelCount() {
    std::lock_guard lock(mutex_);
    return ChannelCountLocked();
}

int32_t TLaserDevice::MaxValidChannel() {
    std::lock_guard lock(mutex_);
    const int32_t count = ChannelCountLocked();
    // 0 or a count of 0xFFFE or more leaves only channel 0. Otherwise the top channel is count -
    // 1, capped at MaxChannel: a count of 4 gives 3.
    if (count == 0 || count >= 0xFFFE) return 0;
    return std::min(MaxChannel, count - 1);
}

std::string TLaserDevice::ChannelInfo(int32_t channel) {
    using KVChannelInfoFn = KVBool(KVAPI*)(uint32_t, int32_t, char*, int32_t);
    // Resolved on every call, before the lock is taken.
    auto info = Resolve<KVChannelInfoFn>(library_, "KVChannelInfo");
    std::lock_guard lock(mutex_);
    if (!info || !ValidChannel(channel)) return {};
    char text[SlackBuffer] = {};
    bool ok = false;
    // The plug-in is told a size smaller than the buffer, as with names.
    if (!Guard([&] { ok = KVTrue(info(driverId_, channel, text, int32_t(sizeof text / 2))); }) || !ok)
        return {};
    return std::string(text, strnlen(text, sizeof text / 2));
}

// Without KVConfigure nothing is sent and the result is false. Otherwise each pair goes as two C
// strings, and the result is true even if some calls threw.
bool TLaserDevice::Configure(const std::vector<std::pair<std::string, std::string>>& settings) {
    auto configure = Resolve<KVConfigureFn>(library_, "KVConfigure");
    if (!configure) return false;
    std::lock_guard lock(mutex_);
    for (const auto& setting : settings)
        Guard([&] { configure(setting.first.c_str(), setting.second.c_str()); });
    return true;
}

// Tested against the plug-in's own channel count, which may be below MaxChannel.
bool TLaserDevice::ValidChannel(int32_t channel) {
    return channel >= 0 && channel <= MaxValidChannel();
}

// Reads the flag without the device lock.
bool TLaserDevice::IsShowStarted(int32_t channel) const {
    return channel >= 0 && channel <= MaxChannel && showStarted_[size_t(channel)];
}

int32_t TLaserDevice::ChannelSpeed(int32_t channel) const {
    std::lock_guard lock(mutex_);
    return channel >= 0 && channel <= MaxChannel ? channelSpeed_[size_t(channel)] : 0;
}

bool TLaserDevice::ChannelInvert(int32_t channel) const {
    std::lock_guard lock(mutex_);
    return channel >= 0 && channel <= MaxChannel && channelInvert_[size_t(channel)] != 0;
}

// ---------------------------------------------------------------------------------------------
// TOutputDevice

namespace {
// Caps every device and channel count the output plug-in reports.
constexpr int32_t MaxOutputCount = MaxChannel + 1;
}

// Unlike TLaserDevice::Guard, swallowed exceptions are not counted.
template <typename F> bool TOutputDevice::Guard(F&& call) noexcept {
    try {
        call();
        return true;
    } catch (...) {
        return false;
    }
}

TOutputDevice::TOutputDevice(void* library) : library_(library) {
    auto outputChannels = Resolve<KVOutputChannelsFn>(library, "KVOutputChannels");
    if (!outputChannels) return;
    uint16_t handle = KV_NONE;
    // A thrown exception or KV_NONE leaves handle_ at KV_NONE. No other export is then resolved,
    // and every count below is 0.
    if (!Guard([&] { handle = outputChannels(); })) handle = KV_NONE;
    handle_ = handle;
    if (handle_ == KV_NONE) return;
    numDevices_ = Resolve<KVOCNumDevicesFn>(library, "KVOCNumDevices");
    numChannels_ = Resolve<KVOCNumChannelsFn>(library, "KVOCNumChannels");
    subNum_ = Resolve<KVOCSubNumFn>(library, "KVOCSubNum");
    subNum2_ = Resolve<KVOCSubNumFn>(library, "KVOCSubNum");
    set_ = Resolve<KVOCSetFn>(library, "KVOCSet");
    reset_ = Resolve<KVOCResetFn>(library, "KVOCReset");
}

// Sets every value of every output channel to 0, one SetValues call per channel covering indices 0
// to n-1.
TOutputDevice::~TOutputDevice() {
    // Switched outputs must not stay on after the program lets go of them.
    const int32_t devices = DeviceCount();
    std::vector<int32_t> zeros;
    for (int32_t d = 0; d < devices; ++d) {
        const int32_t channels = ChannelCount(d);
        for (int32_t c = 0; c < channels; ++c) {
            const int32_t n = ValueCount(d, c);
            if (n <= 0) continue;
            zeros.assign(size_t(n), 0);
            SetValues(d, c, 0, n - 1, zeros.data());
        }
    }
}

int32_t TOutputDevice::DeviceCount() {
    std::lock_guard lock(mutex_);
    if (handle_ == KV_NONE || !numDevices_) return 0;
    uint16_t n = 0;
    if (!Guard([&] { n = numDevices_(handle_); })) return 0;
    // Capped at MaxOutputCount even if the plug-in reports more.
    return std::min<int32_t>(n, MaxOutputCount);
}

int32_t TOutputDevice::ChannelCount(int32_t device) {
    // DeviceCount takes the lock itself, so it runs before this method locks.
    if (device < 0 || device >= DeviceCount() || !numChannels_) return 0;
    std::lock_guard lock(mutex_);
    uint16_t n = 0;
    if (!Guard([&] { n = numChannels_(handle_, uint32_t(device)); })) return 0;
    return std::min<int32_t>(n, MaxOutputCount);
}

int32_t TOutputDevice::ValueCount(int32_t device, int32_t channel) {
    // Unlike the device and channel counts, the value count is not capped.
    if (channel < 0 || channel >= ChannelCount(device) || !subNum_) return 0;
    std::lock_guard lock(mutex_);
    uint16_t n = 0;
    if (!Guard([&] { n = subNum_(handle_, uint32_t(device), uint32_t(channel)); })) return 0;
    return n;
}

bool TOutputDevice::SetValues(int32_t device, int32_t channel, int32_t first, int32_t last,
                              const int32_t* values) {
    // first and last are inclusive indices, so values must hold last - first + 1 entries: first 0
    // and last 7 send 8 values. Ranges past ValueCount are refused.
    if (!set_ || !values || first < 0 || last < first || last >= ValueCount(device, channel)) return false;
    std::lock_guard lock(mutex_);
    bool ok = false;
    if (!Guard([&] {
            ok = KVTrue(
                set_(handle_, uint32_t(device), uint32_t(channel), uint32_t(first), uint32_t(last), values));
        }))
        return false;
    return ok;
}

// ---------------------------------------------------------------------------------------------
// TPhysicalDevice

TPhysicalDevice::TPhysicalDevice(std::string name, int32_t channel, TLaserDevice* device)
    : Name(std::move(name)), Channel(channel), Device(device) {}

// Coordinates clamp to 0..4095 and colour, intensity and repeat to 0..255. For example, x 5000
// becomes 4095 and r -3 becomes 0.
TDriverPoint MakeDriverPoint(int32_t x, int32_t y, int32_t z, int32_t r, int32_t g, int32_t b,
                             int32_t intensity, int32_t repeat) noexcept {
    auto coord = [](int32_t v) { return uint16_t(std::clamp(v, 0, 4095)); };
    auto byte = [](int32_t v) { return uint8_t(std::clamp(v, 0, 255)); };
    TDriverPoint p{};
    p.X = coord(x);
    p.Y = coord(y);
    p.Z = coord(z);
    p.R = byte(r);
    p.G = byte(g);
    p.B = byte(b);
    p.Intensity = byte(intensity);
    p.Repeat = byte(repeat);
    return p;
}

// A physical device corrects with its own projector settings; null uses the standard projector,
// and the flag passed says which.
TCorrected CorrectPoint(const TPhysicalDevice* device, int32_t x, int32_t y) noexcept {
    if (device) return CorrectPoint(device->Projector, true, x, y);
    return CorrectPoint(StandardProjector(), false, x, y);
}

// ---------------------------------------------------------------------------------------------
// TLaserDevices

TLaserDevices::TLaserDevices() = default;

TLaserDevices::~TLaserDevices() {
    // The callback is dropped first, so probe threads still running do not call into an owner
    // being destroyed. Threads are joined before shows are stopped and devices closed.
    SetOnScanAnswered(nullptr);
    JoinProbes();
    Shutdown();
    // The lists hold raw pointers into owned_ and ownedOutputs_, so they are emptied before the
    // owners.
    PhysicalDevices.clear();
    OutputDevices.clear();
    ownedOutputs_.clear();
    Devices.clear();
    owned_.clear();
}

void TLaserDevices::LoadFile(const std::string& path, TProbe& probe) {
    TDriverScanEntry& entry = probe.Entry;
    dlerror();
    // RTLD_NOW resolves all the library's symbols now, so a plug-in with unresolved symbols fails
    // here rather than mid-show.
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* why = dlerror();
        entry.Reason = std::string("cannot be loaded: ") + (why ? why : "unknown error");
        return;
    }
    // Every rejection records its reason and closes the library, so nothing is kept for a refused
    // file.
    auto reject = [&](std::string reason) {
        entry.Reason = std::move(reason);
        dlclose(library);
    };
    // A plug-in an earlier scan loaded is the same library again: its device objects, with their
    // locks and their shows' state, are listed again instead of being wrapped a second time.
    const auto known = std::find_if(owned_.begin(), owned_.end(), [&](auto& d) { return d->Library() == library; });
    const auto knownOutput = std::find_if(ownedOutputs_.begin(), ownedOutputs_.end(),
                                          [&](auto& d) { return d->Library() == library; });
    if (knownOutput != ownedOutputs_.end()) probe.Output = knownOutput->get();
    if (known != owned_.end()) {
        probe.Known = true;
        probe.Device = known->get();
    } else {
        auto registerDriver = Resolve<KVRegisterDriverFn>(library, "KVRegisterDriver");
        if (!registerDriver) return reject("no KVRegisterDriver export");
        char type[SlackBuffer] = {};
        uint16_t id = KV_NONE;
        try {
            // The type buffer is far larger than the contract asks, for the same reason as names.
            id = registerDriver(type);
        } catch (...) {
            return reject("KVRegisterDriver failed");
        }
        if (id == KV_NONE) return reject("KVRegisterDriver refused (0xFFFF)");
        // Only the first 8 bytes are compared, so any text after them is accepted.
        if (std::memcmp(type, "KVDevice", 8) != 0) return reject("wrong type string");
        // Kept whether or not its device turns out to be present: a later scan asks it again.
        owned_.push_back(std::make_unique<TLaserDevice>(library, id, PortHandle));
        probe.Device = owned_.back().get();
    }
    // The name is filled here, before probing, so WaitForScan can pick plug-ins by name while they
    // are still unanswered.
    entry.DeviceName = probe.Device->Name();
    // Every load, including a known plug-in's, hands it the current DAC settings.
    probe.Device->Configure(DacPluginSettings(DacSettings));
}

// Runs on a probe thread or inline. It writes only this probe's entry and NewOutput; Merge moves
// them into the shared lists later.
void TLaserDevices::Probe(TProbe& probe) {
    TDriverScanEntry& entry = probe.Entry;
    TLaserDevice* device = probe.Device;
    if (device->IsPresent()) {
        entry.Listed = true;
        entry.Kind = device->Kind();
        entry.Channels = device->ChannelCount();
    } else {
        entry.Reason = "device not present or no KVDraw export";
    }
    // The output-channel interface is probed even for a plug-in that offers no laser device.
    if (probe.Output || probe.Known) return;
    auto output = std::make_unique<TOutputDevice>(device->Library());
    // A library offering no output devices has its wrapper discarded.
    if (output->DeviceCount() > 0) probe.NewOutput = std::move(output);
}

void TLaserDevices::StartProbe(TProbe& probe) {
    probe.Started = true;
    try {
        // The thread holds a reference to the probe. probes_ stores unique_ptrs, so the address
        // stays valid until JoinProbes and probes_.clear().
        probe.Thread = std::thread([this, &probe] {
            Probe(probe);
            {
                std::lock_guard lock(probeMutex_);
                // Done is set under probeMutex_, so WaitForScan's predicate cannot miss the change
                // between check and wait.
                probe.Done = true;
            }
            probeAnswered_.notify_all();
            std::lock_guard lock(answeredMutex_);
            if (onScanAnswered_) onScanAnswered_();
        });
    } catch (...) {
        // No thread to spare: ask on this one.
        Probe(probe);
        std::lock_guard lock(probeMutex_);
        probe.Done = true;
    }
}

void TLaserDevices::SetOnScanAnswered(std::function<void()> call) {
    std::lock_guard lock(answeredMutex_);
    onScanAnswered_ = std::move(call);
}

// Threads that were never started are not joinable and are skipped.
void TLaserDevices::JoinProbes() {
    for (auto& p : probes_)
        if (p->Thread.joinable()) p->Thread.join();
}

void TLaserDevices::LoadDrivers(const std::vector<std::string>& folders) {
    // Probe threads must finish before probes_ is cleared, as they write into the probes.
    JoinProbes();
    // The first Merge moves outputs that finished probes found into ownedOutputs_ before probes_,
    // which holds them, is cleared.
    Merge(); // an earlier scan's new output devices are kept
    probes_.clear();
    Devices.clear();
    OutputDevices.clear();
    report_.clear();
    namespace fs = std::filesystem;
    for (const auto& folder : folders) {
        std::error_code ec;
        std::vector<fs::path> files;
        // An unreadable folder or iteration error ends that folder quietly.
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code fileEc;
            if (LowerExtension(it->path()) == ".kvd" && it->is_regular_file(fileEc))
                files.push_back(fs::absolute(it->path(), fileEc));
        }
        // Files are sorted within each folder, so plug-ins load in a stable order across scans.
        std::sort(files.begin(), files.end());
        for (const auto& file : files) {
            auto probe = std::make_unique<TProbe>();
            probe->Entry.File = file.string();
            LoadFile(probe->Entry.File, *probe);
            // A file that failed to load has no device and counts as answered; it is never probed.
            probe->Done = probe->Device == nullptr;
            probes_.push_back(std::move(probe));
        }
    }
    Merge();
}

// Returns once every plug-in is loaded. Probing continues on threads; WaitForScan or ScanPending
// follow it.
void TLaserDevices::StartScan(const std::vector<std::string>& folders) {
    LoadDrivers(folders);
    for (auto& p : probes_)
        if (!p->Done) StartProbe(*p);
}

// Returns the number of listed devices once every plug-in has answered.
int32_t TLaserDevices::ScanDrivers(const std::vector<std::string>& folders) {
    LoadDrivers(folders);
    // One plug-in after the other on this thread, as the plug-ins have always been asked.
    for (auto& p : probes_)
        if (!p->Done) {
            p->Started = true;
            Probe(*p);
            p->Done = true;
        }
    Merge();
    return int32_t(Devices.size());
}

bool TLaserDevices::WaitForScan(int64_t limitMs, const std::string& name) {
    // An empty name means every plug-in.
    auto wanted = [&](const TProbe& p) { return name.empty() || p.Entry.DeviceName == name; };
    for (auto& p : probes_)
        if (!p->Started && !p->Done && wanted(*p)) StartProbe(*p);
    auto answered = [&] {
        return std::all_of(probes_.begin(), probes_.end(), [&](auto& p) { return p->Done || !wanted(*p); });
    };
    bool all = false;
    {
        std::unique_lock lock(probeMutex_);
        // A negative limit waits until every wanted plug-in has answered. Otherwise it waits at
        // most limitMs, and the result tells whether all answered.
        if (limitMs < 0)
            probeAnswered_.wait(lock, answered);
        else
            probeAnswered_.wait_for(lock, std::chrono::milliseconds(limitMs), answered);
        all = answered();
    }
    // Devices found so far are listed even when the wait timed out.
    Merge();
    return all;
}

bool TLaserDevices::ScanPending() const {
    std::lock_guard lock(probeMutex_);
    return std::any_of(probes_.begin(), probes_.end(), [](auto& p) { return !p->Done; });
}

// Rebuilt from scratch each time. Unfinished probes appear only in the report, with a pending
// reason, and are not listed as devices.
void TLaserDevices::Merge() {
    std::lock_guard lock(probeMutex_);
    Devices.clear();
    OutputDevices.clear();
    report_.clear();
    for (auto& p : probes_) {
        if (!p->Done) {
            TDriverScanEntry pending = p->Entry;
            pending.Reason = "has not answered yet (looking for its devices)";
            report_.push_back(std::move(pending));
            continue;
        }
        // Each new output object is moved into ownership once; later merges find NewOutput empty
        // and keep using Output.
        if (p->NewOutput) {
            p->Output = p->NewOutput.get();
            ownedOutputs_.push_back(std::move(p->NewOutput));
        }
        if (p->Output) p->Entry.OutputChannels = true;
        if (p->Entry.Listed) Devices.push_back({p->Device->Name(), p->Device});
        if (p->Entry.OutputChannels) OutputDevices.push_back({p->Entry.DeviceName, p->Output});
        report_.push_back(p->Entry);
    }
}

bool TLaserDevices::UsedByPhysical(const TLaserDevice* device) const {
    return std::any_of(PhysicalDevices.begin(), PhysicalDevices.end(),
                       [&](const auto& p) { return p->Device == device; });
}

void TLaserDevices::SelectDevice(int32_t index, int32_t channel) {
    TLaserDevice* next =
        index >= 0 && index < int32_t(Devices.size()) ? Devices[size_t(index)].Device : nullptr;
    TLaserDevice* previous = current_.load();
    const int32_t previousChannel = currentChannel_.load();
    // The old device stops its channel. It is closed only if no physical device still uses it.
    if (previous && previous != next) {
        previous->StopShow(previousChannel);
        if (!UsedByPhysical(previous)) previous->Close();
    }
    // The channel is clamped to the new device's channels. With no device it is stored as given.
    if (next) channel = std::clamp(channel, 0, next->MaxValidChannel());
    // The same device on another channel: the old channel must not keep scanning.
    if (previous && previous == next && previousChannel != channel) previous->StopShow(previousChannel);
    current_ = next;
    // Open runs even when the device is unchanged; an already open device returns false and stays
    // open.
    if (next) next->Open();
    currentChannel_ = channel;
}

void TLaserDevices::SelectChannel(int32_t channel) {
    TLaserDevice* device = current_.load();
    if (!device) {
        // With no device the channel is stored unclamped and applied at the next SelectDevice.
        currentChannel_ = channel;
        return;
    }
    channel = std::clamp(channel, 0, device->MaxValidChannel());
    // The old channel is stopped only when the channel actually changes.
    if (channel != currentChannel_.load()) device->StopShow(currentChannel_.load());
    currentChannel_ = channel;
}

int32_t TLaserDevices::IndexOf(const std::string& name) const {
    for (size_t i = 0; i < Devices.size(); ++i)
        if (Devices[i].Name == name) return int32_t(i);
    return -1;
}

TLaserDevice* TLaserDevices::Find(const std::string& name) const {
    const int32_t i = IndexOf(name);
    return i < 0 ? nullptr : Devices[size_t(i)].Device;
}

TPhysicalDevice* TLaserDevices::FindPhysicalDevice(const std::string& name, int32_t channel, bool create) {
    const TLaserDevice* standard = current_.load();
    // The pair that is currently selected as the standard device gets no physical device; null is
    // returned for it even with create.
    if (standard && standard->Name() == name && channel == currentChannel_.load()) return nullptr;
    for (const auto& p : PhysicalDevices)
        if (p->Name == name && p->Channel == channel) return p.get();
    // "Standard device" is the selector's name for the current selection, never a physical device.
    if (!create || name == "Standard device") return nullptr;
    TLaserDevice* device = Find(name);
    // The channel must exist on the plug-in.
    if (!device || !device->ValidChannel(channel)) return nullptr;

    auto physical = std::make_unique<TPhysicalDevice>(name, channel, device);
    // Opening here means the device is open before its first drawing. SelectDevice later leaves it
    // open while this entry uses it.
    device->Open();
    physical->NoReturn = Settings().noreturn;
    // Projector settings load only when a profile is set; otherwise the defaults stay.
    if (Profile) LoadProjectorSettings(physical->Projector, true, physical->Section(), *Profile, MapFolder);
    PhysicalDevices.push_back(std::move(physical));
    if (OnPhysicalDevicesChanged) OnPhysicalDevicesChanged();
    return PhysicalDevices.back().get();
}

// The first item is always the standard device, followed by each physical device's section in
// creation order.
std::vector<std::string> TLaserDevices::DeviceSelectorItems() const {
    std::vector<std::string> items{"Standard device"};
    for (const auto& p : PhysicalDevices)
        items.push_back(p->Section());
    return items;
}

void TLaserDevices::Shutdown() {
    // Physical devices sharing the selected plug-in are closed again below; Close returns at once
    // for an already closed device.
    if (TLaserDevice* device = current_.load()) {
        device->StopShow(currentChannel_.load());
        device->Close();
    }
    for (const auto& p : PhysicalDevices) {
        p->Device->StopShow(p->Channel);
        p->Device->Close();
    }
}

void TLaserDevices::SelectFromSettings(const std::string& device, int32_t channel, int32_t scanSpeed,
                                       bool invertBlanking) {
    const int32_t index = IndexOf(device);
    // An unknown name leaves the current selection and its settings unchanged.
    if (index < 0) return;
    SelectDevice(index, channel);
    if (TLaserDevice* current = current_.load()) {
        // Speed and blanking go to the channel after SelectDevice clamped it, not the channel
        // asked for.
        current->SetScanSpeed(currentChannel_, scanSpeed);
        current->SetInvertBlanking(currentChannel_, invertBlanking);
    }
}

void TLaserDevices::StoreSelection(std::string& device, int32_t& channel) const {
    const TLaserDevice* current = current_.load();
    device = current ? current->Name() : std::string();
    // A negative channel is stored as 0.
    channel = std::max(0, currentChannel_.load());
}

std::vector<std::pair<std::string, std::string>> DacPluginSettings(const TDacSettings& d) {
    // Zero or negative numbers become an empty value; the boolean becomes "1" or "0".
    auto number = [](int32_t v) { return v > 0 ? std::to_string(v) : std::string(); };
    return {{"idnaddresses", d.idnaddresses},
            {"idnbroadcast", d.idnbroadcast ? "1" : "0"},
            {"idnmodes", d.idnmodes},
            {"etherdreamaddresses", d.etherdreamaddresses},
            {"etherdreammaxrate", number(d.etherdreammaxrate)},
            {"etherdreambuffer", number(d.etherdreambuffer)}};
}

std::string DacStateText(uint32_t state) {
    switch (state) {
    case KV_STATE_IDLE:
        return "idle";
    case KV_STATE_CONNECTED:
        return "connected";
    case KV_STATE_LOST:
        return "lost";
    case KV_STATE_ESTOP:
        return "emergency stop";
    case KV_STATE_REFUSING:
        return "refusing";
    default:
        return "unknown";
    }
}

// An example result is "connected (reason), buffer 100/1000, plays 30000 pps, 2 refused". Parts
// with an empty reason or a zero buffer size are left out.
std::string DacStatusText(const TKVChannelStatus* s) {
    if (!s || s->State == KV_STATE_UNKNOWN) return "unknown";
    std::string text = DacStateText(s->State);
    if (s->Reason[0]) text += std::string(" (") + s->Reason + ")";
    if (s->BufferSize > 0)
        text += ", buffer " + std::to_string(s->BufferFill) + "/" + std::to_string(s->BufferSize);
    text += s->Rate > 0 ? ", plays " + std::to_string(s->Rate) + " pps" : std::string(", not playing");
    text += ", " + std::to_string(s->Refused) + " refused";
    return text;
}

std::string DacStatusJson(const TKVChannelStatus* s) {
    // Unlike the text form, an unknown state still gives the full record; only a null status gives
    // the short one.
    if (!s) return "{\"state\": \"unknown\"}";
    return "{\"state\": " + JsonQuote(DacStateText(s->State)) + ", \"reason\": " + JsonQuote(s->Reason) +
           ", \"bufferFill\": " + std::to_string(s->BufferFill) +
           ", \"bufferSize\": " + std::to_string(s->BufferSize) + ", \"rate\": " + std::to_string(s->Rate) +
           ", \"maxRate\": " + std::to_string(s->MaxRate) + ", \"points\": " + std::to_string(s->Points) +
           ", \"refused\": " + std::to_string(s->Refused) + "}";
}

std::string ScanReportJson(const std::vector<TDriverScanEntry>& report) {
    std::string out = "{\"plugins\": [";
    for (size_t i = 0; i < report.size(); ++i) {
        const TDriverScanEntry& e = report[i];
        // Kind 0 counts as a frame device, as in IsPresent.
        const bool frame = (e.Kind & KV_KIND_FRAME) != 0 || e.Kind == 0;
        out += i ? ",\n  " : "\n  ";
        out += "{\"file\": " + JsonQuote(e.File) + ", \"listed\": " + (e.Listed ? "true" : "false");
        out += ", \"name\": " + JsonQuote(e.DeviceName);
        // Kind and channel details are written only for listed plug-ins.
        if (e.Listed) {
            out += ", \"kind\": " + std::to_string(e.Kind) + ", \"frame\": " + (frame ? "true" : "false");
            out += std::string(", \"realtime\": ") + ((e.Kind & KV_KIND_REALTIME) ? "true" : "false");
            out += std::string(", \"transfer\": ") + ((e.Kind & KV_KIND_TRANSFER) ? "true" : "false");
            out += ", \"channels\": " + std::to_string(e.Channels);
        }
        out += std::string(", \"outputChannels\": ") + (e.OutputChannels ? "true" : "false");
        // The reason appears as "skipped"; pending probes carry their pending reason here.
        if (!e.Reason.empty()) out += ", \"skipped\": " + JsonQuote(e.Reason);
        out += "}";
    }
    // An empty report gives "{\"plugins\": []}" followed by a newline.
    out += report.empty() ? "]}\n" : "\n]}\n";
    return out;
}

} // namespace corva
