// The play controls under the monitor: "Play (preview)", "HQ", pause, stop, "Play endless", "Output
// to laser", "Output to monitor", "Show blanking lines", "Transfer to device", the monitor's
// projector selector, the scan-speed slider with its "%d PPS" label, the time label and what to
// play. They show the playback controller's state and forward clicks to it.
#pragma once

#include <QWidget>

#include <functional>

#include "app/Observers.h"

class QComboBox;
class QLabel;
class QRadioButton;
class QSlider;
class QToolButton;

namespace corva {
class TPlaybackController;
class TWorkspace;
enum class TPlaybackEvent;
} // namespace corva

namespace corva::gui {

class TPlayControls : public QWidget {
    Q_OBJECT
public:
    TPlayControls(TPlaybackController& playback, TWorkspace& workspace, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {220, 152}; }

    QToolButton* PlayButton() const { return play_; }
    QToolButton* PauseButton() const { return pause_; }
    QToolButton* StopButton() const { return stop_; }
    QToolButton* EndlessButton() const { return endless_; }
    QToolButton* LaserButton() const { return laser_; }
    QToolButton* HQButton() const { return hq_; }
    QToolButton* MonitorButton() const { return monitor_; }
    QToolButton* BlankingButton() const { return blanking_; }
    QToolButton* TransferButton() const { return transfer_; }
    // Which projector's output the monitor shows; shown only when there is a choice.
    QComboBox* ProjectorSelector() const { return projector_; }
    // The device or the scan-speed maximum changed outside the controls.
    void Refresh();
    // "Transfer to device" asks for a progress display; none: no progress shown.
    std::function<void(bool running, int percent)> TransferProgress;
    // "Play (preview)" pressed, before playback starts: the window lets output wait for the
    // standard device's plug-in.
    std::function<void()> BeforePlay;
    QSlider* ScanSpeedSlider() const { return speed_; }
    QLabel* ScanSpeedLabel() const { return speedLabel_; }
    QLabel* TimeLabel() const { return time_; }
    // "View &editor", "s&cene", "&show", "&mark" in the order of the play selection.
    QRadioButton* PlayModeButton(int selection) const { return modes_[selection]; }

private:
    void OnEvent(TPlaybackEvent e);
    void ShowState();
    void ShowScanSpeed();
    void ShowPlayMode();
    void ShowProjectors();

    TPlaybackController& playback_;
    TWorkspace& ws_;
    QRadioButton* modes_[4];
    QToolButton* play_;
    QToolButton* pause_;
    QToolButton* stop_;
    QToolButton* endless_;
    QToolButton* laser_;
    QToolButton* hq_;
    QToolButton* monitor_;
    QToolButton* blanking_;
    QToolButton* transfer_;
    QComboBox* projector_;
    QSlider* speed_;
    QLabel* speedLabel_;
    QLabel* time_;
    TSubscription sub_, wsSub_;
};

} // namespace corva::gui
