// The play controls under the monitor: "Play (preview)", pause, stop, "Play endless", "Output to
// laser", the scan-speed slider with its "%d PPS" label, the time label and what to play. They show the
// playback controller's state and forward clicks to it.
#pragma once

#include <QWidget>

#include "app/Observers.h"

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
    QSize sizeHint() const override { return {220, 124}; }

    QToolButton* PlayButton() const { return play_; }
    QToolButton* PauseButton() const { return pause_; }
    QToolButton* StopButton() const { return stop_; }
    QToolButton* EndlessButton() const { return endless_; }
    QToolButton* LaserButton() const { return laser_; }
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

    TPlaybackController& playback_;
    TWorkspace& ws_;
    QRadioButton* modes_[4];
    QToolButton* play_;
    QToolButton* pause_;
    QToolButton* stop_;
    QToolButton* endless_;
    QToolButton* laser_;
    QSlider* speed_;
    QLabel* speedLabel_;
    QLabel* time_;
    TSubscription sub_, wsSub_;
};

} // namespace corva::gui
