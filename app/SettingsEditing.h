// What the settings dialogs do, without the dialogs: the output settings' editing (every field
// takes effect as it changes, Cancel or closing puts back what was there when the dialog was
// shown, the device waits for OK), the colour settings' OK with its port rule, and the general
// settings' OK with the recent-list, redraw and track-colour rules.
//
// Threads: user-interface thread only; the values it changes are the ones the play loop reads
// with every cycle.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace corva {

class TEditorProg;
class TLaserDevices;
struct TProjectorSettings;
struct TSettingsValues;

// The output settings' fields, as the dialog shows them.
struct TOutputFields {
    int32_t CornerRepeat = 4, FirstRepeat = 4, LastRepeat = 2;
    int32_t Distance = 200, BlankDistance = 200;
    int32_t Shift = 0;
    int32_t ScanMax = 50000;
    int32_t ExtraBlanks = 0;
    bool AutoAdjust = false, NoReturn = false;
    int32_t Channel = 0;
    bool operator==(const TOutputFields&) const = default;
};

class TOutputSettingsEdit {
public:
    // devices: the plug-ins the device list offers (none: only "- none -").
    explicit TOutputSettingsEdit(TLaserDevices* devices) : devices_(devices) {}

    // The editor's scene rebuilds its output after a change of the point settings.
    std::function<void()> OnPointSettingsChanged;
    // The scan-speed slider's maximum changed.
    std::function<void(int32_t)> OnScanMaxChanged;

    // Showing the dialog: the fields from the settings, remembered for Cancel; the device list
    // enabled only while nothing plays.
    void Open(bool playing);
    const TOutputFields& Remembered() const { return remembered_; }
    TOutputFields Fields() const;

    // Each takes effect at once; false when the value is not taken (out of range, or one of the
    // five point fields while "Adjust automatically" is on), and nothing changes.
    bool SetCornerRepeat(int32_t v);
    bool SetFirstRepeat(int32_t v);
    bool SetLastRepeat(int32_t v);
    bool SetDistance(int32_t v);
    bool SetBlankDistance(int32_t v);
    bool SetShift(int32_t v);
    // 5000..150000; the scan speed follows down when it is above the new maximum.
    bool SetScanMax(int32_t v);
    bool SetExtraBlanks(int32_t v);
    // On: the five point fields are computed from the scan speed at once.
    void SetAutoAdjust(bool on);
    void SetNoReturn(bool on);
    bool PointFieldsEnabled() const;

    // "- none -" followed by every registered device name.
    std::vector<std::string> DeviceItems() const;
    bool DeviceListEnabled() const { return deviceListEnabled_; }
    // The list position chosen (0 "- none -"); applied on OK.
    void ChooseDevice(int32_t position);
    int32_t DevicePosition() const { return position_; }
    bool ChannelEnabled() const;
    int32_t ChannelMax() const;
    // Taken at once when the chosen device is the standard device; else kept for OK.
    bool SetChannel(int32_t channel);
    int32_t Channel() const { return channel_; }

    // OK: the device chosen, when it differs from the one at showing.
    void Ok();
    // Cancel or closing: every field back, the device choice dropped.
    void Cancel();

private:
    void PointsChanged();
    int32_t ChannelCountAt(int32_t position) const;
    TLaserDevices* devices_;
    TOutputFields remembered_;
    double rememberedCorner_ = 8.0;
    int32_t rememberedSpeed_ = 15000;
    int32_t openPosition_ = 0, position_ = 0, channel_ = 0;
    bool deviceListEnabled_ = true;
};

// The colour settings' fields. A port list position is 0, 1 or 2 for "278", "378", "3BC", or -1
// for a stored address that is none of them (kept as it is on OK).
struct TColourFields {
    bool InvertBlanking = false, KeepColor = false, AnalogBlanking = false, MapIntensity = false;
    bool Port1 = false, Port2 = false;
    int32_t Port1Address = 1, Port2Address = 1;
    int32_t Port1Mode = 0; // 0 "1 bit", 1 "DAC"
    int32_t Port2Mode = 1; // 0 "Satrek", 1 "KV", 2 "KV XYRG"
    bool operator==(const TColourFields&) const = default;
};

constexpr int32_t PortAddresses[3] = {0x278, 0x378, 0x3BC};
// The list position of an address, -1 for any other.
int32_t PortPosition(int32_t address);
// The parallel-port device that stands for an address: "/dev/parport1" for 278, "/dev/parport2"
// for 3BC, "/dev/parport0" for 378 and any other.
std::string PortDevice(int32_t address);

TColourFields ColourFieldsFromSettings();
// OK: the boxes and lists into the settings; port 2 on port 1's address is switched off;
// "invertblanking" also goes to the standard device's channel.
void ApplyColourSettings(const TColourFields& f, TLaserDevices* devices);

// The general settings' fields (colours as stored: 0x00BBGGRR).
struct TGeneralFields {
    bool BreakUpNative = false, InterpolateNative = false;
    int32_t DefFormatSave = 0, DefFormatExport = 3;
    bool Autoscroll = false, UseUGCOnExport = false, RelativeCopy = false, SceneOverlap = false;
    bool LocalSelectTrack = false, SwitchToFramelist = false, CloseFramelists = false, Backups = false;
    bool AutolockZoom = true, AutolockTools = false, UseExternalPlayer = false, VisualiseMusic = false;
    int32_t NumShows = 5, NumFrames = 5, RedrawDelay = 5;
    int32_t TrackColour = 0xFFFFFF, EffectTrackColour = 0xFFFF;
};

TGeneralFields GeneralFieldsFromSettings();
// OK: every field into its setting, limited to its range.
void ApplyGeneralSettings(const TGeneralFields& f);
// How many recent-file menu entries are visible: the first limit entries, stopping at the first
// one without a file.
int32_t VisibleRecentEntries(const std::vector<std::string>& files, int32_t limit);
// The redraw timer's interval in milliseconds for "redrawdelay".
int32_t RedrawInterval(int32_t delay);

// The track colour swatches: applied to the timeline at once, put back unless OK.
class TTrackColourEdit {
public:
    // Repaints the timeline after a colour changed.
    std::function<void()> OnChanged;
    void Open();
    void SetTrackColour(int32_t colour);
    void SetEffectTrackColour(int32_t colour);
    void Ok() { open_ = false; }
    // Anything but OK.
    void Close();

private:
    int32_t track_ = 0, effect_ = 0;
    bool open_ = false;
};

// "Use" on the "Userzone" page takes the bounding rectangle of the editor's selection; without a
// selection there is nothing to take and the button is disabled.
bool HasEditorSelection(TEditorProg& editor);
// Sets the attenuation of the selected area to percent; false (nothing changes) without a selection.
bool ApplyAttenuationToSelection(TEditorProg& editor, TProjectorSettings& projector, bool physical,
                                 int32_t percent);

} // namespace corva
