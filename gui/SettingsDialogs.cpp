/*
 * Builds the three dialogs of the Settings menu on top of editing objects that hold the rules. The
 * output dialog passes every spin box and check box change straight to a TOutputSettingsEdit. It
 * redraws all fields from that edit's Fields() whenever a value is refused or others may have
 * moved, and a filling_ flag stops those redraws from being sent back as edits. The colour and
 * general dialogs are modal: Fill loads widgets from the stored settings, Fields reads them back
 * over the loaded values, and accept applies them in one step. The general dialog's track colours
 * apply live through a TTrackColourEdit, and done puts them back on anything but OK.
 */
#include "gui/SettingsDialogs.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include "core/Settings.h"
#include "gui/ParallelPortDialog.h"
#include "output/devices/LaserDevices.h"
#include "output/devices/ParallelPort.h"

namespace corva::gui {

namespace {

// Every numeric field of these dialogs comes from here, so all of them share the object-name,
// range, step and keyboard-tracking setup.
QSpinBox* Spin(const QString& name, int min, int max, int step = 1) {
    auto* s = new QSpinBox;
    s->setObjectName(name);
    s->setRange(min, max);
    s->setSingleStep(step);
    // A typed value is taken when it is complete (Enter or leaving the field), not digit by digit.
    s->setKeyboardTracking(false);
    return s;
}

// Settings colours are 0x00BBGGRR.
QColor FromStored(int32_t c) {
    // Red is the low byte. For example, stored 0x00336699 gives red 0x99, green 0x66 and blue
    // 0x33; anything in the top byte is ignored.
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}
// Packs the channels back in the same order, so ToStored(FromStored(c)) is c with its top byte
// cleared.
int32_t ToStored(const QColor& c) {
    return c.red() | (c.green() << 8) | (c.blue() << 16);
}

} // namespace

// ---------------------------------------------------------------- output settings

TSettingsDlg::TSettingsDlg(TLaserDevices& devices, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::WindowStaysOnTopHint), devices_(devices), edit_(&devices) {
    setObjectName("TSettingsDlg");
    setWindowTitle("   Corva output settings");
    // Non-modal together with show() in Open, so the main window stays usable while each field
    // takes effect as it changes.
    setModal(false);
    device_ = new QComboBox;
    device_->setObjectName("OutputDevice");
    // The range starts as 0..0; ShowFields sets the real maximum from the edit every time it fills
    // the fields.
    channel_ = Spin("Channel", 0, 0);
    corner_ = Spin("CornerRepeat", 0, TSettingsLimits::MaxRepeats);
    first_ = Spin("RepeatFirstPoint", 0, TSettingsLimits::MaxRepeats);
    last_ = Spin("RepeatLastPoint", 0, TSettingsLimits::MaxRepeats);
    // Wider than the range, so that a value typed outside it is seen and refused as a whole.
    distance_ = Spin("InterpDistance", 0, 9999, 50);
    blankDistance_ = Spin("InterpDistanceBlanking", 0, 9999, 50);
    shift_ = Spin("Shift", -TSettingsLimits::MaxShift, TSettingsLimits::MaxShift);
    // The 5000 step makes one arrow click a coarse change of the scan speed.
    scanMax_ = Spin("MaxScanspeed", TSettingsLimits::MinScanMax, TSettingsLimits::MaxScanMax, 5000);
    blanks_ = Spin("ExtraBlanks", 0, TSettingsLimits::MaxRepeats);
    auto_ = new QCheckBox("Adjust automatically");
    auto_->setObjectName("AdjustAutomatically");
    noReturn_ = new QCheckBox("Don't return to center");
    noReturn_->setObjectName("DontReturnToCenter");

    auto* form = new QGridLayout;
    int row = 0;
    // Puts a label in the given column and its field in the next, so a row holds two label/field
    // pairs at columns 0-1 and 2-3. The buddy ties each label to its field.
    auto add = [&](const QString& caption, QWidget* w, int column = 0) {
        auto* label = new QLabel(caption);
        label->setBuddy(w);
        form->addWidget(label, row, column);
        form->addWidget(w, row, column + 1);
    };
    add("Output device:", device_);
    add("Channel:", channel_, 2);
    ++row;
    add("Corner repeat:", corner_);
    add("Shift:", shift_, 2);
    ++row;
    add("Repeat first point:", first_);
    add("last point:", last_, 2);
    ++row;
    add("Interp. distance:", distance_);
    add("      in blanking::", blankDistance_, 2);
    ++row;
    add("Max. scanspeed:", scanMax_);
    add("Extra blanks", blanks_, 2);
    ++row;
    // Each check box spans the two columns of one label/field pair.
    form->addWidget(auto_, row, 0, 1, 2);
    form->addWidget(noReturn_, row, 2, 1, 2);
    ++row;
    form->addWidget(new QLabel("(Parallel port settings in Settings/Color settings)"), row, 0, 1, 4);

    ok_ = new QPushButton("OK");
    ok_->setObjectName("OK");
    cancel_ = new QPushButton("Cancel");
    cancel_->setObjectName("Cancel");
    // Enter takes a typed value; it does not close the dialog.
    ok_->setAutoDefault(false);
    cancel_->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
    // Both buttons go through the accept/reject overrides below, which commit or undo the edit.
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);

    // Binds one spin box to one setter of the edit through a member-function pointer. Because
    // keyboard tracking is off, valueChanged reaches Take only with complete values.
    auto take = [this](QSpinBox* box, bool (TOutputSettingsEdit::*set)(int32_t)) {
        connect(box, &QSpinBox::valueChanged, this, [this, set](int v) { Take(set, v); });
    };
    take(corner_, &TOutputSettingsEdit::SetCornerRepeat);
    take(first_, &TOutputSettingsEdit::SetFirstRepeat);
    take(last_, &TOutputSettingsEdit::SetLastRepeat);
    take(distance_, &TOutputSettingsEdit::SetDistance);
    take(blankDistance_, &TOutputSettingsEdit::SetBlankDistance);
    take(shift_, &TOutputSettingsEdit::SetShift);
    take(scanMax_, &TOutputSettingsEdit::SetScanMax);
    take(blanks_, &TOutputSettingsEdit::SetExtraBlanks);
    take(channel_, &TOutputSettingsEdit::SetChannel);
    // Auto adjust can change the point values and whether they apply, so all fields are redrawn
    // from the edit after it is set.
    connect(auto_, &QCheckBox::toggled, this, [this](bool on) {
        if (filling_) return;
        edit_.SetAutoAdjust(on);
        ShowFields();
    });
    // Only sets the flag; nothing else on the dialog depends on it here.
    connect(noReturn_, &QCheckBox::toggled, this, [this](bool on) {
        if (!filling_) edit_.SetNoReturn(on);
    });
    // clear(), addItem() and setCurrentIndex() in Open also fire this signal. Open sets filling_
    // around them, so only the user's choice reaches DeviceChosen.
    connect(device_, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (!filling_) DeviceChosen(i);
    });
    // The edit's callbacks become the dialog's signals, so the editor and the scan-speed slider
    // follow each live change.
    edit_.OnPointSettingsChanged = [this] { emit PointSettingsChanged(); };
    edit_.OnScanMaxChanged = [this](int32_t v) { emit ScanMaxChanged(v); };
}

// ShowFields calls setValue, which emits valueChanged; the filling_ check keeps each redrawn value
// from being set again. A false return means refused, and the redraw puts the field back to the
// edit's value.
void TSettingsDlg::Take(bool (TOutputSettingsEdit::*set)(int32_t), int value) {
    if (filling_) return;
    if (!(edit_.*set)(value)) ShowFields();
}

// When already visible it only raises, so an open, half-edited state is not reloaded.
// edit_.Open(playing) runs before the device items are read so that the list and its enabled state
// reflect it.
void TSettingsDlg::Open(bool playing) {
    if (isVisible()) {
        raise();
        return;
    }
    edit_.Open(playing);
    filling_ = true;
    device_->clear();
    for (const std::string& item : edit_.DeviceItems())
        device_->addItem(QString::fromStdString(item));
    device_->setCurrentIndex(edit_.DevicePosition());
    device_->setEnabled(edit_.DeviceListEnabled());
    filling_ = false;
    ShowFields();
    // adjustSize first gives rect() its final size, so the dialog's centre lands on the parent's
    // centre.
    if (parentWidget()) {
        adjustSize();
        move(parentWidget()->geometry().center() - rect().center());
    }
    show();
    raise();
}

// Every value comes from one Fields() snapshot taken under filling_, so no setValue here turns
// into an edit.
void TSettingsDlg::ShowFields() {
    filling_ = true;
    const TOutputFields f = edit_.Fields();
    const std::pair<QSpinBox*, int32_t> values[] = {
        {corner_, f.CornerRepeat}, {first_, f.FirstRepeat}, {last_, f.LastRepeat},
        {distance_, f.Distance},   {blankDistance_, f.BlankDistance}, {shift_, f.Shift},
        {scanMax_, f.ScanMax},     {blanks_, f.ExtraBlanks},
    };
    for (auto [box, v] : values)
        box->setValue(v);
    // The five point fields share one enabled state; shift, scan speed and extra blanks stay
    // enabled.
    for (QSpinBox* box : {corner_, first_, last_, distance_, blankDistance_})
        box->setEnabled(edit_.PointFieldsEnabled());
    auto_->setChecked(f.AutoAdjust);
    noReturn_->setChecked(f.NoReturn);
    // The maximum is set before the value so the new channel is not clamped to the previous
    // device's maximum.
    channel_->setMaximum(edit_.ChannelMax());
    channel_->setValue(edit_.Channel());
    channel_->setEnabled(edit_.ChannelEnabled());
    filling_ = false;
}

void TSettingsDlg::DeviceChosen(int position) {
    edit_.ChooseDevice(position);
    ShowFields();
}

// The edit commits before the dialog closes, and DeviceApplied is emitted last so listeners see
// the committed device.
void TSettingsDlg::accept() {
    edit_.Ok();
    QDialog::accept();
    emit DeviceApplied();
}

// Cancel, Esc and the close box (QDialog turns a close into a reject).
void TSettingsDlg::reject() {
    // Cancel puts the settings back. The redraw then shows the restored values, with filling_
    // keeping them from being sent to the edit again.
    edit_.Cancel();
    ShowFields();
    QDialog::reject();
}

// ---------------------------------------------------------------- colour settings

Tcolorsettingsdialog::Tcolorsettingsdialog(TLaserDevices& devices, QWidget* parent)
    : QDialog(parent), devices_(devices) {
    setObjectName("Tcolorsettingsdialog");
    setWindowTitle("   Corva color settings");
    // Modal: nothing takes effect until accept.
    setModal(true);
    invert_ = new QCheckBox("Invert blanking");
    invert_->setObjectName("InvertBlanking");
    keepColor_ = new QCheckBox("Keep color in blanking");
    keepColor_->setObjectName("KeepColor");
    keepColor_->setEnabled(false);
    analog_ = new QCheckBox("Analog blanking");
    analog_->setObjectName("AnalogBlanking");
    mapIntensity_ = new QCheckBox("Map intensity");
    mapIntensity_->setObjectName("MapIntensity");
    mapIntensity_->setToolTip("Calculate intensity from color and output to intensity/blanking channel");

    auto* ports = new QGroupBox("Output to parallel port");
    auto* grid = new QGridLayout(ports);
    // Builds one row per port: enable box, address list, device label and settings button, with
    // object names numbered from row + 1.
    auto port = [&](int row, const QString& caption, QCheckBox*& box, QComboBox*& list, QLabel*& device,
                    QPushButton*& settings) {
        box = new QCheckBox(caption);
        box->setObjectName(QString("Port%1").arg(row + 1));
        list = new QComboBox;
        list->setObjectName(QString("Port%1Address").arg(row + 1));
        list->addItems({"278", "378", "3BC"});
        list->setToolTip("The port's address; on Linux it stands for a parallel-port device");
        device = new QLabel;
        device->setObjectName(QString("Port%1Device").arg(row + 1));
        settings = new QPushButton("settings...");
        settings->setObjectName(QString("Port%1Settings").arg(row + 1));
        grid->addWidget(box, row, 0);
        grid->addWidget(list, row, 1);
        grid->addWidget(device, row, 2);
        grid->addWidget(settings, row, 3);
        // An index picks the matching entry of PortAddresses, so the list's three entries and that
        // table must stay in the same order. Index -1 (no entry shown) clears the label.
        connect(list, &QComboBox::currentIndexChanged, device, [device](int i) {
            device->setText(i >= 0 && i < 3 ? QString::fromStdString(PortDevice(PortAddresses[i])) : QString());
        });
        const int p = row;
        // Opens the parallel-port form modally for port index p, 0 or 1.
        connect(settings, &QPushButton::clicked, this, [this, p] {
            TParDacForm form(p, this);
            form.exec();
        });
    };
    port(0, "Port 1 adr.", port1_, port1Adr_, port1Device_, port1Settings_);
    port(1, "Port 2 adr.", port2_, port2Adr_, port2Device_, port2Settings_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    for (QWidget* w : {static_cast<QWidget*>(invert_), static_cast<QWidget*>(keepColor_)})
        layout->addWidget(w);
    layout->addWidget(ports);
    layout->addWidget(analog_);
    layout->addWidget(mapIntensity_);
    layout->addWidget(buttons);
}

void Tcolorsettingsdialog::Fill() {
    // The whole snapshot is kept in shown_, so Fields can start from it and members without a
    // widget pass through unchanged.
    shown_ = ColourFieldsFromSettings();
    invert_->setChecked(shown_.InvertBlanking);
    keepColor_->setChecked(shown_.KeepColor);
    analog_->setChecked(shown_.AnalogBlanking);
    mapIntensity_->setChecked(shown_.MapIntensity);
    port1_->setChecked(shown_.Port1);
    port2_->setChecked(shown_.Port2);
    // An address the list does not hold shows no entry and is kept on OK.
    port1Adr_->setCurrentIndex(shown_.Port1Address);
    port2Adr_->setCurrentIndex(shown_.Port2Address);
    // Set after the indexes, which also fire the label update above. The final text therefore
    // comes from the stored address, and an address the list lacks still shows its device.
    port1Device_->setText(QString::fromStdString(PortDevice(Settings().lptadr)));
    port2Device_->setText(QString::fromStdString(PortDevice(Settings().lptadrxyb)));
}

TColourFields Tcolorsettingsdialog::Fields() const {
    TColourFields f = shown_;
    f.InvertBlanking = invert_->isChecked();
    f.KeepColor = keepColor_->isChecked();
    f.AnalogBlanking = analog_->isChecked();
    f.MapIntensity = mapIntensity_->isChecked();
    f.Port1 = port1_->isChecked();
    f.Port2 = port2_->isChecked();
    // currentIndex is -1 when the list shows no entry, and that value is returned as it is.
    f.Port1Address = port1Adr_->currentIndex();
    f.Port2Address = port2Adr_->currentIndex();
    return f;
}

void Tcolorsettingsdialog::accept() {
    // Applied first so that Settings() below already holds the new addresses. The parallel output
    // is then given both device paths and restarted before the dialog closes.
    ApplyColourSettings(Fields(), &devices_);
    TParallelOutput& out = ParallelOutput();
    out.DevicePath = {PortDevice(Settings().lptadr), PortDevice(Settings().lptadrxyb)};
    out.Start();
    QDialog::accept();
}

// ---------------------------------------------------------------- general settings

namespace {

// One general check box: object name, caption, tooltip (empty for none) and a member pointer into
// TGeneralFields. With it, Fill and Fields handle every box in one loop.
struct TBoxField {
    const char* name;
    const char* caption;
    const char* hint;
    bool TGeneralFields::*field;
};

// The order fixes grid positions: two per row, left then right.
const TBoxField kBoxes[] = {
    {"breakupnative", "Break up native frames", "", &TGeneralFields::BreakUpNative},
    {"interpolatenative", "Interpolate blanking ", "Interpolate blanking jumps in ILDA frames",
     &TGeneralFields::InterpolateNative},
    {"autoscroll", "Autoscroll", "Scroll timeline with play progress", &TGeneralFields::Autoscroll},
    {"useUGCOnExport", "Use UGC when exporting", "Use UGC settings when exporting to framelist",
     &TGeneralFields::UseUGCOnExport},
    {"relativecopy", "Paste scenes relative", "", &TGeneralFields::RelativeCopy},
    {"sceneoverlap", "No scene overlap", "Scenes can not overlap", &TGeneralFields::SceneOverlap},
    {"localselecttrack", "Right click selects track", "Right clicking a scene/track selects the track",
     &TGeneralFields::LocalSelectTrack},
    {"switchtoframelist", "Show framelist", "Selecting a scene switches to  corresponding framelist",
     &TGeneralFields::SwitchToFramelist},
    {"closeframelists", "Close framelists", "Close all framelists when opening a new show",
     &TGeneralFields::CloseFramelists},
    {"backups", "Create backups", "Creates backupfiles when saving framelists/shows", &TGeneralFields::Backups},
    {"autolockzoom", "Autolock zoom in", "Zoom in tool stays active until other tool is selected",
     &TGeneralFields::AutolockZoom},
    {"autolocktools", "Autolock tools", "Tools stay selected until another tool is selected",
     &TGeneralFields::AutolockTools},
    // On Linux the song is remote-controlled in any media player that speaks MPRIS.
    {"usewinamp", "Use external player", "Use an external media player (MPRIS) instead of the built-in player for music playback",
     &TGeneralFields::UseExternalPlayer},
    {"visualisemusic", "Visualise music", "Visualise music on  the timeline ruler", &TGeneralFields::VisualiseMusic},
};

} // namespace

Tgensettingsdlg::Tgensettingsdlg(QWidget* parent) : QDialog(parent) {
    setObjectName("Tgensettingsdlg");
    setWindowTitle("   Corva general settings");
    setModal(true);
    auto* boxes = new QGridLayout;
    int i = 0;
    for (const TBoxField& b : kBoxes) {
        auto* box = new QCheckBox(b.caption);
        box->setObjectName(b.name);
        // Tests the first character, so an empty hint sets no tooltip.
        if (*b.hint) box->setToolTip(b.hint);
        // Row i / 2, column i % 2. For example, the fifth entry (i = 4) goes to row 2, column 0.
        boxes->addWidget(box, i / 2, i % 2);
        ++i;
    }
    save_ = new QComboBox;
    save_->setObjectName("DefaultSaveFormat");
    // Save offers six formats (indexes 0..5) and export five (0..4); the clamps in Fill match
    // these counts.
    save_->addItems({"FRA", "ILDA", "ILDA RGB", "FLC", "FLA", "FLX"});
    save_->setToolTip("Default format for  frame editor");
    export_ = new QComboBox;
    export_->setObjectName("DefaultExportFormat");
    export_->addItems({"ILDA", "ILDA RGB", "FLC", "FLA", "FLX"});
    export_->setToolTip("Default format for \"save output as...\"");
    auto* formats = new QHBoxLayout;
    formats->addWidget(new QLabel("Default framelist format:"));
    formats->addWidget(new QLabel("Save"));
    formats->addWidget(save_);
    formats->addWidget(new QLabel("Export"));
    formats->addWidget(export_);
    formats->addStretch(1);

    shows_ = Spin("RecentShows", 0, TSettingsLimits::MaxRecent);
    frames_ = Spin("RecentFrames", 0, TSettingsLimits::MaxRecent);
    redraw_ = Spin("RedrawDelay", TSettingsLimits::MinRedrawDelay, TSettingsLimits::MaxRedrawDelay);
    redraw_->setToolTip("Increase when scrolling gets slow on  slow computers");
    auto* recent = new QHBoxLayout;
    recent->addWidget(new QLabel("Recent files entries"));
    recent->addWidget(new QLabel("Shows"));
    recent->addWidget(shows_);
    recent->addWidget(new QLabel("Frames"));
    recent->addWidget(frames_);
    recent->addSpacing(12);
    recent->addWidget(new QLabel("Redraw delay"));
    recent->addWidget(redraw_);
    recent->addWidget(new QLabel("x 0.1 s"));
    recent->addStretch(1);

    trackColour_ = new QPushButton;
    trackColour_->setObjectName("TrackColor");
    effectColour_ = new QPushButton;
    effectColour_->setObjectName("EffectTrackColor");
    for (QPushButton* b : {trackColour_, effectColour_}) {
        b->setToolTip("Click to change color");
        b->setFixedSize(40, 20);
    }
    trackColour_->setAccessibleName("Trackcolor");
    effectColour_->setAccessibleName("Effecttrackcolor");
    auto* swatches = new QHBoxLayout;
    swatches->addWidget(new QLabel("Trackcolor:"));
    swatches->addWidget(trackColour_);
    swatches->addWidget(new QLabel("Effecttrackcolor"));
    swatches->addWidget(effectColour_);
    swatches->addStretch(1);
    // Starts the colour dialog from the stored colour. Cancelling it yields an invalid colour and
    // changes nothing. A chosen colour goes to the colour edit at once, and the swatches are
    // redrawn from Settings().
    auto pick = [this](bool effect) {
        const QColor now = FromStored(effect ? Settings().efftrackcol : Settings().trackcol);
        const QColor c = QColorDialog::getColor(now, this);
        if (!c.isValid()) return;
        if (effect)
            colours_.SetEffectTrackColour(ToStored(c));
        else
            colours_.SetTrackColour(ToStored(c));
        ShowSwatches();
    };
    // Each button's lambda holds its own copy of pick.
    connect(trackColour_, &QPushButton::clicked, this, [pick] { pick(false); });
    connect(effectColour_, &QPushButton::clicked, this, [pick] { pick(true); });
    // Live colour changes, and colours being put back, reach the timeline through this signal.
    colours_.OnChanged = [this] { emit TrackColoursChanged(); };

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(boxes);
    layout->addLayout(formats);
    layout->addLayout(recent);
    layout->addLayout(swatches);
    layout->addWidget(buttons);
}

// Finds the box by its object name from kBoxes; a name not used there gives nullptr.
QCheckBox* Tgensettingsdlg::Box(const QString& name) const { return findChild<QCheckBox*>(name); }

void Tgensettingsdlg::Fill(bool playing) {
    filling_ = true;
    const TGeneralFields f = GeneralFieldsFromSettings();
    for (const TBoxField& b : kBoxes)
        Box(b.name)->setChecked(f.*b.field);
    // The external-player choice cannot change while playing.
    Box("usewinamp")->setEnabled(!playing);
    // An out-of-range stored index is clamped into the list. For example, a stored 9 shows index
    // 5, FLX.
    save_->setCurrentIndex(std::clamp(f.DefFormatSave, 0, 5));
    export_->setCurrentIndex(std::clamp(f.DefFormatExport, 0, 4));
    shows_->setValue(f.NumShows);
    frames_->setValue(f.NumFrames);
    redraw_->setValue(f.RedrawDelay);
    // The colour edit opens before the swatches are drawn, so they show the colours this session
    // starts from.
    colours_.Open();
    ShowSwatches();
    filling_ = false;
}

void Tgensettingsdlg::ShowSwatches() {
    // The swatch is coloured through a style sheet using the #rrggbb name of the stored colour.
    trackColour_->setStyleSheet(QString("background: %1").arg(FromStored(Settings().trackcol).name()));
    effectColour_->setStyleSheet(QString("background: %1").arg(FromStored(Settings().efftrackcol).name()));
}

TGeneralFields Tgensettingsdlg::Fields() const {
    // Starts from the stored settings, so members without a widget keep their stored values.
    TGeneralFields f = GeneralFieldsFromSettings();
    for (const TBoxField& b : kBoxes)
        f.*b.field = Box(b.name)->isChecked();
    f.DefFormatSave = save_->currentIndex();
    f.DefFormatExport = export_->currentIndex();
    f.NumShows = shows_->value();
    f.NumFrames = frames_->value();
    f.RedrawDelay = redraw_->value();
    return f;
}

void Tgensettingsdlg::accept() {
    // Applies the general fields, commits the colours, and emits Applied before the dialog closes.
    ApplyGeneralSettings(Fields());
    colours_.Ok();
    emit Applied();
    QDialog::accept();
}

void Tgensettingsdlg::done(int result) {
    // Anything but OK puts the track colours back.
    if (result != QDialog::Accepted) colours_.Close();
    // accept has already called colours_.Ok, and QDialog::accept comes here with Accepted, so
    // Close is skipped on OK.
    QDialog::done(result);
}

} // namespace corva::gui
