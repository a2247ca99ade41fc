// The panels of the main window that later work fills: each is a widget of its own that the window
// creates and places, and that says what it will hold until then.
#pragma once

#include <QWidget>

namespace corva {
class TWorkspace;
}

namespace corva::gui {

// A dark place with its name, for a panel still to come.
class TPlace : public QWidget {
    Q_OBJECT
public:
    TPlace(const QString& name, const QString& description, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {200, 120}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString name_;
};

// The effect panel below the timeline.
class TEffectPanelPlace : public TPlace {
    Q_OBJECT
public:
    explicit TEffectPanelPlace(QWidget* parent = nullptr);
};

// The projector settings panel, shown over the effect panel.
class TProjectorPanelPlace : public TPlace {
    Q_OBJECT
public:
    explicit TProjectorPanelPlace(QWidget* parent = nullptr);
};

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
