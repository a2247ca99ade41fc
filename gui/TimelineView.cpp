/*
 * Builds the timeline window from four painted children (track labels, ruler, track area and
 * overview strip) plus scroll bars and a zoom corner, all drawing from the workspace's Timeline
 * and its ScrollX/ScrollY offsets. Mouse input in each child becomes a workspace call for
 * selection, markers, scene drags or show time, after which the child asks TTimelineView to
 * repaint or Refresh. TTimelineView keeps the scroll bars and the Timeline's offsets in step, and
 * it subscribes to workspace events to refresh, repaint or follow the play cursor. Horizontal
 * scrolling raises a scrolling flag; while it is up, the track area skips thumbnails and the ruler
 * skips the song curve.
 */
#include "gui/TimelineView.h"

#include <QContextMenuEvent>
#include <QDropEvent>
#include <QGridLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>

#include "app/PlaybackController.h"
#include "app/Workspace.h"
#include "core/Settings.h"
#include "gui/LiveWindow.h"
#include "gui/FrameDrag.h"
#include "gui/ProjectorDialogs.h"
#include "gui/QtCanvas.h"
#include "music/CurveSampler.h"
#include "music/Music.h"

namespace corva::gui {

namespace {

const QColor kBackground(36, 36, 36);
const QColor kCursor(255, 40, 40);
const QColor kMarker(230, 30, 30);

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Every scene of a track in drawing order: scenes, then crossfade markers over their lower half.
template <class F>
void ForEachBox(TTrack& track, F&& f) {
    for (auto& s : track.Scenes)
        f(*s);
    for (auto& c : track.Crossfades)
        f(*c);
    // Effect scenes come last, so they are drawn over, and hit-tested before, the track's scenes
    // and crossfades; collections without an EffectScene are skipped.
    for (auto& et : track.EffectTracks)
        for (auto& c : et->Collections)
            if (c->EffectScene) f(*c->EffectScene);
}

} // namespace

// The value packs red in the lowest byte, then green, then blue: 0x204060 gives R 0x60, G 0x40, B
// 0x20.
QColor TTimelineView::WindowsColor(int32_t v) { return QColor(v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF); }

// ---------------------------------------------------------------- track labels

TTrackLabels::TTrackLabels(TWorkspace& ws, TTimelineView* view) : QWidget(view), ws_(ws), view_(view) {
    // The corner widget above this column gets the same LeftWidth, so the labels line up under it.
    setFixedWidth(TTimelineView::LeftWidth);
    setAccessibleName("Track labels");
    setAccessibleDescription("Track names and numbers with their \"Use track\" boxes; click to select a track");
    setMouseTracking(true);
}

QRect TTrackLabels::UseBox(const TTrack& t) const {
    // The box is a 13-pixel square placed 18 pixels from the right edge and centred vertically in
    // a row of the track's own height.
    const int h = dynamic_cast<const TEffectTrack*>(&t) ? TTrack::EffectRowHeight : TTrack::RowHeight;
    return {width() - 18, t.Top - ws_.Timeline.ScrollY + (h - 13) / 2, 13, 13};
}

QRect TTrackLabels::NameRect(const TTrack& t) const {
    const bool effect = dynamic_cast<const TEffectTrack*>(&t) != nullptr;
    const int h = effect ? TTrack::EffectRowHeight : TTrack::RowHeight;
    // Effect tracks indent their name to 34 instead of 22, leaving room for their number, which is
    // drawn further right; 20 pixels at the right stay free for the use box.
    return {effect ? 34 : 22, t.Top - ws_.Timeline.ScrollY, width() - 20 - (effect ? 34 : 22), h};
}

TTrack* TTrackLabels::RowAt(int y) const {
    // Widget y becomes content y by adding ScrollY. Each track row covers RowHeight from its Top,
    // and each effect row covers EffectRowHeight from its Top. A y inside no row gives nullptr.
    const int32_t ty = y + ws_.Timeline.ScrollY;
    for (auto& t : ws_.Timeline.Tracks) {
        if (t->Top <= ty && ty < t->Top + TTrack::RowHeight) return t.get();
        for (auto& et : t->EffectTracks)
            if (et->Top <= ty && ty < et->Top + TTrack::EffectRowHeight) return et.get();
    }
    return nullptr;
}

void TTrackLabels::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    const TTimeline& tl = ws_.Timeline;
    auto row = [&](const TTrack& t, bool effect, const QString& number, const QString& name) {
        const int h = effect ? TTrack::EffectRowHeight : TTrack::RowHeight;
        const QRect r(0, t.Top - tl.ScrollY, width(), h);
        // Rows outside the widget are skipped.
        if (!r.intersects(rect())) return;
        const QRect nameRect = NameRect(t);
        // A selected track's label is opaque, the others show the panel through.
        if (t.Selected || (!effect && &t == tl.SelectedTrack) || (effect && &t == tl.SelectedEffectTrack))
            p.fillRect(nameRect.adjusted(0, 2, 0, -2), QColor(70, 110, 170));
        p.setPen(palette().color(QPalette::WindowText));
        // The number sits right-aligned in an 18-pixel column that is shifted right by 12 pixels
        // for effect tracks.
        p.drawText(QRect(effect ? 14 : 2, r.top(), 18, h), Qt::AlignVCenter | Qt::AlignRight, number);
        p.drawText(nameRect.adjusted(3, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                   p.fontMetrics().elidedText(name, Qt::ElideRight, nameRect.width() - 3));
        QStyleOptionButton box;
        box.rect = UseBox(t);
        box.state = QStyle::State_Enabled | (t.UseTrack ? QStyle::State_On : QStyle::State_Off);
        // The style only paints the check box indicator; no real QCheckBox exists, and clicks on
        // it are handled in mousePressEvent.
        style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, &p, this);
        p.setPen(palette().color(QPalette::Mid));
        p.drawLine(0, r.bottom(), width(), r.bottom());
    };
    for (auto& t : tl.Tracks) {
        // Index counts from zero and is shown counting from one.
        row(*t, false, QString::number(t->Index + 1), Q(t->Label()));
        for (auto& et : t->EffectTracks)
            row(*et, true, QString::number(et->Index + 1), Q(et->CountLabel()));
    }
}

void TTrackLabels::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    TTrack* t = RowAt(e->position().toPoint().y());
    if (!t) return;
    // The hit area is the use box grown by 3 pixels on each side, 19 by 19 in all, so that a near
    // miss still toggles it.
    if (UseBox(*t).adjusted(-3, -3, 3, 3).contains(e->position().toPoint())) {
        // Toggling the box leaves the selection alone. Any other click goes to the Timeline with
        // Ctrl and Shift, and SelectionEdited then reports the change.
        ws_.SetUseTrack(t, !t->UseTrack);
    } else {
        ws_.Timeline.TrackLabelClick(t, e->modifiers() & Qt::ControlModifier, e->modifiers() & Qt::ShiftModifier);
        ws_.SelectionEdited();
    }
    // All four parts are repainted, because a selection change can show in the rows, the boxes and
    // the overview.
    view_->RepaintAll();
}

// The position is not used: the menu is the same anywhere in the labels.
QMenu* TTrackLabels::BuildMenu(QPoint) {
    auto* m = new QMenu(this);
    connect(m->addAction("&Change logical projectors"), &QAction::triggered, view_,
            &TTimelineView::OpenProjectorDialog);
    connect(m->addAction("Advanced projector settings..."), &QAction::triggered, view_,
            &TTimelineView::OpenProjectorGrid);
    return m;
}

void TTrackLabels::contextMenuEvent(QContextMenuEvent* e) {
    QMenu* m = BuildMenu(e->pos());
    // popup returns at once, so the menu cannot be deleted here; WA_DeleteOnClose frees it when it
    // closes.
    m->setAttribute(Qt::WA_DeleteOnClose);
    m->popup(e->globalPos());
}

// ---------------------------------------------------------------- ruler

TRulerView::TRulerView(TWorkspace& ws, TTimelineView* view) : QWidget(view), ws_(ws), view_(view) {
    setFixedHeight(TTimelineView::RulerHeight);
    setAccessibleName("Time ruler");
    setAccessibleDescription("Seconds of the show with the begin and end markers; press to move the play "
                             "cursor, drag a marker's triangle to move it");
}

void TRulerView::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    const TTimeline& tl = ws_.Timeline;
    p.fillRect(rect(), QColor(24, 24, 24));
    // The repainted range in content pixels, widened by 60 on each side so that labels whose text
    // reaches into the damaged area are drawn too. With ScrollX 1000 and an event rect from 0 to
    // 399, this gives 940 to 1459.
    const int64_t x0 = tl.ScrollX + event->rect().left() - 60, x1 = tl.ScrollX + event->rect().right() + 60;
    // The song's curve goes under the seconds; it is left out while the view scrolls.
    if (!view_->Scrolling()) PaintCurve(p, std::max<int64_t>(x0, 0), x1);
    p.setPen(QColor(200, 200, 200));
    const QFontMetrics fm = p.fontMetrics();
    for (const TRulerMark& m : RulerMarks(tl, std::max<int64_t>(x0, 0), x1)) {
        // Content x becomes widget x.
        const int x = int(m.X - tl.ScrollX);
        if (m.Labelled) {
            p.drawLine(x, 0, x, height());
            const QString label = Q(m.Label);
            const int w = fm.horizontalAdvance(label);
            // LabelLeft puts the text on the left of its line, otherwise it goes 3 pixels to the
            // right.
            p.drawText(m.LabelLeft ? x - w - 3 : x + 3, height() - 6, label);
        } else {
            p.drawLine(x, height() - m.Height, x, height());
        }
    }
    // Begin and end markers: small red triangles pointing down at their time.
    auto triangle = [&](int32_t tick, bool left) {
        const int x = int(tl.TimeToPixel(tick) - tl.ScrollX);
        // The long edge runs along the top from x out by MarkerGrabWidth (to the left for begin,
        // to the right for end), and the tip sits at MarkerGrabHeight straight below x.
        const QPoint pts[3] = {{x, MarkerGrabHeight}, {left ? x - MarkerGrabWidth : x + MarkerGrabWidth, 0}, {x, 0}};
        p.setPen(Qt::NoPen);
        p.setBrush(kMarker);
        p.drawPolygon(pts, 3);
    };
    triangle(ws_.BeginMarker(), true);
    triangle(ws_.EndMarker(), false);
    // Beat marks: small yellow triangles pointing up from the ruler's foot.
    if (const TBeatMarks* beats = view_->BeatMarks()) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 220, 0));
        for (double t : beats->Marks()) {
            // Beat times are rounded to whole ticks; a mark more than 5 pixels outside the damaged
            // rect is skipped, since its triangle is only 4 pixels wide on each side.
            const int64_t x = tl.TimeToPixel(int64_t(std::llround(t))) - tl.ScrollX;
            if (x < event->rect().left() - 5 || x > event->rect().right() + 5) continue;
            const QPoint pts[3] = {{int(x), height() - 6}, {int(x) - 4, height()}, {int(x) + 4, height()}};
            p.drawPolygon(pts, 3);
        }
    }
    // The cursor is drawn last, so it lies over the curve, the marks and the markers.
    const int cx = int(tl.TimeToPixel(tl.CursorTime) - tl.ScrollX);
    p.setPen(kCursor);
    p.drawLine(cx, 0, cx, height());
}

void TRulerView::PaintCurve(QPainter& p, int64_t x0, int64_t x1) {
    const TMusic* music = ws_.Music();
    // With no music, or a waveform that has no samples, no curve is drawn.
    if (!music || music->Waveform().SampleCount() <= 0) return;
    const TTimeline& tl = ws_.Timeline;
    const TWaveform& curve = music->Waveform();
    // A curve still filling has no maximum yet: full scale until it has.
    const uint8_t peak = curve.MaxAmplitude() ? curve.MaxAmplitude() : 127;
    // half is the pixel swing from the middle line, one less than half the height, so that
    // full-scale peaks stay inside the ruler.
    const int half = height() / 2 - 1, mid = height() / 2;
    p.setPen(QColor(40, 110, 160));
    for (const TCurveColumn& c : SampleCurve(curve, tl.ZoomFactor, x0 + tl.ScrollX, x1 + tl.ScrollX)) {
        const int x = int(c.X - tl.ScrollX);
        // From the middle line out to the column's peaks, so that a single sample still shows.
        p.drawLine(x, mid + CurveOffset(std::max<int8_t>(c.Max, 0), peak, half), x,
                   mid + CurveOffset(std::min<int8_t>(c.Min, 0), peak, half));
    }
}

QMenu* TRulerView::BuildMenu(QPoint pos) {
    const TTimeline& tl = ws_.Timeline;
    // The clicked time is clamped to the show and captured by value, so each action uses the time
    // where the menu opened.
    const int32_t tick =
        int32_t(std::clamp<int64_t>(tl.PixelToTime(int64_t(pos.x()) + tl.ScrollX), 0, tl.ShowLength));
    auto* menu = new QMenu(this);
    TWorkspace& ws = ws_;
    connect(menu->addAction("Set begin marker"), &QAction::triggered, this, [&ws, tick, this] {
        // The last argument is false when the begin marker is set and true for the end marker, as
        // in PressOrDrag.
        ws.SetMarkers(tick, ws.EndMarker(), false);
        view_->RepaintAll();
    });
    connect(menu->addAction("Set end marker"), &QAction::triggered, this, [&ws, tick, this] {
        ws.SetMarkers(ws.BeginMarker(), tick, true);
        view_->RepaintAll();
    });
    menu->addSeparator();
    connect(menu->addAction("Zoom to marked range"), &QAction::triggered, this,
            [&ws, this] { view_->ZoomToRange(ws.BeginMarker(), ws.EndMarker()); });
    connect(menu->addAction("Zoom to whole show"), &QAction::triggered, this,
            [&ws, this] { view_->ZoomToRange(0, ws.Timeline.ShowLength); });
    return menu;
}

void TRulerView::contextMenuEvent(QContextMenuEvent* e) {
    QMenu* m = BuildMenu(e->pos());
    m->setAttribute(Qt::WA_DeleteOnClose);
    m->popup(e->globalPos());
}

void TRulerView::PressOrDrag(QPoint pos) {
    TTimeline& tl = ws_.Timeline;
    // The tick is left unclamped here: DragMarker receives ShowLength, and the cursor branch
    // clamps on its own.
    const int64_t tick = tl.PixelToTime(int64_t(pos.x()) + tl.ScrollX);
    if (grab_ != TMarkerGrab::None) {
        const TMarkers m = DragMarker({ws_.BeginMarker(), ws_.EndMarker()}, grab_, tick, tl.ShowLength);
        ws_.SetMarkers(m.Begin, m.End, grab_ == TMarkerGrab::End);
    } else {
        ws_.SetShowTime(int32_t(std::clamp<int64_t>(tick, 0, tl.ShowLength)));
    }
    view_->RepaintAll();
}

void TRulerView::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    const TTimeline& tl = ws_.Timeline;
    const QPoint pos = e->position().toPoint();
    // The grab is decided once, at the press, from content x and widget y. A drag that starts on a
    // triangle keeps moving that marker even after the mouse leaves it; any other press moves the
    // play cursor.
    grab_ = MarkerGrabAt(int64_t(pos.x()) + tl.ScrollX, pos.y(), tl.TimeToPixel(ws_.BeginMarker()),
                         tl.TimeToPixel(ws_.EndMarker()));
    pressed_ = true;
    PressOrDrag(pos);
}

void TRulerView::mouseMoveEvent(QMouseEvent* e) {
    // Moves only count after a press in this widget.
    if (pressed_) PressOrDrag(e->position().toPoint());
}

void TRulerView::mouseReleaseEvent(QMouseEvent*) {
    pressed_ = false;
    // Clearing the grab makes the next press decide again.
    grab_ = TMarkerGrab::None;
}

// ---------------------------------------------------------------- track area

TTrackArea::TTrackArea(TWorkspace& ws, TTimelineView* view) : QWidget(view), ws_(ws), view_(view) {
    setAccessibleName("Timeline tracks");
    setAccessibleDescription("The show's tracks with their scenes: drag a scene to move it, its edges to "
                             "stretch it, drag on empty space to select scenes");
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAcceptDrops(true);
    // Framelists opened, closed or reloaded: the pictures of their frames go, so that frames freed
    // since leave nothing behind.
    events_ = ws_.Events.Subscribe([this](TWorkspaceEvent e) {
        if (e == TWorkspaceEvent::Reset || e == TWorkspaceEvent::SourcesChanged) {
            // The generation goes into each key, so pictures made before the change cannot match
            // again.
            ++thumbnailGeneration_;
            thumbnails_.Clear();
        }
    });
}

QRect TTrackArea::BoxOf(const TScene& s) const {
    const TPixelRect r = SceneBox(ws_.Timeline, s);
    // Boxes far outside are clamped so that Qt's int rectangles never overflow.
    const int64_t left = std::max<int64_t>(r.Left, -10000), right = std::min<int64_t>(r.Right(), width() + 10000);
    // The width is at least 1, so a scene of zero length still has a box to hit and paint.
    return QRect(int(left), int(r.Top - ws_.Timeline.ScrollY), int(std::max<int64_t>(right - left, 1)), int(r.Height));
}

TScene* TTrackArea::SceneAt(QPoint pos) const {
    TScene* hit = nullptr;
    // The last one drawn is on top.
    for (auto& t : ws_.Timeline.Tracks)
        ForEachBox(*t, [&](TScene& s) {
            if (BoxOf(s).contains(pos)) hit = &s;
        });
    return hit;
}

void TTrackArea::PaintScene(QPainter& p, TScene& s, const QRect& clip, bool thumbnails) {
    const QRect box = BoxOf(s);
    // Scenes outside the damaged rect are skipped.
    if (!box.intersects(clip)) return;
    const TTimeline& tl = ws_.Timeline;
    const bool selected = tl.IsSelected(&s);
    // The clip is set per scene between save and restore, so one scene's clip never limits the
    // next one.
    p.save();
    p.setClipRect(box.intersected(clip));
    if (dynamic_cast<TEffectScene*>(&s)) {
        p.fillRect(box, QColor(150, 90, 20));
    } else if (dynamic_cast<TCFScene*>(&s)) {
        // A crossfade marker: a cross over the lower half of the row.
        p.fillRect(box, QColor(40, 40, 60));
        p.setPen(QPen(QColor(120, 200, 255), 1));
        p.drawLine(box.topLeft(), box.bottomRight());
        p.drawLine(box.bottomLeft(), box.topRight());
    } else {
        p.fillRect(box, Qt::black);
        const uint8_t kind = s.SceneKind;
        if ((kind == skPlayFrames || kind == skShowFromFramelist) && thumbnails && s.Source) {
            // The visible part of the box in box-local x; clip.right() is inclusive, hence the +1.
            // With box left 100, width 300 and a clip from 0 to 199, this gives 0 to 100.
            const int visLeft = std::max(clip.left(), box.left()) - box.left();
            const int visRight = std::min(clip.right() + 1, box.right() + 1) - box.left();
            IFrameSource* src = s.Source;
            const qreal dpr = p.device()->devicePixelRatioF();
            // Thumbnails gives only the slots inside the visible part, so hidden frames are
            // neither fetched nor drawn.
            for (const TThumbnail& th : Thumbnails(box.width(), s.Start, s.Length, visLeft, visRight)) {
                // The time is taken relative to the scene start; a negative index means no frame
                // belongs to this slot.
                const int64_t index = s.FrameIndexAt(double(th.Time - s.Start));
                if (index < 0) continue;
                TFrameObj* f = src->GetFrame(int32_t(index));
                if (!f) continue;
                const int x = box.left() + int(th.X);
                // A frame that will not load is drawn straight onto the widget with no caching,
                // since FrameFingerprint needs a loaded frame.
                if (!f->EnsureLoaded()) {
                    TQtCanvas canvas(p);
                    f->Draw(canvas, ThumbnailWidth, ThumbnailHeight, x, box.top(), false);
                    continue;
                }
                // The fingerprint makes a frame edited since its picture was drawn miss.
                TThumbnailCache::TKey key;
                key.Source = src;
                key.Index = int32_t(index);
                key.Frame = f;
                key.Content = FrameFingerprint(*f);
                key.Width = ThumbnailWidth;
                key.Height = ThumbnailHeight;
                key.Generation = thumbnailGeneration_;
                // The cached picture has its own origin, so the callback draws at 0, 0 and the
                // pixmap is placed at the slot's x on the box top.
                p.drawPixmap(x, box.top(), thumbnails_.Get(key, dpr, [f](QPainter& into) {
                    TQtCanvas canvas(into);
                    f->Draw(canvas, ThumbnailWidth, ThumbnailHeight, 0, 0, false);
                }));
            }
        } else if (kind == skText || kind == skClock || kind == skComment) {
            p.setPen(QColor(60, 255, 60));
            // Clock scenes show a fixed word; the others show their UTF-32 text converted.
            const QString text = kind == skClock ? QString("Clock") : QString::fromStdU32String(s.Text());
            p.drawText(box.adjusted(4, 0, -2, 0), Qt::AlignVCenter | Qt::AlignLeft, text);
        } else if (kind == skPause || kind == skNone) {
            // A pause marker: two bars at the start of the box.
            p.fillRect(QRect(box.left() + 4, box.top() + 8, 3, box.height() - 16), QColor(150, 150, 150));
            p.fillRect(QRect(box.left() + 10, box.top() + 8, 3, box.height() - 16), QColor(150, 150, 150));
        }
    }
    // A selected scene gets a 2-pixel yellow border, the others a 1-pixel grey one.
    p.setPen(QPen(selected ? QColor(255, 220, 0) : QColor(110, 110, 110), selected ? 2 : 1));
    p.setBrush(Qt::NoBrush);
    // Shrinking by one keeps the outline inside the box.
    p.drawRect(box.adjusted(0, 0, -1, -1));
    p.restore();
}

void TTrackArea::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    TTimeline& tl = ws_.Timeline;
    const QRect clip = event->rect();
    p.fillRect(clip, kBackground);
    // Track colours are painted only up to the end of the show or the widget's width, whichever is
    // smaller; past it the background shows.
    const int showRight = int(std::min<int64_t>(tl.TimeToPixel(tl.ShowLength) - tl.ScrollX, width()));
    const QColor trackColour = TTimelineView::WindowsColor(Settings().trackcol);
    const QColor effectColour = TTimelineView::WindowsColor(Settings().efftrackcol);
    // Thumbnails are left out while the view is scrolling horizontally.
    const bool thumbnails = !view_->Scrolling();
    for (auto& t : tl.Tracks) {
        // FullHeight includes the effect rows, so a track is skipped only when neither its own row
        // nor its effect rows reach the damaged rect.
        const QRect row(0, t->Top - tl.ScrollY, showRight, t->FullHeight());
        if (!row.intersects(clip)) continue;
        p.fillRect(QRect(0, row.top(), showRight, TTrack::RowHeight).intersected(clip), trackColour);
        for (auto& et : t->EffectTracks)
            p.fillRect(QRect(0, et->Top - tl.ScrollY, showRight, TTrack::EffectRowHeight).intersected(clip),
                       effectColour);
        ForEachBox(*t, [&](TScene& s) { PaintScene(p, s, clip, thumbnails); });
    }
    // The marked area as two thin lines, the play cursor over everything.
    p.setPen(QPen(kMarker, 1, Qt::DotLine));
    // Begin and end are drawn as dotted lines through the full height of the area.
    for (int32_t m : {ws_.BeginMarker(), ws_.EndMarker()}) {
        const int x = int(tl.TimeToPixel(m) - tl.ScrollX);
        p.drawLine(x, 0, x, height());
    }
    const int cx = int(tl.TimeToPixel(tl.CursorTime) - tl.ScrollX);
    p.setPen(kCursor);
    p.drawLine(cx, 0, cx, height());
    if (rubber_) {
        p.setPen(QPen(QColor(255, 255, 255), 1, Qt::DashLine));
        p.setBrush(Qt::NoBrush);
        // The rectangle is normalized so that dragging up or to the left still draws it.
        p.drawRect(QRect(pressPos_, mousePos_).normalized());
    }
}

void TTrackArea::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    // The timeline takes the focus area before any selection changes.
    ws_.SetFocusArea(TFocusArea::Timeline);
    pressPos_ = mousePos_ = e->position().toPoint();
    pressed_ = true;
    const bool ctrl = e->modifiers() & Qt::ControlModifier, shift = e->modifiers() & Qt::ShiftModifier;
    pressScene_ = SceneAt(pressPos_);
    // A press on empty space starts a rubber band and no drag.
    if (!pressScene_) {
        rubber_ = true;
        return;
    }
    // Pressing a selected scene keeps the selection, so that the whole group moves; a click
    // without a move selects the scene alone at the release.
    clickOnly_ = !ctrl && !shift && ws_.Timeline.IsSelected(pressScene_);
    // Without clickOnly_, the click selects at once through ClickScene; with it, only
    // SelectionEdited is reported and the selection stays.
    if (!clickOnly_)
        ws_.ClickScene(pressScene_, ctrl, shift);
    else
        ws_.SelectionEdited();
    const QRect box = BoxOf(*pressScene_);
    // The press offset inside the box chooses between moving and stretching an edge, and
    // BeginSceneDrag starts the drag from it.
    const TDragEdge edge = DragEdgeAt(pressPos_.x() - box.left(), box.width());
    drag_ = ws_.BeginSceneDrag(pressScene_, edge);
    view_->RepaintAll();
}

void TTrackArea::mouseMoveEvent(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
    if (!pressed_) {
        // The cursor shows the edge handles on boxes wide enough to have them.
        TScene* s = SceneAt(pos);
        const QRect box = s ? BoxOf(*s) : QRect();
        // The edge cursor shows only on boxes wider than 12 pixels.
        const bool edge = s && box.width() > 12 && DragEdgeAt(pos.x() - box.left(), box.width()) != TDragEdge::Move;
        setCursor(edge ? Qt::SizeHorCursor : Qt::ArrowCursor);
        return;
    }
    mousePos_ = pos;
    if (rubber_) {
        // While rubber-banding, only this widget repaints to move the band.
        update();
        return;
    }
    // A drag whose Grabbed is null has nothing to move.
    if (!drag_.Grabbed) return;
    // The delta is measured from the press point, not from the last move, and converted to ticks.
    // Any nonzero delta cancels clickOnly_, so the release will not reselect.
    const int32_t delta = int32_t(ws_.Timeline.PixelToTime(pos.x() - pressPos_.x()));
    if (delta != 0) clickOnly_ = false;
    ws_.DragScenes(drag_, delta, e->modifiers() & Qt::ControlModifier);
    view_->RepaintAll();
}

void TTrackArea::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !pressed_) return;
    pressed_ = false;
    TTimeline& tl = ws_.Timeline;
    const QPoint pos = e->position().toPoint();
    const bool ctrl = e->modifiers() & Qt::ControlModifier, shift = e->modifiers() & Qt::ShiftModifier;
    if (rubber_) {
        rubber_ = false;
        // A move of more than 2 pixels (Manhattan) selects in the rectangle in content
        // coordinates, with Ctrl passed on; a smaller one counts as a click on the track row under
        // the mouse.
        if ((pos - pressPos_).manhattanLength() > 2) {
            tl.SelectInRect(pressPos_.x() + tl.ScrollX, pressPos_.y() + tl.ScrollY, pos.x() + tl.ScrollX,
                            pos.y() + tl.ScrollY, ctrl);
        } else if (TTrack* t = tl.TrackAtY(pos.y() + tl.ScrollY)) {
            tl.TrackLabelClick(t, ctrl, shift);
        }
        ws_.SelectionEdited();
        view_->RepaintAll();
        return;
    }
    if (!drag_.Grabbed) return;
    // A release outside the box's rows moves the scenes to the track under the mouse.
    int32_t trackDelta = 0;
    if (drag_.Edge == TDragEdge::Move) {
        const int32_t y = pos.y() + tl.ScrollY, pressY = pressPos_.y() + tl.ScrollY;
        // rowOf turns a content y into a row number. For an effect scene, it is the effect row
        // under its parent track; for example, with a parent Top of 100, RowHeight 40 and
        // EffectRowHeight 20, a y of 175 gives (175 - 100 - 40) / 20 = 1. For other scenes it is
        // the track index.
        auto rowOf = [&](int32_t ty) -> int32_t {
            if (auto* es = dynamic_cast<TEffectScene*>(drag_.Grabbed)) {
                TTrack* parent = es->EffectTrack ? es->EffectTrack->ParentTrack : nullptr;
                if (!parent) return 0;
                return (ty - parent->Top - TTrack::RowHeight) / TTrack::EffectRowHeight;
            }
            TTrack* t = tl.TrackAtY(ty);
            if (t) return t->Index;
            // A y on no track counts as the first track when it is negative and as the last track
            // otherwise.
            return ty < 0 ? 0 : int32_t(tl.Tracks.size()) - 1;
        };
        const QRect box = BoxOf(*drag_.Grabbed);
        // The rows change only when the release leaves the grabbed box's vertical span; trackDelta
        // is then the row difference between release and press.
        if (pos.y() < box.top() || pos.y() > box.bottom()) trackDelta = rowOf(y) - rowOf(pressY);
    }
    // EndSceneDrag is called with a trackDelta of 0 too, so every drag is ended.
    ws_.EndSceneDrag(drag_, trackDelta);
    // A press on a selected scene that never moved selects that scene alone now.
    if (clickOnly_ && pressScene_) {
        tl.SceneClick(pressScene_, false, false);
        ws_.SelectionEdited();
    }
    clickOnly_ = false;
    pressScene_ = nullptr;
    // Refresh rather than RepaintAll, so that the scroll ranges and the count label follow
    // whatever the drag changed.
    view_->Refresh();
}

bool TTrackArea::event(QEvent* e) {
    if (e->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(e);
        // The tooltip describes the scene under the mouse. Returning true keeps the default
        // tooltip handling from running.
        if (TScene* s = SceneAt(help->pos()))
            QToolTip::showText(help->globalPos(), Q(s->Description()), this);
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(e);
}

QMenu* TTrackArea::BuildMenu(QPoint pos) {
    TTimeline& tl = ws_.Timeline;
    TScene* under = SceneAt(pos);
    // TrackMenu decides from the content position and the scene under the mouse which entries
    // apply, and at which time pasting goes.
    const TTrackMenu m = tl.TrackMenu(pos.x() + tl.ScrollX, pos.y() + tl.ScrollY, under);
    menuTime_ = m.PasteTime;
    // On an effect row the effect track is the target, otherwise the track.
    TTrack* target = m.EffectTrack ? static_cast<TTrack*>(m.EffectTrack) : m.Track;
    const int32_t clicked = m.Track ? m.Track->Index : -1;
    auto* menu = new QMenu(this);
    // item adds an action with the given enabled state and runs fn, followed by a view Refresh,
    // when the action is triggered.
    auto item = [&](const char* text, bool enabled, auto&& fn) {
        QAction* a = menu->addAction(text);
        a->setEnabled(enabled);
        // fn is copied into the connection, so what it captured by value stays valid after
        // BuildMenu returns.
        connect(a, &QAction::triggered, this, [this, fn] {
            fn();
            view_->Refresh();
        });
        return a;
    };
    TWorkspace& ws = ws_;
    const int32_t time = m.PasteTime;
    item("&Copy scene", m.CopyScene, [&ws] { ws.CopyScenes(); });
    item("&Paste scene", m.PasteScene && ws.Enabled(TCommand::PasteScene),
         [&ws, time, clicked] { ws.PasteScenes(TShowHistory::TPasteFrom::Menu, time, clicked); });
    // The tab of the edited scene's framelist.
    TScene* edited = tl.SelectedScenes.size() == 1 ? tl.SelectedScenes.front() : nullptr;
    int32_t sourceIndex = -1;
    // Finds the position of the single selected scene's source in Sources; it stays -1, and the
    // entry disabled, when no scene, or more than one, is selected or the source is not listed.
    for (size_t i = 0; edited && edited->Source && i < ws.Sources().size(); ++i)
        if (ws.Sources()[i].get() == edited->Source) sourceIndex = int32_t(i);
    item("Show framelist", sourceIndex >= 0, [&ws, sourceIndex] { ws.SelectSource(sourceIndex); });
    const bool anySelected = !tl.SelectedScenes.empty() || !tl.SelectedEffectScenes.empty();
    item("Sa&ve scenes", anySelected, [&ws] { ws.SaveScenes(); });
    QAction* save = menu->addAction("Save output");
    save->setToolTip("Save output of selected scenes to a framelist");
    save->setEnabled(false);
    menu->addMenu(BuildUseInLivePlayerMenu(ws_, menu));
    item("Add sho&w", !tl.FramelistShow(), [&ws] { ws.AddShow(); });
    menu->addSeparator();
    // The delete target is the scene under the mouse, or else the crossfade marker there.
    TScene* targetScene = m.Scene ? m.Scene : m.Crossfade;
    item("&Delete scene", m.DeleteScene && targetScene, [&ws, targetScene] { ws.DeleteOneScene(targetScene); });
    item("Delete selected scenes", anySelected, [&ws] { ws.DeleteScene(); });
    menu->addSeparator();
    item("&Select track", m.SelectTrack && target, [&ws, target] {
        ws.Timeline.TrackLabelClick(target, false, false);
        ws.SelectionEdited();
    });
    item("C&lear track", m.ClearTrack && target, [&ws, target] { ws.ClearTrack(target); });
    item("&Delete track", m.DeleteTrack && m.Track && !m.EffectTrack, [&ws, track = m.Track] {
        // The clicked track is passed to TrackLabelClick as a plain click before
        // DeleteSelectedTracks runs, so the deletion acts on the selection that click leaves.
        ws.Timeline.TrackLabelClick(track, false, false);
        ws.DeleteSelectedTracks();
    });
    QAction* use = item("Us&e track", m.UseTrackEnabled && target,
                        [&ws, target] { ws.SetUseTrack(target, !target->UseTrack); });
    // The check mark shows the state TrackMenu reported when the menu opened.
    use->setCheckable(true);
    use->setChecked(m.UseTrackChecked);
    item("&Add track", ws.Enabled(TCommand::AddTrack), [&ws] { ws.AddTrack(); });
    item("Add e&ffecttrack", m.AddEffectTrack && ws.Enabled(TCommand::AddEffectTrack), [&ws, track = m.Track] {
        // AddEffectTrack works on SelectedTrack, so the clicked track is made the selected one
        // first.
        ws.Timeline.SelectedTrack = track;
        ws.AddEffectTrack();
    });
    item("Selec&t scenes", true, [&ws] {
        // Selects between the begin and end markers.
        ws.Timeline.SelectAll(true, true, ws.BeginMarker(), ws.EndMarker());
        ws.SelectionEdited();
    })->setToolTip("Select scenes on selected tracks between start/end marker");
    menu->addSeparator();
    // The target scene's effect; crossfade markers have none worth reversing.
    TScene* effectScene = m.Scene;
    // The effect entries need a scene under the mouse and TrackMenu's DeleteScene flag.
    const bool effectsOn = m.DeleteScene && effectScene;
    using TBulk = TWorkspace::TEffectBulkEdit;
    item("&Reverse all effects", effectsOn, [&ws, effectScene] { ws.BulkEditEffect(effectScene, TBulk::ReverseAll); });
    QMenu* change = menu->addMenu("Change e&ffects");
    change->setEnabled(effectsOn);
    const std::pair<const char*, TBulk> changes[] = {{"Set all to start vals", TBulk::AllToStart},
                                                     {"Set all to end vals", TBulk::AllToEnd},
                                                     {"Invert move/size", TBulk::InvertMoveSize},
                                                     {"Invert rotations", TBulk::InvertRotations}};
    for (const auto& [text, edit] : changes)
        connect(change->addAction(text), &QAction::triggered, this, [this, &ws, effectScene, edit] {
            ws.BulkEditEffect(effectScene, edit);
            view_->Refresh();
        });
    menu->addSeparator();
    item("Bring to front", under && m.BringToFront, [&ws, under] { ws.RestackScene(under, true); });
    // Both restacking entries are enabled by the same BringToFront flag.
    item("Send to back", under && m.BringToFront, [&ws, under] { ws.RestackScene(under, false); });
    return menu;
}

bool TTrackArea::DropFrames(const QMimeData* data, QPoint pos) {
    int source = 0, first = 0, count = 0;
    // Data that is missing or does not decode gives false, and dropEvent then ignores the drop.
    if (!data || !DecodeFrameDrag(data->data(kFramesMimeType), source, first, count)) return false;
    bool done = false;
    // Frames dropped on an ordinary scene go to that scene; those dropped on an effect scene, on a
    // crossfade or on empty space go to the track at the content position.
    if (TScene* s = SceneAt(pos); s && !dynamic_cast<TEffectScene*>(s) && !dynamic_cast<TCFScene*>(s))
        done = ws_.DropFramesOnScene(s, source, first, count);
    else
        done = ws_.DropFramesOnTrack(source, first, count, pos.x() + ws_.Timeline.ScrollX,
                                     pos.y() + ws_.Timeline.ScrollY);
    view_->Refresh();
    return done;
}

void TTrackArea::dragEnterEvent(QDragEnterEvent* e) {
    // Only drags that carry frames are accepted.
    if (e->mimeData()->hasFormat(kFramesMimeType)) e->acceptProposedAction();
}

void TTrackArea::dragMoveEvent(QDragMoveEvent* e) {
    if (e->mimeData()->hasFormat(kFramesMimeType)) e->acceptProposedAction();
}

void TTrackArea::dropEvent(QDropEvent* e) {
    if (DropFrames(e->mimeData(), e->position().toPoint()))
        e->acceptProposedAction();
    else
        e->ignore();
}

void TTrackArea::contextMenuEvent(QContextMenuEvent* e) {
    QMenu* m = BuildMenu(e->pos());
    m->setAttribute(Qt::WA_DeleteOnClose);
    m->popup(e->globalPos());
}

// ---------------------------------------------------------------- overview strip

TOverviewStrip::TOverviewStrip(TWorkspace& ws, TTimelineView* view) : QWidget(view), ws_(ws), view_(view) {
    setFixedHeight(TTimelineView::OverviewHeight);
    setToolTip("Track overview");
    setAccessibleName("Track overview");
    setAccessibleDescription("The whole show: the visible range, the marked area and the first tracks' "
                             "scenes; drag to move the play cursor");
}

void TOverviewStrip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const TTimeline& tl = ws_.Timeline;
    p.fillRect(rect(), QColor(24, 24, 24));
    const int w = width();
    const TScene* edited = nullptr;
    // The single selected scene shows in red.
    if (tl.SelectedScenes.size() == 1) edited = tl.SelectedScenes.front();
    // Only the first 7 tracks are shown, as 3-pixel bars stepped 2 pixels apart, so neighbouring
    // bars overlap by one pixel.
    for (size_t i = 0; i < tl.Tracks.size() && i < 7; ++i)
        for (auto& s : tl.Tracks[i]->Scenes) {
            const int a = tl.OverviewX(s->Start, w), b = tl.OverviewX(s->End(), w);
            p.fillRect(QRect(a, 2 + int(i) * 2, std::max(b - a, 1), 3),
                       s.get() == edited ? QColor(255, 40, 40) : QColor(150, 200, 255));
        }
    p.setPen(QColor(255, 255, 255));
    // From bottom up: the marked range is on the last line, the visible range two lines above it.
    p.drawLine(tl.OverviewX(tl.VisibleStart(), w), height() - 3, tl.OverviewX(tl.VisibleEnd(), w), height() - 3);
    p.setPen(kMarker);
    p.drawLine(tl.OverviewX(ws_.BeginMarker(), w), height() - 1, tl.OverviewX(ws_.EndMarker(), w), height() - 1);
    p.setPen(kCursor);
    const int cx = tl.OverviewX(tl.CursorTime, w);
    p.drawLine(cx, 0, cx, height());
}

// A press is handled as a move, since buttons() already includes the pressed left button.
void TOverviewStrip::mousePressEvent(QMouseEvent* e) { mouseMoveEvent(e); }

void TOverviewStrip::mouseMoveEvent(QMouseEvent* e) {
    if (!(e->buttons() & Qt::LeftButton)) return;
    const int span = std::max(width() - 24, 1);
    // x maps linearly onto the show, with a 2-pixel offset over width - 24: with width 624,
    // ShowLength 60000 and x 302, this gives 300 * 60000 / 600 = 30000.
    const int64_t t = int64_t(e->position().x() - 2) * ws_.Timeline.ShowLength / span;
    // The result is clamped to the show, so positions in the margins give 0 or ShowLength.
    view_->SetCursor(int32_t(std::clamp<int64_t>(t, 0, ws_.Timeline.ShowLength)));
}

// ---------------------------------------------------------------- the view

TTimelineView::TTimelineView(TWorkspace& ws, QWidget* parent) : QWidget(parent), ws_(ws) {
    setObjectName("Timeline");
    setAccessibleName("Timeline");
    labels_ = new TTrackLabels(ws, this);
    ruler_ = new TRulerView(ws, this);
    area_ = new TTrackArea(ws, this);
    area_->setObjectName("paintbox");
    overview_ = new TOverviewStrip(ws, this);
    hbar_ = new QScrollBar(Qt::Horizontal, this);
    vbar_ = new QScrollBar(Qt::Vertical, this);
    scrollTimer_ = new QTimer(this);
    // Each horizontal scroll restarts this single-shot timer; scrolling_ clears one interval after
    // the last scroll, and the view repaints with thumbnails and the curve back.
    scrollTimer_->setSingleShot(true);
    scrollTimer_->setInterval(500);

    auto* corner = new QWidget(this);
    corner->setFixedSize(LeftWidth, RulerHeight);
    auto* cornerLayout = new QHBoxLayout(corner);
    cornerLayout->setContentsMargins(2, 2, 2, 2);
    cornerLayout->setSpacing(1);
    count_ = new QLabel(corner);
    zoomIn_ = new QToolButton(corner);
    zoomIn_->setText("+");
    zoomIn_->setToolTip("Zoom in");
    zoomIn_->setAccessibleName("Zoom in");
    zoomOut_ = new QToolButton(corner);
    zoomOut_->setText("-");
    zoomOut_->setToolTip("Zoom out");
    zoomOut_->setAccessibleName("Zoom out");
    cornerLayout->addWidget(count_, 1);
    cornerLayout->addWidget(zoomIn_);
    cornerLayout->addWidget(zoomOut_);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    grid->addWidget(corner, 0, 0);
    grid->addWidget(ruler_, 0, 1);
    grid->addWidget(labels_, 1, 0);
    grid->addWidget(area_, 1, 1);
    grid->addWidget(vbar_, 1, 2);
    grid->addWidget(hbar_, 2, 1);
    grid->addWidget(overview_, 3, 1);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(1, 1);

    // A lower level is a closer zoom, so "+" subtracts one.
    connect(zoomIn_, &QToolButton::clicked, this, [this] { SetZoom(ws_.Timeline.ZoomLevel() - 1); });
    connect(zoomOut_, &QToolButton::clicked, this, [this] { SetZoom(ws_.Timeline.ZoomLevel() + 1); });
    connect(hbar_, &QScrollBar::valueChanged, this, [this](int v) {
        // A value the model already has does nothing, so scrolling_ is raised only by real
        // movement.
        if (v == ws_.Timeline.ScrollX) return;
        ws_.Timeline.ScrollX = v;
        scrolling_ = true;
        scrollTimer_->start();
        RepaintAll();
    });
    connect(vbar_, &QScrollBar::valueChanged, this, [this](int v) {
        // Vertical scrolling leaves scrolling_ alone, so thumbnails keep drawing.
        ws_.Timeline.ScrollY = v;
        RepaintAll();
    });
    connect(scrollTimer_, &QTimer::timeout, this, [this] {
        scrolling_ = false;
        RepaintAll();
    });
    // The window opens the timeline at zoom level 4.
    ws_.Timeline.SetZoom(4);
    events_ = ws_.Events.Subscribe([this](TWorkspaceEvent e) {
        switch (e) {
        case TWorkspaceEvent::Reset:
        case TWorkspaceEvent::TracksChanged:
        case TWorkspaceEvent::ScenesChanged:
            Refresh();
            break;
        case TWorkspaceEvent::SelectionChanged:
        case TWorkspaceEvent::MarkersChanged:
            RepaintAll();
            break;
        case TWorkspaceEvent::CursorChanged:
            FollowCursor();
            break;
        default:
            break;
        }
    });
    Refresh();
}

TTimelineView::~TTimelineView() = default;

void TTimelineView::SetPlayback(TPlaybackController* playback) {
    // Any earlier subscription is cancelled before switching; a null playback leaves none.
    playbackEvents_.Cancel();
    playback_ = playback;
    if (playback_)
        playbackEvents_ = playback_->Events.Subscribe([this](TPlaybackEvent e) {
            if (e == TPlaybackEvent::BeatMarksChanged) ruler_->update();
        });
    ruler_->update();
}

// With no playback there are no beat marks, and the ruler skips them.
const TBeatMarks* TTimelineView::BeatMarks() const { return playback_ ? &playback_->BeatMarks() : nullptr; }

void TTimelineView::RepaintAll() {
    labels_->update();
    ruler_->update();
    area_->update();
    overview_->update();
}

void TTimelineView::UpdateScrollRanges() {
    TTimeline& tl = ws_.Timeline;
    // ViewWidth is at least 1, even before the area has a size.
    tl.ViewWidth = std::max(area_->width(), 1);
    const int64_t full = tl.TimeToPixel(tl.ShowLength);
    // Signals are blocked so that setting the range and value does not run the valueChanged
    // handler, which would raise scrolling_.
    hbar_->blockSignals(true);
    // The maximum is the show's pixel width minus the view: 5000 and 800 give 0 to 4200; a show
    // narrower than the view gives 0.
    hbar_->setRange(0, int(std::max<int64_t>(full - tl.ViewWidth, 0)));
    hbar_->setPageStep(tl.ViewWidth);
    hbar_->setSingleStep(std::max(tl.ViewWidth / 20, 1));
    // ScrollX is pulled back into the new range, for example after zooming out.
    tl.ScrollX = std::clamp(tl.ScrollX, 0, hbar_->maximum());
    hbar_->setValue(tl.ScrollX);
    hbar_->blockSignals(false);
    int total = 0;
    // The content height ends at the bottom of the last track, effect rows included.
    if (!tl.Tracks.empty()) total = tl.Tracks.back()->Top + tl.Tracks.back()->FullHeight();
    vbar_->blockSignals(true);
    vbar_->setRange(0, std::max(total - area_->height(), 0));
    vbar_->setPageStep(std::max(area_->height(), 1));
    vbar_->setSingleStep(TTrack::RowHeight);
    tl.ScrollY = std::clamp(tl.ScrollY, 0, vbar_->maximum());
    vbar_->setValue(tl.ScrollY);
    vbar_->blockSignals(false);
}

void TTimelineView::Refresh() {
    count_->setText(Q(ws_.Timeline.CountLabel()));
    zoomIn_->setEnabled(ws_.Timeline.ZoomInEnabled());
    zoomOut_->setEnabled(ws_.Timeline.ZoomOutEnabled());
    UpdateScrollRanges();
    RepaintAll();
}

void TTimelineView::SetRedrawInterval(int ms) {
    // The interval is at least 1 ms.
    scrollTimer_->setInterval(std::max(1, ms));
}

void TTimelineView::SetZoom(int level) {
    // TTimeline keeps the time at the left edge; the scroll bar follows.
    ws_.Timeline.SetZoom(level);
    Refresh();
}

void TTimelineView::ZoomToRange(int32_t from, int32_t to) {
    ws_.Timeline.ZoomToRange(from, to);
    Refresh();
}

void TTimelineView::wheelEvent(QWheelEvent* event) {
    // The wheel scrolls the rows, with Shift sideways (some systems already turn that into a
    // horizontal turn), with Ctrl it zooms around the mouse.
    const QPoint delta = event->angleDelta();
    // The vertical delta is used when present; otherwise the horizontal one is used.
    const int turn = delta.y() != 0 ? delta.y() : delta.x();
    if (turn == 0) return QWidget::wheelEvent(event);
    if (event->modifiers() & Qt::ControlModifier) {
        // Partial turns build up, and 120 units make one step: two events of 60 give one step;
        // -250 gives -2 steps with -10 kept for later.
        wheelZoom_ += turn;
        const int steps = wheelZoom_ / 120;
        if (steps == 0) return event->accept();
        wheelZoom_ -= steps * 120;
        // The mouse x in the track area, clamped into it, is the point the zoom keeps fixed.
        const int x = std::clamp(area_->mapFrom(this, event->position().toPoint()).x(), 0,
                                 std::max(area_->width() - 1, 0));
        // Turning forward gives a positive step and a lower, closer level.
        ws_.Timeline.ZoomAround(ws_.Timeline.ZoomLevel() - steps, x);
        Refresh();
    } else if ((event->modifiers() & Qt::ShiftModifier) || delta.y() == 0) {
        // 120 units scroll three single steps against the turn's sign.
        hbar_->setValue(hbar_->value() - turn * hbar_->singleStep() * 3 / 120);
    } else {
        vbar_->setValue(vbar_->value() - turn * vbar_->singleStep() * 3 / 120);
    }
    event->accept();
}

void TTimelineView::ScrollToPixel(int64_t x) {
    hbar_->setValue(int(std::clamp<int64_t>(x, 0, hbar_->maximum())));
}

void TTimelineView::SetCursor(int32_t tick) {
    ws_.SetShowTime(tick);
    RepaintAll();
}

void TTimelineView::FollowCursor() {
    TTimeline& tl = ws_.Timeline;
    // Autoscroll moved the view in the model: the scroll bar follows without scrolling again.
    if (tl.ScrollX != hbar_->value()) {
        tl.ScrollX = std::clamp(tl.ScrollX, 0, hbar_->maximum());
        hbar_->blockSignals(true);
        hbar_->setValue(tl.ScrollX);
        hbar_->blockSignals(false);
        RepaintAll();
        // The cursor position is stored, so the pixel test below compares against where it is now.
        cursorX_ = tl.TimeToPixel(tl.CursorTime);
        return;
    }
    // While playing the cursor moves every cycle; the rows are drawn again only when it has moved
    // by a pixel.
    const int64_t x = tl.TimeToPixel(tl.CursorTime);
    if (x == cursorX_) return;
    cursorX_ = x;
    RepaintAll();
}

QDialog* TTimelineView::OpenProjectorDialog() {
    std::vector<TDeviceChoice> devices;
    for (const auto& d : ws_.FrameDevices())
        devices.push_back({d.Name, d.Channels});
    auto* d = new TProjectorNameDialog(ws_, std::move(devices), this);
    d->setAttribute(Qt::WA_DeleteOnClose);
    // The view refreshes when the dialog finishes, whatever its result.
    connect(d, &QDialog::finished, this, &TTimelineView::Refresh);
    d->open();
    return d;
}

QDialog* TTimelineView::OpenProjectorGrid() {
    auto* d = new TProjectorGridDialog(ws_, ws_.PhysicalProjectors(), this);
    d->setAttribute(Qt::WA_DeleteOnClose);
    connect(d, &QDialog::finished, this, &TTimelineView::Refresh);
    d->open();
    return d;
}

void TTimelineView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The scroll ranges depend on the track area's new size.
    UpdateScrollRanges();
}

} // namespace corva::gui
