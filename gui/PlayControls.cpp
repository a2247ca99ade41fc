/*
 * Builds the play controls from tool buttons, a projector combo box, a speed slider, two labels
 * and four mode radio buttons, and wires each control to the playback controller or the workspace.
 * Clicks go one way, into the controller's setters. The display comes back through the Show*
 * methods, which read the controller's getters and run at construction, on controller events and
 * from Refresh. Signal blockers in ShowProjectors and ShowScanSpeed keep that redisplay from
 * reaching the controller as a new user change. The play selection is read from the workspace and
 * redrawn on its PlayModeChanged and Reset events.
 */
#include "gui/PlayControls.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/PlaybackController.h"
#include "app/Workspace.h"
#include "core/Settings.h"

namespace corva::gui {

namespace {

// Every button gets the same object name, tooltip, status tip and accessible name scheme. NoFocus
// keeps a click from taking keyboard focus away from other widgets.
QToolButton* Button(const QString& name, const QString& symbol, const QString& hint, bool checkable) {
    auto* b = new QToolButton;
    b->setObjectName(name);
    b->setText(symbol);
    b->setToolTip(hint);
    b->setStatusTip(hint);
    // The symbol says nothing to a screen reader: the hint is the button's name.
    b->setAccessibleName(hint);
    b->setCheckable(checkable);
    b->setFocusPolicy(Qt::NoFocus);
    b->setMinimumSize(30, 26);
    return b;
}

} // namespace

// Steps run in order: build the widgets, lay them out, connect them, then fill them once through
// the Show* methods. Filling comes after connecting, so the Show* methods themselves must avoid
// writing back to the controller.
TPlayControls::TPlayControls(TPlaybackController& playback, TWorkspace& workspace, QWidget* parent)
    : QWidget(parent), playback_(playback), ws_(workspace) {
    setObjectName("PlayControls");
    play_ = Button("PlayPreview", QString::fromUtf8("\u25B6"), "Play (preview)", true);
    pause_ = Button("Pause", QString::fromUtf8("\u275A\u275A"), "Pause", true);
    stop_ = Button("Stop", QString::fromUtf8("\u25A0"), "Stop", false);
    endless_ = Button("PlayEndless", QString::fromUtf8("\u21BB"), "Play endless", true);
    laser_ = Button("OutputToLaser", "Laser", "Output to laser", true);
    hq_ = Button("HQ", "HQ", "High quality scanner output", true);
    monitor_ = Button("OutputToMonitor", "Mon", "Output to monitor", true);
    blanking_ = Button("ShowBlankingLines", "Blank", "Show blanking lines", true);
    transfer_ = Button("TransferToDevice", "Transfer", "Transfer to device", false);
    projector_ = new QComboBox;
    projector_->setObjectName("MonitorProjector");
    projector_->setAccessibleName("Projector shown on the monitor");
    projector_->setToolTip("Projector shown on the monitor");
    projector_->setFocusPolicy(Qt::NoFocus);

    speed_ = new QSlider(Qt::Horizontal);
    speed_->setObjectName("ScanSpeed");
    speed_->setAccessibleName("Scan speed");
    speed_->setToolTip("Scan speed");
    // The max keeps the range from being inverted: a scanmax below MinScanSpeed gives a range of
    // just MinScanSpeed..MinScanSpeed.
    speed_->setRange(TSettingsLimits::MinScanSpeed,
                     std::max(Settings().scanmax, TSettingsLimits::MinScanSpeed));
    // Arrow keys and page keys both move the speed by 500 PPS.
    speed_->setSingleStep(500);
    speed_->setPageStep(500);
    speedLabel_ = new QLabel;
    speedLabel_->setObjectName("ScanSpeedLabel");
    // The label is sized for its widest expected text, so the row does not shift as the number
    // changes.
    speedLabel_->setMinimumWidth(speedLabel_->fontMetrics().horizontalAdvance("150000 PPS"));
    time_ = new QLabel;
    time_->setObjectName("TimeLabel");
    time_->setAccessibleName("Show time");
    QFont big = time_->font();
    // The time label's font is 1.3 times the default size, for example 9 pt becomes 11.7 pt.
    big.setPointSizeF(big.pointSizeF() * 1.3);
    big.setBold(true);
    time_->setFont(big);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(2);
    for (QToolButton* b : {play_, pause_, stop_, endless_, laser_})
        buttons->addWidget(b);
    buttons->addStretch(1);
    buttons->addWidget(time_);
    auto* outputs = new QHBoxLayout;
    outputs->setSpacing(2);
    for (QToolButton* b : {hq_, monitor_, blanking_, transfer_})
        outputs->addWidget(b);
    outputs->addWidget(projector_, 1);
    auto* speedRow = new QHBoxLayout;
    speedRow->addWidget(speed_, 1);
    speedRow->addWidget(speedLabel_);
    auto* modeGrid = new QGridLayout;
    modeGrid->setSpacing(2);
    // The ampersands mark keyboard mnemonics. The order must match TPlaySelection, because the
    // click handler casts the index i straight to it.
    const char* modeNames[4] = {"View &editor", "s&cene", "&show", "&mark"};
    const char* modeObjects[4] = {"PlayEditorFrame", "PlayScene", "PlayShow", "PlayMarked"};
    for (int i = 0; i < 4; ++i) {
        modes_[i] = new QRadioButton(modeNames[i]);
        modes_[i]->setObjectName(modeObjects[i]);
        modes_[i]->setFocusPolicy(Qt::NoFocus);
        // Index i goes to row i/2, column i%2: 0→(0,0), 1→(0,1), 2→(1,0), 3→(1,1).
        modeGrid->addWidget(modes_[i], i / 2, i % 2);
        // This uses clicked, not toggled. ShowPlayMode's setChecked emits no clicked, so redrawing
        // the mode never writes it back to the workspace.
        connect(modes_[i], &QRadioButton::clicked, this,
                [this, i] { ws_.SetPlaySelection(TPlaySelection(i)); });
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setSpacing(2);
    layout->addLayout(buttons);
    layout->addLayout(outputs);
    layout->addLayout(speedRow);
    layout->addLayout(modeGrid);
    layout->addStretch(1);

    // The play button is checkable: pressing it down calls the optional BeforePlay hook and then
    // Play, and releasing it calls Stop. ShowState then sets the button to Playing(), so if Play
    // did not start, the button pops back up.
    connect(play_, &QToolButton::clicked, this, [this](bool down) {
        if (down) {
            if (BeforePlay) BeforePlay();
            playback_.Play();
        } else {
            playback_.Stop();
        }
        ShowState();
    });
    // Unlike play and laser, these handlers do not call ShowState; the button keeps its clicked
    // state until a StateChanged event or a later ShowState redraws it.
    connect(pause_, &QToolButton::clicked, this, [this](bool down) { playback_.SetPaused(down); });
    connect(stop_, &QToolButton::clicked, this, [this] { playback_.Stop(); });
    connect(endless_, &QToolButton::clicked, this, [this](bool down) { playback_.SetEndless(down); });
    connect(laser_, &QToolButton::clicked, this, [this](bool down) {
        playback_.SetOutputToLaser(down);
        ShowState();
    });
    connect(hq_, &QToolButton::clicked, this, [this](bool down) { playback_.SetHighQuality(down); });
    connect(monitor_, &QToolButton::clicked, this, [this](bool down) { playback_.SetOutputToMonitor(down); });
    connect(blanking_, &QToolButton::clicked, this, [this](bool down) { playback_.SetShowBlankingLines(down); });
    // An index of -1 means the box has no item, and it is ignored. ShowProjectors' rebuild is
    // blocked from arriving here.
    connect(projector_, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (i >= 0) playback_.SetMonitorProjector(i);
    });
    // Progress is bracketed: (true, 0) before Transfer, (true, percent) from its callback, and
    // (false, 100) once Transfer returns. With no TransferProgress set, only the transfer runs.
    connect(transfer_, &QToolButton::clicked, this, [this] {
        if (TransferProgress) TransferProgress(true, 0);
        playback_.Transfer([this](int percent) {
            if (TransferProgress) TransferProgress(true, percent);
        });
        if (TransferProgress) TransferProgress(false, 100);
    });
    // Dragging or key steps arrive here. ShowScanSpeed blocks the slider's signals while it sets
    // the value, so this handler does not run again for that change.
    connect(speed_, &QSlider::valueChanged, this, [this](int v) {
        playback_.SetScanSpeed(v);
        // The slider keeps to the snapped speed even when the speed did not change.
        ShowScanSpeed();
    });
    // Controller events go to OnEvent. Of the workspace's events, only a play-mode change or a
    // reset redraws the mode buttons.
    sub_ = playback_.Events.Subscribe([this](TPlaybackEvent e) { OnEvent(e); });
    wsSub_ = ws_.Events.Subscribe([this](TWorkspaceEvent e) {
        if (e == TWorkspaceEvent::PlayModeChanged || e == TWorkspaceEvent::Reset) ShowPlayMode();
    });
    // Initial display; the time label is filled directly because OnEvent does that only on
    // TimeChanged.
    ShowPlayMode();
    ShowState();
    ShowScanSpeed();
    ShowProjectors();
    time_->setText(QString::fromStdString(playback_.TimeLabel()));
}

// Each event redraws only the part it concerns; any other event is ignored.
void TPlayControls::OnEvent(TPlaybackEvent e) {
    switch (e) {
    case TPlaybackEvent::StateChanged:
        ShowState();
        break;
    case TPlaybackEvent::TimeChanged:
        time_->setText(QString::fromStdString(playback_.TimeLabel()));
        break;
    case TPlaybackEvent::ScanSpeedChanged:
        ShowScanSpeed();
        break;
    case TPlaybackEvent::ProjectorsChanged:
        ShowProjectors();
        break;
    default:
        break;
    }
}

// Every control's state is re-read from the controller. Stop is enabled only while playing, and
// the laser button is enabled only when a laser is available.
void TPlayControls::ShowState() {
    play_->setChecked(playback_.Playing());
    pause_->setChecked(playback_.Paused());
    endless_->setChecked(playback_.Endless());
    stop_->setEnabled(playback_.Playing());
    laser_->setEnabled(playback_.LaserAvailable());
    laser_->setChecked(playback_.OutputToLaser());
    hq_->setChecked(playback_.HighQuality());
    // Off and disabled in HQ, back as it was afterwards.
    monitor_->setEnabled(playback_.MonitorAvailable());
    // Monitor output shows as on only when it is both requested and available.
    monitor_->setChecked(playback_.OutputToMonitor() && playback_.MonitorAvailable());
    blanking_->setChecked(playback_.ShowBlankingLines());
    transfer_->setVisible(playback_.TransferVisible());
}

// The signal blocker keeps clear, addItem and setCurrentIndex from reaching SetMonitorProjector.
// The min clamps a stale choice: projector 3 with two items selects index 1, and with no items
// count-1 is -1, so nothing is selected. The box is shown only when there are at least two items.
void TPlayControls::ShowProjectors() {
    const QSignalBlocker block(projector_);
    projector_->clear();
    for (const std::string& item : playback_.ProjectorItems())
        projector_->addItem(QString::fromStdString(item));
    projector_->setCurrentIndex(std::min(playback_.MonitorProjector(), projector_->count() - 1));
    projector_->setVisible(projector_->count() > 1);
}

// The slider's maximum is set first, then the speed is re-applied from the settings, and only then
// is the display redrawn from the controller.
void TPlayControls::Refresh() {
    speed_->setMaximum(std::max(Settings().scanmax, TSettingsLimits::MinScanSpeed));
    // A lower maximum takes the speed down with it.
    playback_.SetScanSpeed(Settings().scanspeed);
    ShowScanSpeed();
    ShowState();
}

// Values outside 0..3 leave the buttons as they are. The radio buttons share a parent, so they are
// auto-exclusive: checking one clears the one before.
void TPlayControls::ShowPlayMode() {
    const int i = int(ws_.PlaySelection());
    if (i >= 0 && i < 4) modes_[i]->setChecked(true);
}

// The speed is read back from the controller rather than taken from the slider, so slider and
// label show the value the controller actually holds.
void TPlayControls::ShowScanSpeed() {
    const int32_t pps = playback_.ScanSpeed();
    const QSignalBlocker block(speed_);
    speed_->setValue(pps);
    speedLabel_->setText(QString::fromStdString(TPlaybackController::ScanSpeedText(pps)));
}

} // namespace corva::gui
