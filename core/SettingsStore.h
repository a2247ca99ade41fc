// The settings files: "corva.ini" (config folder) and "pardac.ini" (program folder).
//
// The store reads both files once at start-up into the settings values and writes them back once
// at shut-down. It keeps the files' whole text in memory between the two, so that sections and
// keys it does not own survive: keys of other versions, comments, and the projector sections,
// which the projector settings read and write through File().
//
// Order with the projector settings: they read their sections from File() after ReadSettings and
// write them into File() before WriteSettings, which saves the whole file.
//
// A value that cannot be converted, or lies outside the range its dialog allows, gives that key
// its built-in default (or the nearest allowed value) and a warning; reading goes on with the next
// key. Warnings() lists them, one per key, for the caller to show or log.
//
// User-interface thread only (start-up, shut-down, projector settings).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/IniFile.h"
#include "core/Result.h"
#include "core/Settings.h"

namespace corva {

class TSettingsStore {
public:
    // The files named by the program's folders (Folders.h), resolved when loading.
    TSettingsStore() = default;
    // Explicit files, for tests and tools.
    TSettingsStore(std::string settingsPath, std::string pardacPath);

    // Reads both files into memory. A missing file counts as empty. A file that exists but cannot
    // be read gives a warning and an empty content; it is set aside rather than overwritten when
    // saving (see Save). Fails only when neither file could be read for a reason other than absence.
    TResult Load();
    // Every key in its reading order into s, with the reading side effects that need no window.
    void Read(TSettingsValues& s);
    // The [DACs] section alone (Read reads it too), for tools that use no other setting.
    TDacSettings ReadDacs();
    // Every key written at shut-down, from s, into the files' text.
    void Write(const TSettingsValues& s);
    // Replaces both files atomically (the config folder is created when missing). A file that
    // could not be read at Load is first renamed to "<name>.unreadable" so that nothing of it is
    // lost.
    TResult Save();

    // The text of "corva.ini": the projector sections go through it.
    TIniFile& File() { return settings_; }
    TIniFile& PardacFile() { return pardac_; }
    const std::string& SettingsPath() const { return settingsPath_; }
    const std::string& PardacPath() const { return pardacPath_; }

    // The settings' conversions for sections other parts own (the projectors): a missing key gives
    // def; a value that is no number gives def and a warning.
    int32_t ReadInt(std::string_view section, std::string_view key, int32_t def);
    bool ReadBool(std::string_view section, std::string_view key, bool def) const;

    const std::vector<std::string>& Warnings() const { return warnings_; }
    void ClearWarnings() { warnings_.clear(); }

private:
    void ResolvePaths();
    std::string SettingsName() const;
    void Warn(std::string text) { warnings_.push_back(std::move(text)); }

    std::string settingsPath_, pardacPath_;
    bool explicitPaths_ = false;
    TIniFile settings_, pardac_;
    bool settingsUnreadable_ = false, pardacUnreadable_ = false;
    std::vector<std::string> warnings_;
};

// The one process-wide store.
TSettingsStore& SettingsStore();

// Start-up: loads the process-wide store and reads every setting into Settings().
TResult ReadSettings();
// Shut-down: writes Settings() into the process-wide store and saves both files.
TResult WriteSettings();

} // namespace corva
