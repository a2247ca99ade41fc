// The timeline in the window: the track labels on the left, the ruler with the zoom buttons, the
// track area with the scene boxes and the overview strip, on the workspace's timeline. The view
// only paints and turns mouse input into workspace calls; the rules live in TTimeline and Ruler.
#pragma once

#include <QWidget>

#include "app/Observers.h"
#include "gui/ThumbnailCache.h"
#include "show/Ruler.h"
#include "show/Timeline.h"

class QDialog;
class QLabel;
class QMenu;
class QMimeData;
class QScrollBar;
class QTimer;
class QToolButton;

namespace corva {
class TBeatMarks;
class TPlaybackController;
class TWorkspace;
}

namespace corva::gui {

class TTimelineView;

// The track names, numbers and "Use track" boxes, one row per track and effect track.
class TTrackLabels : public QWidget {
    Q_OBJECT
public:
    TTrackLabels(TWorkspace& ws, TTimelineView* view);
    // The "Use track" box of a row, in widget coordinates.
    QRect UseBox(const TTrack& track) const;
    QRect NameRect(const TTrack& track) const;
    // The context menu at a position (built fresh; the caller owns it).
    QMenu* BuildMenu(QPoint pos);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    TTrack* RowAt(int y) const;
    TWorkspace& ws_;
    TTimelineView* view_;
};

// Seconds, labels, markers, beat marks and the song's curve. A press near a marker drags it;
// any other press moves the play cursor.
class TRulerView : public QWidget {
    Q_OBJECT
public:
    TRulerView(TWorkspace& ws, TTimelineView* view);
    // "Set begin marker" and "Set end marker" at the time under pos (the caller owns the menu).
    QMenu* BuildMenu(QPoint pos);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void PressOrDrag(QPoint pos);
    void PaintCurve(QPainter& p, int64_t x0, int64_t x1);
    TWorkspace& ws_;
    TTimelineView* view_;
    TMarkerGrab grab_ = TMarkerGrab::None;
    bool pressed_ = false;
};

// Every track's row with its scene boxes; moves, stretches, rubber-band selection.
class TTrackArea : public QWidget {
    Q_OBJECT
public:
    TTrackArea(TWorkspace& ws, TTimelineView* view);
    // The topmost box under a widget position, or none.
    TScene* SceneAt(QPoint pos) const;
    // A scene's box in widget coordinates.
    QRect BoxOf(const TScene& scene) const;
    QMenu* BuildMenu(QPoint pos);
    // Time and track of the last context menu, for "&Paste scene".
    int32_t MenuTime() const { return menuTime_; }
    // Frames dragged from the framelist view, dropped at a widget position: onto a scene's box the
    // scene plays them, elsewhere they become a new scene on the track there.
    bool DropFrames(const QMimeData* data, QPoint pos);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool event(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void PaintScene(QPainter& p, TScene& scene, const QRect& visible, bool thumbnails);
    TWorkspace& ws_;
    TTimelineView* view_;
    TTimeline::TDrag drag_;
    bool rubber_ = false, pressed_ = false, clickOnly_ = false;
    QPoint pressPos_, mousePos_;
    TScene* pressScene_ = nullptr;
    int32_t menuTime_ = 0;
    TThumbnailCache thumbnails_;
    uint64_t thumbnailGeneration_ = 0;
    TSubscription events_;

public:
    const TThumbnailCache& ThumbnailCache() const { return thumbnails_; }
};

// The whole show on the strip's width: visible range, markers and the first tracks' scenes.
class TOverviewStrip : public QWidget {
    Q_OBJECT
public:
    TOverviewStrip(TWorkspace& ws, TTimelineView* view);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    TWorkspace& ws_;
    TTimelineView* view_;
};

class TTimelineView : public QWidget {
    Q_OBJECT
public:
    explicit TTimelineView(TWorkspace& ws, QWidget* parent = nullptr);
    ~TTimelineView() override;

    static constexpr int LeftWidth = 109;
    static constexpr int RulerHeight = 30;
    static constexpr int OverviewHeight = 20;

    TTrackLabels* Labels() const { return labels_; }
    TRulerView* Ruler() const { return ruler_; }
    TTrackArea* TrackArea() const { return area_; }
    TOverviewStrip* Overview() const { return overview_; }
    QScrollBar* HorizontalBar() const { return hbar_; }
    QToolButton* ZoomIn() const { return zoomIn_; }
    QToolButton* ZoomOut() const { return zoomOut_; }
    QLabel* CountLabel() const { return count_; }

    // Rereads the timeline: count, scroll ranges, all parts repainted.
    void Refresh();
    void SetZoom(int level);
    // Scrolls so that time stays at the left edge (clamped to the show).
    void ScrollToPixel(int64_t x);
    // While set (for the redraw timer's interval after every horizontal scroll step) thumbnails
    // and the song's curve are left out, so that scrolling stays smooth.
    bool Scrolling() const { return scrolling_; }
    // The redraw timer: "redrawdelay" in milliseconds (500 by default).
    void SetRedrawInterval(int ms);
    const QTimer* RedrawTimer() const { return scrollTimer_; }
    // The play cursor, scrolling along when autoscroll is on.
    void SetCursor(int32_t tick);
    // The play cursor moved in the model: scroll bar and rows follow.
    void FollowCursor();
    // Repaints every part (ruler, labels, area, overview).
    void RepaintAll();

    // The beat marks the ruler draws, repainted when the play controls change them.
    void SetPlayback(TPlaybackController* playback);
    const TBeatMarks* BeatMarks() const;

    // Colours of the rows, from the settings' Windows colour values.
    static QColor WindowsColor(int32_t value);

    // "&Change logical projectors" and "Advanced projector settings...", open over the window.
    QDialog* OpenProjectorDialog();
    QDialog* OpenProjectorGrid();

    // "Zoom to marked range", "Zoom to whole show".
    void ZoomToRange(int32_t from, int32_t to);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void UpdateScrollRanges();
    TWorkspace& ws_;
    TTrackLabels* labels_;
    TRulerView* ruler_;
    TTrackArea* area_;
    TOverviewStrip* overview_;
    QScrollBar* hbar_;
    int64_t cursorX_ = -1; // pixel of the cursor last drawn
    int wheelZoom_ = 0;    // wheel turn towards the next zoom step
    QScrollBar* vbar_;
    QToolButton* zoomIn_;
    QToolButton* zoomOut_;
    QLabel* count_;
    QTimer* scrollTimer_;
    bool scrolling_ = false;
    TSubscription events_;
    TPlaybackController* playback_ = nullptr;
    TSubscription playbackEvents_;
};

} // namespace corva::gui
