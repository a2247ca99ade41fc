// The preview monitor: the standard output's frames of the last cycle, laser colours bright on
// black, scaled to the widget's square.
#pragma once

#include <QWidget>

#include "app/Observers.h"

namespace corva {
class TPlaybackController;
}

namespace corva::gui {

class TMonitor : public QWidget {
    Q_OBJECT
public:
    explicit TMonitor(TPlaybackController& playback, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {200, 200}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TPlaybackController& playback_;
    TSubscription sub_;
};

} // namespace corva::gui
