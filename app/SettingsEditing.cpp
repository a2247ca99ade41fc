/*
 * Turns the settings dialogs' actions into changes of the shared settings values. The
 * output-settings editor writes each accepted field into the settings as soon as it changes. Open
 * first sets aside the fields, the corner factor and the scan speed, and Cancel writes those
 * copies back and reselects the remembered channel. The device chosen in the list is only held in
 * position_ until Ok applies it. The colour and general settings are read into field structs and
 * written back as a whole on OK, with numbers limited to their ranges. The track-colour editor
 * likewise applies each change at once and restores the colours unless OK was taken.
 */
#include "app/SettingsEditing.h"

#include <algorithm>

#include "core/Settings.h"
#include "editor/EditorProg.h"
#include "editor/Shapes.h"
#include "output/devices/LaserDevices.h"
#include "output/devices/ProjectorSettings.h"

namespace corva {

namespace {

// Inclusive at both ends, so InRange(0, 0, MaxRepeats) is true and zero repeats are accepted.
bool InRange(int32_t v, int32_t lo, int32_t hi) {
    return v >= lo && v <= hi;
}

// Channel counts of 65534 and 65535 are what a plug-in answers when it cannot tell.
constexpr int32_t UnknownChannels = 65533;

} // namespace

// ---------------------------------------------------------------- output settings

TOutputFields TOutputSettingsEdit::Fields() const {
    // Reads the settings as they are now, so after edits the result differs from Remembered(); the
    // channel comes from channel_, not from the settings.
    const TSettingsValues& s = Settings();
    TOutputFields f;
    f.CornerRepeat = s.maxrep;
    f.FirstRepeat = s.startrep;
    f.LastRepeat = s.endrep;
    f.Distance = s.maxdist;
    f.BlankDistance = s.blankmaxdist;
    f.Shift = s.shift;
    f.ScanMax = s.scanmax;
    f.ExtraBlanks = s.startblank;
    f.AutoAdjust = s.autoadjust;
    f.NoReturn = s.noreturn;
    f.Channel = channel_;
    return f;
}

// Must run before the setters, since Cancel restores only what Open captured here.
void TOutputSettingsEdit::Open(bool playing) {
    deviceListEnabled_ = !playing;
    // Without a current device, the list starts on "- none -" with channel 0.
    openPosition_ = 0;
    channel_ = 0;
    if (devices_) {
        if (TLaserDevice* current = devices_->CurrentDevice()) {
            for (size_t i = 0; i < devices_->Devices.size(); ++i)
                if (devices_->Devices[i].Device == current) {
                    // Devices sit at list positions from 1 because position 0 is "- none -": the
                    // device at index 2 is position 3.
                    openPosition_ = int32_t(i) + 1;
                    break;
                }
            // A negative current channel is taken as channel 0.
            channel_ = std::max(devices_->CurrentChannel(), 0);
        }
    }
    // position_ starts equal to openPosition_, so Ok does nothing unless ChooseDevice moved it.
    position_ = openPosition_;
    remembered_ = Fields();
    // The corner factor and the scan speed are not part of TOutputFields, so they are remembered
    // separately for Cancel.
    rememberedCorner_ = Settings().cornerfactor;
    rememberedSpeed_ = Settings().scanspeed;
}

void TOutputSettingsEdit::PointsChanged() {
    if (OnPointSettingsChanged) OnPointSettingsChanged();
}

// While autoadjust is on, AutoAdjust computes the five point fields, so manual values are refused.
bool TOutputSettingsEdit::PointFieldsEnabled() const {
    return !Settings().autoadjust;
}

bool TOutputSettingsEdit::SetCornerRepeat(int32_t v) {
    if (!PointFieldsEnabled() || !InRange(v, 0, TSettingsLimits::MaxRepeats)) return false;
    Settings().maxrep = v;
    // The corner factor follows the repeat count plus 4: a repeat of 4 gives a factor of 8.0.
    Settings().cornerfactor = v + 4.0;
    PointsChanged();
    return true;
}

bool TOutputSettingsEdit::SetFirstRepeat(int32_t v) {
    if (!PointFieldsEnabled() || !InRange(v, 0, TSettingsLimits::MaxRepeats)) return false;
    Settings().startrep = v;
    PointsChanged();
    return true;
}

bool TOutputSettingsEdit::SetLastRepeat(int32_t v) {
    if (!PointFieldsEnabled() || !InRange(v, 0, TSettingsLimits::MaxRepeats)) return false;
    Settings().endrep = v;
    PointsChanged();
    return true;
}

bool TOutputSettingsEdit::SetDistance(int32_t v) {
    if (!PointFieldsEnabled() || !InRange(v, TSettingsLimits::MinDist, TSettingsLimits::MaxDist)) return false;
    Settings().maxdist = v;
    PointsChanged();
    return true;
}

bool TOutputSettingsEdit::SetBlankDistance(int32_t v) {
    if (!PointFieldsEnabled() || !InRange(v, TSettingsLimits::MinDist, TSettingsLimits::MaxDist)) return false;
    Settings().blankmaxdist = v;
    PointsChanged();
    return true;
}

bool TOutputSettingsEdit::SetShift(int32_t v) {
    // The range is symmetric around zero; a shift does not rebuild the points, so no PointsChanged
    // is sent.
    if (!InRange(v, -TSettingsLimits::MaxShift, TSettingsLimits::MaxShift)) return false;
    Settings().shift = v;
    return true;
}

bool TOutputSettingsEdit::SetScanMax(int32_t v) {
    if (!InRange(v, TSettingsLimits::MinScanMax, TSettingsLimits::MaxScanMax)) return false;
    TSettingsValues& s = Settings();
    s.scanmax = v;
    // A speed already within the new maximum stays as it is.
    if (s.scanspeed > v) {
        // Lowered to a multiple of 500 at or below the maximum: a maximum of 12750 with a speed of
        // 15000 gives 12500.
        s.scanspeed = v - v % 500;
        // With autoadjust on, the point fields depend on the speed, so they are recomputed and the
        // scene is told.
        if (s.autoadjust) {
            AutoAdjust(s);
            PointsChanged();
        }
    }
    // Sent for every accepted value, even one equal to the old maximum.
    if (OnScanMaxChanged) OnScanMaxChanged(v);
    return true;
}

bool TOutputSettingsEdit::SetExtraBlanks(int32_t v) {
    if (!InRange(v, 0, TSettingsLimits::MaxRepeats)) return false;
    // One field drives both the start and the end blanks.
    Settings().startblank = v;
    Settings().endblank = v;
    PointsChanged();
    return true;
}

void TOutputSettingsEdit::SetAutoAdjust(bool on) {
    TSettingsValues& s = Settings();
    // Setting the same state again returns early, so switching on twice does not recompute.
    if (bool(s.autoadjust) == on) return;
    s.autoadjust = on;
    // Switching off keeps the computed values; only switching on recomputes them.
    if (on) {
        AutoAdjust(s);
        PointsChanged();
    }
}

void TOutputSettingsEdit::SetNoReturn(bool on) {
    Settings().noreturn = on;
}

std::vector<std::string> TOutputSettingsEdit::DeviceItems() const {
    // Position 0 of this list is "- none -", matching how position_ counts.
    std::vector<std::string> items{"- none -"};
    if (devices_)
        for (const auto& d : devices_->Devices)
            items.push_back(d.Name);
    return items;
}

int32_t TOutputSettingsEdit::ChannelCountAt(int32_t position) const {
    // Positions outside the device list, including 0 for "- none -", count as zero channels.
    if (!devices_ || position < 1 || position > int32_t(devices_->Devices.size())) return 0;
    return devices_->Devices[size_t(position - 1)].Device->ChannelCount();
}

void TOutputSettingsEdit::ChooseDevice(int32_t position) {
    // While the device list is disabled, the choice cannot change.
    if (!deviceListEnabled_) return;
    const int32_t count = devices_ ? int32_t(devices_->Devices.size()) : 0;
    // With 2 devices, 5 becomes 2 and -1 becomes 0.
    position_ = std::clamp(position, 0, count);
    // Keeps the channel if the new device allows it, else lowers it to the new maximum; a device
    // without a channel choice gives 0.
    channel_ = ChannelEnabled() ? std::min(channel_, ChannelMax()) : 0;
}

bool TOutputSettingsEdit::ChannelEnabled() const {
    const int32_t count = ChannelCountAt(position_);
    // Only devices with 2 to 65533 channels offer a choice; one channel or the unknown answers
    // 65534 and 65535 offer none.
    return deviceListEnabled_ && count >= 2 && count <= UnknownChannels;
}

int32_t TOutputSettingsEdit::ChannelMax() const {
    // Highest channel index, limited by MaxChannel: a 4-channel device gives 3.
    return ChannelEnabled() ? std::min(ChannelCountAt(position_) - 1, TSettingsLimits::MaxChannel) : 0;
}

bool TOutputSettingsEdit::SetChannel(int32_t channel) {
    // With the channel list disabled ChannelMax is 0, so only channel 0 is accepted.
    if (!InRange(channel, 0, ChannelMax())) return false;
    channel_ = channel;
    // Sent to the device at once only when the list still shows the device current at Open and the
    // channel really differs; otherwise channel_ waits for Ok.
    if (devices_ && position_ == openPosition_ && devices_->CurrentDevice() && channel != devices_->CurrentChannel())
        devices_->SelectChannel(channel);
    return true;
}

void TOutputSettingsEdit::Ok() {
    // Nothing to do when the list was disabled or the choice equals the device at Open; a channel
    // change on that device was already sent by SetChannel.
    if (!devices_ || !deviceListEnabled_ || position_ == openPosition_) return;
    // Position 0 deselects with -1, -1; any other maps back to device index position - 1, with a
    // channel of at least 0.
    if (position_ == 0)
        devices_->SelectDevice(-1, -1);
    else
        devices_->SelectDevice(position_ - 1, std::max(channel_, 0));
}

void TOutputSettingsEdit::Cancel() {
    TSettingsValues& s = Settings();
    const TOutputFields& r = remembered_;
    s.maxrep = r.CornerRepeat;
    s.cornerfactor = rememberedCorner_;
    s.startrep = r.FirstRepeat;
    s.endrep = r.LastRepeat;
    s.maxdist = r.Distance;
    s.blankmaxdist = r.BlankDistance;
    s.shift = r.Shift;
    s.startblank = r.ExtraBlanks;
    s.endblank = r.ExtraBlanks;
    s.autoadjust = r.AutoAdjust;
    s.noreturn = r.NoReturn;
    // Compared before restoring, so the slider is told only when the maximum really changes.
    const bool maxChanged = s.scanmax != r.ScanMax;
    s.scanmax = r.ScanMax;
    // Restored after scanmax, which undoes any lowering done by SetScanMax.
    s.scanspeed = rememberedSpeed_;
    if (maxChanged && OnScanMaxChanged) OnScanMaxChanged(r.ScanMax);
    // Drops the device choice; a later Ok then finds position_ equal to openPosition_ and does
    // nothing.
    position_ = openPosition_;
    // Channels sent to the device by SetChannel are put back only when the device's channel
    // differs.
    if (devices_ && devices_->CurrentDevice() && devices_->CurrentChannel() != r.Channel)
        devices_->SelectChannel(r.Channel);
    channel_ = r.Channel;
    // Sent every time, since any point field may have been restored.
    PointsChanged();
}

// ---------------------------------------------------------------- colour settings

int32_t PortPosition(int32_t address) {
    // Only the three known addresses map to positions; any other gives -1, which
    // ApplyColourSettings leaves stored as it is.
    for (int32_t i = 0; i < 3; ++i)
        if (PortAddresses[i] == address) return i;
    return -1;
}

std::string PortDevice(int32_t address) {
    // Both 0x378 and any unknown address fall to "/dev/parport0".
    switch (address) {
    case 0x278: return "/dev/parport1";
    case 0x3BC: return "/dev/parport2";
    default: return "/dev/parport0";
    }
}

TColourFields ColourFieldsFromSettings() {
    const TSettingsValues& s = Settings();
    TColourFields f;
    f.InvertBlanking = s.invertblanking;
    f.KeepColor = s.keepcolor;
    f.AnalogBlanking = s.analogblanking;
    f.MapIntensity = s.mapintensity;
    f.Port1 = s.outputcollpt;
    f.Port2 = s.outputxyblpt;
    f.Port1Address = PortPosition(s.lptadr);
    f.Port2Address = PortPosition(s.lptadrxyb);
    // Port 1 reads any mode other than 1 as 0; port 2 keeps 1 or 2 and reads anything else as 0.
    f.Port1Mode = s.outputcollptmode == 1 ? 1 : 0;
    f.Port2Mode = s.outputxyblptmode == 1 || s.outputxyblptmode == 2 ? s.outputxyblptmode : 0;
    return f;
}

void ApplyColourSettings(const TColourFields& f, TLaserDevices* devices) {
    TSettingsValues& s = Settings();
    s.invertblanking = f.InvertBlanking;
    // The standard device's channel gets the blanking setting at once; a negative channel is taken
    // as 0.
    if (devices)
        if (TLaserDevice* d = devices->CurrentDevice()) d->SetInvertBlanking(std::max(devices->CurrentChannel(), 0), f.InvertBlanking);
    s.keepcolor = f.KeepColor;
    s.outputcollpt = f.Port1;
    s.outputxyblpt = f.Port2;
    s.analogblanking = f.AnalogBlanking;
    s.mapintensity = f.MapIntensity;
    // A position of -1 or out of range leaves the stored address unchanged.
    if (f.Port1Address >= 0 && f.Port1Address < 3) s.lptadr = PortAddresses[f.Port1Address];
    if (f.Port2Address >= 0 && f.Port2Address < 3) s.lptadrxyb = PortAddresses[f.Port2Address];
    // Two outputs on one port would write over each other's signals.
    if (s.outputcollpt && s.outputxyblpt && s.lptadr == s.lptadrxyb) s.outputxyblpt = false;
    // Port 1 mode is forced to 0 or 1, port 2 is clamped to 0..2.
    s.outputcollptmode = f.Port1Mode == 1 ? 1 : 0;
    s.outputxyblptmode = std::clamp(f.Port2Mode, 0, 2);
}

// ---------------------------------------------------------------- general settings

TGeneralFields GeneralFieldsFromSettings() {
    const TSettingsValues& s = Settings();
    TGeneralFields f;
    f.BreakUpNative = s.breakupnative;
    f.InterpolateNative = s.interpolatenative;
    f.DefFormatSave = s.defformatSave;
    f.DefFormatExport = s.defformatExport;
    f.Autoscroll = s.autoscroll;
    f.UseUGCOnExport = s.useUGCOnExport;
    f.RelativeCopy = s.relativecopy;
    f.SceneOverlap = s.sceneoverlap;
    f.LocalSelectTrack = s.localselecttrack;
    f.SwitchToFramelist = s.switchtoframelist;
    f.CloseFramelists = s.closeframelists;
    f.Backups = s.backups;
    f.AutolockZoom = s.autolockzoom;
    f.AutolockTools = s.autolocktools;
    f.UseExternalPlayer = s.usewinamp;
    f.VisualiseMusic = s.visualisemusic;
    f.NumShows = s.numshows;
    f.NumFrames = s.numframes;
    f.RedrawDelay = s.redrawdelay;
    f.TrackColour = s.trackcol;
    f.EffectTrackColour = s.efftrackcol;
    return f;
}

// Writes no track colour: TTrackColourEdit sets those directly.
void ApplyGeneralSettings(const TGeneralFields& f) {
    TSettingsValues& s = Settings();
    s.breakupnative = f.BreakUpNative;
    s.interpolatenative = f.InterpolateNative;
    // Out-of-range values are clamped rather than refused: a DefFormatSave of 9 stores 5.
    s.defformatSave = std::clamp(f.DefFormatSave, 0, 5);
    s.defformatExport = std::clamp(f.DefFormatExport, 0, 4);
    s.autoscroll = f.Autoscroll;
    s.useUGCOnExport = f.UseUGCOnExport;
    s.relativecopy = f.RelativeCopy;
    s.sceneoverlap = f.SceneOverlap;
    s.localselecttrack = f.LocalSelectTrack;
    s.switchtoframelist = f.SwitchToFramelist;
    s.closeframelists = f.CloseFramelists;
    s.backups = f.Backups;
    s.autolockzoom = f.AutolockZoom;
    s.autolocktools = f.AutolockTools;
    s.usewinamp = f.UseExternalPlayer;
    s.visualisemusic = f.VisualiseMusic;
    // Recent-list lengths are clamped to 0..MaxRecent.
    s.numshows = std::clamp(f.NumShows, 0, TSettingsLimits::MaxRecent);
    s.numframes = std::clamp(f.NumFrames, 0, TSettingsLimits::MaxRecent);
    s.redrawdelay = std::clamp(f.RedrawDelay, TSettingsLimits::MinRedrawDelay, TSettingsLimits::MaxRedrawDelay);
}

int32_t VisibleRecentEntries(const std::vector<std::string>& files, int32_t limit) {
    // Counting stops at the first empty name even if later ones are filled: {"a", "", "b"} with
    // limit 5 gives 1.
    int32_t n = 0;
    while (n < limit && n < int32_t(files.size()) && !files[size_t(n)].empty())
        ++n;
    return n;
}

int32_t RedrawInterval(int32_t delay) {
    // Clamped first, then scaled by 100: a delay of 5 gives 500 ms.
    return std::clamp(delay, TSettingsLimits::MinRedrawDelay, TSettingsLimits::MaxRedrawDelay) * 100;
}

void TTrackColourEdit::Open() {
    // Captures the colours so that Close can restore them.
    track_ = Settings().trackcol;
    effect_ = Settings().efftrackcol;
    open_ = true;
}

// Written to the settings at once, before any OK.
void TTrackColourEdit::SetTrackColour(int32_t colour) {
    Settings().trackcol = colour;
    if (OnChanged) OnChanged();
}

void TTrackColourEdit::SetEffectTrackColour(int32_t colour) {
    Settings().efftrackcol = colour;
    if (OnChanged) OnChanged();
}

void TTrackColourEdit::Close() {
    // After Ok, which clears open_, or without Open, the current colours stay.
    if (!open_) return;
    open_ = false;
    Settings().trackcol = track_;
    Settings().efftrackcol = effect_;
    if (OnChanged) OnChanged();
}

bool HasEditorSelection(TEditorProg& editor) {
    // A selection group without members counts as no selection.
    return editor.Selection && !editor.Selection->Members.empty();
}

bool ApplyAttenuationToSelection(TEditorProg& editor, TProjectorSettings& projector, bool physical,
                                 int32_t percent) {
    if (!HasEditorSelection(editor)) return false;
    TGRGroup& selection = *editor.Selection;
    // Bounds are refreshed first so the zone matches where the members are now.
    selection.UpdateBounds();
    // Inverted bounds mean the selection has no extent, so nothing is set.
    if (selection.MinX > selection.MaxX || selection.MinY > selection.MaxY) return false;
    // Percent is clamped to 0..100: 130 gives 100.
    SetAttenuationZone(projector, physical, selection.MinX, selection.MinY, selection.MaxX, selection.MaxY,
                       std::clamp(percent, 0, 100));
    return true;
}

} // namespace corva
