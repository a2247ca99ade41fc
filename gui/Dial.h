// The dial of the effect panels: an angle in whole degrees with any number of turns, turned by
// dragging round its centre (Ctrl snaps to 5 degrees), stepped by a quarter turn with a double
// click. The dial only reports; its owner applies the value through the workspace.
#pragma once

#include <QWidget>

#include "show/Manip.h"

namespace corva::gui {

class TDial : public QWidget {
    Q_OBJECT
public:
    // caption: the dial's hint and accessible name ("Start angle", "From start value", ...).
    explicit TDial(const QString& caption, QWidget* parent = nullptr);
    int32_t Value() const { return value_; }
    // Shows a value without reporting it.
    void SetValue(int32_t value);
    QSize sizeHint() const override { return {44, 44}; }

signals:
    // A drag began (the owner opens its undo step) and ended.
    void DragStarted();
    void DragEnded();
    // The value changed by a drag or a double click; change is the difference from the old
    // value, shift tells that a linked dial follows.
    void Edited(int32_t value, int32_t change, bool shift);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    int32_t MouseAngle(QPointF pos) const;
    int32_t value_ = 0;
    TDialDrag drag_;
};

} // namespace corva::gui
