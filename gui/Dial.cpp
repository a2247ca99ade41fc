/*
 * Draws the effect panels' angle dial and turns mouse input into reported changes. The picture is
 * a dark disc with relief arcs, an amber knob at the value's angle, and the angle text with a turn
 * count above it. A press starts a drag in drag_; each move asks drag_ for the new value and its
 * change; a release ends the drag. A double click asks DialDoubleClick for the next value. Every
 * change is painted at once and reported by Edited, and drags are bracketed by DragStarted and
 * DragEnded.
 */
#include "gui/Dial.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace corva::gui {

TDial::TDial(const QString& caption, QWidget* parent) : QWidget(parent) {
    setToolTip(caption);
    setAccessibleName(caption);
    setAccessibleDescription("Drag round the centre to turn (Ctrl: 5 degree steps, Shift: the end follows); "
                             "double click for a quarter turn");
    setMinimumSize(32, 32);
    setContextMenuPolicy(Qt::CustomContextMenu);
}

void TDial::SetValue(int32_t value) {
    // An unchanged value skips the repaint. No signal is emitted in either case, so the owner can
    // set the value without hearing it back.
    if (value == value_) return;
    value_ = value;
    update();
}

int32_t TDial::MouseAngle(QPointF pos) const {
    // The pointer position is truncated to whole pixels before DialMouseAngle turns it into an
    // angle, using the widget's current size.
    return DialMouseAngle(int32_t(pos.x()), int32_t(pos.y()), width(), height());
}

void TDial::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double side = std::min(width(), height());
    // The disc is the largest square centred in the widget, inset 2 pixels on every side. For a 60
    // by 44 widget, side is 44 and the disc is 40 by 40 at (10, 2).
    const QRectF disc((width() - side) / 2 + 2, (height() - side) / 2 + 2, side - 4, side - 4);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(70, 72, 80));
    p.drawEllipse(disc);
    // Relief: a light arc above left, a dark one below right.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(150, 152, 162), 1.5));
    // Qt arc angles are in sixteenths of a degree, counter-clockwise from three o'clock. The first
    // arc runs from 45 to 225 degrees, which is the upper left half. The second runs from 225 to
    // 405 degrees, which is the lower right half.
    p.drawArc(disc, 45 * 16, 180 * 16);
    p.setPen(QPen(QColor(25, 25, 30), 1.5));
    p.drawArc(disc, 225 * 16, 180 * 16);
    // The knob at the angle, 0 straight up and clockwise.
    const double a = (value_ - 90) * std::numbers::pi / 180;
    const QPointF centre = disc.center();
    const QPointF knob(centre.x() + 0.35 * side * std::cos(a), centre.y() + 0.35 * side * std::sin(a));
    // The knob's radius is 7.5 percent of the side, but never less than 2 pixels, so it stays
    // visible on a small dial.
    const double r = std::max(2.0, 0.075 * side);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 190, 60));
    p.drawEllipse(knob, r, r);
    const TDialText text = DialText(value_);
    p.setPen(QColor(230, 230, 235));
    QFont f = font();
    // The text height is side / 4.5 pixels, with a floor of 8. A 44-pixel dial gets 9-pixel text.
    f.setPixelSize(std::max(8, int(side / 4.5)));
    p.setFont(f);
    p.drawText(disc, Qt::AlignCenter, QString::fromStdString(text.Angle));
    // The turn count is drawn 12 pixels above the angle, and only when it is not zero.
    if (text.Turns != 0)
        p.drawText(disc.translated(0, -12), Qt::AlignCenter, QString::number(text.Turns));
}

void TDial::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    // drag_ records the value and the pointer's angle at the press; later moves are measured
    // against them.
    drag_.Press(value_, MouseAngle(e->position()));
    emit DragStarted();
}

void TDial::mouseMoveEvent(QMouseEvent* e) {
    if (!drag_.Dragging) return;
    int32_t change = 0;
    // Ctrl is passed to Move as the snapping flag. Move writes the difference into change, and a
    // move with no change is neither painted nor reported.
    const int32_t v = drag_.Move(value_, MouseAngle(e->position()), e->modifiers() & Qt::ControlModifier, change);
    if (change == 0) return;
    value_ = v;
    update();
    emit Edited(v, change, e->modifiers() & Qt::ShiftModifier);
}

void TDial::mouseReleaseEvent(QMouseEvent* e) {
    // Only a left-button release ends a drag, and only if one is running.
    if (e->button() != Qt::LeftButton || !drag_.Dragging) return;
    drag_.Release();
    emit DragEnded();
}

void TDial::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    // DialDoubleClick receives Shift as its direction flag; the change is derived from the value
    // it returns.
    const int32_t v = DialDoubleClick(value_, e->modifiers() & Qt::ShiftModifier);
    const int32_t change = v - value_;
    value_ = v;
    update();
    // A double click never moves a linked dial: Shift chooses the direction here.
    if (change != 0) emit Edited(v, change, false);
}

} // namespace corva::gui
