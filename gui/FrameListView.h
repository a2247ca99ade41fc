// The thumbnail view of the selected framelist tab: the painted cells (FrameListPB) and their
// scroll bar (FrameListSB). Clicks, Shift-clicks, the double click and the context menu go to
// the workspace's framelist commands; frames dragged out go to the timeline.
#pragma once

#include <QWidget>

class QMenu;
class QScrollBar;

namespace corva {
class TWorkspace;
class TDisplayableObject;
struct TFrameView;
} // namespace corva

namespace corva::gui {

class TFrameListView;

// The cells: frame thumbnails in rows, laser colours on black, numbered from 1.
class TFrameListPB : public QWidget {
    Q_OBJECT
public:
    TFrameListPB(TWorkspace& ws, TFrameListView& owner);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    TWorkspace& ws_;
    TFrameListView& owner_;
    QPoint pressAt_;
    bool dragArmed_ = false;
};

class TFrameListView : public QWidget {
    Q_OBJECT
public:
    explicit TFrameListView(TWorkspace& ws, QWidget* parent = nullptr);

    // The tab's source or its frames changed: the scroll range follows and the cells repaint.
    void Refresh();
    // Keeps the scroll position in the tab being left.
    void StoreScroll();
    // The cell of a frame in FrameListPB's coordinates; empty when it is not in sight.
    QRect CellRect(int frame) const;
    // The frame shown in the editor.
    int Selected() const;
    TFrameListPB* PaintBox() const { return pb_; }
    QScrollBar* ScrollBar() const { return sb_; }
    // The menu of the view; its items are the window's actions.
    void SetContextMenu(QMenu* menu) { menu_ = menu; }
    QMenu* ContextMenu() const { return menu_; }
    int Columns() const;
    int Rows() const;
    int FirstShown() const;

signals:
    // A double click sent this frame to the editor.
    void FrameOpened(int frame);
    // A press changed the current frame or the marked range.
    void FramesMarked();

private:
    TWorkspace& ws_;
    TFrameListPB* pb_;
    QScrollBar* sb_;
    QMenu* menu_ = nullptr;
};

} // namespace corva::gui
