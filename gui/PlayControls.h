// The play controls under the monitor: "Play (preview)", pause, stop, "Play endless", "Output to
// laser", the scan-speed slider with its "%d PPS" label and the time label. They show the playback
// controller's state and forward clicks to it.
#pragma once

#include <QWidget>

#include "app/Observers.h"

class QLabel;
class QSlider;
class QToolButton;

namespace corva {
class TPlaybackController;
enum class TPlaybackEvent;
}

namespace corva::gui {

class TPlayControls : public QWidget {
    Q_OBJECT
public:
    explicit TPlayControls(TPlaybackController& playback, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {220, 110}; }

    QToolButton* PlayButton() const { return play_; }
    QToolButton* PauseButton() const { return pause_; }
    QToolButton* StopButton() const { return stop_; }
    QToolButton* EndlessButton() const { return endless_; }
    QToolButton* LaserButton() const { return laser_; }
    QSlider* ScanSpeedSlider() const { return speed_; }
    QLabel* ScanSpeedLabel() const { return speedLabel_; }
    QLabel* TimeLabel() const { return time_; }

private:
    void OnEvent(TPlaybackEvent e);
    void ShowState();
    void ShowScanSpeed();

    TPlaybackController& playback_;
    QToolButton* play_;
    QToolButton* pause_;
    QToolButton* stop_;
    QToolButton* endless_;
    QToolButton* laser_;
    QSlider* speed_;
    QLabel* speedLabel_;
    QLabel* time_;
    TSubscription sub_;
};

} // namespace corva::gui
