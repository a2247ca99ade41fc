// The driver plug-in host: the registry of loaded plug-ins (TLaserDevices), the wrapper of one
// plug-in (TLaserDevice), its optional output-channel interface (TOutputDevice) and the physical
// projectors (TPhysicalDevice) that bind a plug-in channel to a point buffer and projector settings.
//
// A plug-in is trusted to run in the process but not to keep the contract: every call into it
// catches any exception, every channel number is checked against the per-channel arrays and the
// plug-in's channel count, and buffers handed to it for names are larger than the contract says and
// read only as far as the contract allows.
//
// Threads: the registry is changed (scan, select, find-or-create) on the user-interface thread
// while playback is stopped or between cycles. Only the presence questions of a scan run on
// threads of their own, one per plug-in, each through its device's lock; the lists change on the
// owner's thread when it takes their answers (WaitForScan). A scan again while a listed device
// plays would hold up its output for the plug-in's search: the window offers it only while
// nothing plays. A TLaserDevice serialises the calls into its plug-in
// with its own mutex, so the play thread and the user-interface thread (stopping a show) never call
// a plug-in at the same time; the lock is uncontended while the play thread alone drives output.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/Settings.h"
#include "output/devices/ProjectorSettings.h"
#include "plugins/include/kvd.h"

namespace corva {

class TEffectList;
class TFrameObj;

constexpr int32_t MaxChannel = KV_MAX_CHANNEL;
// How long output waits for a plug-in to say whether its device is present: longer than the
// searches of our DAC plug-ins take with any of their settings, short enough that a plug-in
// that hangs does not hold the program for good.
constexpr int64_t DiscoveryWaitMs = 15000;
constexpr int32_t BufferPoints = KV_BUFFER_POINTS;

class TLaserDevice {
public:
    // Resolves the entry points, reads the device name and hands over the port driver's handle.
    TLaserDevice(void* library, uint16_t driverId, intptr_t portHandle);
    virtual ~TLaserDevice();
    TLaserDevice(const TLaserDevice&) = delete;
    TLaserDevice& operator=(const TLaserDevice&) = delete;

    // KVDevicePresent says yes and KVDraw is exported; then reads the kind.
    bool IsPresent();
    // KVInitDevice once; false when already open or the plug-in refused.
    bool Open();
    // Halts every started show, then KVHalt.
    void Close();
    void StartShow(int32_t channel);
    // KVHaltShow; the channel counts as stopped even when the plug-in fails.
    void StopShow(int32_t channel);
    // StopShow for every channel whose show is started.
    void StopAllShows();
    void SetScanSpeed(int32_t channel, int32_t pps);
    void SetInvertBlanking(int32_t channel, bool invert);
    void SendParams(int32_t channel);
    // KVDraw with last + 1 points: single points of a real-time device, shown as they come.
    virtual void DrawPoints(int32_t channel, const TDriverPoint* buffer, int32_t last);
    // The hand-over of one finished frame: KVDraw, then KVChangeFrame, so that a plug-in that
    // shows a drawn frame only once it is flipped gets every frame on every path (play loop,
    // play thread, physical projectors, transfer, test frame). Callers never flip themselves.
    virtual void DrawFrame(int32_t channel, const TDriverPoint* buffer, int32_t count);
    // KVChangeFrame when points were drawn and not yet flipped.
    void FlipFrame();
    // The stall watch's blank: one blanked point (parked at 2047 on a real-time device, else a
    // frame at the centre) handed over like any other, but only when no call into the plug-in is
    // running (it never waits for one) and no frame or point was handed over since the caller
    // read HandOvers() as seen. True when the blank went out.
    bool TryBlank(int32_t channel, int64_t seen);
    // Frames and points handed over to the plug-in on a channel since the wrapper was made, and
    // the draws of either kind on any channel (the stall watch's marker).
    int64_t FramesHandedOver(int32_t channel) const;
    int64_t PointsHandedOver(int32_t channel) const;
    int64_t HandOvers() const { return handOvers_.load(std::memory_order_acquire); }
    // What the plug-in says it sent on a channel (the optional KVChannelCounts export); false when
    // it does not tell.
    bool ChannelCounts(int32_t channel, TKVChannelCounts& counts);
    // How the channel's DAC is doing now (the optional KVGetStatus export); false when the plug-in
    // does not tell. With ask, a channel that is not streaming may ask its DAC, which can take up
    // to a second: for the command line, never for a window's timer.
    bool ChannelStatus(int32_t channel, TKVChannelStatus& status, bool ask = false);
    // KVNumDevices on the first query (4 for "Kestavel USB-Box" without it, else 1).
    uint16_t ChannelCount();
    // 0..min(1000, ChannelCount - 1); channel 0 is always accepted.
    bool ValidChannel(int32_t channel);
    // The highest channel ValidChannel accepts.
    int32_t MaxValidChannel();
    // The plug-in's line about a channel (the optional KVChannelInfo export: kind of DAC, name,
    // address, limits); empty when it does not tell.
    std::string ChannelInfo(int32_t channel);
    // Hands the settings to a plug-in that exports KVConfigure (kvd.h); false when it does not.
    bool Configure(const std::vector<std::pair<std::string, std::string>>& settings);

    const std::string& Name() const { return deviceName_; }
    bool IsOpened() const { return opened_; }
    bool IsShowStarted(int32_t channel) const;
    int32_t ChannelSpeed(int32_t channel) const;
    bool ChannelInvert(int32_t channel) const;
    uint16_t Kind() const { return kind_; }
    void* Library() const { return library_; }
    uint16_t DriverId() const { return driverId_; }
    // Number of exceptions or faults met in calls to the plug-in, for diagnostics.
    int32_t Faults() const { return faults_; }

    std::atomic<bool> FrameDevice{false}, RealTimeDevice{false}, TransferDevice{false};

private:
    template <typename F> bool Guard(F&& call) noexcept;

    struct TEntries {
        KVDevicePresentFn DevicePresent = nullptr;
        KVCapsFn Caps = nullptr;
        KVKindFn Kind = nullptr;
        KVInitDeviceFn InitDevice = nullptr;
        KVChangeFrameFn ChangeFrame = nullptr;
        KVInitShowFn InitShow = nullptr;
        KVDrawFn Draw = nullptr;
        KVHaltFn Halt = nullptr;
        KVHaltShowFn HaltShow = nullptr;
        KVSetupDlgFn SetupDlg = nullptr;
        KVParamsFn Params = nullptr;
        KVGetNameFn GetName = nullptr;
        KVGetErrorFn GetError = nullptr;
        KVNumDevicesFn NumDevices = nullptr;
        KVPortHandleFn PortHandle = nullptr;
        KVChannelCountsFn ChannelCounts = nullptr;
        KVGetStatusFn GetStatus = nullptr;
    };

    void StopShowLocked(int32_t channel);
    void DrawLocked(int32_t channel, const TDriverPoint* buffer, int32_t count, bool frame);
    void SendParamsLocked(int32_t channel);
    uint16_t ChannelCountLocked();

    mutable std::recursive_mutex mutex_;
    void* library_;
    TEntries kv_;
    uint16_t driverId_;
    uint16_t kind_ = 0;
    std::array<int32_t, MaxChannel + 1> channelSpeed_;
    std::array<uint8_t, MaxChannel + 1> channelInvert_{};
    std::array<std::atomic<bool>, MaxChannel + 1> showStarted_{};
    std::atomic<bool> opened_{false};
    bool frameSent_ = false;
    int32_t channelCountCache_ = -2;
    std::string deviceName_;
    std::atomic<int32_t> faults_{0};
    std::array<std::atomic<int64_t>, MaxChannel + 1> framesHandedOver_{}, pointsHandedOver_{};
    std::atomic<int64_t> handOvers_{0};
};

class TOutputDevice {
public:
    // Looks up KVOutputChannels and, unless it answers 0xFFFF, the other exports.
    explicit TOutputDevice(void* library);
    void* Library() const { return library_; }
    // Resets every channel of every output device to zero values.
    ~TOutputDevice();
    TOutputDevice(const TOutputDevice&) = delete;
    TOutputDevice& operator=(const TOutputDevice&) = delete;

    // Counts are limited to 1001 devices, 1001 channels and 65535 values.
    int32_t DeviceCount();
    int32_t ChannelCount(int32_t device);
    int32_t ValueCount(int32_t device, int32_t channel);
    // Values first..last of one channel; refused (false) outside the counts.
    bool SetValues(int32_t device, int32_t channel, int32_t first, int32_t last, const int32_t* values);
    uint16_t Handle() const { return handle_; }

private:
    template <typename F> bool Guard(F&& call) noexcept;
    std::mutex mutex_;
    KVOCNumDevicesFn numDevices_ = nullptr;
    KVOCNumChannelsFn numChannels_ = nullptr;
    KVOCSubNumFn subNum_ = nullptr, subNum2_ = nullptr;
    KVOCSetFn set_ = nullptr;
    KVOCResetFn reset_ = nullptr;
    uint16_t handle_ = KV_NONE;
    void* library_;
};

// One physical projector: a plug-in channel with its own buffer and projector settings.
class TPhysicalDevice {
public:
    TPhysicalDevice(std::string name, int32_t channel, TLaserDevice* device);
    TPhysicalDevice(const TPhysicalDevice&) = delete;
    TPhysicalDevice& operator=(const TPhysicalDevice&) = delete;

    std::array<TDriverPoint, BufferPoints> Points{};
    int32_t Count = 0;
    int32_t LastX = 2048, LastY = 2048;
    std::string Name;
    int32_t Channel;
    TLaserDevice* Device;
    // Filled by the play loop for each cycle; the lists refer to, and do not own, their items.
    std::vector<TFrameObj*> Frames;
    std::vector<float> Offsets;
    std::vector<TEffectList*> Effects;
    TProjectorSettings Projector;
    bool NoReturn = true;

    // "%s ch: %d"
    std::string Section() const { return ProjectorSection(Name, Channel); }
};

// A driver point from output values: x, y, z limited to 0..4095 (corrected positions are not
// clipped), colours, intensity and repeat to 0..255; the reserved bytes are zero.
TDriverPoint MakeDriverPoint(int32_t x, int32_t y, int32_t z, int32_t r, int32_t g, int32_t b,
                             int32_t intensity, int32_t repeat) noexcept;

// The geometric correction of a physical projector, or of the standard projector when none.
TCorrected CorrectPoint(const TPhysicalDevice* device, int32_t x, int32_t y) noexcept;

// A channel's status in words. DacStateText: "connected", "lost", "emergency stop", "refusing",
// "idle" or "unknown". DacStatusText: one line, the state with the DAC's reason, then the buffer
// fill, the rate it plays and the points refused; "unknown" when the plug-in does not tell (null).
std::string DacStateText(uint32_t state);
std::string DacStatusText(const TKVChannelStatus* status);
// The same as a JSON object: {"state", "reason", "bufferFill", "bufferSize", "rate", "maxRate",
// "points", "refused"}; {"state": "unknown"} for null.
std::string DacStatusJson(const TKVChannelStatus* status);

// What the scan made of one file in a plug-in folder.
struct TDriverScanEntry {
    std::string File;
    bool Listed = false;         // in Devices
    bool OutputChannels = false; // in OutputDevices
    std::string DeviceName;
    uint16_t Kind = 0;
    int32_t Channels = 0;
    std::string Reason; // why it was skipped or not listed; empty when listed
};

// The scan report as JSON for the command line: {"plugins": [{"file", "listed", "name", "kind",
// "frame", "realtime", "transfer", "channels", "outputChannels", "skipped"}...]}.
std::string ScanReportJson(const std::vector<TDriverScanEntry>& report);

class TLaserDevices {
public:
    struct TEntry {
        std::string Name;
        TLaserDevice* Device;
    };
    struct TOutputEntry {
        std::string Name;
        TOutputDevice* Device;
    };

    TLaserDevices();
    // Stops and closes every device; plug-in libraries stay loaded for the life of the process.
    ~TLaserDevices();
    TLaserDevices(const TLaserDevices&) = delete;
    TLaserDevices& operator=(const TLaserDevices&) = delete;

    // Empties the lists, then loads every "*.kvd" of the folders, in order and by file name within a
    // folder, hands each the DAC settings (KVConfigure) and asks whether its device is present.
    // Devices from an earlier scan stay alive (physical projectors may refer to them) but are no
    // longer listed until they answer again. Returns the number of listed devices.
    int32_t ScanDrivers(const std::vector<std::string>& folders);
    int32_t ScanDrivers(const std::string& folder) { return ScanDrivers(std::vector<std::string>{folder}); }
    const std::vector<TDriverScanEntry>& ScanReport() const { return report_; }

    // A scan in two steps, because a plug-in that looks for network DACs takes a second or two to
    // say whether its device is present, and only output to that device should wait for it.
    // LoadDrivers loads, registers and configures the plug-ins at once and lists none yet;
    // StartScan does the same and then asks every plug-in on a thread of its own.
    void LoadDrivers(const std::vector<std::string>& folders);
    void StartScan(const std::vector<std::string>& folders);
    // Asks the plug-ins not asked yet (all, or only those whose device is called name), waits up to
    // limitMs (negative: until they answer) and lists every plug-in that has answered, in scan
    // order. True when all those waited for have answered.
    bool WaitForScan(int64_t limitMs = -1, const std::string& name = {});
    // Some plug-in of the scan has not answered yet.
    bool ScanPending() const;
    // Called on a plug-in's own thread when it has answered (StartScan, WaitForScan); the owner
    // then lists it with WaitForScan(0) on its own thread. Setting it waits for a call under way,
    // so that after SetOnScanAnswered(nullptr) the old one is never called again.
    void SetOnScanAnswered(std::function<void()> call);
    // Handed to the plug-ins (KVConfigure) when they are loaded or scanned again.
    TDacSettings DacSettings;

    // Makes Devices[index] (none outside the list) the standard device on channel. The previous
    // device's show is stopped, and it is closed unless a physical projector still uses it.
    void SelectDevice(int32_t index, int32_t channel);
    // Changes only the standard channel; the old channel's show is stopped.
    void SelectChannel(int32_t channel);
    // Index of the first device of that name, -1 when none.
    int32_t IndexOf(const std::string& name) const;
    TLaserDevice* Find(const std::string& name) const;

    // None for the standard device and channel; an existing physical projector; or, with create, a
    // new one whose device is opened and whose settings are loaded from the profile.
    TPhysicalDevice* FindPhysicalDevice(const std::string& name, int32_t channel, bool create);
    // "Standard device" followed by "%s ch: %d" of every physical projector.
    std::vector<std::string> DeviceSelectorItems() const;
    // StopShow and Close on the standard device and every physical projector's device.
    void Shutdown();
    // Start-up selection from the "Device" and "Channel" settings; then scan speed and invert
    // blanking for the selected channel.
    void SelectFromSettings(const std::string& device, int32_t channel, int32_t scanSpeed,
                            bool invertBlanking);

    // What the settings keep: the current device's name (empty when none) and channel (never
    // negative).
    void StoreSelection(std::string& device, int32_t& channel) const;

    TLaserDevice* CurrentDevice() const { return current_.load(); }
    int32_t CurrentChannel() const { return currentChannel_.load(); }

    std::vector<TEntry> Devices;
    std::vector<TOutputEntry> OutputDevices;
    std::vector<std::unique_ptr<TPhysicalDevice>> PhysicalDevices;

    // Handed to plug-ins that export KVPortHandle: the parallel-port kit's handle, -1 when none.
    intptr_t PortHandle = -1;
    // Where physical projectors' settings are loaded from; none keeps the defaults.
    const IProfile* Profile = nullptr;
    std::string MapFolder;
    // Called when the list of physical projectors changed (the device selectors rebuild).
    std::function<void()> OnPhysicalDevicesChanged;

private:
    // One plug-in file of the scan and the question whether its device is present.
    struct TProbe {
        TDriverScanEntry Entry;
        TLaserDevice* Device = nullptr;           // none when the file was skipped while loading
        TOutputDevice* Output = nullptr;          // its output channels, from an earlier scan
        std::unique_ptr<TOutputDevice> NewOutput; // made by the probe
        bool Known = false;                       // loaded by an earlier scan
        bool Started = false, Done = false;
        std::thread Thread;
    };

    bool UsedByPhysical(const TLaserDevice* device) const;
    void LoadFile(const std::string& path, TProbe& probe);
    static void Probe(TProbe& probe);
    void StartProbe(TProbe& probe);
    void JoinProbes();
    // Lists the answered plug-ins; owner's thread.
    void Merge();

    std::vector<std::unique_ptr<TLaserDevice>> owned_;
    std::vector<std::unique_ptr<TOutputDevice>> ownedOutputs_;
    std::atomic<TLaserDevice*> current_{nullptr};
    std::atomic<int32_t> currentChannel_{-1};
    std::vector<TDriverScanEntry> report_;
    std::vector<std::unique_ptr<TProbe>> probes_;
    mutable std::mutex probeMutex_;
    std::mutex answeredMutex_;
    std::function<void()> onScanAnswered_;
    std::condition_variable probeAnswered_;
};

// The DAC settings as the keys and values KVConfigure takes ("" for a value not set).
std::vector<std::pair<std::string, std::string>> DacPluginSettings(const TDacSettings& settings);

} // namespace corva
