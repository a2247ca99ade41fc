/*
 * Implements the canvas interface on a borrowed QPainter. Pen colour, width and the XOR flag are
 * kept as fields and merged into one QPen by ApplyPen whenever any of them changes; the brush
 * colour is only stored and is set on the painter just for the length of each filled shape. MoveTo
 * and LineTo share the current point pos_. Rectangle arguments treat right and bottom as exclusive
 * and are converted to Qt's inclusive QRect.
 */
#include "gui/QtCanvas.h"

namespace corva::gui {

// Built from the three colour channels only, so the QColor keeps Qt's default opaque alpha.
QColor ToQColor(TColor c) { return QColor(RedOf(c), GreenOf(c), BlueOf(c)); }

TQtCanvas::TQtCanvas(QPainter& painter) : p_(painter) { ApplyPen(); }

void TQtCanvas::ApplyPen() {
    QPen pen(ToQColor(pen_));
    pen.setWidth(penWidth_);
    // Rubber bands are drawn in XOR mode; on today's screens an inverted pixel is easily lost, so
    // they show as a dashed outline instead (every view repaints whole, nothing is erased by XOR).
    if (xor_) pen.setStyle(Qt::DashLine);
    p_.setPen(pen);
}

void TQtCanvas::SetPenColor(TColor c) {
    // An unchanged colour skips rebuilding the pen.
    if (c == pen_) return;
    pen_ = c;
    ApplyPen();
}

void TQtCanvas::SetPenWidth(int w) {
    penWidth_ = w;
    ApplyPen();
}

void TQtCanvas::SetBrushColor(TColor c) { brush_ = c; }

void TQtCanvas::SetXorMode(bool on) {
    if (xor_ == on) return;
    xor_ = on;
    ApplyPen();
}

void TQtCanvas::LineTo(int x, int y) {
    p_.drawLine(pos_, QPoint(x, y));
    pos_ = QPoint(x, y);
}

void TQtCanvas::SetPixel(int x, int y, TColor c) {
    // The pen is restored so that later lines keep the canvas pen instead of this pixel's colour.
    const QPen old = p_.pen();
    p_.setPen(ToQColor(c));
    p_.drawPoint(x, y);
    p_.setPen(old);
}

void TQtCanvas::FillRect(int left, int top, int right, int bottom) {
    // Right and bottom are exclusive: (0, 0, 10, 10) becomes QRect (0,0)-(9,9), which is 10 by 10
    // pixels.
    p_.fillRect(QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)), ToQColor(brush_));
}

void TQtCanvas::FrameRect(int left, int top, int right, int bottom) {
    const QPen old = p_.pen();
    QPen pen(ToQColor(brush_));
    if (xor_) pen.setStyle(Qt::DashLine);
    p_.setPen(pen);
    p_.setBrush(Qt::NoBrush);
    // Qt strokes a rectangle one pen width larger, so the extra -1 keeps the outline of (0, 0, 10,
    // 10) on pixels 0 to 9.
    p_.drawRect(QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)).adjusted(0, 0, -1, -1));
    p_.setPen(old);
}

void TQtCanvas::Rectangle(int left, int top, int right, int bottom) {
    p_.setBrush(ToQColor(brush_));
    p_.drawRect(QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)).adjusted(0, 0, -1, -1));
    p_.setBrush(Qt::NoBrush);
}

void TQtCanvas::Ellipse(int left, int top, int right, int bottom) {
    p_.setBrush(ToQColor(brush_));
    p_.drawEllipse(QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)));
    p_.setBrush(Qt::NoBrush);
}

void TQtCanvas::TextOut(int x, int y, const std::string& utf8) {
    // Callers pass the top of the text, while Qt draws at the baseline, so the font's ascent is
    // added.
    p_.drawText(QPoint(x, y + p_.fontMetrics().ascent()), QString::fromStdString(utf8));
}

} // namespace corva::gui
