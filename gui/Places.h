// The main window's control panel: the monitor and the play controls.
#pragma once

#include <QWidget>

namespace corva::gui {

// The control panel: the square monitor above the play controls, which keep to the bottom edge.
class TControlPanel : public QWidget {
    Q_OBJECT
public:
    // Takes the monitor and the play controls as its children.
    TControlPanel(QWidget* monitor, QWidget* controls, QWidget* parent = nullptr);
    QWidget* Monitor() const { return monitor_; }
    QWidget* PlayControls() const { return controls_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* monitor_;
    QWidget* controls_;
};

} // namespace corva::gui
