/*
 * A non-modal tool window that edits the DAC settings and lists each channel TLaserDevices has
 * found. Open snapshots Settings().Dacs into opened_ and shows it in the fields. Fields validates
 * what was typed and collects it into a TDacSettings. Rescan and accept store that in
 * Settings().Dacs and in devices_, then start a scan; reject puts the snapshot back. The mode
 * combo boxes in the list only rewrite the Modes text through SetMode, so a choice there takes
 * effect through accept or Rescan.
 */
#include "gui/DacSettingsDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include "core/Folders.h"
#include "output/devices/LaserDevices.h"

namespace corva::gui {

namespace {

// Creates the line edit without a parent; the layout it is added to puts it in the dialog.
QLineEdit* Edit(const QString& name, const QString& placeholder) {
    auto* e = new QLineEdit;
    e->setObjectName(name);
    e->setPlaceholderText(placeholder);
    return e;
}

// 0 is "the plug-in's own default".
QSpinBox* Number(const QString& name, int max, int step) {
    // The range is 0 to max, and the special value text shows "default" in place of 0.
    auto* s = new QSpinBox;
    s->setObjectName(name);
    s->setRange(0, max);
    s->setSingleStep(step);
    s->setSpecialValueText("default");
    s->setKeyboardTracking(false);
    return s;
}

// Surrounding whitespace is trimmed, so validation and stored settings never see it.
std::string Text(const QLineEdit* e) {
    return e->text().trimmed().toStdString();
}

// The environment variables that win over these settings, when set.
const char* const Overrides[] = {"CORVA_IDN_ADDRESSES",       "CORVA_IDN_BROADCAST",
                                 "CORVA_IDN_MODES",           "CORVA_ETHERDREAM_ADDRESSES",
                                 "CORVA_ETHERDREAM_MAX_RATE", "CORVA_ETHERDREAM_BUFFER"};

} // namespace

// Every widget is created without a parent and becomes the dialog's child when its layout is set
// on a group box or on the dialog.
TDacSettingsDlg::TDacSettingsDlg(TLaserDevices& devices, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::WindowStaysOnTopHint), devices_(devices) {
    setObjectName("TDacSettingsDlg");
    setWindowTitle("   Corva DAC settings");
    setModal(false);

    list_ = new QTableWidget(0, 4);
    list_->setObjectName("DacList");
    list_->setHorizontalHeaderLabels({"Plug-in", "Ch.", "DAC", "Mode"});
    list_->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    list_->verticalHeader()->hide();
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setMinimumSize(560, 140);
    searching_ = new QLabel("Looking for DACs...");
    searching_->setObjectName("Searching");
    rescan_ = new QPushButton("Rescan");
    rescan_->setObjectName("Rescan");
    rescan_->setToolTip("Look for DACs again, with the settings below");

    address_ = Edit("NewAddress", "host or host:port");
    addIdn_ = new QPushButton("Add IDN unit");
    addIdn_->setObjectName("AddIdn");
    addEtherDream_ = new QPushButton("Add Ether Dream");
    addEtherDream_->setObjectName("AddEtherDream");
    idnAddresses_ = Edit("IdnAddresses", "units a broadcast does not reach, separated by commas");
    broadcast_ = new QCheckBox("Look for IDN units by broadcast");
    broadcast_->setObjectName("IdnBroadcast");
    idnModes_ = Edit("IdnModes", "Laser A=frame,#3=wave");
    idnModes_->setToolTip("The mode of single IDN channels, by service name or # and service ID; wave "
                          "is the default");
    edAddresses_ = Edit("EtherDreamAddresses", "DACs whose broadcast is not heard, separated by commas");
    edRate_ = Number("EtherDreamMaxRate", TSettingsLimits::MaxEtherDreamRate, 1000);
    edRate_->setSuffix(" pps");
    edBuffer_ = Number("EtherDreamBuffer", TSettingsLimits::MaxEtherDreamBuffer, 100);
    edBuffer_->setSuffix(" points");
    note_ = new QLabel;
    note_->setObjectName("Note");
    note_->setWordWrap(true);
    environment_ = new QLabel;
    environment_->setWordWrap(true);

    auto* found = new QGroupBox("DACs found");
    auto* foundLayout = new QVBoxLayout(found);
    foundLayout->addWidget(list_);
    auto* foundRow = new QHBoxLayout;
    foundRow->addWidget(searching_, 1);
    foundRow->addWidget(rescan_);
    foundLayout->addLayout(foundRow);

    auto* add = new QHBoxLayout;
    add->addWidget(new QLabel("Address:"));
    add->addWidget(address_, 1);
    add->addWidget(addIdn_);
    add->addWidget(addEtherDream_);

    auto* idn = new QGroupBox("IDN");
    auto* idnLayout = new QGridLayout(idn);
    idnLayout->addWidget(new QLabel("Units:"), 0, 0);
    idnLayout->addWidget(idnAddresses_, 0, 1);
    idnLayout->addWidget(broadcast_, 1, 1);
    idnLayout->addWidget(new QLabel("Modes:"), 2, 0);
    idnLayout->addWidget(idnModes_, 2, 1);

    auto* ed = new QGroupBox("Ether Dream");
    auto* edLayout = new QGridLayout(ed);
    edLayout->addWidget(new QLabel("DACs:"), 0, 0);
    edLayout->addWidget(edAddresses_, 0, 1, 1, 3);
    edLayout->addWidget(new QLabel("Known only by address: max. rate"), 1, 0, 1, 1);
    edLayout->addWidget(edRate_, 1, 1);
    edLayout->addWidget(new QLabel("buffer"), 1, 2);
    edLayout->addWidget(edBuffer_, 1, 3);

    auto* ok = new QPushButton("OK");
    ok->setObjectName("OK");
    auto* cancel = new QPushButton("Cancel");
    cancel->setObjectName("Cancel");
    // With autoDefault off, neither OK nor Cancel becomes the dialog's default button, so Enter
    // pressed in a field does not close the dialog.
    ok->setAutoDefault(false);
    cancel->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(found);
    layout->addLayout(add);
    layout->addWidget(idn);
    layout->addWidget(ed);
    layout->addWidget(environment_);
    layout->addWidget(note_);
    layout->addLayout(buttons);

    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Both Add buttons share AddAddress and differ only in which list field receives the address.
    connect(addIdn_, &QPushButton::clicked, this, [this] { AddAddress(idnAddresses_); });
    connect(addEtherDream_, &QPushButton::clicked, this, [this] { AddAddress(edAddresses_); });
    connect(rescan_, &QPushButton::clicked, this, [this] { Rescan(); });
}

// A second Open while the dialog is visible only raises it. This keeps the user's edits and the
// opened_ snapshot that reject restores.
void TDacSettingsDlg::Open(bool playing) {
    if (isVisible()) {
        raise();
        return;
    }
    opened_ = Settings().Dacs;
    ShowFields(opened_);
    note_->clear();
    // This enables Rescan only for the playing state at opening; Rescan checks IsPlaying again
    // when clicked.
    rescan_->setEnabled(!playing);
    QStringList set;
    for (const char* v : Overrides)
        if (!qEnvironmentVariable(v).isEmpty()) set << v;
    environment_->setText(set.isEmpty()
                              ? QString()
                              : "Set in the environment, and used instead of the setting: " + set.join(", "));
    environment_->setVisible(!set.isEmpty());
    Refresh();
    // adjustSize comes first so that rect() is the final size when the dialog's centre is placed
    // on the parent's.
    if (parentWidget()) {
        adjustSize();
        move(parentWidget()->geometry().center() - rect().center());
    }
    show();
    raise();
}

void TDacSettingsDlg::ShowFields(const TDacSettings& d) {
    idnAddresses_->setText(QString::fromStdString(d.idnaddresses));
    broadcast_->setChecked(d.idnbroadcast);
    idnModes_->setText(QString::fromStdString(d.idnmodes));
    edAddresses_->setText(QString::fromStdString(d.etherdreamaddresses));
    // QSpinBox clamps into 0..max, so a stored value above the limit shows as the limit.
    edRate_->setValue(d.etherdreammaxrate);
    edBuffer_->setValue(d.etherdreambuffer);
}

// The result is built in a local and copied to out only when every check passes, so on failure out
// is unchanged and note_ says why. The || stops at the first failing address list, so the IDN list
// is checked before the Ether Dream one.
bool TDacSettingsDlg::Fields(TDacSettings& out) {
    TDacSettings d;
    d.idnaddresses = Text(idnAddresses_);
    d.idnbroadcast = broadcast_->isChecked();
    d.idnmodes = Text(idnModes_);
    d.etherdreamaddresses = Text(edAddresses_);
    // The spin boxes start at 0 ("default"); a value below a DAC's range is raised to it.
    d.etherdreammaxrate =
        edRate_->value() == 0 ? 0 : std::max(edRate_->value(), TSettingsLimits::MinEtherDreamRate);
    d.etherdreambuffer =
        edBuffer_->value() == 0 ? 0 : std::max(edBuffer_->value(), TSettingsLimits::MinEtherDreamBuffer);
    std::vector<std::string> bad;
    if (!DacAddressesValid(d.idnaddresses, &bad) || !DacAddressesValid(d.etherdreamaddresses, &bad)) {
        note_->setText(
            QString("\"%1\" is not an address (host or host:port).").arg(QString::fromStdString(bad[0])));
        return false;
    }
    if (!DacModesValid(d.idnmodes, &bad)) {
        note_->setText(
            QString("\"%1\" is not a mode (name=wave or name=frame).").arg(QString::fromStdString(bad[0])));
        return false;
    }
    out = d;
    return true;
}

void TDacSettingsDlg::AddAddress(QLineEdit* list) {
    const std::string address = Text(address_);
    // A comma is refused because the Address field takes a single address, and the lists are
    // comma-separated.
    if (address.empty() || !DacAddressesValid(address) || address.find(',') != std::string::npos) {
        note_->setText(QString("\"%1\" is not an address (host or host:port).").arg(address_->text()));
        return;
    }
    // Entries are trimmed and an exact duplicate is not added again. For example, adding "b" to "
    // a , b" gives "a,b", and adding "c" then gives "a,b,c". Nothing reaches the settings until
    // accept or Rescan.
    QStringList items = list->text().split(',', Qt::SkipEmptyParts);
    for (QString& i : items)
        i = i.trimmed();
    if (!items.contains(QString::fromStdString(address))) items << QString::fromStdString(address);
    list->setText(items.join(","));
    address_->clear();
    note_->clear();
}

bool TDacSettingsDlg::Rescan() {
    // IsPlaying may be empty, so it is tested before it is called.
    if (IsPlaying && IsPlaying()) {
        note_->setText("Stop playback to look for DACs again.");
        return false;
    }
    // Unlike accept, Rescan stores the settings and scans even when nothing changed.
    TDacSettings d;
    if (!Fields(d)) return false;
    note_->clear();
    Settings().Dacs = d;
    devices_.DacSettings = d;
    devices_.StartScan(DriverPluginFolders());
    Refresh();
    return true;
}

// Entries are split at their last '=', and entries without one are kept. For example, "Laser
// A=frame,#3=wave" with SetMode("#3", "frame") becomes "Laser A=frame,#3=frame": the changed entry
// moves to the end.
void TDacSettingsDlg::SetMode(const QString& who, const QString& mode) {
    // The entry of this channel replaces any earlier one for it.
    QStringList items;
    for (const QString& item : idnModes_->text().split(',', Qt::SkipEmptyParts)) {
        const qsizetype eq = item.lastIndexOf('=');
        if (eq >= 0 && item.left(eq).trimmed() == who) continue;
        items << item.trimmed();
    }
    items << who + "=" + mode;
    idnModes_->setText(items.join(","));
}

// Refresh rebuilds the whole table on every call; setRowCount(0) also removes the earlier rows'
// combo boxes.
void TDacSettingsDlg::Refresh() {
    const bool pending = devices_.ScanPending();
    searching_->setText(pending ? "Looking for DACs..." : "");
    list_->setRowCount(0);
    // Our IDN plug-in's line names the service ("service 3 \"Laser A\"") and its mode.
    static const QRegularExpression service(R"re(service (\d+) "([^"]*)")re");
    // With no match, a channel's combo box shows "wave".
    static const QRegularExpression modeText(R"(\b(wave|frame) mode\b)");
    for (const TLaserDevices::TEntry& e : devices_.Devices) {
        // A device with no channels gives no rows; otherwise there are rows for channels 0 through
        // MaxValidChannel.
        const int32_t channels = e.Device->ChannelCount() == 0 ? 0 : e.Device->MaxValidChannel() + 1;
        for (int32_t ch = 0; ch < channels; ++ch) {
            const QString info = QString::fromStdString(e.Device->ChannelInfo(ch));
            const int row = list_->rowCount();
            list_->insertRow(row);
            list_->setItem(row, 0, new QTableWidgetItem(QString::fromStdString(e.Name)));
            list_->setItem(row, 1, new QTableWidgetItem(QString::number(ch)));
            list_->setItem(row, 2, new QTableWidgetItem(info));
            const auto s = service.match(info);
            if (!s.hasMatch()) continue;
            // For example, info `service 3 ""` gives the key "#3", and `service 3 "Laser A"` gives
            // "Laser A", the same keys the Modes text uses.
            const QString who = s.captured(2).isEmpty() ? "#" + s.captured(1) : s.captured(2);
            auto* mode = new QComboBox;
            mode->setObjectName(QString("Mode%1").arg(row));
            mode->addItems({"wave", "frame"});
            const auto m = modeText.match(info);
            // The current text is set before the signal is connected, so filling the list never
            // calls SetMode.
            mode->setCurrentText(m.hasMatch() ? m.captured(1) : "wave");
            connect(mode, &QComboBox::currentTextChanged, this,
                    [this, who](const QString& v) { SetMode(who, v); });
            list_->setCellWidget(row, 3, mode);
        }
    }
    list_->resizeColumnsToContents();
}

void TDacSettingsDlg::accept() {
    TDacSettings d;
    // On invalid fields the dialog stays open, with the reason in note_.
    if (!Fields(d)) return;
    Settings().Dacs = d;
    // Changed settings reach the plug-ins with a scan; while something plays they wait for the
    // next start or Rescan.
    if (!(d == devices_.DacSettings) && !(IsPlaying && IsPlaying())) {
        // While playing, devices_.DacSettings keeps its old value, so the comparison still finds
        // the change at the next accept.
        devices_.DacSettings = d;
        devices_.StartScan(DriverPluginFolders());
    }
    QDialog::accept();
}

void TDacSettingsDlg::reject() {
    // This also undoes, in Settings().Dacs, any settings a Rescan stored while the dialog was
    // open; devices_ keeps what that Rescan scanned with.
    Settings().Dacs = opened_;
    QDialog::reject();
}

} // namespace corva::gui
