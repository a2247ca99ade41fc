/*
 * TFrameGrid lays out thumbnails of a TAnim's frames in Thumb-sized cells spaced by Gap, taking
 * the column count from its width. It raises its minimum height to fit all rows, so an enclosing
 * scroll area can scroll it. Clicks and keys both select through Select, which emits FrameSelected
 * only when the selection actually changes. TFrameView draws a single frame in the largest square
 * centred in the widget.
 */
#include "gui/FrameViews.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "core/Anim.h"
#include "gui/QtCanvas.h"

namespace corva::gui {

// Strong focus lets the arrow keys reach keyPressEvent.
TFrameGrid::TFrameGrid(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(40, 40, 40));
    setPalette(pal);
}

// The selection is reset to -1 first, so Select(0) is not swallowed by its same-index check and
// emits for the new list.
void TFrameGrid::SetFramelist(TAnim* anim) {
    anim_ = anim;
    selected_ = -1;
    UpdateHeight();
    update();
    if (anim_ && anim_->GetFrameCount() > 0) Select(0);
}

// Example: width 300 gives (300 - 6) / 102 = 2 columns; never fewer than 1.
int TFrameGrid::Columns() const { return std::max(1, (width() - Gap) / (Thumb + Gap)); }

QRect TFrameGrid::CellRect(int index) const {
    const int c = Columns();
    return QRect(Gap + (index % c) * (Thumb + Gap), Gap + (index / c) * (Thumb + Gap), Thumb, Thumb);
}

// The Gap test covers the negative offsets that truncating division would round to column 0. The
// CellRect test rejects points in the gaps. Example: x 105 gives column 0, but cell 0 ends at x
// 101, so the result is -1.
int TFrameGrid::IndexAt(QPoint pos) const {
    if (!anim_) return -1;
    const int c = Columns();
    const int col = (pos.x() - Gap) / (Thumb + Gap), row = (pos.y() - Gap) / (Thumb + Gap);
    if (pos.x() < Gap || pos.y() < Gap || col >= c) return -1;
    const int index = row * c + col;
    if (index >= anim_->GetFrameCount() || !CellRect(index).contains(pos)) return -1;
    return index;
}

QSize TFrameGrid::sizeHint() const { return {4 * (Thumb + Gap) + Gap, 3 * (Thumb + Gap) + Gap}; }

// Rounds the row count up; with no frames, the minimum height is just Gap.
void TFrameGrid::UpdateHeight() {
    const int n = anim_ ? anim_->GetFrameCount() : 0;
    const int rows = (n + Columns() - 1) / Columns();
    setMinimumHeight(Gap + rows * (Thumb + Gap));
}

void TFrameGrid::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    UpdateHeight();
}

// Out-of-range and unchanged indices are ignored, so FrameSelected never repeats for the same
// frame.
void TFrameGrid::Select(int index) {
    if (!anim_ || index < 0 || index >= anim_->GetFrameCount() || index == selected_) return;
    selected_ = index;
    update();
    emit FrameSelected(index);
}

void TFrameGrid::paintEvent(QPaintEvent* event) {
    if (!anim_) return;
    QPainter painter(this);
    TQtCanvas canvas(painter);
    for (int i = 0; i < anim_->GetFrameCount(); ++i) {
        const QRect r = CellRect(i);
        if (!r.intersects(event->rect())) continue;
        // A missing frame leaves its cell empty but still numbered; numbers here start at 0.
        if (TFrameObj* f = anim_->GetFrame(i)) f->Draw(canvas, r.width(), r.height(), r.left(), r.top(), i == selected_);
        painter.setPen(i == selected_ ? QColor(255, 200, 0) : QColor(120, 120, 120));
        painter.drawText(r.adjusted(3, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop, QString::number(i));
    }
}

void TFrameGrid::mousePressEvent(QMouseEvent* event) {
    const int index = IndexAt(event->position().toPoint());
    if (index >= 0) Select(index);
}

void TFrameGrid::keyPressEvent(QKeyEvent* event) {
    // Without frames, every key goes to the base class.
    if (!anim_ || anim_->GetFrameCount() == 0) return QWidget::keyPressEvent(event);
    int next = selected_;
    switch (event->key()) {
    case Qt::Key_Left: next = selected_ - 1; break;
    case Qt::Key_Right: next = selected_ + 1; break;
    case Qt::Key_Up: next = selected_ - Columns(); break;
    case Qt::Key_Down: next = selected_ + Columns(); break;
    case Qt::Key_Home: next = 0; break;
    case Qt::Key_End: next = anim_->GetFrameCount() - 1; break;
    default: return QWidget::keyPressEvent(event);
    }
    // The clamp keeps the selection in range. From -1, Left gives -2 and is clamped to frame 0.
    Select(std::clamp(next, 0, anim_->GetFrameCount() - 1));
}

TFrameView::TFrameView(QWidget* parent) : QWidget(parent) { setMinimumSize(200, 200); }

void TFrameView::SetFrame(TAnim* anim, int index) {
    anim_ = anim;
    index_ = index;
    update();
}

// Example: 400x300 gives side 300, left 50, top 0. Without a frame, a black square fills that
// place.
void TFrameView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(30, 30, 30));
    const int side = std::min(width(), height());
    const int left = (width() - side) / 2, top = (height() - side) / 2;
    TQtCanvas canvas(painter);
    TFrameObj* f = anim_ ? anim_->GetFrame(index_) : nullptr;
    if (f) {
        canvas.SetPenWidth(2);
        f->Draw(canvas, side, side, left, top, false);
    } else {
        canvas.SetBrushColor(Rgb(0, 0, 0));
        canvas.FillRect(left, top, left + side, top + side);
    }
}

} // namespace corva::gui
