/*
 * Two dialogs edit the workspace's projector assignments. The name dialog works on one logical
 * projector at a time: picking a name loads its first device entry into the device box and the
 * channel spin box, and each assign button writes to the workspace at once. The grid dialog builds
 * a TProjectorGrid from the timeline and the physical projectors, toggles cells in that copy on
 * double-click, and hands the whole grid to the workspace only on OK. A failed apply keeps it open
 * with the message. In the device box, index 0 is always the standard device, so index d stands
 * for devices_[d-1].
 */
#include "gui/ProjectorDialogs.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/Workspace.h"

namespace corva::gui {

namespace {
// This is the first device box entry; every other index is offset by it.
constexpr const char* kStandardDevice = "Standard device";
QString Q(const std::string& s) { return QString::fromStdString(s); }
} // namespace

// ---------------------------------------------------------------- "  Projector"

TProjectorNameDialog::TProjectorNameDialog(TWorkspace& ws, std::vector<TDeviceChoice> devices, QWidget* parent)
    : QDialog(parent), ws_(ws), devices_(std::move(devices)) {
    setWindowTitle("  Projector");
    name_ = new QComboBox;
    name_->setEditable(true);
    name_->setToolTip("Enter new name, or select existing");
    // The name box is editable, so it lists the existing logical projectors but also takes a new
    // name.
    for (auto& p : ws_.Timeline.Projectors)
        name_->addItem(Q(p->Name));
    device_ = new QComboBox;
    device_->addItem(kStandardDevice);
    for (auto& d : devices_)
        device_->addItem(Q(d.Name));
    channel_ = new QSpinBox;
    // Starts as a single, disabled channel 0 until DeviceChosen sets the range for the chosen
    // device.
    channel_->setRange(0, 0);
    channel_->setEnabled(false);

    auto* form = new QFormLayout;
    form->addRow("Logical projector name:", name_);
    auto* deviceRow = new QHBoxLayout;
    deviceRow->addWidget(device_, 1);
    deviceRow->addWidget(new QLabel("Ch."));
    deviceRow->addWidget(channel_);
    form->addRow("Device", deviceRow);

    assignDevice_ = new QPushButton("Assign device to logical projector");
    assignTracks_ = new QPushButton("Assign logical projector to selected tracks");
    advanced_ = new QPushButton("Advanced...");
    auto* close = new QPushButton("Close");
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(advanced_);
    buttons->addStretch(1);
    buttons->addWidget(close);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(assignDevice_);
    layout->addWidget(assignTracks_);
    layout->addLayout(buttons);

    // textActivated comes from the user's choice, not from programmatic index changes.
    connect(name_, &QComboBox::textActivated, this, &TProjectorNameDialog::ShowProjector);
    connect(device_, &QComboBox::currentIndexChanged, this, &TProjectorNameDialog::DeviceChosen);
    connect(assignDevice_, &QPushButton::clicked, this, [this] {
        const int d = device_->currentIndex();
        // Both the standard device (index 0) and no selection (-1) pass an empty driver name.
        const std::string driver = d <= 0 ? std::string() : devices_[size_t(d - 1)].Name;
        ws_.AssignDevice(name_->currentText().toStdString(), driver, channel_->value());
        const QString text = name_->currentText();
        // A newly typed name is added to the list so it can be picked again.
        if (name_->findText(text) < 0) name_->addItem(text);
    });
    connect(assignTracks_, &QPushButton::clicked, this, [this] {
        ws_.AssignProjectorToSelectedTracks(name_->currentText().toStdString());
        const QString text = name_->currentText();
        // The name is added only when it is non-empty, the workspace now knows a projector by that
        // name, and the list lacks it.
        if (!text.isEmpty() && ws_.Timeline.FindProjector(text.toStdString()) && name_->findText(text) < 0)
            name_->addItem(text);
    });
    connect(advanced_, &QPushButton::clicked, this, [this] {
        // The grid dialog is opened window-modal by open() and deletes itself on close. Nothing
        // refreshes this dialog's lists after it.
        auto* grid = new TProjectorGridDialog(ws_, ws_.PhysicalProjectors(), this);
        grid->setAttribute(Qt::WA_DeleteOnClose);
        grid->open();
    });
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    // With no projectors, the device box stays on the standard device and the channel stays at 0.
    if (name_->count() > 0) ShowProjector(name_->itemText(0));
}

// The device index stays 0 when there is no projector, no first entry, a standard entry, or a
// driver not listed. With duplicate names, the last match wins.
void TProjectorNameDialog::ShowProjector(const QString& name) {
    const TLogicalProjector* p = ws_.Timeline.FindProjector(name.toStdString());
    const TDeviceEntry* e = p ? p->Device(0) : nullptr;
    int index = 0;
    if (e && !e->IsStandard())
        for (size_t i = 0; i < devices_.size(); ++i)
            if (devices_[i].Name == e->Driver) index = int(i) + 1;
    device_->setCurrentIndex(index);
    // The channel range must be widened before the channel is set. Otherwise channel 3 of a
    // 4-channel device would be clamped to 0 by the range 0..0. It is called directly because
    // setCurrentIndex emits no signal when the index is unchanged.
    DeviceChosen();
    channel_->setValue(e ? e->Channel : 0);
}

void TProjectorNameDialog::DeviceChosen() {
    const int d = device_->currentIndex();
    // The standard device and no selection have one channel, and a Channels value below 1 counts
    // as 1. For example, 4 channels give a range of 0..3 with the box enabled, and 0 channels give
    // 0..0 with it disabled. setRange clamps the current value.
    const int channels = d <= 0 ? 1 : std::max(devices_[size_t(d - 1)].Channels, 1);
    channel_->setRange(0, channels - 1);
    channel_->setEnabled(channels > 1);
}

// ---------------------------------------------------------------- "   Corva projector settings"

TProjectorGridDialog::TProjectorGridDialog(TWorkspace& ws, std::vector<TDeviceEntry> physical, QWidget* parent)
    : QDialog(parent), ws_(ws), grid_(TProjectorGrid::Build(ws.Timeline, std::move(physical))) {
    setWindowTitle("   Corva projector settings");
    setMinimumSize(450, 250);
    setSizeGripEnabled(true);
    tracksButton_ = new QPushButton("tracks");
    tracksButton_->setToolTip("Assign tracks to logical projectors");
    tracksButton_->setCheckable(true);
    tracksButton_->setChecked(true);
    devicesButton_ = new QPushButton("physical projectors");
    devicesButton_->setToolTip("Assign logical to physical projectors");
    devicesButton_->setCheckable(true);
    // Auto-exclusive makes the two checkable buttons act as tabs: one is checked at a time, and
    // each click switches the stacked page.
    tracksButton_->setAutoExclusive(true);
    devicesButton_->setAutoExclusive(true);
    tracks_ = new QTableWidget;
    devices_ = new QTableWidget;
    // Cells cannot be edited. They change only through double-click toggling, which rebuilds the
    // tables.
    for (QTableWidget* t : {tracks_, devices_}) {
        t->setEditTriggers(QAbstractItemView::NoEditTriggers);
        t->verticalHeader()->setFixedWidth(150);
    }
    stack_ = new QStackedWidget;
    stack_->addWidget(tracks_);
    stack_->addWidget(devices_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    auto* top = new QHBoxLayout;
    top->addWidget(tracksButton_);
    top->addWidget(devicesButton_);
    top->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(stack_, 1);
    layout->addWidget(buttons);

    connect(tracksButton_, &QPushButton::clicked, this, [this] { stack_->setCurrentWidget(tracks_); });
    connect(devicesButton_, &QPushButton::clicked, this, [this] { stack_->setCurrentWidget(devices_); });
    // Row r is a logical projector and column c a track (below, a physical device). The toggle
    // changes only the dialog's copy until OK.
    connect(tracks_, &QTableWidget::cellDoubleClicked, this, [this](int r, int c) {
        grid_.ToggleTrack(size_t(r), size_t(c));
        Fill();
    });
    connect(devices_, &QTableWidget::cellDoubleClicked, this, [this](int r, int c) {
        grid_.ToggleDevice(size_t(r), size_t(c));
        Fill();
    });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    Fill();
}

// Rebuilds both tables from the grid. They share rows and row headings, the logical projectors.
// Columns are tracks in one and physical devices in the other, and a cell shows "x" when assigned.
// setItem deletes any item already in a cell, so repeated Fill calls do not pile up items.
void TProjectorGridDialog::Fill() {
    const int rows = int(grid_.RowCount());
    tracks_->setRowCount(rows);
    tracks_->setColumnCount(int(grid_.TrackCount()));
    devices_->setRowCount(rows);
    devices_->setColumnCount(int(grid_.DeviceCount()));
    QStringList names;
    for (int r = 0; r < rows; ++r)
        names << Q(grid_.RowHeading(size_t(r)));
    tracks_->setVerticalHeaderLabels(names);
    devices_->setVerticalHeaderLabels(names);
    auto cell = [](QTableWidget* t, int r, int c, bool on) {
        auto* item = new QTableWidgetItem(on ? "x" : "");
        item->setTextAlignment(Qt::AlignCenter);
        t->setItem(r, c, item);
    };
    for (int c = 0; c < tracks_->columnCount(); ++c) {
        tracks_->setHorizontalHeaderItem(c, new QTableWidgetItem(Q(grid_.TrackHeading(size_t(c)))));
        // Track columns are 20 px because a cell holds only "x"; device columns get 150 px for the
        // device headings.
        tracks_->setColumnWidth(c, 20);
        for (int r = 0; r < rows; ++r)
            cell(tracks_, r, c, grid_.TrackCell(size_t(r), size_t(c)));
    }
    for (int c = 0; c < devices_->columnCount(); ++c) {
        devices_->setHorizontalHeaderItem(c, new QTableWidgetItem(Q(grid_.DeviceHeading(size_t(c)))));
        devices_->setColumnWidth(c, 150);
        for (int r = 0; r < rows; ++r)
            cell(devices_, r, c, grid_.DeviceCell(size_t(r), size_t(c)));
    }
}

// The dialog closes only when the workspace accepts the grid; Cancel goes through reject and
// applies nothing.
void TProjectorGridDialog::accept() {
    const TResult r = ws_.ApplyProjectorGrid(grid_);
    if (!r) {
        // The show changed under the dialog (tracks or projectors added or deleted).
        QMessageBox::warning(this, windowTitle(), Q(r.Message));
        return;
    }
    QDialog::accept();
}

} // namespace corva::gui
