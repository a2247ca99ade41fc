// The user's settings as values: every key of "corva.ini" and "pardac.ini" with its built-in
// default. The INI store (SettingsStore.h) reads and writes them; everything else reads them.
//
// Threads: the user-interface thread changes the values (start-up, settings dialogs, sliders);
// the play thread reads the point settings. Those it reads while playing are atomics, so a change
// takes effect with the next point or cycle without a lock.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace corva {

// An atomic that copies like a plain value, for settings shared with the play thread.
template <typename T> class TShared {
public:
    TShared(T v = T()) : v_(v) {}
    TShared(const TShared& o) : v_(o.load()) {}
    TShared& operator=(const TShared& o) {
        store(o.load());
        return *this;
    }
    TShared& operator=(T v) {
        store(v);
        return *this;
    }
    operator T() const { return load(); }
    T load() const { return v_.load(std::memory_order_relaxed); }
    void store(T v) { v_.store(v, std::memory_order_relaxed); }

private:
    std::atomic<T> v_;
};

// [DACs]: the network DACs the user set up, handed to the DAC plug-ins (plugins/README.md), where
// the plug-ins' environment variables, when set, win.
struct TDacSettings {
    // IDN units to ask directly, "host" or "host:port", separated by commas.
    std::string idnaddresses;
    // Off: only the listed units are asked.
    bool idnbroadcast = true;
    // The mode of single IDN channels: "service name=wave|frame" or "#service id=wave|frame",
    // separated by commas.
    std::string idnmodes;
    // Ether Dreams to use even when their broadcast is not heard.
    std::string etherdreamaddresses;
    // Highest rate (points per second) and buffer (points) of an Ether Dream known only by its
    // address; 0: the plug-in's own default.
    int32_t etherdreammaxrate = 0;
    int32_t etherdreambuffer = 0;

    bool operator==(const TDacSettings&) const = default;
};

struct TSettingsValues {
    // [Interface]. The main window applies these at start-up and puts its current geometry back
    // before the settings are written; horsplit and versplit are measured from the bottom and right
    // edge and are written as "horsplitmax"/"versplitmax" while the window is maximised.
    bool maximized = false;
    int32_t top = 0, left = 0;
    int32_t width = 875, height = 660;
    int32_t horsplit = 311, versplit = 645;
    // The effect panel's height below the timeline and the framelist view's width beside the
    // editor, in pixels; -1 (the default, and what files of older versions give): the window's
    // own proportions.
    int32_t effsplit = -1, framesplit = -1;
    // Not a key: the file held no window size, so this is the program's first start and the window
    // fits itself to the screen instead of taking the built-in size.
    bool firststart = false;
    TShared<bool> loop = false;
    TShared<bool> testframe = false;
    int32_t trackcol = 16777215, efftrackcol = 65535;

    // [Scansettings]
    TShared<int32_t> scanspeed = 15000;

    // [Color]
    TShared<bool> invertblanking = false;
    TShared<bool> keepcolor = false;
    TShared<bool> analogblanking = false;
    TShared<bool> mapintensity = false;

    // [Settings]
    TShared<bool> outputcollpt = false;
    int32_t outputcollptmode = 0;
    int32_t lptadr = 0x378;
    TShared<bool> outputxyblpt = false;
    int32_t outputxyblptmode = 1;
    int32_t lptadrxyb = 0x378;
    TShared<bool> autoadjust = false;
    int32_t scanmax = 50000;
    int32_t importfps = 50;
    TShared<int32_t> startblank = 0, endblank = 0;
    TShared<int32_t> shift = 2;
    std::string Device;
    int32_t Channel = 0;
    TShared<int32_t> maxdist = 100;
    TShared<int32_t> maxrep = 4;
    TShared<int32_t> blankmaxdist = 100;
    TShared<int32_t> startrep = 4, endrep = 4;
    TShared<bool> noreturn = true;
    // Derived: "maxrep" + 4, or the automatic adjustment's value.
    TShared<double> cornerfactor = 8.0;
    std::string pardacconfigfile0, pardacconfigfile1;

    // [Other]
    bool visualisemusic = false;
    bool breakupnative = false;
    TShared<bool> interpolatenative = false;
    bool usesizemovesliders = false;
    bool autoscroll = false;
    bool localselecttrack = false;
    bool autolockzoom = true;
    bool backups = false;
    bool autolocktools = false;
    bool useUGCOnExport = false;
    bool relativecopy = false;
    bool sceneoverlap = false;
    bool switchtoframelist = false;
    bool closeframelists = false;
    int32_t defformatSave = 0;
    int32_t defformatExport = 3;
    // Read: the stored folder, or the default player folder when empty (SettingsStore.h).
    std::string WinampProgdir;
    bool usewinamp = false;

    // [General]
    int32_t playselection = 1;
    int32_t redrawdelay = 5; // tenths of a second: the redraw timer runs every redrawdelay x 100 ms

    // [MIDI]
    int32_t midioffset = 0, midichannel = 0;
    bool midihold = false;
    std::string mididevice;
    bool usemidi = false, anychannel = false;
    int32_t pitchaction = 0, controlaction = 0, control2action = 0, control4action = 0, control5action = 0,
            control6action = 0, control7action = 0;
    std::array<uint8_t, 16> controlnote{};

    // [VIDEO]
    int32_t videosizex = -1, videosizey = -1, videoposx = -1, videoposy = -1, videosplit = -1,
            videoshift = -1;

    // [MRU]: the recent files, most recent first, without empty entries.
    int32_t numshows = 5, numframes = 5;
    std::vector<std::string> shows, frames;

    // [DACs]
    TDacSettings Dacs;

    // "pardac.ini" [Settings]
    int32_t pardaclox = 0, pardacloy = 0, pardaclob = 0, pardacloz = 0;
    int32_t pardachix = 255, pardachiy = 255, pardachib = 255, pardachiz = 255;
};

// The ranges the settings dialogs allow; values read from the file are limited to them.
struct TSettingsLimits {
    static constexpr int32_t MinScanSpeed = 1000;
    static constexpr int32_t MinScanMax = 5000, MaxScanMax = 150000;
    static constexpr int32_t MinDist = 50, MaxDist = 300; // maxdist, blankmaxdist
    static constexpr int32_t MaxRepeats = 25;             // maxrep, startrep, endrep, blanks
    static constexpr int32_t MaxShift = 25;               // shift -25..25
    static constexpr int32_t MaxChannel = 1000;           // device channels 0..1000
    static constexpr int32_t MinRedrawDelay = 1, MaxRedrawDelay = 500;
    static constexpr int32_t MaxRecent = 20; // numshows, numframes
    static constexpr int32_t MaxMidiAction = 16;
    static constexpr int32_t MaxMidiChannel = 15;
    static constexpr int32_t MinImportFps = 1, MaxImportFps = 1000;
    // etherdreammaxrate (0 or this range; the protocol's rate field allows more than any DAC
    // plays) and etherdreambuffer (0 or the range the plug-in takes)
    static constexpr int32_t MinEtherDreamRate = 1000, MaxEtherDreamRate = 100000;
    static constexpr int32_t MinEtherDreamBuffer = 256, MaxEtherDreamBuffer = 65535;
};

// The automatic adjustment: derives the corner factor, "maxrep", "startrep", "endrep", "maxdist"
// and "blankmaxdist" from the scan speed s (points per second). At 15000 it gives 3, 1, 2, 149
// and 298.
void AutoAdjust(TSettingsValues& s);

// Filter of the framelist save dialog chosen by "defformatSave" (1-based, as the dialog counts).
int SaveFilterIndex(int32_t defformatSave);
// Filter of the export dialog chosen by "defformatExport".
int ExportFilterIndex(int32_t defformatExport);

// The DAC settings' lists as the plug-ins take them. DacAddressesValid: every comma-separated
// item is "host" or "host:port" (letters, digits, '.', '-', '_'; port 1..65535); the bad items
// go to *bad. DacModesValid: every item is "name=wave" or "name=frame" with a name that is not
// empty. Empty lists are valid.
bool DacAddressesValid(const std::string& list, std::vector<std::string>* bad = nullptr);
bool DacModesValid(const std::string& list, std::vector<std::string>* bad = nullptr);
// The same list without its bad items (blanks around items dropped), for a file's values.
std::string KeepValidDacAddresses(const std::string& list);
std::string KeepValidDacModes(const std::string& list);

// The one process-wide settings object.
TSettingsValues& Settings();

} // namespace corva
