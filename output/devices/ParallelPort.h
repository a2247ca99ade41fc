// The built-in parallel-port output: up to two PC parallel ports driving home-built DAC boards
// (8-bit DACs on the data lines with write strobes and address lines on the control lines, 1-bit
// outputs on single pins) or a Popelscan board, fed point by point from the real-time path.
//
// Ports are reached through a small backend: Linux ppdev (/dev/parportN, PPWDATA/PPWCONTROL) in
// the program, also copied to a trace file when CORVA_PARPORT_TRACE names one (PortTrace.h), a
// recording backend in the tests.
//
// Threads: the play loop's thread (user-interface thread or play thread) calls the point and
// position operations; the user-interface thread applies configurations. Both hold the output's
// mutex for a few microseconds only, so a configuration applied during playback takes effect with
// the next point and the point path never waits for more than one apply.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/Result.h"

namespace corva {

class CTextDB;

// Signal numbers: 0 none, then x, y, z, blanking, red, green, blue, shutter.
enum TSignal : int32_t {
    SignalNone = 0,
    SignalX,
    SignalY,
    SignalZ,
    SignalBlanking,
    SignalRed,
    SignalGreen,
    SignalBlue,
    SignalShutter
};
constexpr int32_t SignalCount = 8;
// Pins: 0 none, 1..4 strobe, auto feed, init, select input (control bits 0..3), 5..12 D0..D7.
constexpr int32_t PinCount = 12;
constexpr int32_t ControlPinCount = 4;
// Channel slots of DAC 1..4 in the dialog.
constexpr std::array<int32_t, 4> DacSlots = {8, 4, 2, 1};
// Order of the 1-bit outputs: red, green, blue, blanking, shutter.
constexpr std::array<int32_t, 5> OneBitSignals = {SignalRed, SignalGreen, SignalBlue, SignalBlanking,
                                                  SignalShutter};

// Control mask of pin 1..4, 0 for any other.
constexpr uint8_t PinMask(int32_t pin) {
    return pin >= 1 && pin <= 4 ? uint8_t(1u << (pin - 1)) : 0;
}

// What a DAC configuration file and the dialog hold: list positions and ranges.
struct TDacConfig {
    std::array<int32_t, 4> ChannelCount{}; // 0 "none", 1 "1", 2 "2", 3 "4", 4 "8"
    std::array<std::array<int32_t, 8>, 4> DacSignal{};
    std::array<int32_t, 4> WritePin{};
    std::array<int32_t, 3> AddressPin{};             // A0, A1, A2
    std::array<int32_t, 5> OneBitPin{};              // red, green, blue, blanking, shutter
    std::array<int32_t, SignalCount + 1> Lo{}, Hi{}; // [1..8]
    bool Popelscan = false, PopelscanV2 = false;
    bool operator==(const TDacConfig&) const = default;
};

// The configuration of one port as the output uses it.
struct TPortConfig {
    std::array<int32_t, 4> ChannelCount{};
    std::array<std::array<int32_t, 8>, 4> DacSignal{};
    std::array<uint8_t, 4> WritePin{}, WriteMask{};
    std::array<uint8_t, 3> AddressPin{};
    std::array<uint8_t, 8> AddressBits{};
    std::array<uint8_t, 5> OneBitPin{};
    std::array<int32_t, PinCount + 1> PinSignal{}; // [1..12]
    bool Popelscan = false, PopelscanV2 = false;
    bool HasDacs = false, HasControlBits = false, HasDataBits = false, Active = false;
};

// Reads a ".pds" file. Values outside their lists read as "none" (ranges are limited to 0..255);
// a file without a "DacChannels" table loads nothing; one that has it but lacks "Adr", "1bit" or
// "Range" is refused and leaves config unchanged; without "General" both Popelscan options are off.
TResult LoadDacConfig(const std::string& path, TDacConfig& config);
TResult ParseDacConfig(std::string_view text, const std::string& name, TDacConfig& config);
TResult ReadDacConfig(CTextDB& db, const std::string& name, TDacConfig& config);
// Writes a ".pds" file (atomically).
TResult SaveDacConfig(const std::string& path, const TDacConfig& config);
std::string FormatDacConfig(const TDacConfig& config);
// Adds the five tables to db.
void WriteDacConfig(CTextDB& db, const TDacConfig& config);

// The dialog's rules, without the dialog.
namespace DacDialog {
// Channel slot k of DAC n is enabled by the DAC's channel count ("1": slot 0, "2": 1, "4": 2..3,
// "8": 4..7) while no 1-bit output lies on a data pin.
bool ChannelEnabled(const TDacConfig& c, int32_t dac, int32_t slot);
bool ChannelCountEnabled(const TDacConfig& c);
bool WriteEnabled(const TDacConfig& c, int32_t dac);
// A0 with two or more channels on some DAC, A1 with four or more, A2 with eight.
bool AddressEnabled(const TDacConfig& c, int32_t line);
// Sets every disabled list to "none" (after a load or a change).
void ApplyRules(TDacConfig& c);
// Pins in use: write, address and 1-bit pins, and D0..D7 when any DAC has channels.
std::array<bool, PinCount + 1> PinsInUse(const TDacConfig& c);
enum TPinList { WriteList, AddressList, OneBitList };
// Chooses pin for entry index of a list; false ("Signal in use") when another list uses it, in
// which case nothing changes.
bool ChoosePin(TDacConfig& c, TPinList list, int32_t index, int32_t pin);
} // namespace DacDialog

class IPortBackend {
public:
    virtual ~IPortBackend() = default;
    // port 0 or 1
    virtual bool Open(int port, const std::string& device) = 0;
    virtual void Close(int port) = 0;
    virtual bool IsOpen(int port) const = 0;
    virtual void WriteData(int port, uint8_t value) = 0;
    virtual void WriteControl(int port, uint8_t value) = 0;
    // What plug-ins are handed: a valid handle only while a port is open, else -1.
    virtual intptr_t Handle() const = 0;
    // Returns once every write so far has reached wherever it is also copied (a trace).
    virtual void Flush() {}
};

// Linux ppdev: the port is claimed when opened and released when closed.
class TPpdevBackend : public IPortBackend {
public:
    ~TPpdevBackend() override;
    bool Open(int port, const std::string& device) override;
    void Close(int port) override;
    bool IsOpen(int port) const override { return fd_[size_t(port & 1)] >= 0; }
    void WriteData(int port, uint8_t value) override;
    void WriteControl(int port, uint8_t value) override;
    intptr_t Handle() const override;

private:
    std::array<int, 2> fd_{-1, -1};
};

// Records every register write, for the tests.
class TRecordingBackend : public IPortBackend {
public:
    struct TWrite {
        int Port;
        char Register; // 'C' control, 'D' data
        uint8_t Value;
        bool operator==(const TWrite&) const = default;
    };
    bool Open(int port, const std::string& device) override;
    void Close(int port) override { open_[size_t(port & 1)] = false; }
    bool IsOpen(int port) const override { return open_[size_t(port & 1)]; }
    void WriteData(int port, uint8_t value) override { Record({port, 'D', value}); }
    void WriteControl(int port, uint8_t value) override { Record({port, 'C', value}); }
    intptr_t Handle() const override { return open_[0] || open_[1] ? 1 : -1; }
    // The writes so far, safe while a playback thread writes.
    std::vector<TWrite> Snapshot() const;

    // Read directly only while nothing writes.
    std::vector<TWrite> Writes;
    std::array<bool, 2> FailOpen{};
    std::vector<std::string> Opened;

private:
    void Record(TWrite w);
    mutable std::mutex writes_;
    std::array<bool, 2> open_{};
};

class TParallelOutput {
public:
    // Without a backend the output uses the program's (MakePortBackend: ppdev, maybe traced).
    explicit TParallelOutput(std::unique_ptr<IPortBackend> backend = nullptr);
    // Rests and closes the ports of the backend in use, then takes this one (none: the program's);
    // the ports stay closed until the next Start. For the program's own output in tests.
    void SetBackend(std::unique_ptr<IPortBackend> backend);
    // Rests the ports (beam off, shutter closed) and closes them.
    ~TParallelOutput();
    TParallelOutput(const TParallelOutput&) = delete;
    TParallelOutput& operator=(const TParallelOutput&) = delete;

    // Device of port 1 and port 2.
    std::array<std::string, 2> DevicePath{"/dev/parport0", "/dev/parport1"};

    // Opens the ports enabled by "outputcollpt" and "outputxyblpt" (again when their device
    // changed) and closes the others (resting them first); true when every enabled port is open.
    bool Start();
    // Rests and closes both ports; every write so far has then reached the trace, if any.
    void Stop();
    // "Parallel driver not started" when an enabled port could not be opened, else empty.
    std::string StatusText() const;
    intptr_t KitHandle() const;

    // Output to the laser: while off, every write rests the beam in the middle. Switched off, the
    // open ports rest at once.
    void SetOutputOn(bool on);
    // Register writes made to port 0 or 1 since the output was made.
    int64_t Writes(int port) const;

    void ApplyDacConfig(int port, const TDacConfig& config);
    TDacConfig ShowDacConfig(int port) const;
    TPortConfig PortConfig(int port) const;

    // One real-time point: x, y the corrected output position, z the frame point's z, level the
    // blanking level, r, g, b the colour.
    void ParallelPortPoint(int32_t x, int32_t y, float z, int32_t level, int32_t r, int32_t g, int32_t b);
    // Beam off at a rest position (shutter closed too).
    void ParallelPortPosition(int32_t x, int32_t y);
    void WriteParallelPorts();

    // For port 1 then port 2: when the file of "pardacconfigfile0" / "pardacconfigfile1" exists,
    // load and apply it; a failure records code (55 at start-up).
    void LoadStartupConfigs(int32_t errorCode = 55);

    int32_t SignalLevel(int32_t signal) const;
    int32_t SignalBit(int32_t signal) const;
    IPortBackend& Backend() { return *backend_; }

private:
    // Every enabled open port, or only that one (open, enabled or not).
    void WriteLocked(int only = -1);
    // The rest position into the signal state; false when no port has anything to write.
    bool PositionLocked(int32_t x, int32_t y);
    void RestAndCloseLocked(int port);
    void ScaleLocked();
    bool EnabledLocked(int port) const;

    mutable std::mutex mutex_;
    std::unique_ptr<IPortBackend> backend_;
    std::array<TPortConfig, 2> config_{};
    std::array<int32_t, SignalCount + 1> lo_{}, hi_{};
    std::array<int32_t, SignalCount + 1> bit_{}, level_{};
    bool outputOn_ = false;
    bool notStarted_ = false;
    std::array<std::string, 2> opened_; // the device each open port was opened on
    std::array<int64_t, 2> writes_{};
};

// The program's parallel-port output (MakePortBackend: ppdev, traced when asked).
TParallelOutput& ParallelOutput();

} // namespace corva
