/*
 * Paints thumbnails of the current source's frames into a grid of square cells and turns mouse
 * input into the workspace's framelist commands. TFrameListView puts the paint box beside a
 * vertical scroll bar. Each time they are needed, it works out the columns, the rows and the first
 * shown frame from TThumbnailGrid::ForSize of the box's size and the scroll value. A change of
 * scroll value only repaints; a resize of the box runs Refresh, which resets the range and steps.
 * A left press arms a drag, and moving past the start-drag distance starts a copy drag whose
 * payload the timeline decodes.
 */
#include "gui/FrameListView.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QHBoxLayout>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include "app/Workspace.h"
#include "core/Error.h"
#include "gui/FrameDrag.h"
#include "gui/QtCanvas.h"

namespace corva::gui {

namespace {

// Each cell starts 2 px into its Cell-wide slot and is 2 px smaller, so a 2 px black gutter lies
// between thumbnails.
constexpr int Cell = TThumbnailGrid::CellSize;

// Codes the view records when painting a frame failed.
constexpr int32_t kPaintFailed = 8;

} // namespace

// The box is opaque because paintEvent fills the damaged area black. Without mouse tracking, move
// events only arrive while a button is held, which is all the drag needs.
TFrameListPB::TFrameListPB(TWorkspace& ws, TFrameListView& owner) : QWidget(&owner), ws_(ws), owner_(owner) {
    setObjectName("FrameListPB");
    setFocusPolicy(Qt::ClickFocus);
    setMouseTracking(false);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(Cell + 2, Cell + 2);
    setAccessibleName("Framelist");
    setAccessibleDescription(
        "Thumbnails of the frames of the selected framelist tab; Shift-click marks a range, "
        "a double click opens a frame in the editor");
}

// Walks the cells row by row from FirstShown. Rows is included in the loop, so a partly visible
// extra row at the bottom is painted too.
void TFrameListPB::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.fillRect(event->rect(), Qt::black);
    TDisplayableObject* src = ws_.CurrentSourcePtr();
    TFrameView* view = ws_.CurrentView();
    if (!src || !view) return;
    TQtCanvas canvas(painter);
    const int n = src->GetFrameCount();
    const int columns = owner_.Columns(), rows = owner_.Rows();
    const int first = owner_.FirstShown();
    QFont small = painter.font();
    small.setPixelSize(10);
    painter.setFont(small);
    for (int r = 0; r <= rows; ++r)
        for (int c = 0; c < columns; ++c) {
            const int i = first + c + r * columns;
            // Indices only grow from here, so every later cell is past the end as well.
            if (i >= n) return;
            const int x = Cell * c + 2, y = Cell * r + 2;
            const QRect cell(x, y, Cell - 2, Cell - 2);
            if (!cell.intersects(event->rect())) continue;
            // The editor always shows this tab's editor frame in this window.
            const bool edited = i == view->EditorFrame;
            // A throwing frame records the error and stops painting, so the cells after it stay
            // black.
            try {
                src->DrawFrame(i, canvas, Cell - 2, Cell - 2, x, y, edited);
            } catch (...) {
                RecordError(kPaintFailed);
                return;
            }
            // The edited frame's yellow outline takes the place of the dark red outline of a
            // marked frame.
            if (edited) {
                painter.setPen(QPen(QColor(255, 200, 0), 1));
                painter.setBrush(Qt::NoBrush);
                painter.drawRect(cell.adjusted(0, 0, -1, -1));
            } else if (view->Marked(i)) {
                painter.setPen(QPen(QColor(110, 30, 30), 1));
                painter.setBrush(Qt::NoBrush);
                painter.drawRect(cell.adjusted(0, 0, -1, -1));
            }
            // Numbers start at 1 (frame 0 shows "1"). The black copy sits 1 px left of and 1 px
            // below the coloured one, as a shadow; marked frames get red numbers.
            const QString number = QString::number(i + 1);
            const int ascent = painter.fontMetrics().ascent();
            painter.setPen(Qt::black);
            painter.drawText(QPoint(x + 2, y + 2 + ascent), number);
            painter.setPen(view->Marked(i) ? QColor(255, 40, 40) : QColor(255, 255, 255));
            painter.drawText(QPoint(x + 3, y + 1 + ascent), number);
        }
}

// The column is clamped into the grid, but the row is only kept from going below 0, so a press
// under the last frame gives an index past the end; the workspace decides what that means. The sum
// is taken in 64 bits. Example: Columns 5, FirstShown 10, column 2, row 1 gives 10 + 2 + 5 = 17.
void TFrameListPB::mousePressEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    const int column = std::clamp(p.x() / Cell, 0, owner_.Columns() - 1);
    const int row = std::max(0, p.y() / Cell);
    const int64_t index = int64_t(owner_.FirstShown()) + column + int64_t(row) * owner_.Columns();
    // A right press keeps a marked range that it falls in, so that the menu acts on it.
    TFrameView* v = ws_.CurrentView();
    const bool keepMark = event->button() == Qt::RightButton && v && v->Marked(int32_t(index));
    if (!keepMark) ws_.PressFrame(index, event->modifiers() & Qt::ShiftModifier);
    pressAt_ = p;
    // A drag is armed only by a left press that leaves a current frame and did not land past the
    // end.
    dragArmed_ = event->button() == Qt::LeftButton && v && v->CurrentFrame >= 0 && !ws_.ClickedPastEnd();
    update();
    // Emitted on every press, including a right press that kept the marked range.
    emit owner_.FramesMarked();
}

// Until the start-drag distance is reached, the drag stays armed. Past it, the drag is disarmed
// first, so each press starts at most one drag.
void TFrameListPB::mouseMoveEvent(QMouseEvent* event) {
    if (!dragArmed_ || !(event->buttons() & Qt::LeftButton)) return;
    if ((event->position().toPoint() - pressAt_).manhattanLength() < QApplication::startDragDistance())
        return;
    dragArmed_ = false;
    TFrameView* v = ws_.CurrentView();
    if (!v || v->CurrentFrame < 0) return;
    // A press inside the marked range drags the range, else the frame under the mouse.
    int first = v->CurrentFrame, count = 1;
    // Example: MarkFirst 3 and MarkLast 7 give first 3 and count 5.
    if (v->Marked(v->CurrentFrame)) first = v->MarkFirst, count = v->MarkLast - v->MarkFirst + 1;
    auto* mime = new QMimeData;
    mime->setData(kFramesMimeType, EncodeFrameDrag(ws_.CurrentSource(), first, count));
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    drag->exec(Qt::CopyAction);
}

// Disarms the drag so that the press half of a double click cannot start one. FrameOpened carries
// the editor frame only once the workspace has opened it.
void TFrameListPB::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    dragArmed_ = false;
    if (ws_.OpenCurrentFrameInEditor()) emit owner_.FrameOpened(ws_.CurrentView()->EditorFrame);
    update();
}

void TFrameListPB::contextMenuEvent(QContextMenuEvent* event) {
    if (QMenu* menu = owner_.ContextMenu()) menu->exec(event->globalPos());
}

// A new size changes the grid, so the scroll range and steps must follow.
void TFrameListPB::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    owner_.Refresh();
}

// Each 120 units of wheel delta (one standard notch) moves the bar by one single step. A positive
// delta lowers the value, scrolling back toward frame 1.
void TFrameListPB::wheelEvent(QWheelEvent* event) {
    QScrollBar* sb = owner_.ScrollBar();
    const int steps = event->angleDelta().y() / 120;
    sb->setValue(sb->value() - steps * sb->singleStep());
    event->accept();
}

TFrameListView::TFrameListView(TWorkspace& ws, QWidget* parent) : QWidget(parent), ws_(ws) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    pb_ = new TFrameListPB(ws, *this);
    sb_ = new QScrollBar(Qt::Vertical);
    sb_->setObjectName("FrameListSB");
    sb_->setAccessibleName("Framelist scroll bar");
    layout->addWidget(pb_, 1);
    layout->addWidget(sb_);
    // Only a repaint is needed, because FirstShown reads the scroll value afresh on each paint.
    connect(sb_, &QScrollBar::valueChanged, pb_, qOverload<>(&QWidget::update));
}

int TFrameListView::Columns() const {
    return TThumbnailGrid::ForSize(pb_->width(), pb_->height()).Columns;
}
int TFrameListView::Rows() const {
    return TThumbnailGrid::ForSize(pb_->width(), pb_->height()).Rows;
}

int TFrameListView::FirstShown() const {
    return TThumbnailGrid::ForSize(pb_->width(), pb_->height()).FirstShown(sb_->value());
}

// Range runs 0..n-1 in frames (0..0 with no source). The page step is one screen of cells, capped
// at the maximum. The blocker stops valueChanged, so the explicit update at the end does the
// repaint.
void TFrameListView::Refresh() {
    TDisplayableObject* src = ws_.CurrentSourcePtr();
    TFrameView* view = ws_.CurrentView();
    const int n = src ? src->GetFrameCount() : 0;
    const TThumbnailGrid g = TThumbnailGrid::ForSize(pb_->width(), pb_->height());
    const int maximum = std::max(0, n - 1);
    QSignalBlocker block(sb_);
    sb_->setRange(0, maximum);
    sb_->setSingleStep(g.SmallStep());
    sb_->setPageStep(std::min(maximum, g.Columns * g.Rows));
    // The grid decides the value from the tab's stored scroll position and its current frame.
    if (view) sb_->setValue(g.Follow(view->ScrollPosition, view->CurrentFrame));
    pb_->update();
}

void TFrameListView::StoreScroll() {
    if (TFrameView* view = ws_.CurrentView()) view->ScrollPosition = sb_->value();
}

// Example: first 10, columns 5, frame 17 gives k 7, column 2, row 1. A row equal to Rows is still
// returned, matching the extra row that paintEvent draws.
QRect TFrameListView::CellRect(int frame) const {
    const int first = FirstShown(), columns = Columns();
    if (frame < first) return {};
    const int k = frame - first;
    const int c = k % columns, r = k / columns;
    if (r > Rows()) return {};
    return QRect(Cell * c + 2, Cell * r + 2, Cell - 2, Cell - 2);
}

// The result is -1 when no tab view is current.
int TFrameListView::Selected() const {
    TFrameView* view = ws_.CurrentView();
    return view ? view->EditorFrame : -1;
}

} // namespace corva::gui
