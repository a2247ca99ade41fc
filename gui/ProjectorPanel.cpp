/*
 * Edits the geometry and colour settings of the standard projector or of one physical laser
 * device, and shows an attenuation map and a DAC status table. The selector index is the target: 0
 * is the standard projector, and i≥1 is PhysicalDevices[i-1]. Edited, Section and Physical all
 * follow from edited_. Each slider comes from a key table and writes straight into a field of the
 * edited TProjectorSettings through a member pointer. ShowValues copies the fields back with
 * signals blocked and showing_ set. The panel owns the INI profile that the device list also
 * points at, and two timers poll the editor selection and the DACs while their pages are visible.
 */
#include "gui/ProjectorPanel.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

#include "app/PlaybackController.h"
#include "app/SettingsEditing.h"
#include "app/Workspace.h"
#include "core/Folders.h"
#include "core/SettingsStore.h"
#include "output/devices/LaserDevices.h"
#include "output/devices/ProjectorSettings.h"

namespace corva::gui {

namespace {

using TField = TShared<int32_t> TProjectorSettings::*;

// key is both the slider's object name and its lookup key. field is the member pointer into
// TProjectorSettings. min and max are the slider range and the clamp for shift-linked scaling.
struct TSliderKey {
    const char* key;
    const char* caption;
    TField field;
    int min, max;
};

// Laid out two per row, so these 12 entries fill rows 0..5 in this order.
const TSliderKey kGeometry[] = {
    {"KeyX", "Keystone X", &TProjectorSettings::KeyX, -100, 100},
    {"KeyY", "Keystone Y", &TProjectorSettings::KeyY, -100, 100},
    {"ShearX", "Shear X", &TProjectorSettings::ShearX, -100, 100},
    {"ShearY", "Shear Y", &TProjectorSettings::ShearY, -100, 100},
    {"LinX", "Linearity X", &TProjectorSettings::LinX, -100, 100},
    {"LinY", "Linearity Y", &TProjectorSettings::LinY, -100, 100},
    {"PinX", "Pincushion X", &TProjectorSettings::PinX, -100, 100},
    {"PinY", "Pincushion Y", &TProjectorSettings::PinY, -100, 100},
    {"SkaleX", "Scale X", &TProjectorSettings::SkaleX, -95, 0},
    {"SkaleY", "Scale Y", &TProjectorSettings::SkaleY, -95, 0},
    {"PosX", "Position X", &TProjectorSettings::PosX, -100, 100},
    {"PosY", "Position Y", &TProjectorSettings::PosY, -100, 100},
};

// Each min/max pair shares a row, which is why the max captions say only "max". The 0..255 range
// is also how SliderMoved recognises a colour key.
const TSliderKey kColour[] = {
    {"IntMin", "Intensity min", &TProjectorSettings::IntMin, 0, 255},
    {"IntMax", "max", &TProjectorSettings::IntMax, 0, 255},
    {"RedMin", "Red min", &TProjectorSettings::RedMin, 0, 255},
    {"RedMax", "max", &TProjectorSettings::RedMax, 0, 255},
    {"GreenMin", "Green min", &TProjectorSettings::GreenMin, 0, 255},
    {"GreenMax", "max", &TProjectorSettings::GreenMax, 0, 255},
    {"BlueMin", "Blue min", &TProjectorSettings::BlueMin, 0, 255},
    {"BlueMax", "max", &TProjectorSettings::BlueMax, 0, 255},
};

// Searches both tables in order and returns nullptr for an unknown key.
const TSliderKey* FindKey(const QString& key) {
    for (const auto& k : kGeometry)
        if (key == k.key) return &k;
    for (const auto& k : kColour)
        if (key == k.key) return &k;
    return nullptr;
}

} // namespace

TAttenuationView::TAttenuationView(QWidget* parent) : QWidget(parent) {
    setObjectName("AttenuationMap");
    setAccessibleName("Attenuation map");
    setAccessibleDescription("The projector's attenuation map: white is full brightness, black is dark");
    setMinimumSize(130, 130);
}

// With no settings the image is all white. Otherwise each 128-value row y of the preview, starting
// at y*128, is copied into scan line y, so the preview must hold at least 128×128 values.
QImage TAttenuationView::Image() const {
    QImage image(128, 128, QImage::Format_Grayscale8);
    image.fill(255);
    if (!settings_) return image;
    const auto grey = AttenuationPreview(*settings_);
    for (int y = 0; y < 128; ++y)
        std::copy_n(grey.data() + y * 128, 128, image.scanLine(y));
    return image;
}

void TAttenuationView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    const QImage image = Image();
    // The image is centred: a widget 200 px wide draws it at x = (200-128)/2 = 36. It is rebuilt
    // on every paint.
    p.drawImage((width() - image.width()) / 2, (height() - image.height()) / 2, image);
}

TProjectorPanel::TProjectorPanel(TPlaybackController& playback, TLaserDevices& devices, TWorkspace& workspace,
                                 QWidget* parent)
    : QWidget(parent), playback_(playback), devices_(devices), ws_(workspace),
      profile_(std::make_unique<TIniProfile>(SettingsStore().File())) {
    setObjectName("ProjectorPanel");
    setAccessibleName("Projector settings");
    setAccessibleDescription("Geometry and colour adjustment of the projector");
    // The device list borrows the panel's profile; the destructor takes it back.
    devices_.Profile = profile_.get();
    devices_.MapFolder = ProgramFolder();

    selector_ = new QComboBox;
    selector_->setObjectName("ProjectorSelector");
    selector_->setAccessibleName("Edited projector");
    reset_ = new QPushButton("Reset values");
    reset_->setObjectName("ResetValues");
    old_ = new QPushButton("Old values");
    old_->setObjectName("OldValues");
    testFrame_ = new QCheckBox("Show testframe");
    testFrame_->setObjectName("ShowTestframe");
    auto* top = new QHBoxLayout;
    top->addWidget(selector_, 1);
    top->addWidget(reset_);
    top->addWidget(old_);
    top->addWidget(testFrame_);

    pages_ = new QTabWidget;
    pages_->setObjectName("ProjectorPages");
    // Item i goes to row i/columns, with its label at column (i%columns)*2 and its slider just
    // right of it. For example, i=3 with 2 columns gives row 1, label at column 2, slider at
    // column 3. The key is captured by value for the slot, and the count is returned.
    auto sliders = [this](const auto& keys, QGridLayout* grid, int columns) {
        int i = 0;
        for (const TSliderKey& k : keys) {
            auto* label = new QLabel(k.caption);
            auto* s = new QSlider(Qt::Horizontal);
            s->setObjectName(k.key);
            s->setAccessibleName(k.caption);
            s->setRange(k.min, k.max);
            s->setPageStep(5);
            label->setBuddy(s);
            const int row = i / columns, col = (i % columns) * 2;
            grid->addWidget(label, row, col);
            grid->addWidget(s, row, col + 1);
            const QString key = k.key;
            connect(s, &QSlider::valueChanged, this, [this, key](int v) { SliderMoved(key, v); });
            ++i;
        }
        return i;
    };
    auto* geometry = new QWidget;
    auto* geometryGrid = new QGridLayout(geometry);
    geometryGrid->setVerticalSpacing(1);
    // (12+1)/2 = 6 rows, so the check boxes go in row 6, spanning all four columns.
    const int geometryRows = (sliders(kGeometry, geometryGrid, 2) + 1) / 2;
    invertX_ = new QCheckBox("Invert X");
    invertX_->setObjectName("InvertX");
    invertY_ = new QCheckBox("Invert Y");
    invertY_->setObjectName("InvertY");
    changeXY_ = new QCheckBox("Change X/Y");
    changeXY_->setObjectName("ChangeXY");
    auto* boxes = new QHBoxLayout;
    for (QCheckBox* b : {invertX_, invertY_, changeXY_})
        boxes->addWidget(b);
    boxes->addStretch(1);
    geometryGrid->addLayout(boxes, geometryRows, 0, 1, 4);
    // The check boxes write straight into the edited settings; ShowValues blocks these signals
    // while it redraws.
    connect(invertX_, &QCheckBox::toggled, this, [this](bool on) { Edited().InvertX = on; });
    connect(invertY_, &QCheckBox::toggled, this, [this](bool on) { Edited().InvertY = on; });
    connect(changeXY_, &QCheckBox::toggled, this, [this](bool on) { Edited().ChangeXY = on; });
    pages_->addTab(geometry, "Geometry");

    auto* colour = new QWidget;
    auto* colourGrid = new QGridLayout(colour);
    colourGrid->setVerticalSpacing(1);
    sliders(kColour, colourGrid, 2);
    // The eight colour sliders fill rows 0..3, and stretching row 4 keeps them at the top.
    colourGrid->setRowStretch(4, 1);
    pages_->addTab(colour, "Color");

    auto* zone = new QWidget;
    auto* zoneLayout = new QHBoxLayout(zone);
    map_ = new TAttenuationView;
    zoneLayout->addWidget(map_);
    auto* zoneControls = new QVBoxLayout;
    auto* percentLabel = new QLabel("Attenuation in %");
    attenuation_ = new QSpinBox;
    attenuation_->setObjectName("AttenuationPercent");
    attenuation_->setRange(0, 100);
    attenuation_->setValue(100);
    percentLabel->setBuddy(attenuation_);
    use_ = new QPushButton("Use");
    use_->setObjectName("UseAttenuation");
    use_->setToolTip("Set the attenuation of the area selected in the editor");
    selectionNote_ = new QLabel("Select the area in the editor first");
    selectionNote_->setWordWrap(true);
    zoneControls->addWidget(percentLabel);
    zoneControls->addWidget(attenuation_);
    zoneControls->addWidget(use_);
    zoneControls->addWidget(selectionNote_);
    zoneControls->addStretch(1);
    zoneLayout->addLayout(zoneControls);
    zoneLayout->addStretch(1);
    pages_->addTab(zone, "Userzone");

    status_ = new QTableWidget(0, 5);
    status_->setObjectName("DacStatus");
    status_->setAccessibleName("DAC status");
    status_->setAccessibleDescription(
        "Each output's DAC: state, buffer fill, the rate it plays, points refused");
    status_->setHorizontalHeaderLabels({"Output", "State", "Buffer", "Rate", "Refused"});
    status_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    status_->setSelectionMode(QAbstractItemView::NoSelection);
    status_->verticalHeader()->hide();
    status_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    status_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    pages_->addTab(status_, "DAC status");

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    layout->addLayout(top);
    layout->addWidget(pages_, 1);

    connect(selector_, &QComboBox::currentIndexChanged, this, [this](int i) { Choose(i); });
    connect(reset_, &QPushButton::clicked, this, [this] {
        // The page number is the tab index plus one: Geometry 1, Color 2, Userzone 3, DAC status
        // 4.
        ResetProjectorPage(Edited(), pages_->currentIndex() + 1);
        ShowValues();
    });
    connect(old_, &QPushButton::clicked, this, [this] {
        // A missing map file leaves the map as it is.
        (void)LoadProjectorSettings(Edited(), Physical(), Section(), *profile_, ProgramFolder(),
                                    pages_->currentIndex() + 1);
        ShowValues();
    });
    connect(testFrame_, &QCheckBox::toggled, this,
            [this](bool on) { playback_.SetTestFrame(isVisible(), on); });
    connect(use_, &QPushButton::clicked, this, [this] {
        // The map is redrawn only when the attenuation was applied; the button's state is checked
        // again either way.
        if (ApplyAttenuationToSelection(ws_.Editor, Edited(), Physical(), attenuation_->value())) map_->update();
        UpdateUseButton();
    });
    // The editor's selection tells no one when it changes; the page looks while it is shown.
    auto* poll = new QTimer(this);
    poll->setInterval(300);
    connect(poll, &QTimer::timeout, this, [this] {
        // Tab index 2 is the Userzone page.
        if (isVisible() && pages_->currentIndex() == 2) UpdateUseButton();
    });
    poll->start();
    // The DACs tell no one either: their page asks them while it is shown, without waiting for any.
    auto* statusPoll = new QTimer(this);
    statusPoll->setInterval(500);
    connect(statusPoll, &QTimer::timeout, this, [this] {
        if (isVisible() && pages_->currentWidget() == status_) RefreshStatus();
    });
    statusPoll->start();
    // Switching tabs updates at once rather than waiting for the next timer tick.
    connect(pages_, &QTabWidget::currentChanged, this, [this] {
        UpdateUseButton();
        if (pages_->currentWidget() == status_) RefreshStatus();
    });
    playSub_ = playback_.Events.Subscribe([this](TPlaybackEvent e) {
        // Only a change in projectors rebuilds the selector; the values shown are left as they
        // are.
        if (e == TPlaybackEvent::ProjectorsChanged) RebuildSelector();
    });
    RebuildSelector();
    ShowValues();
    UpdateUseButton();
}

TProjectorPanel::~TProjectorPanel() {
    // The pointer is cleared only if it is still this panel's profile, so a profile set elsewhere
    // is left alone.
    if (devices_.Profile == profile_.get()) devices_.Profile = nullptr;
}

// Loads only when the profile has a KeyX value for the standard section or its map file exists;
// otherwise the current values stay. The sliders are redrawn either way.
void TProjectorPanel::LoadStandard() {
    if (profile_->ReadValue(StandardProjectorSection(), "KeyX") ||
        QFileInfo::exists(QString::fromStdString(ProjectorMapFile(ProgramFolder(), StandardProjectorSection()))))
        (void)LoadProjectorSettings(StandardProjector(), false, StandardProjectorSection(), *profile_, ProgramFolder());
    ShowValues();
}

// Saves the standard projector first, then each physical device under its own section. Results are
// ignored.
void TProjectorPanel::SaveAll() {
    (void)SaveProjectorSettings(StandardProjector(), false, StandardProjectorSection(), *profile_, ProgramFolder());
    for (const auto& p : devices_.PhysicalDevices)
        (void)SaveProjectorSettings(p->Projector, true, p->Section(), *profile_, ProgramFolder());
}

// findChild searches all descendants by object name, which for sliders is the key string.
QSlider* TProjectorPanel::Slider(const QString& key) const { return findChild<QSlider*>(key); }

// Row 0 is always the standard device: a negative current channel is shown as 0, and with no
// device the row says "no device". Then comes one row per physical device. Existing cell items are
// reused and only missing ones created. Setting the row count each time drops rows left over from
// a longer list.
void TProjectorPanel::RefreshStatus() {
    struct TRow {
        QString Output;
        TLaserDevice* Device;
        int32_t Channel;
    };
    std::vector<TRow> rows;
    const int32_t standardChannel = std::max(devices_.CurrentChannel(), 0);
    if (TLaserDevice* d = devices_.CurrentDevice())
        rows.push_back({QString("Standard device: %1 ch: %2")
                            .arg(QString::fromStdString(d->Name()))
                            .arg(standardChannel),
                        d, standardChannel});
    else
        rows.push_back({"Standard device", nullptr, 0});
    for (const auto& p : devices_.PhysicalDevices)
        rows.push_back({QString::fromStdString(p->Section()), p->Device, p->Channel});
    status_->setRowCount(int(rows.size()));
    for (size_t i = 0; i < rows.size(); ++i) {
        const TRow& r = rows[i];
        TKVChannelStatus st{};
        // A status counts only when there is a device and it reports the channel's status.
        const bool told = r.Device && r.Device->ChannelStatus(r.Channel, st);
        QString state = !r.Device ? "no device"
                        : told    ? QString::fromStdString(DacStateText(st.State))
                                  : "unknown";
        // The reason is appended only when its first character is non-zero.
        if (told && st.Reason[0]) state += QString(" (%1)").arg(QString::fromUtf8(st.Reason));
        // Buffer shows "fill/size", such as 1200/4096, only when the size is positive. Rate shows
        // "N pps", or "not playing" at 0. Any column shows "-" when nothing was reported.
        const QString cells[] = {
            r.Output,
            state,
            told && st.BufferSize > 0 ? QString("%1/%2").arg(st.BufferFill).arg(st.BufferSize) : QString("-"),
            !told         ? QString("-")
            : st.Rate > 0 ? QString("%1 pps").arg(st.Rate)
                          : QString("not playing"),
            told ? QString::number(st.Refused) : QString("-"),
        };
        for (int c = 0; c < 5; ++c) {
            QTableWidgetItem* item = status_->item(int(i), c);
            if (!item) status_->setItem(int(i), c, item = new QTableWidgetItem);
            item->setText(cells[c]);
        }
    }
}

bool TProjectorPanel::Physical() const {
    // With two devices, edited_ 1 or 2 is physical; 0, or 3 left over after a device was removed,
    // is not.
    return edited_ > 0 && edited_ <= int(devices_.PhysicalDevices.size());
}

TProjectorSettings& TProjectorPanel::Edited() const {
    // Whenever Physical() is false, the standard projector is edited.
    return Physical() ? devices_.PhysicalDevices[size_t(edited_ - 1)]->Projector : StandardProjector();
}

std::string TProjectorPanel::Section() const {
    return Physical() ? devices_.PhysicalDevices[size_t(edited_ - 1)]->Section() : StandardProjectorSection();
}

void TProjectorPanel::RebuildSelector() {
    // The signal blocker keeps the rebuild from calling Choose. The shown index is clamped to the
    // list, so edited_ 3 with two devices shows index 2, but edited_ itself is not changed here.
    const QSignalBlocker block(selector_);
    selector_->clear();
    selector_->addItem("Standard projector");
    for (const auto& p : devices_.PhysicalDevices)
        selector_->addItem(QString::fromStdString(p->Section()));
    selector_->setCurrentIndex(std::min(edited_, selector_->count() - 1));
}

void TProjectorPanel::Choose(int index) {
    // An index of -1, from a cleared selector, falls back to 0, the standard projector.
    edited_ = std::max(index, 0);
    ShowValues();
}

void TProjectorPanel::ShowValues() {
    // Both showing_ and the signal blockers keep the redraw from counting as slider moves.
    showing_ = true;
    TProjectorSettings& s = Edited();
    auto show = [&](const auto& list) {
        for (const TSliderKey& k : list)
            if (QSlider* slider = Slider(k.key)) {
                const QSignalBlocker block(slider);
                slider->setValue(int((s.*k.field).load()));
            }
    };
    show(kGeometry);
    show(kColour);
    for (auto [box, value] : {std::pair{invertX_, s.InvertX.load()}, std::pair{invertY_, s.InvertY.load()},
                              std::pair{changeXY_, s.ChangeXY.load()}}) {
        const QSignalBlocker block(box);
        box->setChecked(value);
    }
    // The map view is pointed at the settings now edited.
    map_->SetProjector(&s);
    showing_ = false;
}

// The value is written first. The held Shift key moves the other scale slider by the same change,
// clamped to its range: SkaleX from -10 to -20 moves SkaleY from -90 toward -100, which clamps to
// -95. Scale and position changes call UpdatePosition, and ShowValues then redraws whatever values
// it leaves. A colour key rebuilds the tables.
void TProjectorPanel::SliderMoved(const QString& key, int value) {
    const TSliderKey* k = FindKey(key);
    if (!k || showing_) return;
    TProjectorSettings& s = Edited();
    const int old = (s.*k->field).load();
    s.*k->field = value;
    const bool scale = key == "SkaleX" || key == "SkaleY";
    if (scale && (QApplication::keyboardModifiers() & Qt::ShiftModifier)) {
        // Shift moves the other scale slider by the same amount.
        const QString other = key == "SkaleX" ? "SkaleY" : "SkaleX";
        const TSliderKey* o = FindKey(other);
        s.*o->field = std::clamp(int((s.*o->field).load()) + value - old, o->min, o->max);
    }
    if (scale || key == "PosX" || key == "PosY") {
        UpdatePosition(s);
        ShowValues();
    }
    if (k->min == 0 && k->max == 255) RebuildTables(s);
}

void TProjectorPanel::UpdateUseButton() {
    // Use is enabled only with an editor selection; otherwise the note asking for one is shown.
    const bool any = HasEditorSelection(ws_.Editor);
    use_->setEnabled(any);
    selectionNote_->setVisible(!any);
}

void TProjectorPanel::SetPanelVisible(bool on) {
    // The box is cleared before the visibility changes. The toggled handler then sees the old
    // visibility, show or hide events follow, and SetTestFrame(on, false) is the last call.
    testFrame_->setChecked(false);
    setVisible(on);
    playback_.SetTestFrame(on, false);
}

// Every show turns on the test frame as the box says, and re-reads the device list and the edited
// values.
void TProjectorPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    playback_.SetTestFrame(true, testFrame_->isChecked());
    RebuildSelector();
    ShowValues();
    UpdateUseButton();
}

void TProjectorPanel::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Hiding turns the test frame off on the controller's side but keeps the box's state for the
    // next show.
    playback_.SetTestFrame(false, testFrame_->isChecked());
}

} // namespace corva::gui
