/*
 * Builds the effect editor: a stacked widget that shows either a scene-effect editor or an
 * effect-collection editor, depending on what the workspace timeline is editing. Every control
 * writes through TWorkspace::EditEffect. Sliders, dials and box drags bracket their changes with
 * BeginEffectDrag and EndEffectDrag, so one drag becomes one undo step. To show an effect, each
 * editor keeps a list of loader lambdas that copy effect values into the widgets. The loaders run
 * with loading_ set, so the change signals they trigger do not write back. TEffectPanel subscribes
 * to workspace events and reloads whichever editor applies.
 */
#include "gui/EffectPanel.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "app/Workspace.h"
#include "editor/EditorController.h"
#include "editor/EditorProg.h"
#include "gui/Dial.h"
#include "show/EffectPanelTable.h"
#include "show/Scene.h"

namespace corva::gui {

namespace {

// Reads the application-wide modifier state rather than an event's. This lets it work inside
// valueChanged slots, which carry no event.
bool ShiftHeld() {
    return QApplication::keyboardModifiers() & Qt::ShiftModifier;
}

// Makes a label one point smaller than its default font, but never below 6 points. For example,
// 9pt becomes 8pt and 6.5pt becomes 6pt. The label has no parent unless one is passed; adding it
// to a layout reparents it.
QLabel* Caption(const QString& text, QWidget* parent = nullptr) {
    auto* l = new QLabel(text, parent);
    QFont f = l->font();
    f.setPointSizeF(std::max(6.0, f.pointSizeF() - 1));
    l->setFont(f);
    return l;
}

// Returns a parentless group box. The layout or widget it is added to takes ownership.
QGroupBox* Group(const QString& title) {
    auto* g = new QGroupBox(title);
    // A low panel: the title sits in the frame's top edge and takes no row of its own.
    g->setStyleSheet("QGroupBox { margin-top: 0px; padding-top: 11px; border: 1px solid palette(mid); } "
                     "QGroupBox::title { subcontrol-origin: padding; subcontrol-position: top left; left: 4px; "
                     "top: 0px; font-size: 8pt; }");
    return g;
}

// A slider's drag is one undo step; keyboard steps are one each.
void DragSteps(TWorkspace& ws, QSlider* s) {
    // The slider is the context object, so these connections end when it is destroyed. The
    // workspace is captured by reference and must outlive the slider.
    QObject::connect(s, &QSlider::sliderPressed, s, [&ws] { ws.BeginEffectDrag(); });
    QObject::connect(s, &QSlider::sliderReleased, s, [&ws] { ws.EndEffectDrag(); });
}

} // namespace

// ---------------------------------------------------------------- move and size boxes

TMoveSizeBoxes::TMoveSizeBoxes(TWorkspace& ws, QWidget* parent) : QWidget(parent), ws_(ws) {
    setObjectName("MoveSizeBoxes");
    setToolTip("Drag gray area");
    setAccessibleName("Move and size boxes");
    setAccessibleDescription("The start (left) and end (right) picture inside three screens: drag the gray "
                             "area to move it, its edges to size it (Shift: the end box follows the start "
                             "box), wheel to zoom, double click to reset");
    // Below this size, Outer's 30-pixel floors make the two frames overlap or spill past the
    // widget edges.
    setMinimumSize(150, 60);
}

// Lays out two frames side by side with 8-pixel gaps, vertically centred. The width is half of
// what remains after three gaps. The height is the widget height minus two gaps, capped at that
// width. Both have a floor of 30. Example at 200x60: w=(200-24)/2=88 and h=min(60-16,88)=44. Box 0
// is at (8,8) and box 1 at (8+96,8), each 88x44. The frames are square only when the height is the
// limit.
QRect TMoveSizeBoxes::Outer(int box) const {
    const int gap = 8;
    const int w = std::max(30, (width() - 3 * gap) / 2);
    const int h = std::max(30, std::min(height() - 2 * gap, w));
    return {gap + box * (w + gap), (height() - h) / 2, w, h};
}

// TBoxRect coordinates are relative to the outer frame, so they are offset by its top-left corner
// here.
QRectF TMoveSizeBoxes::Inner(int box) const {
    const QRect o = Outer(box);
    const TBoxRect& r = boxes_[box].Inner;
    return {o.left() + r.Left, o.top() + r.Top, r.Width, r.Height};
}

// Each box gets its current outer size before Load, so the effect's move and size values map onto
// today's pixels. InitialWidth is recorded after loading and later serves as the wheel zoom's
// reference width. Without an effect, a default TMoveSize is shown.
void TMoveSizeBoxes::Place() {
    for (int b = 0; b < 2; ++b) {
        const QRect o = Outer(b);
        boxes_[b].OuterWidth = o.width();
        boxes_[b].OuterHeight = o.height();
        boxes_[b].Load(effect_ ? EffectMoveSize(*effect_, b == 1) : TMoveSize{});
        initialWidth_[b] = boxes_[b].InitialWidth();
    }
    update();
}

void TMoveSizeBoxes::Load(TEffect* effect) {
    effect_ = effect;
    if (drag_.Dragging()) return; // the drag's own rectangles stay
    Place();
}

// The inner rectangles are in pixels derived from Outer, so every size change must recompute them
// from the effect.
void TMoveSizeBoxes::resizeEvent(QResizeEvent*) {
    Place();
}

// Each frame gets a dark background, a dashed middle third, a one-pixel border, a translucent
// inner box (alpha 200) and a Start or End label. The inner box is drawn after the third, so it
// covers it.
void TMoveSizeBoxes::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    for (int b = 0; b < 2; ++b) {
        const QRect o = Outer(b);
        p.fillRect(o, QColor(20, 20, 26));
        // The screen: the middle third.
        p.setPen(QPen(QColor(90, 90, 110), 1, Qt::DashLine));
        p.drawRect(QRectF(o.left() + o.width() / 3.0, o.top() + o.height() / 3.0, o.width() / 3.0, o.height() / 3.0));
        p.setPen(QColor(120, 120, 140));
        p.drawRect(o.adjusted(0, 0, -1, -1));
        p.fillRect(Inner(b), QColor(150, 150, 160, 200));
        p.setPen(QColor(220, 220, 230));
        p.drawText(o.adjusted(3, 1, 0, 0), Qt::AlignLeft | Qt::AlignTop, b == 0 ? "Start" : "End");
    }
}

// Returns 0 or 1 for the frame under the point, or -1 in the gap or outside. The point is rounded
// to whole pixels first.
int TMoveSizeBoxes::BoxAt(QPointF pos) const {
    for (int b = 0; b < 2; ++b)
        if (Outer(b).contains(pos.toPoint())) return b;
    return -1;
}

// Converts the dragged pixel rectangles back into move and size values. For each box and axis
// whose left/width (or top/height) is unchanged since the press, the values read at press time are
// kept. An axis the drag never touched therefore keeps its exact stored values instead of ones
// recomputed from pixels.
void TMoveSizeBoxes::Apply() {
    if (!effect_) return;
    TMoveSize values[2];
    for (int b = 0; b < 2; ++b) {
        TMoveSize v = boxes_[b].Values();
        const TBoxRect &was = pressRect_[b], &now = boxes_[b].Inner;
        if (now.Left == was.Left && now.Width == was.Width)
            v.MoveX = pressValues_[b].MoveX, v.SizeX = pressValues_[b].SizeX;
        if (now.Top == was.Top && now.Height == was.Height)
            v.MoveY = pressValues_[b].MoveY, v.SizeY = pressValues_[b].SizeY;
        values[b] = v;
    }
    // Both ends are written in a single edit, inside the undo step the press opened.
    ws_.EditEffect(effect_, [&] {
        SetEffectMoveSize(*effect_, false, values[0]);
        SetEffectMoveSize(*effect_, true, values[1]);
    });
}

// A press that is not a left click, misses both frames or has no effect does nothing. Move and
// release then return early because they check drag_.Dragging(). Both boxes' rectangles and stored
// values are snapshotted for Apply. Only a press on the start box passes the end box as the linked
// box, so Shift can drag both. Coordinates are made relative to the pressed frame.
void TMoveSizeBoxes::mousePressEvent(QMouseEvent* e) {
    const int b = BoxAt(e->position());
    if (e->button() != Qt::LeftButton || b < 0 || !effect_) return;
    const QRect o = Outer(b);
    for (int k = 0; k < 2; ++k) {
        pressRect_[k] = boxes_[k].Inner;
        pressValues_[k] = EffectMoveSize(*effect_, k == 1);
    }
    drag_.Press(boxes_[b], b == 0 ? &boxes_[1] : nullptr, e->position().x() - o.left(), e->position().y() - o.top());
    dragBox_ = b;
    // Paired with EndEffectDrag in mouseReleaseEvent, so the whole drag becomes one undo step.
    ws_.BeginEffectDrag();
}

void TMoveSizeBoxes::mouseMoveEvent(QMouseEvent* e) {
    if (!drag_.Dragging()) return;
    const QRect o = Outer(dragBox_);
    // Move reports false when the drag changed nothing; then there is neither a repaint nor an
    // edit.
    if (!drag_.Move(e->position().x() - o.left(), e->position().y() - o.top(), e->modifiers() & Qt::ShiftModifier))
        return;
    update();
    Apply();
}

// Ends the undo step and lets Place reload the rectangles from the effect. During the drag, Load
// left the drag's own rectangles in place.
void TMoveSizeBoxes::mouseReleaseEvent(QMouseEvent*) {
    if (!drag_.Dragging()) return;
    drag_.Release();
    dragBox_ = -1;
    ws_.EndEffectDrag();
    Place();
}

// Only a double click inside the inner box resets it. The values DoubleClickBox returns are
// written as one edit, then the rectangles are rebuilt from the effect.
void TMoveSizeBoxes::mouseDoubleClickEvent(QMouseEvent* e) {
    const int b = BoxAt(e->position());
    if (b < 0 || !effect_ || !Inner(b).contains(e->position())) return;
    const TMoveSize v = DoubleClickBox(boxes_[b]);
    ws_.EditEffect(effect_, [&] { SetEffectMoveSize(*effect_, b == 1, v); });
    Place();
}

// Zooms one box with the wheel. The stored sizes are converted to percentages and passed to
// WheelSizes along with the wheel delta, whether the pointer is inside the box, the box's pixel
// width and the width recorded at the last Place. Only SizeX and SizeY change; move and Z size are
// kept.
void TMoveSizeBoxes::wheelEvent(QWheelEvent* e) {
    const int b = BoxAt(e->position());
    if (b < 0 || !effect_ || e->angleDelta().y() == 0) return;
    TMoveSize v = EffectMoveSize(*effect_, b == 1);
    const TSizePercent now{SizeToPercent(v.SizeX), SizeToPercent(v.SizeY)};
    const TSizePercent next = WheelSizes(now, e->angleDelta().y(), Inner(b).contains(e->position()),
                                         boxes_[b].Inner.Width, initialWidth_[b]);
    // An unchanged result makes no edit at all, so a wheel turn at a limit leaves the effect
    // untouched.
    if (next == now) return;
    v.SizeX = PercentToSize(next.X);
    v.SizeY = PercentToSize(next.Y);
    ws_.EditEffect(effect_, [&] { SetEffectMoveSize(*effect_, b == 1, v); });
    Place();
}

// ---------------------------------------------------------------- scene effect

TSceneEffectPanel::TSceneEffectPanel(TWorkspace& ws, QWidget* parent) : QWidget(parent), ws_(ws) {
    setObjectName("SceneEffectPanel");
    setAccessibleName("Scene effect");
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(2, 2, 2, 2);
    outer->setSpacing(2);
    auto* tabs = new QVBoxLayout;
    auto* geo = new QPushButton("G E O");
    auto* col = new QPushButton("C O L");
    for (auto* b : {geo, col}) {
        b->setCheckable(true);
        b->setFixedWidth(26);
        b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
        // One letter a line: the labels run down the panel's edge.
        b->setText(b->text().remove(' ').split(QString()).join('\n').trimmed());
        tabs->addWidget(b);
    }
    geo->setObjectName("GeoButton");
    geo->setAccessibleName("G E O");
    geo->setToolTip("Geometry: rotation, move and size");
    col->setObjectName("ColButton");
    col->setAccessibleName("C O L");
    col->setToolTip("Colour: hue, recolouring");
    auto* group = new QButtonGroup(this);
    group->addButton(geo, 0);
    group->addButton(col, 1);
    geo->setChecked(true);
    outer->addLayout(tabs);
    pages_ = new QStackedWidget;
    auto scroll = [](QWidget* w) {
        auto* s = new QScrollArea;
        s->setWidget(w);
        s->setWidgetResizable(true);
        s->setFrameShape(QFrame::NoFrame);
        return s;
    };
    // Geometry is added first (index 0) and colour second (index 1), in step with the button ids
    // above.
    pages_->addWidget(scroll(BuildGeometry()));
    pages_->addWidget(scroll(BuildColour()));
    outer->addWidget(pages_, 1);
    connect(group, &QButtonGroup::idClicked, this, [this](int id) { ShowPage(id); });
    // The panel stays disabled until Load receives an effect.
    setEnabled(false);
}

// Besides switching the page, checks the tab button with the same id, so a call from code keeps
// the tabs in step with the page.
void TSceneEffectPanel::ShowPage(int page) {
    pages_->setCurrentIndex(page);
    if (auto* g = findChild<QButtonGroup*>())
        if (QAbstractButton* b = g->button(page)) b->setChecked(true);
}

// Refuses while loaders run or when there is no effect, returning false. Otherwise it runs the
// edit inside EditEffect and returns that call's result. The effect pointer is copied so the
// lambda edits the effect current at call time.
bool TSceneEffectPanel::Edit(const std::function<void(TEffect&)>& edit) {
    if (loading_ || !effect_) return false;
    TEffect* e = effect_;
    return ws_.EditEffect(e, [&] { edit(*e); });
}

// The move/size boxes are loaded even with null, so they drop the old effect. Loaders run only for
// a real effect and in the order their controls were built. loading_ makes Edit refuse the writes
// that their setValue calls would otherwise trigger.
void TSceneEffectPanel::Load(TEffect* effect) {
    effect_ = effect;
    setEnabled(effect != nullptr);
    boxes_->Load(effect);
    if (!effect) return;
    loading_ = true;
    for (auto& l : loaders_)
        l(*effect);
    loading_ = false;
}

// Re-reads the current effect into every control. It is used after edits that change values shown
// by other widgets.
void TSceneEffectPanel::Refresh() {
    Load(effect_);
}

// The dial is returned without a parent or an Edited handler; callers place it and connect the
// edit. Its drag signals bracket one undo step.
TDial* TSceneEffectPanel::AddDial(const QString& name, const QString& caption) {
    auto* d = new TDial(caption);
    d->setObjectName(name);
    connect(d, &TDial::DragStarted, this, [this] { ws_.BeginEffectDrag(); });
    connect(d, &TDial::DragEnded, this, [this] { ws_.EndEffectDrag(); });
    return d;
}

// Adds a captioned horizontal slider as a column in row. The caption shows the value once it
// changes, for example "Move X start 25". Until then it shows only the caption text.
QSlider* TSceneEffectPanel::AddSlider(QHBoxLayout* row, const QString& name, const QString& caption, int lo,
                                      int hi) {
    auto* box = new QVBoxLayout;
    box->setSpacing(0);
    auto* label = Caption(caption);
    auto* s = new QSlider(Qt::Horizontal);
    s->setObjectName(name);
    s->setRange(lo, hi);
    s->setToolTip(caption);
    s->setAccessibleName(caption);
    s->setMinimumWidth(60);
    connect(s, &QSlider::valueChanged, label, [label, caption](int v) { label->setText(caption + " " + QString::number(v)); });
    DragSteps(ws_, s);
    box->addWidget(label);
    box->addWidget(s);
    row->addLayout(box);
    return s;
}

// Only configures the spin box; callers connect valueChanged. The caption appears only as tooltip
// and accessible name.
QSpinBox* TSceneEffectPanel::AddSpin(const QString& name, const QString& caption, int lo, int hi) {
    auto* s = new QSpinBox;
    s->setObjectName(name);
    s->setRange(lo, hi);
    s->setToolTip(caption);
    s->setAccessibleName(caption);
    return s;
}

// Adds a context menu to rotation dial i, acting on the start or end angle. Zeroing an angle
// refreshes so the dial shows 0. The centre actions do not refresh, because no loader here shows
// RotCentre.
void TSceneEffectPanel::RotationMenu(int i, bool end, TDial* dial) {
    connect(dial, &QWidget::customContextMenuRequested, this, [this, i, end, dial](const QPoint& pos) {
        if (!effect_) return;
        QMenu menu(dial);
        menu.addAction("Set to &zero", [this, i, end] {
            Edit([&](TEffect& e) { (end ? e.RotEnd : e.RotStart)[size_t(i)] = 0; });
            Refresh();
        });
        menu.addAction("Set &center to  zero", [this, i] {
            // The action is labelled "zero" and stores 2048 in all three centre coordinates.
            Edit([&](TEffect& e) { e.RotCentre[size_t(i)].Set(2048, 2048, 2048); });
        });
        menu.addAction("&Paste center", [this, i] {
            // Uses whatever point the editor controller last copied.
            const TCopiedPoint c = ws_.Editor.Controller->CopiedPoint();
            Edit([&](TEffect& e) { e.RotCentre[size_t(i)].Set(c.X, c.Y, c.Z); });
        });
        QMenu* from = menu.addMenu("&Center from selection");
        const TEditorController& editor = *ws_.Editor.Controller;
        // The submenu is disabled when the selection has no centre point. Each entry below is
        // added only when SelectionPoint returns a value for it.
        from->setEnabled(editor.SelectionPoint(TBoxPoint::Center).has_value());
        const std::pair<const char*, TBoxPoint> points[] = {
            {"&Center", TBoxPoint::Center},         {"&Top left", TBoxPoint::TopLeft},
            {"T&op right", TBoxPoint::TopRight},    {"&Bottom left", TBoxPoint::BottomLeft},
            {"Bottom &right", TBoxPoint::BottomRight},
        };
        for (const auto& [text, which] : points)
            if (const auto p = editor.SelectionPoint(which))
                from->addAction(text, [this, i, p] {
                    // X and Y come from the chosen selection point and Z is fixed at 2048. The
                    // optional is captured by value, so the action keeps the point as it was when
                    // the menu opened.
                    Edit([&](TEffect& e) { e.RotCentre[size_t(i)].Set(float((*p)[0]), float((*p)[1]), 2048); });
                });
        menu.exec(dial->mapToGlobal(pos));
    });
}

// Adds a context menu to a hue dial. The caller supplies the zero action, which clears only that
// dial's field. The complete-morph action changes hue values as a whole, so it refreshes every
// control afterwards.
void TSceneEffectPanel::HueMenu(TDial* dial, const std::function<void(TEffect&)>& zero) {
    connect(dial, &QWidget::customContextMenuRequested, this, [this, dial, zero](const QPoint& pos) {
        if (!effect_) return;
        QMenu menu(dial);
        menu.addAction("Set to &zero", [this, zero] {
            Edit(zero);
            Refresh();
        });
        menu.addAction("Set complete &morph", [this] {
            Edit([](TEffect& e) { e.SetCompleteHueMorph(); });
            Refresh();
        });
        menu.exec(dial->mapToGlobal(pos));
    });
}

// Builds the geometry page in one row: three rotation groups, the move/size group, and then fade,
// flash, draw, layers, and smoothing with perspective. Each group registers a loader, so the page
// is only filled in once Load runs.
QWidget* TSceneEffectPanel::BuildGeometry() {
    auto* page = new QWidget;
    auto* row = new QHBoxLayout(page);
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(4);

    // Three rotations: axis, repeat and the start and end dials.
    static const char* const names[3][2] = {
        {"pbrotxstart", "pbrotxend"}, {"pbrotystart", "pbrotyend"}, {"pbrotzstart", "pbrotzend"}};
    for (int i = 0; i < 3; ++i) {
        auto* g = Group(QString("Rotation %1").arg(i + 1));
        auto* grid = new QGridLayout(g);
        grid->setContentsMargins(3, 3, 3, 3);
        grid->setSpacing(2);
        auto* axis = new QComboBox;
        axis->setObjectName(QString("Rot%1Combo").arg(i + 1));
        axis->addItems({"X", "Y", "Z"});
        axis->setToolTip("Axis of rotation");
        axis->setAccessibleName(QString("Axis of rotation %1").arg(i + 1));
        auto* rep = AddSpin(QString("Rot%1RepSpin").arg(i + 1), "Repeat", 1, 25);
        TDial* start = AddDial(names[i][0], "Start angle");
        TDial* end = AddDial(names[i][1], "End  angle");
        // k indexes the per-rotation arrays RotAxis, RotRepeat, RotStart and RotEnd.
        const size_t k = size_t(i);
        connect(axis, &QComboBox::currentIndexChanged, this, [this, k](int v) {
            // currentIndexChanged reports -1 when the combo has no current item; that case is
            // ignored.
            if (v >= 0) Edit([&](TEffect& e) { e.RotAxis[k] = v; });
        });
        connect(rep, &QSpinBox::valueChanged, this, [this, k](int v) { Edit([&](TEffect& e) { e.RotRepeat[k] = v; }); });
        // With Shift, the end angle moves by the same change in the same edit. For example, a
        // change of 20 moves the end from 90 to 110. The end dial is then set directly, because no
        // Refresh follows.
        connect(start, &TDial::Edited, this, [this, k, end](int32_t v, int32_t change, bool shift) {
            Edit([&](TEffect& e) {
                e.RotStart[k] = v;
                if (shift) e.RotEnd[k] = e.RotEnd[k] + change;
            });
            if (shift && effect_) end->SetValue(int32_t(std::lround(effect_->RotEnd[k].load())));
        });
        connect(end, &TDial::Edited, this, [this, k](int32_t v, int32_t, bool) {
            Edit([&](TEffect& e) { e.RotEnd[k] = v; });
        });
        RotationMenu(i, false, start);
        RotationMenu(i, true, end);
        // Axis values outside 0..2 are clamped to show X or Z, and repeats below 1 show as 1.
        // Stored angles are rounded to whole numbers for the dials.
        loaders_.push_back([=](const TEffect& e) {
            axis->setCurrentIndex(std::clamp<int32_t>(e.RotAxis[k], 0, 2));
            rep->setValue(std::max(1, int(std::lround(e.RotRepeat[k].load()))));
            start->SetValue(int32_t(std::lround(e.RotStart[k].load())));
            end->SetValue(int32_t(std::lround(e.RotEnd[k].load())));
        });
        // Axis and repeat beside the dials: the panel is low, the dials matter most.
        start->setFixedSize(44, 44);
        end->setFixedSize(44, 44);
        grid->addWidget(axis, 0, 0);
        grid->addWidget(rep, 1, 0);
        grid->addWidget(start, 0, 1, 2, 1);
        grid->addWidget(end, 0, 2, 2, 1);
        row->addWidget(g);
    }

    // A stretch factor of 2 gives the move/size group most of the spare width.
    row->addWidget(BuildMoveSize(), 2);

    // Fade, flash, drawing, layers, smoothing, frame repeat and perspective.
    auto* more = Group("Fade");
    auto* grid = new QGridLayout(more);
    grid->setContentsMargins(3, 3, 3, 3);
    grid->setSpacing(2);
    // Each fade slider runs 0..100 as a percentage of the stored fraction. For example, slider 25
    // stores 0.25, and a stored 0.255 loads back as lround(25.5)=26. The lambda captures locals by
    // reference and is called only while this function runs.
    auto fade = [&](const char* name, const QString& hint, int r, bool in) {
        auto* s = new QSlider(Qt::Horizontal);
        s->setObjectName(name);
        s->setRange(0, 100);
        s->setToolTip(hint);
        s->setAccessibleName(hint);
        DragSteps(ws_, s);
        connect(s, &QSlider::valueChanged, this, [this, in](int v) {
            Edit([&](TEffect& e) { (in ? e.FadeIn : e.FadeOut) = v / 100.0; });
        });
        loaders_.push_back([s, in](const TEffect& e) { s->setValue(int(std::lround((in ? e.FadeIn : e.FadeOut) * 100))); });
        grid->addWidget(Caption(in ? "Fade in" : "Fade out"), r, 0);
        grid->addWidget(s, r, 1, 1, 3);
    };
    // Row 0 holds fade in and row 1 fade out; each slider spans columns 1 to 3.
    fade("FadeInTB", "Time (% of scenelength) to fade in", 0, true);
    fade("FadeOutTB", "Time (% of scenelength) to start fade out", 1, false);
    row->addWidget(more);
    auto* flash = Group("Flash");
    grid = new QGridLayout(flash);
    grid->setContentsMargins(3, 3, 3, 3);
    grid->setSpacing(2);
    // Flash times: the first row edits the start values, the second row the end values. The end
    // values take effect only when "to" is ticked.
    auto* onFrom = AddSpin("FromOntimeEdit", "Laser on at the start (1/25 s)", 0, 1000);
    auto* offFrom = AddSpin("FromOfftimeEdit", "Laser off at the start (1/25 s)", 0, 1000);
    auto* onTo = AddSpin("ToOntimeEdit", "Laser on at the end (1/25 s)", 0, 1000);
    auto* offTo = AddSpin("ToOfftimeEdit", "Laser off at the end (1/25 s)", 0, 1000);
    flashTo_ = new QCheckBox("to");
    flashTo_->setObjectName("FlashToCB");
    flashTo_->setToolTip("Other flash times at the end of the scene");
    auto* flashRep = AddSpin("FlashRep", "Flash repeat", 1, 25);
    grid->addWidget(Caption("on/off"), 0, 0);
    grid->addWidget(onFrom, 0, 1);
    grid->addWidget(offFrom, 0, 2);
    grid->addWidget(flashRep, 0, 3);
    grid->addWidget(flashTo_, 1, 0);
    grid->addWidget(onTo, 1, 1);
    grid->addWidget(offTo, 1, 2);
    // Writes the start times. When "to" is unticked, the effect's end times are copied back into
    // the end spins with loading_ set. Their own handler's Edit is then refused, which prevents a
    // second edit from overwriting what SetFlashFrom stored.
    auto from = [this, onFrom, offFrom, onTo, offTo] {
        Edit([&](TEffect& e) { SetFlashFrom(e, onFrom->value(), offFrom->value(), flashTo_->isChecked()); });
        if (!flashTo_->isChecked() && effect_) {
            loading_ = true;
            onTo->setValue(int(effect_->FlashOnTo)), offTo->setValue(int(effect_->FlashOffTo));
            loading_ = false;
        }
    };
    connect(onFrom, &QSpinBox::valueChanged, this, from);
    connect(offFrom, &QSpinBox::valueChanged, this, from);
    auto to = [this, onTo, offTo] { Edit([&](TEffect& e) { SetFlashTo(e, onTo->value(), offTo->value()); }); };
    connect(onTo, &QSpinBox::valueChanged, this, to);
    connect(offTo, &QSpinBox::valueChanged, this, to);
    // Ticking enables the end spins. Unticking also refreshes every control, so the end spins show
    // whatever SetFlashToChecked left in the effect.
    connect(flashTo_, &QCheckBox::toggled, this, [this, onTo, offTo](bool on) {
        onTo->setEnabled(on), offTo->setEnabled(on);
        Edit([&](TEffect& e) { SetFlashToChecked(e, on); });
        if (!on) Refresh();
    });
    connect(flashRep, &QSpinBox::valueChanged, this, [this](int v) { Edit([&](TEffect& e) { e.FlashRepeat = v; }); });
    // The loader can tick the box but never unticks it. A setChecked that comes from loading only
    // updates the enabled state, because its Edit is refused.
    loaders_.push_back([=, this](const TEffect& e) {
        onFrom->setValue(int(e.FlashOnFrom)), offFrom->setValue(int(e.FlashOffFrom));
        onTo->setValue(int(e.FlashOnTo)), offTo->setValue(int(e.FlashOffTo));
        const bool differ = e.FlashOnTo != e.FlashOnFrom || e.FlashOffTo != e.FlashOffFrom;
        // The box stays on once the user ticked it, even when both ends agree.
        if (differ) flashTo_->setChecked(true);
        onTo->setEnabled(flashTo_->isChecked()), offTo->setEnabled(flashTo_->isChecked());
        flashRep->setValue(std::max(1, int(std::lround(e.FlashRepeat.load()))));
    });
    row->addWidget(flash);

    auto* draw = Group("Draw");
    auto* dl = new QGridLayout(draw);
    dl->setContentsMargins(3, 3, 3, 3);
    dl->setSpacing(1);
    auto* drawGroup = new QButtonGroup(draw);
    // The radio ids 0, 1 and 2 are cast directly to TDrawMode, so the button order must match that
    // enum.
    const std::pair<const char*, const char*> modes[] = {{"DrawAllRB", "all"}, {"DrawInRB", "in"}, {"DrawOutRB", "out"}};
    for (int m = 0; m < 3; ++m) {
        auto* rb = new QRadioButton(modes[m].second);
        rb->setObjectName(modes[m].first);
        drawGroup->addButton(rb, m);
        dl->addWidget(rb, 0, m);
    }
    auto* back = new QCheckBox("back");
    back->setObjectName("BackCB");
    back->setToolTip("Draw in or out from the last point");
    dl->addWidget(back, 1, 0);
    row->addWidget(draw);
    auto* layers = Group("Layers");
    auto* ll = new QGridLayout(layers);
    ll->setContentsMargins(3, 3, 3, 3);
    ll->setSpacing(1);
    // idToggled fires for the button turned off as well as the one turned on; only the latter
    // writes.
    connect(drawGroup, &QButtonGroup::idToggled, this, [this](int id, bool on) {
        if (on) Edit([&](TEffect& e) { e.Draw = TDrawMode(id); });
    });
    connect(back, &QCheckBox::toggled, this, [this](bool on) { Edit([&](TEffect& e) { e.DrawBack = on; }); });
    // Five checkboxes fill a three-column grid. For example, k=3 goes to row 1, column 0 and k=4
    // to row 1, column 1.
    for (int k = 0; k < 5; ++k) {
        auto* l = new QCheckBox(QString("Layer%1").arg(k + 1));
        l->setObjectName(QString("L%1Vis").arg(k + 1));
        l->setToolTip(QString("Leave editor layer %1 out of this scene").arg(k + 1));
        ll->addWidget(l, k / 3, k % 3);
        connect(l, &QCheckBox::toggled, this, [this, k](bool on) { Edit([&](TEffect& e) { e.LayerHidden[size_t(k)] = on; }); });
        loaders_.push_back([l, k](const TEffect& e) { l->setChecked(e.LayerHidden[size_t(k)]); });
    }
    auto* smoothStart = new QCheckBox("Start effect slowly");
    smoothStart->setObjectName("SmoothStartCB");
    auto* smoothEnd = new QCheckBox("Stop effect slowly");
    smoothEnd->setObjectName("SmoothEndCB");
    // Both flags are always written together from the two boxes' current states, so toggling one
    // keeps the other as shown.
    auto smooth = [this, smoothStart, smoothEnd] {
        Edit([&](TEffect& e) { e.SetSmooth(smoothStart->isChecked(), smoothEnd->isChecked()); });
    };
    connect(smoothStart, &QCheckBox::toggled, this, smooth);
    connect(smoothEnd, &QCheckBox::toggled, this, smooth);
    row->addWidget(layers);
    auto* smoothing = Group("Smooth and perspective");
    auto* sl = new QGridLayout(smoothing);
    sl->setContentsMargins(3, 3, 3, 3);
    sl->setSpacing(1);
    sl->addWidget(smoothStart, 0, 0);
    sl->addWidget(smoothEnd, 0, 1);
    auto* perspective = new QSlider(Qt::Horizontal);
    perspective->setObjectName("TrackBar11");
    perspective->setRange(0, 20);
    perspective->setToolTip("Amount of perspective");
    perspective->setAccessibleName("Amount of perspective");
    // Taken from the global setting once at build time. No loader touches it, so switching scenes
    // leaves it as it is.
    perspective->setValue(PerspectiveAmount());
    // A setting of the window, not of the scene: no undo step.
    connect(perspective, &QSlider::valueChanged, this, [](int v) { SetPerspectiveAmount(v); });
    sl->addWidget(perspective, 1, 0, 1, 2);
    // A Draw value with no matching button leaves the previous radio button checked.
    loaders_.push_back([=](const TEffect& e) {
        if (QAbstractButton* b = drawGroup->button(int(e.Draw.load()))) b->setChecked(true);
        back->setChecked(e.DrawBack);
        smoothStart->setChecked(e.SmoothStart());
        smoothEnd->setChecked(e.SmoothEnd());
    });
    row->addWidget(smoothing);
    row->addStretch();
    return page;
}

// Builds the move/size group as a stack: graphical boxes at index 0 and paired sliders at index 1,
// with the repeat spins and mode button beside them. boxes_ is created here, and Load uses it, so
// the constructor must build this page before any Load.
QWidget* TSceneEffectPanel::BuildMoveSize() {
    auto* g = Group("Move and size");
    auto* v = new QHBoxLayout(g);
    v->setContentsMargins(3, 3, 3, 3);
    v->setSpacing(2);
    auto* top = new QGridLayout;
    top->setSpacing(1);
    moveSizeButton_ = new QPushButton("Use sliders");
    moveSizeButton_->setObjectName("MoveSizeButton");
    top->addWidget(moveSizeButton_, 0, 0, 1, 3);
    auto* panX = AddSpin("PanXRepSpin", "Repeat of the X move", 1, 25);
    auto* panY = AddSpin("PanYRepSpin", "Repeat of the Y move", 1, 25);
    auto* zoomZ = AddSpin("ZoomZRepSpin", "Repeat of the Z size", 1, 25);
    top->addWidget(panX, 1, 0);
    top->addWidget(panY, 1, 1);
    top->addWidget(zoomZ, 1, 2);
    top->setRowStretch(2, 1);
    connect(panX, &QSpinBox::valueChanged, this, [this](int r) { Edit([&](TEffect& e) { e.MoveXRepeat = r; }); });
    connect(panY, &QSpinBox::valueChanged, this, [this](int r) { Edit([&](TEffect& e) { e.MoveYRepeat = r; }); });
    connect(zoomZ, &QSpinBox::valueChanged, this, [this](int r) { Edit([&](TEffect& e) { e.SizeZRepeat = r; }); });
    loaders_.push_back([=](const TEffect& e) {
        panX->setValue(int(std::lround(e.MoveXRepeat.load())));
        panY->setValue(int(std::lround(e.MoveYRepeat.load())));
        zoomZ->setValue(int(std::lround(e.SizeZRepeat.load())));
    });
    moveSize_ = new QStackedWidget;
    boxes_ = new TMoveSizeBoxes(ws_);
    auto* sliders = new QWidget;
    sliders->setObjectName("MoveSizePanel");
    auto* rows = new QVBoxLayout(sliders);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    // A start slider with Shift moves its end slider by the same amount.
    struct TPair {
        // One row of the slider page: object names for the start and end sliders, the slider
        // range, and functions that convert a stored start or end value to and from a slider
        // percentage.
        const char *From, *To, *Caption;
        int Lo, Hi;
        int (*Get)(const TEffect&, bool end);
        void (*Set)(TEffect&, bool end, int percent);
    };
    // Moves run -100..100, and the Y move passes true to the conversion. Sizes run 0..200. The
    // table is static, so the pp pointers taken into it below stay valid for the life of the
    // program.
    static const TPair pairs[] = {
        {"MoveXFromTB", "MoveXToTB", "Move X", -100, 100,
         [](const TEffect& e, bool end) { return MoveToPercent(end ? e.MoveXEnd : e.MoveXStart, false); },
         [](TEffect& e, bool end, int p) { (end ? e.MoveXEnd : e.MoveXStart) = PercentToMove(p, false); }},
        {"MoveYFromTB", "MoveYToTB", "Move Y", -100, 100,
         [](const TEffect& e, bool end) { return MoveToPercent(end ? e.MoveYEnd : e.MoveYStart, true); },
         [](TEffect& e, bool end, int p) { (end ? e.MoveYEnd : e.MoveYStart) = PercentToMove(p, true); }},
        {"SizeXFromTB", "SizeXToTB", "Size X", 0, 200,
         [](const TEffect& e, bool end) { return SizeToPercent(end ? e.SizeXEnd : e.SizeXStart); },
         [](TEffect& e, bool end, int p) { (end ? e.SizeXEnd : e.SizeXStart) = PercentToSize(p); }},
        {"SizeYFromTB", "SizeYToTB", "Size Y", 0, 200,
         [](const TEffect& e, bool end) { return SizeToPercent(end ? e.SizeYEnd : e.SizeYStart); },
         [](TEffect& e, bool end, int p) { (end ? e.SizeYEnd : e.SizeYStart) = PercentToSize(p); }},
        {"SizeZFromTB", "SizeZToTB", "Size Z", 0, 200,
         [](const TEffect& e, bool end) { return SizeToPercent(end ? e.SizeZEnd : e.SizeZStart); },
         [](TEffect& e, bool end, int p) { (end ? e.SizeZEnd : e.SizeZStart) = PercentToSize(p); }},
    };
    for (const TPair& p : pairs) {
        auto* line = new QHBoxLayout;
        QSlider* from = AddSlider(line, p.From, QString(p.Caption) + " start", p.Lo, p.Hi);
        QSlider* to = AddSlider(line, p.To, QString(p.Caption) + " end", p.Lo, p.Hi);
        const TPair* pp = &p;
        // Reads the old start value before writing, so it checks loading_ itself instead of
        // relying on Edit. LinkedEnd derives the end from the old start, the new start, the
        // current end slider, Shift and the range. Start and end are written in one edit. If the
        // end changed, the end slider is set under loading_, so its handler's Edit is refused. The
        // boxes then show the new values.
        connect(from, &QSlider::valueChanged, this, [this, pp, to](int v) {
            if (loading_ || !effect_) return;
            const int old = pp->Get(*effect_, false);
            const int end = LinkedEnd(old, v, to->value(), ShiftHeld(), pp->Lo, pp->Hi);
            Edit([&](TEffect& e) {
                pp->Set(e, false, v);
                pp->Set(e, true, end);
            });
            if (end != to->value()) {
                loading_ = true;
                to->setValue(end);
                loading_ = false;
            }
            boxes_->Load(effect_);
        });
        // During loading, Edit refuses the write; only the boxes reload.
        connect(to, &QSlider::valueChanged, this, [this, pp](int v) {
            Edit([&](TEffect& e) { pp->Set(e, true, v); });
            boxes_->Load(effect_);
        });
        loaders_.push_back([from, to, pp](const TEffect& e) {
            from->setValue(pp->Get(e, false));
            to->setValue(pp->Get(e, true));
        });
        rows->addLayout(line);
    }
    moveSize_->addWidget(boxes_);
    moveSize_->addWidget(sliders);
    v->addWidget(moveSize_, 1);
    v->addLayout(top);
    // "Adjust graphically" is the state at start-up.
    connect(moveSizeButton_, &QPushButton::clicked, this, [this] {
        // Index 0 is the boxes page, so a click there switches to the sliders. The button text
        // always names the mode a click switches to. Refresh makes the newly visible page match
        // the effect.
        const bool toSliders = moveSize_->currentIndex() == 0;
        moveSize_->setCurrentIndex(toSliders ? 1 : 0);
        moveSizeButton_->setText(toSliders ? "Adjust graphically" : "Use sliders");
        Refresh();
    });
    g->setMinimumWidth(360);
    return g;
}

// Builds the colour page: four hue dials with a repeat spin, and recolour mode radios with a
// colour picker and a rainbow repeat spin.
QWidget* TSceneEffectPanel::BuildColour() {
    auto* page = new QWidget;
    page->setObjectName("ColEditPanel");
    auto* row = new QHBoxLayout(page);
    row->setContentsMargins(2, 2, 2, 2);
    auto* hue = Group("Hue");
    auto* grid = new QGridLayout(hue);
    grid->setContentsMargins(3, 3, 3, 3);
    grid->setSpacing(2);
    // Field is a pointer to the TEffect member the dial edits. Row and Column place the dials in
    // grid rows 1 and 3, under the captions in rows 0 and 2.
    struct THue {
        const char *Name, *Hint;
        int Row, Column;
        TShared<double> TEffect::*Field;
    };
    static const THue hues[] = {
        {"HLSFromStart", "From start value", 1, 0, &TEffect::HueFromStart},
        {"HLSToStart", "To start value", 1, 1, &TEffect::HueToStart},
        {"HLSFromEnd", "From end value", 3, 0, &TEffect::HueFromEnd},
        {"HLSToEnd", "To end value", 3, 1, &TEffect::HueToEnd},
    };
    grid->addWidget(Caption("From"), 0, 0);
    grid->addWidget(Caption("To"), 0, 1);
    grid->addWidget(Caption("at the end"), 2, 0, 1, 2);
    for (const THue& h : hues) {
        TDial* d = AddDial(h.Name, h.Hint);
        auto field = h.Field;
        // The dial's value is stored in its own field; the change amount and the Shift flag are
        // ignored here.
        connect(d, &TDial::Edited, this, [this, field](int32_t v, int32_t, bool) { Edit([&](TEffect& e) { (e.*field) = v; }); });
        HueMenu(d, [field](TEffect& e) { (e.*field) = 0; });
        loaders_.push_back([d, field](const TEffect& e) { d->SetValue(int32_t(std::lround((e.*field).load()))); });
        grid->addWidget(d, h.Row, h.Column);
    }
    auto* hueRep = AddSpin("HLSRep", "Hue repeat", 1, 25);
    grid->addWidget(Caption("Repeat"), 4, 0);
    grid->addWidget(hueRep, 4, 1);
    connect(hueRep, &QSpinBox::valueChanged, this, [this](int v) { Edit([&](TEffect& e) { e.HueRepeat = v; }); });
    row->addWidget(hue);

    auto* recolour = Group("Recolour");
    auto* rl = new QGridLayout(recolour);
    auto* group = new QButtonGroup(recolour);
    const std::pair<const char*, const char*> modes[] = {
        {"RecolorNoRB", "none"}, {"RecolorPickRB", "pick"}, {"RecolorRainbowRB", "rainbow"}};
    // The radio ids 0, 1 and 2 are cast to TRecolour, so the order none, pick, rainbow must match
    // that enum.
    for (int m = 0; m < 3; ++m) {
        auto* rb = new QRadioButton(modes[m].second);
        rb->setObjectName(modes[m].first);
        group->addButton(rb, m);
        rl->addWidget(rb, m, 0);
    }
    connect(group, &QButtonGroup::idToggled, this, [this](int id, bool on) {
        if (on) Edit([&](TEffect& e) { e.Recolour = TRecolour(id); });
    });
    auto* pick = new QPushButton("Pick colour");
    pick->setObjectName("PickColour");
    pick->setToolTip("The colour for \"pick\"");
    // PickColour holds red in the low byte, then green, then blue, as the shifts show. A cancelled
    // dialog returns an invalid colour and changes nothing. Refresh updates the swatch on the
    // button.
    connect(pick, &QPushButton::clicked, this, [this] {
        if (!effect_) return;
        const uint32_t c = effect_->PickColour;
        const QColor chosen = QColorDialog::getColor(QColor(int(c & 255), int((c >> 8) & 255), int((c >> 16) & 255)), this);
        if (!chosen.isValid()) return;
        Edit([&](TEffect& e) { e.PickColour = PackRgb(uint8_t(chosen.red()), uint8_t(chosen.green()), uint8_t(chosen.blue())); });
        Refresh();
    });
    rl->addWidget(pick, 1, 1);
    auto* rainbowRep = AddSpin("RainbowRep", "Rainbow repeat", 1, 25);
    rl->addWidget(rainbowRep, 2, 1);
    connect(rainbowRep, &QSpinBox::valueChanged, this, [this](int v) { Edit([&](TEffect& e) { e.RainbowRepeat = v; }); });
    // The pick button shows the current colour as an 8-pixel left border built from the same byte
    // layout.
    loaders_.push_back([=](const TEffect& e) {
        hueRep->setValue(std::max(1, int(std::lround(e.HueRepeat.load()))));
        if (QAbstractButton* b = group->button(int(e.Recolour.load()))) b->setChecked(true);
        const uint32_t c = e.PickColour;
        pick->setStyleSheet(QString("QPushButton { border-left: 8px solid rgb(%1,%2,%3); }")
                                .arg(c & 255)
                                .arg((c >> 8) & 255)
                                .arg((c >> 16) & 255));
        rainbowRep->setValue(std::max(1, int(std::lround(e.RainbowRepeat.load()))));
    });
    row->addWidget(recolour);
    row->addStretch();
    return page;
}

// ---------------------------------------------------------------- effect collection

TCollectionPanel::TCollectionPanel(TWorkspace& ws, QWidget* parent) : QWidget(parent), ws_(ws) {
    setObjectName("CollectionPanel");
    setAccessibleName("Effect collection");
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(2, 2, 2, 2);
    auto* left = new QVBoxLayout;
    use_ = new QCheckBox("Use these effects");
    use_->setObjectName("UseEffects");
    choice_ = new QComboBox;
    choice_->setObjectName("EffectChoice");
    choice_->setToolTip("The single effect to add");
    // The combo is filled in SingleEffectPanels order, so a combo index selects the same entry
    // when Add is pressed.
    for (const TPanelInfo& p : SingleEffectPanels())
        choice_->addItem(QString::fromUtf8(p.MenuName.data(), int(p.MenuName.size())));
    auto* add = new QPushButton("Add effect");
    add->setObjectName("AddSingleEffect");
    left->addWidget(use_);
    left->addWidget(choice_);
    left->addWidget(add);
    left->addStretch();
    outer->addLayout(left);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    strip_ = new QWidget;
    stripLayout_ = new QHBoxLayout(strip_);
    stripLayout_->setContentsMargins(0, 0, 0, 0);
    stripLayout_->addStretch();
    scroll->setWidget(strip_);
    outer->addWidget(scroll, 1);
    connect(use_, &QCheckBox::toggled, this, [this](bool on) {
        if (!loading_ && collection_) ws_.EditEffect(collection_, [&] { collection_->Enabled = on; });
    });
    // The panel list is fetched again and the index bounds-checked. An empty combo gives -1 and
    // adds nothing, as does having no collection.
    connect(add, &QPushButton::clicked, this, [this] {
        const auto panels = SingleEffectPanels();
        const int i = choice_->currentIndex();
        if (collection_ && i >= 0 && i < int(panels.size())) ws_.AddSingleEffect(collection_, panels[size_t(i)].Kind);
    });
}

// Returns the column for an effect index, or nullptr when the index is out of range.
QWidget* TCollectionPanel::EffectPanel(int index) const {
    return index >= 0 && index < int(panels_.size()) ? panels_[size_t(index)] : nullptr;
}

// Rebuilds the columns only when the collection's effect pointers differ from the ones shown,
// through an add, delete or reorder. Otherwise the existing controls are reused. A null collection
// counts as an empty list. The loaders then run with loading_ set, so the handlers' checks drop
// the signals this causes.
void TCollectionPanel::Load(TEffectCollection* c) {
    collection_ = c;
    std::vector<const TSingleEffect*> now;
    if (c)
        for (auto& e : c->Effects)
            now.push_back(e.get());
    if (now != shown_) Rebuild();
    loading_ = true;
    use_->setChecked(c && c->Enabled);
    for (auto& l : loaders_)
        l();
    loading_ = false;
}

// The old panels are hidden at once, but deleteLater frees them only after the current event
// finishes. Loaders are cleared together with the panels because they capture those panels'
// widgets.
void TCollectionPanel::Rebuild() {
    // The old panels may be the senders of the signal that brought us here.
    for (QWidget* w : panels_) {
        w->hide();
        w->deleteLater();
    }
    panels_.clear();
    loaders_.clear();
    shown_.clear();
    if (!collection_) return;
    for (auto& e : collection_->Effects) {
        QWidget* w = BuildEffect(*e);
        // Inserting at the count of panels already built keeps the stretch added in the
        // constructor after the last column.
        stripLayout_->insertWidget(int(panels_.size()), w);
        panels_.push_back(w);
        shown_.push_back(e.get());
    }
}

// Builds one fixed-width column for a single effect from its PanelOf description: a bold title, a
// "use" box, then one control per described value. Each control writes through SetPanelValue
// inside EditEffect and registers a loader that reads the value back with Value.
QWidget* TCollectionPanel::BuildEffect(TSingleEffect& effect) {
    const TPanelInfo& info = PanelOf(effect.Kind());
    auto* frame = new QFrame;
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setObjectName(QString::fromStdString(effect.Caption));
    frame->setAccessibleName(QString::fromStdString(effect.Caption));
    frame->setFixedWidth(info.PanelWidth + 30);
    auto* v = new QVBoxLayout(frame);
    v->setContentsMargins(3, 2, 3, 2);
    v->setSpacing(1);
    auto* title = new QLabel(QString::fromStdString(effect.Caption));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    v->addWidget(title);
    auto* use = new QCheckBox("Use effect");
    v->addWidget(use);
    TSingleEffect* e = &effect;
    connect(use, &QCheckBox::toggled, this, [this, e](bool on) {
        if (!loading_) ws_.EditEffect(e, [&] { e->Enabled = on; });
    });
    loaders_.push_back([use, e] { use->setChecked(e->Enabled); });
    for (const TPanelValue& value : info.Values) {
        const TPanelValue* pv = &value;
        const QString caption = QString::fromUtf8(value.Caption.data(), int(value.Caption.size()));
        const QString name = QString::fromUtf8(value.Field.data(), int(value.Field.size()));
        // The switch has no default: a manipulator kind not handled here adds no control for that
        // value.
        switch (value.Manip) {
        case TManipKind::Dial: {
            auto* d = new TDial(caption);
            d->setObjectName(name);
            d->setFixedSize(40, 40);
            v->addWidget(Caption(caption));
            v->addWidget(d);
            // The dial's drag signals make one undo step, as AddDial does for the scene panel.
            connect(d, &TDial::DragStarted, this, [this] { ws_.BeginEffectDrag(); });
            connect(d, &TDial::DragEnded, this, [this] { ws_.EndEffectDrag(); });
            connect(d, &TDial::Edited, this, [this, e, pv](int32_t x, int32_t, bool) {
                if (!loading_) ws_.EditEffect(e, [&] { SetPanelValue(*e, *pv, x); });
            });
            loaders_.push_back([d, e, pv] { d->SetValue(pv->Value(*e)); });
            break;
        }
        case TManipKind::Slider: {
            auto* label = Caption(caption);
            auto* s = new QSlider(Qt::Horizontal);
            s->setObjectName(name);
            s->setRange(value.Minimum, value.Maximum);
            s->setToolTip(caption);
            s->setAccessibleName(caption);
            DragSteps(ws_, s);
            // The label follows the slider even during loading; only the edit is skipped.
            connect(s, &QSlider::valueChanged, this, [this, e, pv, label, caption](int x) {
                label->setText(caption + " " + QString::number(x));
                if (!loading_) ws_.EditEffect(e, [&] { SetPanelValue(*e, *pv, x); });
            });
            v->addWidget(label);
            v->addWidget(s);
            // After setValue, the label is set from the slider's own value. This covers a stored
            // value clamped to the slider range and the case where the value did not change, so no
            // valueChanged was emitted.
            loaders_.push_back([s, label, caption, e, pv] {
                s->setValue(pv->Value(*e));
                label->setText(caption + " " + QString::number(s->value()));
            });
            break;
        }
        case TManipKind::Select: {
            auto* c = new QComboBox;
            c->setObjectName(name);
            // Every Select control in this column uses the panel's shared Choices list.
            for (std::string_view item : info.Choices)
                c->addItem(QString::fromUtf8(item.data(), int(item.size())));
            c->setToolTip(caption);
            v->addWidget(Caption(caption));
            v->addWidget(c);
            connect(c, &QComboBox::currentIndexChanged, this, [this, e, pv](int x) {
                // -1 means no current item and is ignored.
                if (!loading_ && x >= 0) ws_.EditEffect(e, [&] { SetPanelValue(*e, *pv, x); });
            });
            loaders_.push_back([c, e, pv] { c->setCurrentIndex(pv->Value(*e)); });
            break;
        }
        }
    }
    v->addStretch();
    // Right-clicking the frame offers to delete this single effect through the workspace.
    frame->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(frame, &QWidget::customContextMenuRequested, this, [this, frame, e](const QPoint& pos) {
        QMenu menu(frame);
        menu.addAction("&Delete effect", [this, e] { ws_.DeleteSingleEffect(e); });
        menu.exec(frame->mapToGlobal(pos));
    });
    return frame;
}

// ---------------------------------------------------------------- the panel

TEffectPanel::TEffectPanel(TWorkspace& ws, QWidget* parent) : QStackedWidget(parent), ws_(ws) {
    setObjectName("EffectPanel");
    setAccessibleName("Effects");
    setAccessibleDescription("The effect of the edited scene or collection");
    // The scene panel is added as page 0 and the collection panel as page 1; Reload chooses
    // between them.
    scene_ = new TSceneEffectPanel(ws);
    collection_ = new TCollectionPanel(ws);
    addWidget(scene_);
    addWidget(collection_);
    // sub_ holds the subscription. Only the listed events reload the panel; any other event is
    // ignored.
    sub_ = ws_.Events.Subscribe([this](TWorkspaceEvent e) {
        switch (e) {
        case TWorkspaceEvent::Reset:
        case TWorkspaceEvent::SelectionChanged:
        case TWorkspaceEvent::EffectChanged:
        case TWorkspaceEvent::ScenesChanged:
        case TWorkspaceEvent::TracksChanged: Reload(); break;
        default: break;
        }
    });
    // Fills the panel from the workspace's current state before any event arrives.
    Reload();
}

void TEffectPanel::Reload() {
    TBaseEffect* edited = ws_.Timeline.EditedEffect;
    // When a collection is being edited, the scene panel gets null, which disables it and clears
    // its boxes.
    if (auto* c = dynamic_cast<TEffectCollection*>(edited)) {
        scene_->Load(nullptr);
        collection_->Load(c);
        setCurrentWidget(collection_);
        return;
    }
    // Any other case shows the scene panel and loads the collection panel with null, which removes
    // its columns. When nothing is edited, or the edited effect is not a scene effect, the master
    // scene's effect is used if there is one. Otherwise the scene panel loads null and stays
    // disabled.
    collection_->Load(nullptr);
    TEffect* e = edited ? edited->AsSceneEffect() : nullptr;
    if (!e && ws_.Timeline.MasterScene) e = ws_.Timeline.MasterScene->Effect.get();
    scene_->Load(e);
    setCurrentWidget(scene_);
}

} // namespace corva::gui
