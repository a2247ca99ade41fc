/*
 * Turns DAC configuration files into settings and drives up to two parallel ports with them. A
 * file is read into a text database and then into a TDacConfig, and the DacDialog functions apply
 * the dialog's enabling and pin-conflict rules to it. ApplyDacConfig turns a TDacConfig into a
 * TPortConfig with precomputed masks, for a port chosen by its low bit, under mutex_. The point
 * and position calls fill the shared bit_ and level_ signal state, and WriteLocked turns that
 * state into control and data register writes through the backend. Start must open the ports
 * before any writes reach them, and Stop and RestAndCloseLocked rest each open port before closing
 * it.
 */
#include "output/devices/ParallelPort.h"

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "core/Error.h"
#include "core/FileIO.h"
#include "core/Geometry.h"
#include "core/Settings.h"
#include "core/TextTable.h"
#include "output/devices/PortTrace.h"

namespace corva {

namespace {

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) {
    return std::min(std::max(v, lo), hi);
}
// A list position from a file: outside the list it is "none".
int32_t InList(int32_t v, int32_t last) {
    // Valid positions are 0..last inclusive. For example, InList(5, 4) and InList(-1, 4) both give
    // 0.
    return v >= 0 && v <= last ? v : 0;
}

// A field of a record of a table; a missing record or field reads as 0, like an empty one.
int32_t Field(CTextTable* table, size_t record, int32_t field) {
    // A null table or a record index past the end gives 0, so a short table reads as if its
    // remaining records were empty.
    if (!table || record >= table->Records.size()) return 0;
    return table->Records[record]->GetInt(field);
}

void AddRecord(CTextTable* table, const std::vector<std::string>& fields) {
    // Fields are written into table->Current by position, so the vector's order must match the
    // names given to AddTable.
    table->Append();
    for (size_t i = 0; i < fields.size(); ++i)
        table->Current->SetString(int32_t(i), fields[i]);
}

CTextTable* AddTable(CTextDB& db, const char* name, const std::vector<std::string>& fields) {
    // The field count is fixed by the number of names.
    CTextTable* table = db.CreateTable(name, int32_t(fields.size()));
    for (size_t i = 0; i < fields.size(); ++i)
        table->SetFieldName(int32_t(i), fields[i]);
    return table;
}

} // namespace

// ---- configuration files ---------------------------------------------------------------------

TResult ParseDacConfig(std::string_view text, const std::string& name, TDacConfig& config) {
    CTextDB db;
    // A parse failure is returned as it is, and config is not touched.
    if (TResult r = db.LoadFromText(text, name); !r) return r;
    return ReadDacConfig(db, name, config);
}

TResult ReadDacConfig(CTextDB& db, const std::string& name, TDacConfig& config) {
    CTextTable* dacs = db.FindTable("DacChannels");
    // Success with config left as it was, not reset.
    if (!dacs) return TResult::Success();
    // All three tables must exist. A missing one fails with its name before anything is read into
    // config.
    CTextTable* adr = db.FindTable("Adr");
    CTextTable* bits = db.FindTable("1bit");
    CTextTable* range = db.FindTable("Range");
    for (auto [table, tableName] : {std::pair{adr, "Adr"}, {bits, "1bit"}, {range, "Range"}})
        if (!table) return TResult::Fail(name, -1, std::string("no \"") + tableName + "\" table");

    // Fields are taken by position; "num", "12bit", "lo12" and "hi12" are not read.
    TDacConfig c;
    // Record n is DAC n: field 1 is the channel count, fields 2 on are the slot signals, and field
    // 10 is the write pin. DAC 4 (DacSlots 1) reads only field 2, and fields 3..9 are ignored.
    for (size_t n = 0; n < 4; ++n) {
        c.ChannelCount[n] = InList(Field(dacs, n, 1), 4);
        for (size_t k = 0; k < size_t(DacSlots[n]); ++k)
            c.DacSignal[n][k] = InList(Field(dacs, n, int32_t(2 + k)), SignalCount);
        c.WritePin[n] = InList(Field(dacs, n, 10), ControlPinCount);
    }
    // Adr and 1bit each use only record 0. Address pins are limited to control pins 0..4, while
    // 1-bit pins may be any of 0..12.
    for (size_t a = 0; a < 3; ++a)
        c.AddressPin[a] = InList(Field(adr, 0, int32_t(a)), ControlPinCount);
    for (size_t b = 0; b < 5; ++b)
        c.OneBitPin[b] = InList(Field(bits, 0, int32_t(b)), PinCount);
    // Range record s-1 holds signal s, so record 0 gives Lo[1] and Hi[1] for x. Index 0 stays 0. A
    // value of 300 becomes 255, and -5 becomes 0.
    for (size_t s = 1; s <= size_t(SignalCount); ++s) {
        c.Lo[s] = Clamp(Field(range, s - 1, 1), 0, 255);
        c.Hi[s] = Clamp(Field(range, s - 1, 2), 0, 255);
    }
    // Without the table both options are off: a file from before Popelscan boards.
    if (CTextTable* general = db.FindTable("General")) {
        c.Popelscan = Field(general, 0, 0) == 1;
        // PopelscanV2 is read only when General has a second field.
        if (general->GetFieldCount() > 1) c.PopelscanV2 = Field(general, 0, 1) == 1;
    }
    // config is assigned only here, after every read, so each refusal above leaves it unchanged.
    // On success, fields the file lacks come back as 0 or false.
    config = c;
    return TResult::Success();
}

TResult LoadDacConfig(const std::string& path, TDacConfig& config) {
    CTextDB db;
    if (TResult r = db.LoadFromFile(path); !r) return r;
    return ReadDacConfig(db, path, config);
}

// Tables are written at the field positions ReadDacConfig reads from.
void WriteDacConfig(CTextDB& db, const TDacConfig& c) {
    auto num = [](int32_t v) { return std::to_string(v); };
    CTextTable* dacs = AddTable(
        db, "DacChannels",
        {"num", "channels", "ch1", "ch2", "ch3", "ch4", "ch5", "ch6", "ch7", "ch8", "write", "12bit"});
    for (size_t n = 0; n < 4; ++n) {
        // The "num" field is written as 0. Slots beyond DacSlots are written empty, so DAC 3 (n =
        // 2) gets ch1, ch2 and six empty fields. The write pin then lands at field 10, and "12bit"
        // is fixed at 0.
        std::vector<std::string> r{"0", num(c.ChannelCount[n])};
        for (size_t k = 0; k < 8; ++k)
            r.push_back(k < size_t(DacSlots[n]) ? num(c.DacSignal[n][k]) : "");
        r.push_back(num(c.WritePin[n]));
        r.push_back("0");
        AddRecord(dacs, r);
    }
    AddRecord(AddTable(db, "Adr", {"A0", "A1", "A2"}),
              {num(c.AddressPin[0]), num(c.AddressPin[1]), num(c.AddressPin[2])});
    AddRecord(AddTable(db, "1bit", {"red", "green", "blue", "blank", "shutter"}),
              {num(c.OneBitPin[0]), num(c.OneBitPin[1]), num(c.OneBitPin[2]), num(c.OneBitPin[3]),
               num(c.OneBitPin[4])});
    CTextTable* range = AddTable(db, "Range", {"num", "lo8", "hi8", "lo12", "hi12"});
    // Records are numbered 1..8. lo12 and hi12 are fixed at 0 and 4095, and the reader ignores
    // them.
    for (int32_t s = 1; s <= SignalCount; ++s)
        AddRecord(range, {num(s), num(c.Lo[size_t(s)]), num(c.Hi[size_t(s)]), "0", "4095"});
    AddRecord(AddTable(db, "General", {"popelscan", "popelscanV2"}),
              {c.Popelscan ? "1" : "0", c.PopelscanV2 ? "1" : "0"});
}

// The same five tables SaveDacConfig writes, but kept as text in memory.
std::string FormatDacConfig(const TDacConfig& config) {
    CTextDB db;
    WriteDacConfig(db, config);
    std::string out;
    db.SaveToText(out);
    return out;
}

TResult SaveDacConfig(const std::string& path, const TDacConfig& config) {
    CTextDB db;
    WriteDacConfig(db, config);
    return db.SaveToFile(path);
}

// ---- the dialog's rules ----------------------------------------------------------------------

namespace DacDialog {

// Counts are editable only while no 1-bit pin lies above the control pins, that is on D0..D7 (pins
// 5..12).
bool ChannelCountEnabled(const TDacConfig& c) {
    return std::none_of(c.OneBitPin.begin(), c.OneBitPin.end(),
                        [](int32_t p) { return p > ControlPinCount; });
}

bool ChannelEnabled(const TDacConfig& c, int32_t dac, int32_t slot) {
    if (dac < 0 || dac > 3 || slot < 0 || slot >= DacSlots[size_t(dac)]) return false;
    // needed[k] is the lowest count position that enables slot k; positions 1..4 stand for 1, 2, 4
    // and 8 channels. Slot 2 needs position 3 ("4"), so a DAC set to "2" enables only slots 0 and
    // 1.
    static constexpr int32_t needed[8] = {1, 2, 3, 3, 4, 4, 4, 4};
    return c.ChannelCount[size_t(dac)] >= needed[slot];
}

bool WriteEnabled(const TDacConfig& c, int32_t dac) {
    // A DAC outside 0..3, or one with no channels, has no write pin.
    return dac >= 0 && dac < 4 && c.ChannelCount[size_t(dac)] > 0;
}

bool AddressEnabled(const TDacConfig& c, int32_t line) {
    const int32_t a = *std::max_element(c.ChannelCount.begin(), c.ChannelCount.end());
    return line >= 0 && line < 3 && a > line + 1;
}

// Clears slot signals, write pins and address pins that the rules disable. Counts and 1-bit pins
// are left as they are.
void ApplyRules(TDacConfig& c) {
    for (int32_t n = 0; n < 4; ++n) {
        for (int32_t k = 0; k < 8; ++k)
            if (!ChannelEnabled(c, n, k)) c.DacSignal[size_t(n)][size_t(k)] = SignalNone;
        if (!WriteEnabled(c, n)) c.WritePin[size_t(n)] = 0;
    }
    for (int32_t a = 0; a < 3; ++a)
        if (!AddressEnabled(c, a)) c.AddressPin[size_t(a)] = 0;
}

std::array<bool, PinCount + 1> PinsInUse(const TDacConfig& c) {
    // Index 0 ("none") is never marked, so pin 0 never counts as taken.
    std::array<bool, PinCount + 1> used{};
    auto mark = [&](int32_t pin) {
        if (pin > 0 && pin <= PinCount) used[size_t(pin)] = true;
    };
    for (int32_t p : c.WritePin)
        mark(p);
    for (int32_t p : c.AddressPin)
        mark(p);
    for (int32_t p : c.OneBitPin)
        mark(p);
    // Any DAC with channels claims all of pins 5..12, since the DACs are written through the whole
    // data byte.
    if (std::any_of(c.ChannelCount.begin(), c.ChannelCount.end(), [](int32_t n) { return n > 0; }))
        for (int32_t p = ControlPinCount + 1; p <= PinCount; ++p)
            used[size_t(p)] = true;
    return used;
}

namespace {
// Returns null for an unknown list or an index outside that list's entries.
int32_t* PinSlot(TDacConfig& c, TPinList list, int32_t index) {
    if (list == WriteList && index >= 0 && index < 4) return &c.WritePin[size_t(index)];
    if (list == AddressList && index >= 0 && index < 3) return &c.AddressPin[size_t(index)];
    if (list == OneBitList && index >= 0 && index < 5) return &c.OneBitPin[size_t(index)];
    return nullptr;
}
} // namespace

// Write and address entries take only pins 0..4, while 1-bit entries take 0..12. Choosing 0 or the
// entry's current pin always succeeds. If DAC 1's write pin is 2, choosing 3 fails while an
// address or 1-bit entry holds 3. A 1-bit data pin fails while any DAC has channels.
bool ChoosePin(TDacConfig& c, TPinList list, int32_t index, int32_t pin) {
    int32_t* slot = PinSlot(c, list, index);
    const int32_t last = list == OneBitList ? PinCount : ControlPinCount;
    if (!slot || pin < 0 || pin > last) return false;
    if (pin != 0 && pin != *slot) {
        // The entry's own pin does not count as taken.
        TDacConfig others = c;
        *PinSlot(others, list, index) = 0;
        if (PinsInUse(others)[size_t(pin)]) return false;
    }
    *slot = pin;
    return true;
}

} // namespace DacDialog

// ---- port backends ---------------------------------------------------------------------------

TPpdevBackend::~TPpdevBackend() {
    // Releases and closes both ports. A closed port is skipped.
    Close(0);
    Close(1);
}

bool TPpdevBackend::Open(int port, const std::string& device) {
    // Only the low bit is used, so port 2 acts as port 0. Closing first releases any earlier claim
    // before the reopen.
    port &= 1;
    Close(port);
    const int fd = ::open(device.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    // The port must be claimed before the data and control ioctls. On failure the descriptor is
    // closed and the slot stays -1.
    if (::ioctl(fd, PPCLAIM) != 0) {
        ::close(fd);
        return false;
    }
    fd_[size_t(port)] = fd;
    return true;
}

void TPpdevBackend::Close(int port) {
    // A port that is not open returns at once, so a second Close does nothing.
    int& fd = fd_[size_t(port & 1)];
    if (fd < 0) return;
    ::ioctl(fd, PPRELEASE);
    ::close(fd);
    // -1 marks the port closed for IsOpen, Handle and the writes.
    fd = -1;
}

void TPpdevBackend::WriteData(int port, uint8_t value) {
    const int fd = fd_[size_t(port & 1)];
    // Writes to a closed port are dropped without a report.
    if (fd >= 0) ::ioctl(fd, PPWDATA, &value);
}

void TPpdevBackend::WriteControl(int port, uint8_t value) {
    const int fd = fd_[size_t(port & 1)];
    if (fd >= 0) ::ioctl(fd, PPWCONTROL, &value);
}

intptr_t TPpdevBackend::Handle() const {
    // The descriptor of port 0 if open, else that of port 1, which is -1 when neither is open.
    return fd_[0] >= 0 ? fd_[0] : fd_[1];
}

void TRecordingBackend::Record(TWrite w) {
    // The lock lets Snapshot copy Writes while another thread records.
    std::lock_guard lock(writes_);
    Writes.push_back(w);
}

std::vector<TRecordingBackend::TWrite> TRecordingBackend::Snapshot() const {
    std::lock_guard lock(writes_);
    return Writes;
}

bool TRecordingBackend::Open(int port, const std::string& device) {
    Opened.push_back(device);
    // A test sets FailOpen to make a port refuse. The device is still recorded in Opened.
    open_[size_t(port & 1)] = !FailOpen[size_t(port & 1)];
    return open_[size_t(port & 1)];
}

// ---- the output ------------------------------------------------------------------------------

TParallelOutput::TParallelOutput(std::unique_ptr<IPortBackend> backend)
    : backend_(backend ? std::move(backend) : MakePortBackend()) {}

// Rests and closes both ports through the backend still held.
TParallelOutput::~TParallelOutput() {
    Stop();
}

void TParallelOutput::SetBackend(std::unique_ptr<IPortBackend> backend) {
    // Stop runs against the old backend, so its ports are rested and closed before it is dropped.
    // Clearing notStarted_ empties StatusText until the next Start.
    Stop();
    std::lock_guard lock(mutex_);
    backend_ = backend ? std::move(backend) : MakePortBackend();
    notStarted_ = false;
}

bool TParallelOutput::EnabledLocked(int port) const {
    // Port 0 follows outputcollpt and port 1 follows outputxyblpt. A port needs both its setting
    // and an open backend port.
    return (port == 0 ? Settings().outputcollpt.load() : Settings().outputxyblpt.load()) &&
           backend_->IsOpen(port);
}

bool TParallelOutput::Start() {
    std::lock_guard lock(mutex_);
    bool all = true;
    for (int port = 0; port < 2; ++port) {
        const bool enabled = port == 0 ? Settings().outputcollpt.load() : Settings().outputxyblpt.load();
        const std::string& device = DevicePath[size_t(port)];
        // An open port is rested and closed when its setting is off or DevicePath differs from the
        // device it was opened on. The next check then reopens it: with the setting on and
        // DevicePath[1] changed, the old device closes and the new one opens.
        if (backend_->IsOpen(port) && (!enabled || opened_[size_t(port)] != device)) RestAndCloseLocked(port);
        if (enabled && !backend_->IsOpen(port)) {
            opened_[size_t(port)] = device;
            // Open is evaluated before && all, so every enabled port is tried even after an
            // earlier failure.
            all = backend_->Open(port, device) && all;
        }
    }
    notStarted_ = !all;
    return all;
}

void TParallelOutput::Stop() {
    std::lock_guard lock(mutex_);
    RestAndCloseLocked(0);
    RestAndCloseLocked(1);
    // Flushed after both closes, so the resting writes have reached any trace when Stop returns.
    backend_->Flush();
}

// Also a port whose enabling setting went off meanwhile: a port is never left with the beam on.
void TParallelOutput::RestAndCloseLocked(int port) {
    if (!backend_->IsOpen(port)) return;
    // 2048 becomes level 128 before scaling. Passing port writes only that port, whatever its
    // setting. When no configuration has anything to write, the port closes without a write.
    if (PositionLocked(2048, 2048)) WriteLocked(port);
    backend_->Close(port);
}

std::string TParallelOutput::StatusText() const {
    std::lock_guard lock(mutex_);
    return notStarted_ ? "Parallel driver not started" : "";
}

intptr_t TParallelOutput::KitHandle() const {
    std::lock_guard lock(mutex_);
    return backend_->Handle();
}

void TParallelOutput::SetOutputOn(bool on) {
    std::lock_guard lock(mutex_);
    const bool was = outputOn_;
    outputOn_ = on;
    // The beam goes dark now, not with the next point that may never come.
    if (was && !on) WriteLocked();
}

int64_t TParallelOutput::Writes(int port) const {
    std::lock_guard lock(mutex_);
    return writes_[size_t(port & 1)];
}

// Everything is converted before the lock is taken, so the point path waits only for the copy. Lo
// and Hi are shared by both ports, so applying either port replaces the ranges of both.
void TParallelOutput::ApplyDacConfig(int port, const TDacConfig& d) {
    TPortConfig c;
    for (size_t n = 0; n < 4; ++n) {
        c.ChannelCount[n] = InList(d.ChannelCount[n], 4);
        for (size_t k = 0; k < 8; ++k)
            c.DacSignal[n][k] = InList(d.DacSignal[n][k], SignalCount);
        c.WritePin[n] = uint8_t(InList(d.WritePin[n], ControlPinCount));
        // Pin 3 gives mask 0x04, and pins 0 and 5..12 give 0.
        c.WriteMask[n] = PinMask(c.WritePin[n]);
    }
    c.HasDacs = c.ChannelCount[0] + c.ChannelCount[1] + c.ChannelCount[2] + c.ChannelCount[3] > 0;
    for (size_t a = 0; a < 3; ++a)
        c.AddressPin[a] = uint8_t(InList(d.AddressPin[a], ControlPinCount));
    // Bit 0 of k selects A0, bit 1 A1 and bit 2 A2. With A0 on pin 2 and A1 on pin 4, k = 3 gives
    // 0x02 + 0x08 = 0x0A.
    for (size_t k = 0; k < 8; ++k)
        c.AddressBits[k] =
            uint8_t(((k & 1) ? PinMask(c.AddressPin[0]) : 0) + ((k & 2) ? PinMask(c.AddressPin[1]) : 0) +
                    ((k & 4) ? PinMask(c.AddressPin[2]) : 0));
    for (size_t i = 0; i < 5; ++i) {
        const int32_t p = InList(d.OneBitPin[i], PinCount);
        c.OneBitPin[i] = uint8_t(p);
        if (p == 0) continue;
        // Maps the pin to its signal. When two entries name the same pin, the later entry's signal
        // wins.
        c.PinSignal[size_t(p)] = OneBitSignals[i];
        if (p > ControlPinCount)
            c.HasDataBits = true;
        else
            c.HasControlBits = true;
    }
    c.Popelscan = d.Popelscan;
    c.PopelscanV2 = d.PopelscanV2;
    // Popelscan boards use both the bits and the levels, so both are filled for every point.
    if (c.Popelscan) c.HasDacs = c.HasControlBits = true;
    // Outside the Popelscan modes, WriteLocked drives only Active ports.
    c.Active = c.HasDacs || c.HasControlBits || c.HasDataBits;

    std::lock_guard lock(mutex_);
    config_[size_t(port & 1)] = c;
    for (size_t s = 1; s <= size_t(SignalCount); ++s) {
        lo_[s] = Clamp(d.Lo[s], 0, 255);
        hi_[s] = Clamp(d.Hi[s], 0, 255);
    }
}

// Returns the values as ApplyDacConfig limited them, so a position that was out of its list comes
// back as 0.
TDacConfig TParallelOutput::ShowDacConfig(int port) const {
    std::lock_guard lock(mutex_);
    const TPortConfig& c = config_[size_t(port & 1)];
    TDacConfig d;
    d.ChannelCount = c.ChannelCount;
    d.DacSignal = c.DacSignal;
    for (size_t n = 0; n < 4; ++n)
        d.WritePin[n] = c.WritePin[n];
    for (size_t a = 0; a < 3; ++a)
        d.AddressPin[a] = c.AddressPin[a];
    for (size_t i = 0; i < 5; ++i)
        d.OneBitPin[i] = c.OneBitPin[i];
    d.Lo = lo_;
    d.Hi = hi_;
    d.Popelscan = c.Popelscan;
    d.PopelscanV2 = c.PopelscanV2;
    return d;
}

TPortConfig TParallelOutput::PortConfig(int port) const {
    std::lock_guard lock(mutex_);
    return config_[size_t(port & 1)];
}

int32_t TParallelOutput::SignalLevel(int32_t signal) const {
    std::lock_guard lock(mutex_);
    // Signals outside 1..8 read as 0.
    return signal >= 1 && signal <= SignalCount ? level_[size_t(signal)] : 0;
}

int32_t TParallelOutput::SignalBit(int32_t signal) const {
    std::lock_guard lock(mutex_);
    return signal >= 1 && signal <= SignalCount ? bit_[size_t(signal)] : 0;
}

// Every level is limited to a byte (corrected positions are not clipped) and then mapped onto the
// signal's range.
void TParallelOutput::ScaleLocked() {
    for (size_t s = 1; s <= size_t(SignalCount); ++s) {
        // With lo 10 and hi 200, level 0 becomes 10 and 255 becomes 200. A z of -1 or 256 is first
        // limited to 0 or 255.
        const int32_t v = Clamp(level_[s], 0, 255);
        level_[s] = int32_t(Nearest((hi_[s] - lo_[s]) * double(v) / 255.0)) + lo_[s];
    }
}

void TParallelOutput::ParallelPortPoint(int32_t x, int32_t y, float z, int32_t level, int32_t r, int32_t g,
                                        int32_t b) {
    std::lock_guard lock(mutex_);
    // bit_ and level_ are shared by both ports, and either port's configuration decides whether
    // they are filled.
    const bool control = config_[0].HasControlBits || config_[1].HasControlBits;
    const bool dacs = config_[0].HasDacs || config_[1].HasDacs;
    if (control) {
        // Each bit is 0 or 1. The shutter bit is set for every point.
        bit_[SignalBlanking] = level != 0;
        bit_[SignalRed] = r != 0;
        bit_[SignalGreen] = g != 0;
        bit_[SignalBlue] = b != 0;
        bit_[SignalShutter] = 1;
    }
    if (dacs) {
        // Integer division: 2048 becomes 128, and -15..15 become 0. ScaleLocked limits anything
        // outside 0..255.
        level_[SignalX] = x / 16;
        level_[SignalY] = y / 16;
        // z/16 is truncated and kept within -1..256 so it fits the int32_t. ScaleLocked then
        // limits it to 0..255.
        level_[SignalZ] = int32_t(std::clamp<int64_t>(Truncate(z / 16.0), -1, 256));
        level_[SignalBlanking] = level;
        level_[SignalRed] = r;
        level_[SignalGreen] = g;
        level_[SignalBlue] = b;
        level_[SignalShutter] = 255;
        ScaleLocked();
    }
    if (control || dacs) WriteLocked();
}

void TParallelOutput::ParallelPortPosition(int32_t x, int32_t y) {
    std::lock_guard lock(mutex_);
    if (PositionLocked(x, y)) WriteLocked();
}

bool TParallelOutput::PositionLocked(int32_t x, int32_t y) {
    const bool control = config_[0].HasControlBits || config_[1].HasControlBits;
    const bool dacs = config_[0].HasDacs || config_[1].HasDacs;
    // All of blanking through shutter go to 0: beam off and shutter closed.
    if (control)
        for (int32_t s = SignalBlanking; s <= SignalShutter; ++s)
            bit_[size_t(s)] = 0;
    if (dacs) {
        for (int32_t s = SignalBlanking; s <= SignalShutter; ++s)
            level_[size_t(s)] = 0;
        level_[SignalX] = x / 16;
        level_[SignalY] = y / 16;
        // Z rests at 127, the middle of 0..255 before scaling.
        level_[SignalZ] = 127;
        ScaleLocked();
    }
    return control || dacs;
}

void TParallelOutput::WriteParallelPorts() {
    std::lock_guard lock(mutex_);
    WriteLocked();
}

void TParallelOutput::WriteLocked(int only) {
    // The state itself is overwritten, not the copy below, so the rest position holds until the
    // next point refills it. x, y and z become 127, mapped onto their ranges.
    if (!outputOn_) {
        for (int32_t s = SignalBlanking; s <= SignalShutter; ++s) {
            bit_[size_t(s)] = 0;
            level_[size_t(s)] = 0;
        }
        level_[SignalX] = level_[SignalY] = level_[SignalZ] = 127;
        ScaleLocked();
    }
    // Inversion works on what is written, not on the state, so that writing twice is the same.
    std::array<int32_t, SignalCount + 1> bit = bit_, level = level_;
    // With lo 0 and hi 255, level 255 is written as 0, and bit 1 as 0.
    if (Settings().invertblanking) {
        bit[SignalBlanking] = 1 - bit[SignalBlanking];
        // Mirrored inside the blanking range, so the inverted level stays within it.
        level[SignalBlanking] = lo_[SignalBlanking] + hi_[SignalBlanking] - level[SignalBlanking];
    }

    for (int port = 0; port < 2; ++port) {
        // With only set, just that port is written, if open, whatever its setting. Otherwise each
        // port that is both enabled and open is written.
        if (only >= 0 ? port != only || !backend_->IsOpen(port) : !EnabledLocked(port)) continue;
        const TPortConfig& c = config_[size_t(port)];
        auto C = [&](int32_t v) {
            backend_->WriteControl(port, uint8_t(v));
            ++writes_[size_t(port)];
        };
        auto D = [&](int32_t v) {
            backend_->WriteData(port, uint8_t(v));
            ++writes_[size_t(port)];
        };
        // Nine writes per point. The colour and blanking bits, then x, then y each go on the data
        // lines between fixed control writes.
        if (c.Popelscan && c.PopelscanV2) {
            const int32_t v =
                bit[SignalBlanking] + 2 * bit[SignalRed] + 4 * bit[SignalGreen] + 8 * bit[SignalBlue];
            C(13), D(v), C(5), C(13), D(level[SignalX]), C(15), C(13), D(level[SignalY]), C(9);
        } else if (c.Popelscan) {
            const int32_t b = bit[SignalBlanking];
            // Blanking is added to every control value, and x and y each go on the data lines
            // between control writes.
            C(b + 4), D(level[SignalX]), C(b + 6), C(b + 4), D(level[SignalY]), C(b);
        } else if (c.Active) {
            int32_t ctl = 0, data = 0;
            // Pins are taken from 4 down to 1, so pin j ends up as control bit j-1. Red on pin 1
            // and blanking on pin 3, both set, give ctl 5.
            if (c.HasControlBits)
                for (int32_t j = ControlPinCount; j >= 1; --j)
                    ctl = 2 * ctl + (c.PinSignal[size_t(j)] > 0 ? bit[size_t(c.PinSignal[size_t(j)])] : 0);
            if (c.HasDataBits)
                for (int32_t j = PinCount; j > ControlPinCount; --j)
                    data = 2 * data + (c.PinSignal[size_t(j)] > 0 ? bit[size_t(c.PinSignal[size_t(j)])] : 0);
            // All write strobes rest high.
            ctl += c.WriteMask[0] + c.WriteMask[1] + c.WriteMask[2] + c.WriteMask[3];
            // Strobe, auto feed and select input are inverted by the port; init is not.
            C(ctl ^ 0x0B);
            // Each used slot takes four control or data writes: the address, then the level on the
            // data lines, then the write pin pulled low by subtracting its mask, then back high.
            // With write mask 1, the low step clears bit 0 before the inversion.
            if (c.HasDacs) {
                for (size_t n = 0; n < 4; ++n)
                    for (size_t k = 0; k < 8; ++k) {
                        const int32_t s = c.DacSignal[n][k];
                        if (s <= 0) continue;
                        const int32_t a = c.AddressBits[k], m = c.WriteMask[n];
                        C((a + ctl) ^ 0x0B), D(level[size_t(s)]), C((a + ctl - m) ^ 0x0B),
                            C((a + ctl) ^ 0x0B);
                    }
            } else if (c.HasDataBits) {
                // Without DACs, the data byte carries only the 1-bit outputs on pins 5..12.
                D(data);
            }
        }
    }
}

void TParallelOutput::LoadStartupConfigs(int32_t errorCode) {
    const std::string files[2] = {Settings().pardacconfigfile0, Settings().pardacconfigfile1};
    for (int port = 0; port < 2; ++port) {
        std::error_code ec;
        // An empty name or a missing file is skipped without an error. An error from exists is
        // caught in ec, so that path is skipped too.
        if (files[port].empty() || !std::filesystem::exists(files[port], ec)) continue;
        // Loading starts from the current configuration, so a file without DacChannels keeps it.
        TDacConfig config = ShowDacConfig(port);
        if (LoadDacConfig(files[port], config))
            ApplyDacConfig(port, config);
        else
            RecordError(errorCode);
    }
}

TParallelOutput& ParallelOutput() {
    // A function-local static is built once on the first call, even if two threads call first. Its
    // destructor rests the ports at exit.
    static TParallelOutput output;
    return output;
}

} // namespace corva
