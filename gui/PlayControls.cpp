#include "gui/PlayControls.h"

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

TPlayControls::TPlayControls(TPlaybackController& playback, TWorkspace& workspace, QWidget* parent)
    : QWidget(parent), playback_(playback), ws_(workspace) {
    setObjectName("PlayControls");
    play_ = Button("PlayPreview", QString::fromUtf8("\u25B6"), "Play (preview)", true);
    pause_ = Button("Pause", QString::fromUtf8("\u275A\u275A"), "Pause", true);
    stop_ = Button("Stop", QString::fromUtf8("\u25A0"), "Stop", false);
    endless_ = Button("PlayEndless", QString::fromUtf8("\u21BB"), "Play endless", true);
    laser_ = Button("OutputToLaser", "Laser", "Output to laser", true);

    speed_ = new QSlider(Qt::Horizontal);
    speed_->setObjectName("ScanSpeed");
    speed_->setAccessibleName("Scan speed");
    speed_->setToolTip("Scan speed");
    speed_->setRange(TSettingsLimits::MinScanSpeed,
                     std::max(Settings().scanmax, TSettingsLimits::MinScanSpeed));
    speed_->setSingleStep(500);
    speed_->setPageStep(500);
    speedLabel_ = new QLabel;
    speedLabel_->setObjectName("ScanSpeedLabel");
    speedLabel_->setMinimumWidth(speedLabel_->fontMetrics().horizontalAdvance("150000 PPS"));
    time_ = new QLabel;
    time_->setObjectName("TimeLabel");
    time_->setAccessibleName("Show time");
    QFont big = time_->font();
    big.setPointSizeF(big.pointSizeF() * 1.3);
    big.setBold(true);
    time_->setFont(big);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(2);
    for (QToolButton* b : {play_, pause_, stop_, endless_, laser_})
        buttons->addWidget(b);
    buttons->addStretch(1);
    buttons->addWidget(time_);
    auto* speedRow = new QHBoxLayout;
    speedRow->addWidget(speed_, 1);
    speedRow->addWidget(speedLabel_);
    auto* modeGrid = new QGridLayout;
    modeGrid->setSpacing(2);
    const char* modeNames[4] = {"View &editor", "s&cene", "&show", "&mark"};
    const char* modeObjects[4] = {"PlayEditorFrame", "PlayScene", "PlayShow", "PlayMarked"};
    for (int i = 0; i < 4; ++i) {
        modes_[i] = new QRadioButton(modeNames[i]);
        modes_[i]->setObjectName(modeObjects[i]);
        modes_[i]->setFocusPolicy(Qt::NoFocus);
        modeGrid->addWidget(modes_[i], i / 2, i % 2);
        connect(modes_[i], &QRadioButton::clicked, this,
                [this, i] { ws_.SetPlaySelection(TPlaySelection(i)); });
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setSpacing(2);
    layout->addLayout(buttons);
    layout->addLayout(speedRow);
    layout->addLayout(modeGrid);
    layout->addStretch(1);

    connect(play_, &QToolButton::clicked, this, [this](bool down) {
        if (down)
            playback_.Play();
        else
            playback_.Stop();
        ShowState();
    });
    connect(pause_, &QToolButton::clicked, this, [this](bool down) { playback_.SetPaused(down); });
    connect(stop_, &QToolButton::clicked, this, [this] { playback_.Stop(); });
    connect(endless_, &QToolButton::clicked, this, [this](bool down) { playback_.SetEndless(down); });
    connect(laser_, &QToolButton::clicked, this, [this](bool down) {
        playback_.SetOutputToLaser(down);
        ShowState();
    });
    connect(speed_, &QSlider::valueChanged, this, [this](int v) {
        playback_.SetScanSpeed(v);
        // The slider keeps to the snapped speed even when the speed did not change.
        ShowScanSpeed();
    });
    sub_ = playback_.Events.Subscribe([this](TPlaybackEvent e) { OnEvent(e); });
    wsSub_ = ws_.Events.Subscribe([this](TWorkspaceEvent e) {
        if (e == TWorkspaceEvent::PlayModeChanged || e == TWorkspaceEvent::Reset) ShowPlayMode();
    });
    ShowPlayMode();
    ShowState();
    ShowScanSpeed();
    time_->setText(QString::fromStdString(playback_.TimeLabel()));
}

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
    default:
        break;
    }
}

void TPlayControls::ShowState() {
    play_->setChecked(playback_.Playing());
    pause_->setChecked(playback_.Paused());
    endless_->setChecked(playback_.Endless());
    stop_->setEnabled(playback_.Playing());
    laser_->setEnabled(playback_.LaserAvailable());
    laser_->setChecked(playback_.OutputToLaser());
}

void TPlayControls::ShowPlayMode() {
    const int i = int(ws_.PlaySelection());
    if (i >= 0 && i < 4) modes_[i]->setChecked(true);
}

void TPlayControls::ShowScanSpeed() {
    const int32_t pps = playback_.ScanSpeed();
    const QSignalBlocker block(speed_);
    speed_->setValue(pps);
    speedLabel_->setText(QString::fromStdString(TPlaybackController::ScanSpeedText(pps)));
}

} // namespace corva::gui
