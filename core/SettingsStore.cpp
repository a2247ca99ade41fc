/*
 * Loads the two INI files into memory, converts their keys into the settings values with range
 * limits and warnings, and writes the values back into the same in-memory texts before saving.
 * Load fills settings_ and pardac_. Read and ReadDacs convert keys through TReader, which turns
 * each bad key into a default or a limit and adds a line to warnings_. Write sets keys through
 * TWriter into the same texts, so keys the store does not own are kept, and Save then writes both
 * files. ReadSettings and WriteSettings run Load then Read, and Write then Save, on the one
 * process-wide store.
 */
#include "core/SettingsStore.h"

#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "core/Error.h"
#include "core/Folders.h"
#include "core/NumberText.h"

namespace corva {
namespace {

// Codes passed to RecordError when a recent-files count is present but is not a number: one for
// shows, one for frame lists.
constexpr int32_t kErrorRecentShows = 51;
constexpr int32_t kErrorRecentFramelists = 52;

// Only '/' counts as a separator. "cfg/corva.ini" gives "corva.ini", and a path without '/' comes
// back whole. Used only to name the file in warnings.
std::string FileName(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Reads keys of one file with the conversions of the settings: integers in decimal or "$" hex,
// booleans true exactly for "1", strings unchanged. A missing key gives the default.
class TReader {
public:
    // The reader keeps references to the file and the warning list, so both must outlive it. Each
    // method here builds a TReader for the duration of one call.
    TReader(const TIniFile& file, std::string name, std::vector<std::string>& warnings)
        : file_(file), name_(std::move(name)), warnings_(warnings) {}

    // Any present text other than exactly "1", including "true" or an empty value, reads as false.
    // Nothing is warned.
    bool Bool(std::string_view section, std::string_view key, bool def) const {
        auto v = file_.Find(section, key);
        return v ? *v == "1" : def;
    }

    std::string String(std::string_view section, std::string_view key) const {
        return file_.ReadString(section, key);
    }

    // *converted is false when the text was there but no number.
    int32_t Int(std::string_view section, std::string_view key, int32_t def, int32_t lo = INT32_MIN,
                int32_t hi = INT32_MAX, bool* converted = nullptr) const {
        if (converted) *converted = true;
        auto text = file_.Find(section, key);
        if (!text) return def;
        auto v = ParseInt32(*text);
        if (!v) {
            if (converted) *converted = false;
            Warn(section, key,
                 "\"" + Shorten(*text) + "\" is not a number; the default " + std::to_string(def) +
                     " is used");
            return def;
        }
        if (*v < lo || *v > hi) {
            // The nearer bound is used: below lo gives lo, above hi gives hi.
            int32_t limited = *v < lo ? lo : hi;
            Warn(section, key,
                 std::to_string(*v) + " is outside " + std::to_string(lo) + ".." + std::to_string(hi) + "; " +
                     std::to_string(limited) + " is used");
            return limited;
        }
        return *v;
    }

    void Warn(std::string_view section, std::string_view key, const std::string& what) const {
        warnings_.push_back(name_ + " [" + std::string(section) + "] " + std::string(key) + ": " + what);
    }

private:
    // Caps quoted file text in warnings at 40 characters plus "...", so one long bad value cannot
    // flood the list.
    static std::string Shorten(const std::string& s) { return s.size() > 40 ? s.substr(0, 40) + "..." : s; }

    const TIniFile& file_;
    std::string name_;
    std::vector<std::string>& warnings_;
};

// The writing counterpart of TReader. It puts values into the in-memory text and reports only
// strings the file refuses. Its Bool and Int pass straight to the file and never warn.
class TWriter {
public:
    TWriter(TIniFile& file, std::string name, std::vector<std::string>& warnings)
        : file_(file), name_(std::move(name)), warnings_(warnings) {}
    void Bool(std::string_view section, std::string_view key, bool v) { file_.WriteBool(section, key, v); }
    void Int(std::string_view section, std::string_view key, int64_t v) { file_.WriteInt(section, key, v); }
    void String(std::string_view section, std::string_view key, const std::string& v) {
        // WriteString returning false means the value was not stored. The key keeps whatever text
        // it had, and a warning says so.
        if (!file_.WriteString(section, key, v))
            warnings_.push_back(name_ + " [" + std::string(section) + "] " + std::string(key) +
                                ": a value with a line break cannot be stored; the old value is kept");
    }

private:
    TIniFile& file_;
    std::string name_;
    std::vector<std::string>& warnings_;
};

// A key of a numbered series ("show1", "controlnote15"), built without allocating: the settings
// read and write a few dozen of them each time.
class TNumbered {
public:
    TNumbered(std::string_view stem, int i) {
        // The stem is cut to 20 characters so that 12 bytes stay free for the number. A 32-bit int
        // needs at most 11 characters, such as "-2147483648", so to_chars never runs out of room.
        stem = stem.substr(0, sizeof text_ - 12);
        std::memcpy(text_, stem.data(), stem.size());
        // For example, stem "controlnote" and i 15 give "controlnote15" with size_ 13. No
        // terminating NUL is written, and size_ alone marks the end.
        size_ = size_t(std::to_chars(text_ + stem.size(), text_ + sizeof text_, i).ptr - text_);
    }
    // The view points into this object's buffer, so it is valid only while the TNumbered lives. A
    // temporary passed straight into a call lives until that call returns.
    operator std::string_view() const { return {text_, size_}; }

private:
    char text_[32];
    size_t size_ = 0;
};

bool FolderExists(const std::string& path) {
    // The error_code overload turns a failed check into false instead of throwing. An empty path
    // is refused before any file-system call is made.
    std::error_code ec;
    return !path.empty() && std::filesystem::is_directory(path, ec);
}

using L = TSettingsLimits;

} // namespace

// Setting explicitPaths_ makes ResolvePaths leave these two paths alone, so tests and tools never
// touch the program's folders.
TSettingsStore::TSettingsStore(std::string settingsPath, std::string pardacPath)
    : settingsPath_(std::move(settingsPath)), pardacPath_(std::move(pardacPath)), explicitPaths_(true) {}

// With the default constructor, the paths are looked up again on each Load and Save rather than
// fixed at construction.
void TSettingsStore::ResolvePaths() {
    if (explicitPaths_) return;
    settingsPath_ = SettingsFilePath();
    pardacPath_ = PardacFilePath();
}

TResult TSettingsStore::Load() {
    ResolvePaths();
    TResult first = TResult::Success();
    // On a failed load the file is reset to empty text, so Read falls back to defaults instead of
    // seeing partial content. The file is also marked unreadable so that Save sets it aside. Only
    // the first failure is kept for the return value.
    auto loadOne = [&](TIniFile& file, const std::string& path, bool& unreadable) {
        unreadable = false;
        TResult r = file.Load(path);
        if (!r) {
            unreadable = true;
            file.Parse({});
            Warn(r.Describe() + "; the built-in defaults are used");
            if (first) first = r;
        }
        return r.Ok;
    };
    // Both files are always tried, even when the first one fails.
    bool a = loadOne(settings_, settingsPath_, settingsUnreadable_);
    bool b = loadOne(pardac_, pardacPath_, pardacUnreadable_);
    // Success if either file loaded. For example, an unreadable corva.ini with a readable
    // pardac.ini still returns success, with one warning. Only two failures return the first of
    // them.
    return a || b ? TResult::Success() : first;
}

void TSettingsStore::Read(TSettingsValues& s) {
    // A fresh default-constructed value set supplies the fallback for every key, independent of
    // whatever s held before.
    const TSettingsValues d; // the built-in defaults
    TReader r(settings_, SettingsName(), warnings_);

    // [Interface]: window geometry only when not maximised.
    s.maximized = r.Bool("Interface", "maximized", d.maximized);
    if (!s.maximized) {
        s.top = r.Int("Interface", "top", d.top);
        s.left = r.Int("Interface", "left", d.left);
        s.width = r.Int("Interface", "width", d.width);
        s.height = r.Int("Interface", "height", d.height);
        s.horsplit = r.Int("Interface", "horsplit", d.horsplit);
        s.versplit = r.Int("Interface", "versplit", d.versplit);
    } else {
        s.top = d.top, s.left = d.left, s.width = d.width, s.height = d.height;
        // The splitters a maximised window wrote come back with it, so that its layout survives.
        s.horsplit = r.Int("Interface", "horsplitmax", d.horsplit);
        s.versplit = r.Int("Interface", "versplitmax", d.versplit);
    }
    // True only when the window is not maximised and width or height is missing. A file with
    // neither key gives true, and a maximised window always gives false.
    s.firststart = !s.maximized && !(settings_.HasKey("Interface", "width") && settings_.HasKey("Interface", "height"));
    s.effsplit = r.Int("Interface", "effsplit", d.effsplit);
    s.framesplit = r.Int("Interface", "framesplit", d.framesplit);

    // The scan speed is limited to the slider's range once its maximum is known (below).
    int32_t scanspeed = r.Int("Scansettings", "scanspeed", d.scanspeed);
    s.invertblanking = r.Bool("Color", "invertblanking", d.invertblanking);
    s.keepcolor = r.Bool("Color", "keepcolor", d.keepcolor);
    s.outputcollpt = r.Bool("Settings", "outputcollpt", d.outputcollpt);
    s.outputcollptmode = r.Int("Settings", "outputcollptmode", d.outputcollptmode);
    s.lptadr = r.Int("Settings", "lptadr", d.lptadr);
    s.outputxyblpt = r.Bool("Settings", "outputxyblpt", d.outputxyblpt);
    s.outputxyblptmode = r.Int("Settings", "outputxyblptmode", d.outputxyblptmode);
    s.lptadrxyb = r.Int("Settings", "lptadrxyb", d.lptadrxyb);
    s.autoadjust = r.Bool("Settings", "autoadjust", d.autoadjust);
    s.analogblanking = r.Bool("Color", "analogblanking", d.analogblanking);
    s.mapintensity = r.Bool("Color", "mapintensity", d.mapintensity);
    s.visualisemusic = r.Bool("Other", "visualisemusic", d.visualisemusic);
    s.scanmax = r.Int("Settings", "scanmax", d.scanmax, L::MinScanMax, L::MaxScanMax);
    // For example, if scanmax reads as 3000 and scanspeed as 5000, the warning names the range up
    // to 3000 and 3000 is used.
    if (scanspeed < L::MinScanSpeed || scanspeed > s.scanmax) {
        int32_t limited = scanspeed < L::MinScanSpeed ? L::MinScanSpeed : s.scanmax;
        r.Warn("Scansettings", "scanspeed",
               std::to_string(scanspeed) + " is outside " + std::to_string(L::MinScanSpeed) + ".." +
                   std::to_string(s.scanmax) + "; " + std::to_string(limited) + " is used");
        scanspeed = limited;
    }
    s.scanspeed = scanspeed;
    s.importfps = r.Int("Settings", "importfps", d.importfps, L::MinImportFps, L::MaxImportFps);
    s.startblank = r.Int("Settings", "startblank", d.startblank, 0, L::MaxRepeats);
    s.endblank = r.Int("Settings", "endblank", d.endblank, 0, L::MaxRepeats);
    s.shift = r.Int("Settings", "shift", d.shift, -L::MaxShift, L::MaxShift);
    s.Device = r.String("Settings", "Device");
    // A negative channel has always been read as 0, silently.
    int32_t channel = r.Int("Settings", "Channel", d.Channel, INT32_MIN, L::MaxChannel);
    s.Channel = channel < 0 ? 0 : channel;
    if (s.autoadjust) {
        AutoAdjust(s); // provides the five point settings and the corner factor
    } else {
        // These five keys are read from the file only when autoadjust is off. Otherwise their
        // stored values are ignored.
        s.maxdist = r.Int("Settings", "maxdist", d.maxdist, L::MinDist, L::MaxDist);
        s.maxrep = r.Int("Settings", "maxrep", d.maxrep, 0, L::MaxRepeats);
        s.blankmaxdist = r.Int("Settings", "blankmaxdist", d.blankmaxdist, L::MinDist, L::MaxDist);
        s.startrep = r.Int("Settings", "startrep", d.startrep, 0, L::MaxRepeats);
        s.endrep = r.Int("Settings", "endrep", d.endrep, 0, L::MaxRepeats);
        // For example, maxrep 2 gives a corner factor of 6.0.
        s.cornerfactor = static_cast<double>(s.maxrep) + 4;
    }
    s.noreturn = r.Bool("Settings", "noreturn", d.noreturn);

    s.breakupnative = r.Bool("Other", "breakupnative", d.breakupnative);
    s.interpolatenative = r.Bool("Other", "interpolatenative", d.interpolatenative);
    s.usesizemovesliders = r.Bool("Other", "usesizemovesliders", d.usesizemovesliders);
    s.autoscroll = r.Bool("Other", "autoscroll", d.autoscroll);
    s.localselecttrack = r.Bool("Other", "localselecttrack", d.localselecttrack);
    s.autolockzoom = r.Bool("Other", "autolockzoom", d.autolockzoom);
    s.backups = r.Bool("Other", "backups", d.backups);
    s.autolocktools = r.Bool("Other", "autolocktools", d.autolocktools);
    s.useUGCOnExport = r.Bool("Other", "useUGCOnExport", d.useUGCOnExport);
    s.relativecopy = r.Bool("Other", "relativecopy", d.relativecopy);
    s.sceneoverlap = r.Bool("Other", "sceneoverlap", d.sceneoverlap);
    s.switchtoframelist = r.Bool("Other", "switchtoframelist", d.switchtoframelist);
    s.closeframelists = r.Bool("Other", "closeframelists", d.closeframelists);
    s.defformatSave = r.Int("Other", "defformatSave", d.defformatSave);
    s.defformatExport = r.Int("Other", "defformatExport", d.defformatExport);
    s.WinampProgdir = r.String("Other", "WinampProgdir");
    // An empty or missing folder is replaced by the default on every read. Write stores only
    // folders that exist, so a vanished folder comes back as the default next time.
    if (s.WinampProgdir.empty()) s.WinampProgdir = DefaultWinampFolder();
    s.usewinamp = r.Bool("Other", "usewinamp", d.usewinamp);
    s.pardacconfigfile0 = r.String("Settings", "pardacconfigfile0");
    s.pardacconfigfile1 = r.String("Settings", "pardacconfigfile1");

    s.playselection = r.Int("General", "playselection", d.playselection);
    s.redrawdelay = r.Int("General", "redrawdelay", d.redrawdelay, L::MinRedrawDelay, L::MaxRedrawDelay);

    s.midioffset = r.Int("MIDI", "offset", d.midioffset);
    s.midichannel = r.Int("MIDI", "channel", d.midichannel, 0, L::MaxMidiChannel);
    s.midihold = r.Bool("MIDI", "hold", d.midihold);
    s.mididevice = r.String("MIDI", "device");
    s.usemidi = r.Bool("MIDI", "usemidi", d.usemidi);
    s.anychannel = r.Bool("MIDI", "anychannel", d.anychannel);
    s.pitchaction = r.Int("MIDI", "pitchaction", d.pitchaction, 0, L::MaxMidiAction);
    s.controlaction = r.Int("MIDI", "controlaction", d.controlaction, 0, L::MaxMidiAction);
    s.control2action = r.Int("MIDI", "control2action", d.control2action, 0, L::MaxMidiAction);
    s.control4action = r.Int("MIDI", "control4action", d.control4action, 0, L::MaxMidiAction);
    s.control5action = r.Int("MIDI", "control5action", d.control5action, 0, L::MaxMidiAction);
    s.control6action = r.Int("MIDI", "control6action", d.control6action, 0, L::MaxMidiAction);
    s.control7action = r.Int("MIDI", "control7action", d.control7action, 0, L::MaxMidiAction);
    for (int i = 0; i < 16; ++i) {
        // The range 0..255 given to Int keeps the narrowing cast from wrapping. The keys are
        // controlnote0 through controlnote15.
        s.controlnote[static_cast<size_t>(i)] = static_cast<uint8_t>(
            r.Int("MIDI", TNumbered("controlnote", i), d.controlnote[static_cast<size_t>(i)], 0, 255));
    }

    s.loop = r.Bool("Interface", "loop", d.loop);
    s.testframe = r.Bool("Interface", "testframe", d.testframe);
    s.trackcol = r.Int("Interface", "trackcol", d.trackcol);
    s.efftrackcol = r.Int("Interface", "efftrackcol", d.efftrackcol);

    s.videosizex = r.Int("VIDEO", "sizex", d.videosizex);
    s.videosizey = r.Int("VIDEO", "sizey", d.videosizey);
    s.videoposx = r.Int("VIDEO", "posx", d.videoposx);
    s.videoposy = r.Int("VIDEO", "posy", d.videoposy);
    s.videosplit = r.Int("VIDEO", "split", d.videosplit);
    s.videoshift = r.Int("VIDEO", "shift", d.videoshift);

    s.Dacs = ReadDacs();

    // Recent files: a count that is no number falls back to 5 and records the main window's code.
    auto readRecent = [&](const char* countKey, const char* stem, int32_t def, int32_t error, int32_t& count,
                          std::vector<std::string>& list) {
        bool converted = true;
        // The count is clamped to 0..MaxRecent. Empty or refused names are skipped, so the list
        // can hold fewer names than count, and count itself is kept as read.
        count = r.Int("MRU", countKey, def, 0, L::MaxRecent, &converted);
        if (!converted) RecordError(error);
        list.clear();
        for (int i = 1; i <= count; ++i) {
            // Named so that one key object serves both the read and any warning about it.
            const TNumbered key(stem, i);
            std::string name = r.String("MRU", key);
            // The list is written back renumbered, and a name the file cannot hold (a NUL or a
            // line break) would be refused under its new number while its old line is cleared:
            // such a name, which no file has, is left out here instead.
            if (name.find_first_of(std::string_view("\0\r\n", 3)) != std::string::npos) {
                r.Warn("MRU", key, "a file name with a NUL or a line break is left out");
                continue;
            }
            if (!name.empty()) list.push_back(std::move(name));
        }
    };
    readRecent("numshows", "show", d.numshows, kErrorRecentShows, s.numshows, s.shows);
    readRecent("numframes", "frame", d.numframes, kErrorRecentFramelists, s.numframes, s.frames);

    // Warnings from this reader name pardac.ini, or the last part of its path, rather than the
    // main settings file.
    TReader p(pardac_, FileName(pardacPath_.empty() ? std::string("pardac.ini") : pardacPath_), warnings_);
    s.pardaclox = p.Int("Settings", "pardaclox", d.pardaclox);
    s.pardacloy = p.Int("Settings", "pardacloy", d.pardacloy);
    s.pardaclob = p.Int("Settings", "pardaclob", d.pardaclob);
    s.pardacloz = p.Int("Settings", "pardacloz", d.pardacloz);
    s.pardachix = p.Int("Settings", "pardachix", d.pardachix);
    s.pardachiy = p.Int("Settings", "pardachiy", d.pardachiy);
    s.pardachib = p.Int("Settings", "pardachib", d.pardachib);
    s.pardachiz = p.Int("Settings", "pardachiz", d.pardachiz);
}

TDacSettings TSettingsStore::ReadDacs() {
    TReader r(settings_, SettingsName(), warnings_);
    const TDacSettings d;
    TDacSettings s;
    // A list keeps its good items; each bad one is left out with a warning.
    auto list = [&](const char* key, bool (*valid)(const std::string&, std::vector<std::string>*),
                    std::string (*keep)(const std::string&), const char* what) {
        std::string text = r.String("DACs", key);
        std::vector<std::string> bad;
        if (valid(text, &bad)) return text;
        for (const std::string& item : bad)
            r.Warn("DACs", key, "\"" + item + "\" is not " + what + "; it is left out");
        return keep(text);
    };
    // A number outside its range is limited to it; 0 stays "not set".
    auto number = [&](const char* key, int32_t lo, int32_t hi) {
        // Read with the range 0..hi. Int already limits negatives to 0 and values above hi to hi,
        // with a warning. A missing key gives 0.
        const int32_t v = r.Int("DACs", key, 0, 0, hi);
        // Only values from 1 up to lo-1 are raised here. For a range of 100..1000, a stored 40
        // gives 100 and a warning, while 0 stays 0.
        if (v == 0 || v >= lo) return v;
        r.Warn("DACs", key,
               std::to_string(v) + " is outside " + std::to_string(lo) + ".." + std::to_string(hi) + "; " +
                   std::to_string(lo) + " is used");
        return lo;
    };
    s.idnaddresses =
        list("idnaddresses", DacAddressesValid, KeepValidDacAddresses, "\"host\" or \"host:port\"");
    s.idnbroadcast = r.Bool("DACs", "idnbroadcast", d.idnbroadcast);
    s.idnmodes = list("idnmodes", DacModesValid, KeepValidDacModes, "\"name=wave\" or \"name=frame\"");
    s.etherdreamaddresses =
        list("etherdreamaddresses", DacAddressesValid, KeepValidDacAddresses, "\"host\" or \"host:port\"");
    s.etherdreammaxrate = number("etherdreammaxrate", L::MinEtherDreamRate, L::MaxEtherDreamRate);
    s.etherdreambuffer = number("etherdreambuffer", L::MinEtherDreamBuffer, L::MaxEtherDreamBuffer);
    return s;
}

void TSettingsStore::Write(const TSettingsValues& s) {
    TWriter w(settings_, SettingsName(), warnings_);

    // While maximised only the splitters are written, under their own keys; the normal geometry
    // stays as it was in the file.
    w.Bool("Interface", "maximized", s.maximized);
    // A later start that is not maximised therefore finds the geometry of the last normal window,
    // and a maximised start finds the splitters it wrote.
    if (s.maximized) {
        w.Int("Interface", "horsplitmax", s.horsplit);
        w.Int("Interface", "versplitmax", s.versplit);
    } else {
        w.Int("Interface", "width", s.width);
        w.Int("Interface", "height", s.height);
        w.Int("Interface", "top", s.top);
        w.Int("Interface", "left", s.left);
        w.Int("Interface", "horsplit", s.horsplit);
        w.Int("Interface", "versplit", s.versplit);
    }
    w.Int("Interface", "effsplit", s.effsplit);
    w.Int("Interface", "framesplit", s.framesplit);
    w.Int("Scansettings", "scanspeed", s.scanspeed);
    w.Bool("Color", "invertblanking", s.invertblanking);
    w.Bool("Color", "keepcolor", s.keepcolor);
    w.Bool("Settings", "outputcollpt", s.outputcollpt);
    w.Int("Settings", "outputcollptmode", s.outputcollptmode);
    w.Int("Settings", "lptadr", s.lptadr);
    w.Bool("Settings", "outputxyblpt", s.outputxyblpt);
    w.Int("Settings", "outputxyblptmode", s.outputxyblptmode);
    w.Int("Settings", "lptadrxyb", s.lptadrxyb);
    w.Bool("Settings", "autoadjust", s.autoadjust);
    w.Bool("Color", "analogblanking", s.analogblanking);
    w.Bool("Color", "mapintensity", s.mapintensity);
    w.Bool("Other", "visualisemusic", s.visualisemusic);
    w.Int("Settings", "scanmax", s.scanmax);
    w.Int("Settings", "importfps", s.importfps);
    w.Int("Settings", "startblank", s.startblank);
    w.Int("Settings", "endblank", s.endblank);
    w.Int("Settings", "shift", s.shift);
    w.String("Settings", "Device", s.Device);
    // A negative channel is stored as 0, the same value Read would have turned it into.
    w.Int("Settings", "Channel", s.Channel < 0 ? 0 : s.Channel);
    w.Int("Settings", "maxdist", s.maxdist);
    w.Int("Settings", "maxrep", s.maxrep);
    w.Int("Settings", "blankmaxdist", s.blankmaxdist);
    w.Int("Settings", "startrep", s.startrep);
    w.Int("Settings", "endrep", s.endrep);
    w.Bool("Settings", "noreturn", s.noreturn);
    w.Bool("Other", "breakupnative", s.breakupnative);
    w.Bool("Other", "interpolatenative", s.interpolatenative);
    w.Bool("Other", "usesizemovesliders", s.usesizemovesliders);
    w.Bool("Other", "autoscroll", s.autoscroll);
    w.Bool("Other", "localselecttrack", s.localselecttrack);
    w.Bool("Other", "autolockzoom", s.autolockzoom);
    w.Bool("Other", "backups", s.backups);
    w.Bool("Other", "autolocktools", s.autolocktools);
    w.Bool("Other", "useUGCOnExport", s.useUGCOnExport);
    w.Bool("Other", "relativecopy", s.relativecopy);
    w.Bool("Other", "sceneoverlap", s.sceneoverlap);
    w.Bool("Other", "switchtoframelist", s.switchtoframelist);
    w.Bool("Other", "closeframelists", s.closeframelists);
    w.Int("Other", "defformatSave", s.defformatSave);
    w.Int("Other", "defformatExport", s.defformatExport);
    // A folder that does not exist is stored as empty, so the next Read computes the default
    // again.
    w.String("Other", "WinampProgdir", FolderExists(s.WinampProgdir) ? s.WinampProgdir : std::string());
    w.Bool("Other", "usewinamp", s.usewinamp);
    w.String("Settings", "pardacconfigfile0", s.pardacconfigfile0);
    w.String("Settings", "pardacconfigfile1", s.pardacconfigfile1);
    w.Int("General", "playselection", s.playselection);
    w.Int("General", "redrawdelay", s.redrawdelay);
    w.Int("MIDI", "offset", s.midioffset);
    w.Int("MIDI", "channel", s.midichannel);
    w.Bool("MIDI", "hold", s.midihold);
    w.String("MIDI", "device", s.mididevice);
    w.Bool("MIDI", "usemidi", s.usemidi);
    w.Bool("MIDI", "anychannel", s.anychannel);
    w.Int("MIDI", "pitchaction", s.pitchaction);
    w.Int("MIDI", "controlaction", s.controlaction);
    w.Int("MIDI", "control2action", s.control2action);
    w.Int("MIDI", "control4action", s.control4action);
    w.Int("MIDI", "control5action", s.control5action);
    w.Int("MIDI", "control6action", s.control6action);
    w.Int("MIDI", "control7action", s.control7action);
    for (int i = 0; i < 16; ++i)
        w.Int("MIDI", TNumbered("controlnote", i), s.controlnote[static_cast<size_t>(i)]);
    w.Bool("Interface", "loop", s.loop);
    w.Bool("Interface", "testframe", s.testframe);
    w.Int("Interface", "trackcol", s.trackcol);
    w.Int("Interface", "efftrackcol", s.efftrackcol);
    w.Int("VIDEO", "sizex", s.videosizex);
    w.Int("VIDEO", "sizey", s.videosizey);
    w.Int("VIDEO", "posx", s.videoposx);
    w.Int("VIDEO", "posy", s.videoposy);
    w.Int("VIDEO", "split", s.videosplit);
    w.Int("VIDEO", "shift", s.videoshift);

    w.String("DACs", "idnaddresses", s.Dacs.idnaddresses);
    w.Bool("DACs", "idnbroadcast", s.Dacs.idnbroadcast);
    w.String("DACs", "idnmodes", s.Dacs.idnmodes);
    w.String("DACs", "etherdreamaddresses", s.Dacs.etherdreamaddresses);
    w.Int("DACs", "etherdreammaxrate", s.Dacs.etherdreammaxrate);
    w.Int("DACs", "etherdreambuffer", s.Dacs.etherdreambuffer);

    // Writes count first, then names 1..count. A number past the end of the list gets an empty
    // name, which Read skips.
    auto writeRecent = [&](const char* countKey, const char* stem, int32_t count,
                           const std::vector<std::string>& list) {
        w.Int("MRU", countKey, count);
        for (int i = 1; i <= count; ++i) {
            size_t at = static_cast<size_t>(i - 1);
            w.String("MRU", TNumbered(stem, i), at < list.size() ? list[at] : std::string());
        }
    };
    writeRecent("numshows", "show", s.numshows, s.shows);
    writeRecent("numframes", "frame", s.numframes, s.frames);

    // Named like the reader above, so a refused string is reported against pardac.ini.
    TWriter p(pardac_, FileName(pardacPath_.empty() ? std::string("pardac.ini") : pardacPath_), warnings_);
    p.Int("Settings", "pardaclox", s.pardaclox);
    p.Int("Settings", "pardacloy", s.pardacloy);
    p.Int("Settings", "pardaclob", s.pardaclob);
    p.Int("Settings", "pardacloz", s.pardacloz);
    p.Int("Settings", "pardachix", s.pardachix);
    p.Int("Settings", "pardachiy", s.pardachiy);
    p.Int("Settings", "pardachib", s.pardachib);
    p.Int("Settings", "pardachiz", s.pardachiz);
}

TResult TSettingsStore::Save() {
    ResolvePaths();
    TResult first = TResult::Success();
    auto saveOne = [&](const TIniFile& file, const std::string& path, bool& unreadable) {
        std::string folder = std::filesystem::path(path).parent_path().string();
        // A bare file name has no parent folder, so nothing is created. Otherwise the folder is
        // created when missing.
        TResult r = folder.empty() ? TResult::Success() : EnsureFolder(folder);
        if (r && unreadable) {
            // Keep the file we could not read beside the new one instead of replacing it.
            if (std::rename(path.c_str(), (path + ".unreadable").c_str()) != 0)
                r = TResult::Fail(path, -1, "could not be read at start and is left as it is");
            else
                unreadable = false;
        }
        // Each file is tried even when the other failed. The return value is the first failure, or
        // success.
        if (r) r = file.Save(path);
        if (!r && first) first = r;
    };
    saveOne(settings_, settingsPath_, settingsUnreadable_);
    saveOne(pardac_, pardacPath_, pardacUnreadable_);
    return first;
}

std::string TSettingsStore::SettingsName() const {
    // An empty path still gives a file name for warnings.
    return FileName(settingsPath_.empty() ? std::string("corva.ini") : settingsPath_);
}

int32_t TSettingsStore::ReadInt(std::string_view section, std::string_view key, int32_t def) {
    // No range is given, so only text that is not a number warns. The warning is added to the
    // store's list under the settings file's name.
    return TReader(settings_, SettingsName(), warnings_).Int(section, key, def);
}

bool TSettingsStore::ReadBool(std::string_view section, std::string_view key, bool def) const {
    // The same rule as TReader::Bool: only "1" is true. Nothing is warned.
    auto v = settings_.Find(section, key);
    return v ? *v == "1" : def;
}

TSettingsStore& SettingsStore() {
    // Created on first use with the default constructor, so its paths come from the program's
    // folders at Load.
    static TSettingsStore store;
    return store;
}

TResult ReadSettings() {
    TSettingsStore& store = SettingsStore();
    // Clearing first makes Warnings() after start-up list only this load's problems.
    store.ClearWarnings();
    TResult r = store.Load();
    // Read runs even after a failed Load, because a file that failed to load was reset to empty
    // and so yields the defaults.
    store.Read(Settings());
    return r;
}

TResult WriteSettings() {
    TSettingsStore& store = SettingsStore();
    // Write must come before Save, otherwise Save would store the texts as they were loaded.
    store.Write(Settings());
    return store.Save();
}

} // namespace corva
