/*
 * Builds the live player window: a grid of slots, the effect controls of the current slot, the
 * output controls, the MIDI settings and the session files, and sends their edits to the
 * TLivePlayer held by the workspace. Data runs two ways. Widget edits go to the player through
 * Edit or direct calls. The player's Changed callback and the playback events redraw the widgets
 * through ShowPlayer, ShowEffect, ShowPlayback and ShowMidi, which set showing_ so the widgets'
 * own change signals don't write the same values back. While the window is shown, an
 * application-wide event filter turns function keys and a few letter keys into player key presses.
 * MIDI arrivals are posted to the window's thread and handled by PollMidi.
 */
#include "gui/LiveWindow.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QTableWidget>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>

#include "app/PlaybackController.h"
#include "core/Folders.h"
#include "core/Settings.h"
#include "live/LivePlayer.h"
#include "live/MidiInput.h"
#include "live/UseInLivePlayer.h"

namespace corva::gui {

namespace {

// Shorthand for converting std::string to QString, used for every text handed to Qt in this file.
QString Q(const std::string& s) { return QString::fromStdString(s); }

// Qt file dialog filter: ";;" separates the entries, so the second entry lets the user pick any
// file.
const char* kFramelistFilter = "Framelists (*.fra *.fla *.flx *.flc *.flm *.ild);;All files (*)";
const char* kSessionFilter = "Live session (*.kvs)";
const char* kKeysFilter = "Key assignment (*.kvk)";
// Opening keys also lists session files as a second filter entry; the chosen name goes unchanged
// to player_.OpenKeys.
const char* kKeysOpenFilter = "Key assignment (*.kvk);;Live session (*.kvs)";

// Qt-dialog answers to the player's questions, used by the window unless SetQuestions supplies
// another ILiveQuestions; every dialog is modal to parent_.
class TQtLiveQuestions final : public ILiveQuestions {
public:
    explicit TQtLiveQuestions(QWidget* parent) : parent_(parent) {}
    TAnswer Ask(const std::string& text, const std::string& caption) override {
        const auto b = QMessageBox::question(parent_, Q(caption), Q(text),
                                             QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        // Any result other than Yes or No, such as closing the box, counts as Cancel.
        return b == QMessageBox::Yes ? TAnswer::Yes : b == QMessageBox::No ? TAnswer::No : TAnswer::Cancel;
    }
    // A cancelled dialog returns no names, and OpenFilesInto then loads nothing.
    std::vector<std::string> OpenFramelists() override {
        std::vector<std::string> files;
        for (const QString& f : QFileDialog::getOpenFileNames(parent_, "Open framelist", {}, kFramelistFilter))
            files.push_back(f.toStdString());
        return files;
    }
    // An empty string stands for a cancelled dialog; every caller returns early on it.
    std::string OpenFile(const std::string& caption, const std::string& filter) override {
        return QFileDialog::getOpenFileName(parent_, Q(caption), {}, Q(filter)).toStdString();
    }
    std::string SaveFile(const std::string& caption, const std::string& filter) override {
        return QFileDialog::getSaveFileName(parent_, Q(caption), {}, Q(filter)).toStdString();
    }

private:
    QWidget* parent_;
};

// The value panel (EffValPB): the current slot's speeds, play speed and flash.
class TValuePanel final : public QWidget {
public:
    // A fixed-pitch font keeps the player's value lines in columns. The minimum size fits a sample
    // line plus 12 pixels of width and six text lines plus 10 pixels of height.
    explicit TValuePanel(const TLivePlayer& player) : player_(player) {
        setObjectName("EffValPB");
        setAccessibleName("Effect values");
        setAccessibleDescription("Rotation and sine speeds, play speed and flash of the current slot");
        QFont f("Monospace");
        f.setStyleHint(QFont::TypeWriter);
        setFont(f);
        setMinimumSize(fontMetrics().horizontalAdvance("PicRep: -100  ") + 12, fontMetrics().height() * 6 + 10);
    }

protected:
    // Each paint redraws every line fresh from the player, so Edit and ShowEffect only need to
    // call update() for new values to appear.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QColor(16, 16, 16));
        p.setPen(QColor(120, 255, 120));
        const int h = fontMetrics().height();
        // The first baseline sits at 5 + ascent, so the first line's top is 5 pixels below the
        // edge; each further line moves down one font height.
        int y = 5 + fontMetrics().ascent();
        for (const std::string& line : player_.ValuePanelLines()) {
            p.drawText(6, y, Q(line));
            y += h;
        }
    }

private:
    const TLivePlayer& player_;
};

// Builds a tool button that never takes keyboard focus, so clicking it leaves focus where it was
// for the key filter; the hint doubles as tooltip and accessible name.
QToolButton* ToolButton(const QString& name, const QString& text, const QString& hint, bool checkable) {
    auto* b = new QToolButton;
    b->setObjectName(name);
    b->setText(text);
    b->setToolTip(hint);
    b->setAccessibleName(hint);
    b->setCheckable(checkable);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

// Builds a spin box limited to lo..hi; the hint doubles as tooltip and accessible name.
QSpinBox* Spin(const QString& name, int lo, int hi, const QString& hint) {
    auto* s = new QSpinBox;
    s->setObjectName(name);
    s->setRange(lo, hi);
    s->setToolTip(hint);
    s->setAccessibleName(hint);
    return s;
}

// A typing field: letters typed there belong to it, not to the live player.
bool IsTextField(QWidget* w) {
    if (!w) return false;
    if (qobject_cast<QTextEdit*>(w) || qobject_cast<QPlainTextEdit*>(w)) return true;
    auto* line = qobject_cast<QLineEdit*>(w);
    // A line edit inside a spin box is the spin box's own editor, so it doesn't count and letter
    // keys there still reach the player; read-only line edits don't count either.
    return line && !qobject_cast<QAbstractSpinBox*>(line->parentWidget()) && !line->isReadOnly();
}

// Turns a Qt key event into a TLiveKey plus Shift/Ctrl flags. Returns false for keys the player
// doesn't use and for combinations with Alt or Meta. Example: Shift+F3 gives TLiveKey(int(F1) + 2)
// with mods == ModShift.
bool LiveKeyOf(const QKeyEvent* e, TLiveKey& key, uint32_t& mods) {
    const int k = e->key();
    // Function keys map by their offset from F1, which requires TLiveKey to number F1 to F12 one
    // after another.
    if (k >= Qt::Key_F1 && k <= Qt::Key_F12)
        key = TLiveKey(int(TLiveKey::F1) + (k - Qt::Key_F1));
    else if (k == Qt::Key_Escape)
        key = TLiveKey::Escape;
    else if (k == Qt::Key_X)
        key = TLiveKey::X;
    else if (k == Qt::Key_Y)
        key = TLiveKey::Y;
    else if (k == Qt::Key_Z)
        key = TLiveKey::Z;
    else if (k == Qt::Key_S)
        key = TLiveKey::S;
    else if (k == Qt::Key_R)
        key = TLiveKey::R;
    else if (k == Qt::Key_F)
        key = TLiveKey::F;
    else
        return false;
    // Alt or Meta combinations are left to the rest of the application; mods carries only Shift
    // and Ctrl.
    if (e->modifiers() & (Qt::AltModifier | Qt::MetaModifier)) return false;
    mods = ((e->modifiers() & Qt::ShiftModifier) ? ModShift : ModNone) |
           ((e->modifiers() & Qt::ControlModifier) ? ModCtrl : ModNone);
    return true;
}

} // namespace

// ---------------------------------------------------------------- slider with reset

class TResetSlider final : public QSlider {
public:
    // Horizontal slider without focus, with a tick every tenth of its range and at least 1:
    // -100..100 gives ticks every 20, and 0..6 gives (6)/10 = 0, raised to 1.
    TResetSlider(const QString& name, int lo, int hi, const QString& hint) : QSlider(Qt::Horizontal) {
        setObjectName(name);
        setRange(lo, hi);
        setToolTip(hint + " (double-click: 0)");
        setAccessibleName(hint);
        setFocusPolicy(Qt::NoFocus);
        setTickPosition(QSlider::TicksBelow);
        setTickInterval(std::max(1, (hi - lo) / 10));
    }

protected:
    // Double-click sets 0 whatever the range; for the 0..6 flash slider that is its minimum.
    // setValue emits valueChanged, so the new value reaches Edit like a drag would.
    void mouseDoubleClickEvent(QMouseEvent*) override { setValue(0); }
};

// ---------------------------------------------------------------- rectangles

TLiveRectView::TLiveRectView(TLiveRectKind kind, QWidget* parent) : QWidget(parent), kind_(kind) {
    // The kind picks the object name, texts and, in paintEvent, the beam colour and which edits
    // the wheel accepts.
    const bool pre = kind == TLiveRectKind::Pre;
    setObjectName(pre ? "prepanouter" : "PanOuter");
    setAccessibleName(pre ? "Pre position and size" : "Post position and size");
    setAccessibleDescription("Drag the inner rectangle to move the picture, its edges to size it; "
                             "double-click for 100 %, again to centre");
    setToolTip(pre ? "Position and size before the rotations" : "Position and size after the rotations (wheel: size)");
    setMinimumSize(120, 78);
    // Mouse tracking lets mouseMoveEvent run with no button held, so the cursor can show which
    // edge would be grabbed.
    setMouseTracking(true);
}

// Values from the model are dropped while a drag runs; otherwise a refresh would reset the
// rectangle under the mouse mid-drag.
void TLiveRectView::SetValues(const TLiveRectValues& v) {
    if (drag_.Dragging()) return;
    values_ = v;
    update();
}

// Largest centred square that fits, with a side of at least 3. Example: a 200×78 widget gives a
// 78×78 square whose left edge is at x = 61.
QRectF TLiveRectView::Outer() const {
    // The laser's field is square, and so is the box that stands for it.
    const double side = std::max(3, std::min(width(), height()));
    return {(width() - side) / 2, (height() - side) / 2, side, side};
}

// LiveRectBox works in coordinates local to the square, so the result is shifted by the square's
// top-left corner into widget coordinates.
QRectF TLiveRectView::InnerRect() const {
    const QRectF o = Outer();
    const TMoveSizeBox box = LiveRectBox(o.width(), o.height(), values_);
    return {o.left() + box.Inner.Left, o.top() + box.Inner.Top, box.Inner.Width, box.Inner.Height};
}

// Edited is emitted only on a real change, so mouse moves that leave the values the same don't
// reach the model.
void TLiveRectView::Commit(const TLiveRectValues& v) {
    if (v == values_) return;
    values_ = v;
    update();
    emit Edited(v);
}

void TLiveRectView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRectF o = Outer();
    p.fillRect(o, isEnabled() ? QColor(24, 24, 24) : QColor(60, 60, 60));
    // The middle third is the screen the laser draws on.
    const QRectF screen(o.left() + o.width() / 3, o.top() + o.height() / 3, o.width() / 3, o.height() / 3);
    p.setPen(QPen(QColor(90, 90, 90), 1, Qt::DashLine));
    p.drawRect(screen);
    // Cyan marks the pre rectangle and green the post one; a disabled view draws a grey outline
    // with a fully transparent fill.
    const QColor beam = kind_ == TLiveRectKind::Pre ? QColor(0, 220, 255) : QColor(60, 255, 60);
    p.setPen(QPen(isEnabled() ? beam : QColor(120, 120, 120), 2));
    QColor fill = beam;
    fill.setAlpha(isEnabled() ? 50 : 0);
    p.setBrush(fill);
    // The inset of 1 keeps the 2-pixel pen inside the rectangle.
    p.drawRect(InnerRect().adjusted(1, 1, -1, -1));
    p.setPen(QColor(170, 170, 170));
    p.setBrush(Qt::NoBrush);
    const QRectF text = o.adjusted(4, 2, -4, -2);
    p.drawText(text, Qt::AlignLeft | Qt::AlignTop, kind_ == TLiveRectKind::Pre ? "pre" : "post");
    // Corner labels: kind at top left, SizeX at top right, position at bottom left, SizeY at
    // bottom right.
    p.drawText(text, Qt::AlignRight | Qt::AlignTop, QString("%1%").arg(values_.SizeX));
    p.drawText(text, Qt::AlignLeft | Qt::AlignBottom, QString("%1, %2").arg(values_.PosX).arg(values_.PosY));
    p.drawText(text, Qt::AlignRight | Qt::AlignBottom, QString("%1%").arg(values_.SizeY));
}

// box_ takes a snapshot of the current values in square-local coordinates; drag_ then changes box_
// while the mouse moves.
void TLiveRectView::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    const QRectF o = Outer();
    box_ = LiveRectBox(o.width(), o.height(), values_);
    drag_.Press(box_, nullptr, e->position().x() - o.left(), e->position().y() - o.top());
}

void TLiveRectView::mouseMoveEvent(QMouseEvent* e) {
    // With no drag running, only the cursor changes. GrabBox reports which edges lie under the
    // pointer. At a corner, top-left and bottom-right (Left equal to Top) get the falling diagonal
    // cursor and the other two corners the rising one; away from every edge the cursor shows a
    // move.
    if (!drag_.Dragging()) {
        const QRectF o = Outer();
        const TBoxRect inner = LiveRectBox(o.width(), o.height(), values_).Inner;
        const TBoxGrab g = GrabBox(inner, e->position().x() - o.left(), e->position().y() - o.top());
        const bool h = g.Left || g.Right, v = g.Top || g.Bottom;
        setCursor(h && v ? ((g.Left == g.Top) ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor)
                  : h    ? Qt::SizeHorCursor
                  : v    ? Qt::SizeVerCursor
                         : Qt::SizeAllCursor);
        return;
    }
    const QRectF o = Outer();
    // Move reports whether box_ changed, and only then are the values rebuilt from box_ and
    // committed.
    if (drag_.Move(e->position().x() - o.left(), e->position().y() - o.top(), false)) Commit(LiveRectOf(box_));
}

void TLiveRectView::mouseReleaseEvent(QMouseEvent*) { drag_.Release(); }

// The first press of a double-click began a drag; releasing it first keeps later moves from
// resizing. LiveRectDoubleClick then applies the 100 %/centre step named in the description.
void TLiveRectView::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    drag_.Release();
    Commit(LiveRectDoubleClick(values_));
}

void TLiveRectView::wheelEvent(QWheelEvent* e) {
    // Only the post rectangle sizes by the wheel.
    if (kind_ != TLiveRectKind::Post) return;
    // angleDelta().y() is in eighths of a degree, usually 120 per notch; LiveRectWheel turns it
    // into the size change.
    Commit(LiveRectWheel(values_, e->angleDelta().y()));
    e->accept();
}

// ---------------------------------------------------------------- colour field

TLiveColourField::TLiveColourField(QWidget* parent) : QWidget(parent) {
    setObjectName("PaintBox1");
    setAccessibleName("Colour");
    setAccessibleDescription("Click or drag to pick the single colour");
    setToolTip("Single colour: click or drag");
    setMinimumSize(120, 36);
    setCursor(Qt::CrossCursor);
}

// x picks the hue from 0 to just under 1, capped at 0.999 so the right edge doesn't come back to
// the hue of the left edge. y runs lightness from 1 (white) at the top to 0 (black) at the bottom,
// at full saturation. The result packs red in the low byte, green in bits 8–15 and blue in bits
// 16–23. Example: x = 0 at mid height gives pure red, 0x0000FF. max(1, size - 1) avoids dividing
// by zero on a one-pixel-wide widget.
uint32_t TLiveColourField::ColourAt(QPoint p) const {
    const double x = std::clamp(double(p.x()) / std::max(1, width() - 1), 0.0, 1.0);
    const double y = std::clamp(double(p.y()) / std::max(1, height() - 1), 0.0, 1.0);
    const QColor c = QColor::fromHslF(float(std::min(x, 0.999)), 1.0f, float(1.0 - y));
    return uint32_t(c.red()) | uint32_t(c.green()) << 8 | uint32_t(c.blue()) << 16;
}

// Every repaint computes each pixel through ColourAt, so the cost grows with the widget's area.
void TLiveColourField::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QImage image(size(), QImage::Format_RGB32);
    for (int y = 0; y < height(); ++y)
        for (int x = 0; x < width(); ++x) {
            const uint32_t c = ColourAt({x, y});
            // Unpacks the low-byte-red value into Qt's RGB order.
            image.setPixel(x, y, qRgb(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)));
        }
    p.drawImage(0, 0, image);
    if (!isEnabled()) p.fillRect(rect(), QColor(80, 80, 80, 170));
    // The colour chosen, as a swatch in the corner.
    const QColor m(int(marked_ & 0xFF), int((marked_ >> 8) & 0xFF), int((marked_ >> 16) & 0xFF));
    p.setPen(Qt::black);
    p.setBrush(m);
    // The 14×10 swatch sits 3 pixels inside the right and bottom edges.
    p.drawRect(width() - 17, height() - 13, 14, 10);
}

void TLiveColourField::mousePressEvent(QMouseEvent* e) {
    // The field keeps no choice of its own; the window's handler updates the swatch through
    // SetMarked.
    if (e->button() == Qt::LeftButton) emit Picked(ColourAt(e->position().toPoint()));
}

void TLiveColourField::mouseMoveEvent(QMouseEvent* e) {
    // Dragging with the left button held keeps picking, so the colour follows the mouse.
    if (e->buttons() & Qt::LeftButton) emit Picked(ColourAt(e->position().toPoint()));
}

// ---------------------------------------------------------------- the window

Tliveform::Tliveform(TWorkspace& workspace, TPlaybackController& playback, QWidget* parent)
    : QWidget(parent, Qt::Window), ws_(workspace), playback_(playback), player_(*workspace.Live) {
    setObjectName("liveform");
    setWindowTitle("  Corva liveplayer");
    setAccessibleName("Live player");
    // The window owns a Qt-dialog implementation; SetQuestions can put another in front of it, and
    // passing null restores this one.
    ownQuestions_ = std::make_unique<TQtLiveQuestions>(this);
    questions_ = ownQuestions_.get();

    // The MIDI input exists as long as the window; without a MIDI system it stays unavailable
    // and "use" cannot be switched on.
    midi_ = std::make_unique<TMidiInput>();
    // Arrived may be called off the window's thread; the queued invocation makes PollMidi run on
    // the window's own thread.
    midi_->Arrived = [this] { QMetaObject::invokeMethod(this, [this] { PollMidi(); }, Qt::QueuedConnection); };
    // Settings are read before the widgets are built, so the first Show calls display the stored
    // values.
    player_.SetMidiInput(midi_.get());
    player_.ReadSettings(Settings());
    // The engine reaches this player through ws_.Engine.Live; the destructor clears it again if it
    // still points here.
    ws_.Engine.Live = &player_;

    auto* left = new QVBoxLayout;
    left->addWidget(BuildSlots(), 1);
    left->addWidget(BuildFiles());
    auto* middle = new QVBoxLayout;
    middle->addWidget(BuildEffects(), 1);
    auto* right = new QVBoxLayout;
    right->addWidget(BuildPlayback());
    right->addWidget(BuildMidi(), 1);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    // The three columns share the width in the ratio 5 : 4 : 4.
    layout->addLayout(left, 5);
    layout->addLayout(middle, 4);
    layout->addLayout(right, 4);

    // Every change in the player redraws the whole window through ShowPlayer, which goes on to
    // ShowEffect and ShowMidi.
    player_.Changed = [this] { ShowPlayer(); };
    // playSub_ keeps the subscription. Only state and scan speed events touch the output widgets;
    // other events are ignored.
    playSub_ = playback_.Events.Subscribe([this](TPlaybackEvent e) {
        if (e == TPlaybackEvent::StateChanged || e == TPlaybackEvent::ScanSpeedChanged) ShowPlayback();
    });
    // A "use" setting read from the settings opens MIDI right away.
    if (player_.UseMidi) StartMidi(true);
    ShowPlayer();
    ShowPlayback();
    ShowMidi();
    resize(1040, 600);
}

Tliveform::~Tliveform() {
    // The filter is still installed if the window is destroyed without being hidden.
    if (filtering_) qApp->removeEventFilter(this);
    // The input's thread stops before the window that its messages are posted to goes.
    midi_->Close();
    // Unlinking the player keeps it from calling into the closed input or the destroyed window.
    player_.SetMidiInput(nullptr);
    player_.Changed = nullptr;
    if (ws_.Engine.Live == &player_) ws_.Engine.Live = nullptr;
}

void Tliveform::SetQuestions(ILiveQuestions* questions) { questions_ = questions ? questions : ownQuestions_.get(); }

QWidget* Tliveform::BuildSlots() {
    auto* box = new QWidget;
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    current_ = new QLabel("Current:");
    current_->setObjectName("CurrentLabel");
    QFont bold = current_->font();
    bold.setBold(true);
    current_->setFont(bold);
    v->addWidget(current_);

    // Rows are the function keys and columns the pages (plain, shift, ctrl, shift+ctrl). Slot
    // index = column × LiveSlotsPerPage + row, so row 2 of the shift column is slot
    // LiveSlotsPerPage + 2.
    grid_ = new QTableWidget(LiveSlotsPerPage, 4);
    grid_->setObjectName("StringGrid1");
    grid_->setAccessibleName("Slots");
    grid_->setAccessibleDescription("The 48 slots by function key and page; click to play, double-click to load");
    grid_->setHorizontalHeaderLabels({"", "shift", "ctrl", "shift+ctrl"});
    QStringList keys;
    for (int k = 1; k <= LiveSlotsPerPage; ++k)
        keys << QString("F%1").arg(k);
    grid_->setVerticalHeaderLabels(keys);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    grid_->setFocusPolicy(Qt::NoFocus);
    grid_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    grid_->verticalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    grid_->verticalHeader()->setMinimumSectionSize(18);
    grid_->setContextMenuPolicy(Qt::CustomContextMenu);
    grid_->setWordWrap(false);
    grid_->setTextElideMode(Qt::ElideMiddle);
    // Every cell gets an item up front, so ShowPlayer can call item() without checking for null.
    for (int r = 0; r < LiveSlotsPerPage; ++r)
        for (int c = 0; c < 4; ++c)
            grid_->setItem(r, c, new QTableWidgetItem);
    connect(grid_, &QTableWidget::cellClicked, this, &Tliveform::GridClicked);
    connect(grid_, &QTableWidget::cellDoubleClicked, this,
            [this](int row, int column) { OpenFilesInto(column * LiveSlotsPerPage + row); });
    connect(grid_, &QTableWidget::customContextMenuRequested, this, &Tliveform::GridMenu);
    // While the P function waits for its key, the cells selected are the slots it assigns.
    connect(grid_, &QTableWidget::itemSelectionChanged, this, [this] {
        // Selection changes made by ShowPlayer are ignored, as are changes made while not
        // programming. programKind_ index 0 is the stop-key mode and any other index assigns
        // slots.
        if (showing_ || !player_.Programming()) return;
        std::vector<int32_t> picked;
        for (const QModelIndex& i : grid_->selectionModel()->selectedIndexes())
            picked.push_back(i.column() * LiveSlotsPerPage + i.row());
        player_.StartProgram(programKind_->currentIndex() == 0 ? TProgramKind::StopKey : TProgramKind::AssignSlots,
                             picked);
    });
    v->addWidget(grid_, 1);

    auto* buttons = new QHBoxLayout;
    auto* open = new QPushButton("Open files");
    open->setObjectName("BitBtn2");
    open->setToolTip("Load framelists into the slots from F1 on");
    connect(open, &QPushButton::clicked, this, [this] { OpenFilesInto(0); });
    auto* stop = new QPushButton("Stop");
    stop->setObjectName("Button1");
    stop->setToolTip("Stop (Esc)");
    // The same action as Esc and as a left click on the grid outside the cells.
    connect(stop, &QPushButton::clicked, this, [this] { player_.Stop(); });
    for (QPushButton* b : {open, stop}) {
        b->setFocusPolicy(Qt::NoFocus);
        buttons->addWidget(b);
    }
    v->addLayout(buttons);
    return box;
}

QWidget* Tliveform::BuildEffects() {
    auto* group = new QGroupBox("Effect of the current slot");
    group->setObjectName("EffectGroup");
    auto* v = new QVBoxLayout(group);
    auto* sliders = new QGridLayout;
    sliders->setHorizontalSpacing(6);
    sliders->setVerticalSpacing(2);
    struct TDef {
        const char* name;
        const char* label;
        int lo, hi;
        const char* hint;
    };
    // The row order x, y, z, sine, play speed, flash must match SpeedSlider's "xyzsrf" and the
    // values array in ShowEffect.
    const TDef defs[6] = {{"xspeedtb", "Rot X", -100, 100, "Rotation speed about X (keys X, Shift+X, Ctrl+X)"},
                          {"yspeedtb", "Rot Y", -100, 100, "Rotation speed about Y (keys Y, Shift+Y, Ctrl+Y)"},
                          {"zspeedtb", "Rot Z", -100, 100, "Rotation speed about Z (keys Z, Shift+Z, Ctrl+Z)"},
                          {"sspeedtb", "Sine", -50, 50, "Sine wave speed (keys S, Shift+S, Ctrl+S)"},
                          {"rspeedtb", "Play speed", -10, 10, "Frame repeats, negative backwards (keys R, Shift+R)"},
                          {"FlashTB", "Flash", 0, 6, "Flashes (keys F, Shift+F, Ctrl+F)"}};
    for (int i = 0; i < 6; ++i) {
        speeds_[size_t(i)] = new TResetSlider(defs[i].name, defs[i].lo, defs[i].hi, defs[i].hint);
        sliders->addWidget(new QLabel(defs[i].label), i, 0);
        sliders->addWidget(speeds_[size_t(i)], i, 1);
    }
    for (int a = 0; a < 3; ++a) {
        // The step boxes sit in column 2 of the three rotation rows, one per axis, and run from 1
        // to TLiveEffect::MaxSteps.
        steps_[size_t(a)] = Spin(QString("SpinEdit%1").arg(a + 1), 1, TLiveEffect::MaxSteps, "Threshold");
        // Snapping in steps of 10 degrees; 1 turns smoothly.
        steps_[size_t(a)]->setSuffix(QString::fromUtf8(" \u00D710\u00B0"));
        sliders->addWidget(steps_[size_t(a)], a, 2);
    }
    sliders->setColumnStretch(1, 1);
    v->addLayout(sliders);

    // Rotation and sine sliders hold hundredths: a slider at 50 stores a speed of 0.5. Play speed
    // and flash are stored as they stand.
    connect(speeds_[0], &QSlider::valueChanged, this, [this](int p) { Edit([p](TLiveEffect& e) { e.SpeedX = p / 100.0; }); });
    connect(speeds_[1], &QSlider::valueChanged, this, [this](int p) { Edit([p](TLiveEffect& e) { e.SpeedY = p / 100.0; }); });
    connect(speeds_[2], &QSlider::valueChanged, this, [this](int p) { Edit([p](TLiveEffect& e) { e.SpeedZ = p / 100.0; }); });
    connect(speeds_[3], &QSlider::valueChanged, this, [this](int p) { Edit([p](TLiveEffect& e) { e.SineSpeed = p / 100.0; }); });
    connect(speeds_[4], &QSlider::valueChanged, this, [this](int p) { Edit([p](TLiveEffect& e) { e.PicRep = p; }); });
    connect(speeds_[5], &QSlider::valueChanged, this, [this](int p) { Edit([p](TLiveEffect& e) { e.Flash = p; }); });
    connect(steps_[0], &QSpinBox::valueChanged, this, [this](int p) { Edit([p](TLiveEffect& e) { e.StepsX = p; }); });
    connect(steps_[1], &QSpinBox::valueChanged, this, [this](int p) { Edit([p](TLiveEffect& e) { e.StepsY = p; }); });
    connect(steps_[2], &QSpinBox::valueChanged, this, [this](int p) { Edit([p](TLiveEffect& e) { e.StepsZ = p; }); });

    auto* rects = new QHBoxLayout;
    pre_ = new TLiveRectView(TLiveRectKind::Pre);
    post_ = new TLiveRectView(TLiveRectKind::Post);
    rects->addWidget(pre_);
    rects->addWidget(post_);
    v->addLayout(rects, 1);
    // Rectangle edits reach the effect through SetLiveRect with the matching kind.
    connect(pre_, &TLiveRectView::Edited, this,
            [this](const TLiveRectValues& r) { Edit([r](TLiveEffect& e) { SetLiveRect(e, TLiveRectKind::Pre, r); }); });
    connect(post_, &TLiveRectView::Edited, this,
            [this](const TLiveRectValues& r) { Edit([r](TLiveEffect& e) { SetLiveRect(e, TLiveRectKind::Post, r); }); });

    auto* colours = new QGridLayout;
    const char* texts[3] = {"Don't recolor", "Use single color", "Use rainbow"};
    for (int m = 0; m < 3; ++m) {
        recolour_[size_t(m)] = new QRadioButton(texts[m]);
        recolour_[size_t(m)]->setObjectName(QString("RadioButton%1").arg(m + 1));
        recolour_[size_t(m)]->setFocusPolicy(Qt::NoFocus);
        colours->addWidget(recolour_[size_t(m)], m, 0);
        // The radio index goes into ChangeColor, and Recolour is set from it in the same edit, so
        // the two fields stay in step.
        connect(recolour_[size_t(m)], &QRadioButton::clicked, this, [this, m] {
            Edit([m](TLiveEffect& e) {
                e.ChangeColor = m;
                e.Recolour = m == LiveColourSingle    ? TRecolour::Pick
                             : m == LiveColourRainbow ? TRecolour::Rainbow
                                                      : TRecolour::None;
            });
        });
    }
    // The rainbow repeat box sits in row 2, beside the "Use rainbow" button.
    rainbow_ = Spin("SpinEdit4", 1, TLiveEffect::MaxRainbowRepeat, "Rainbow repeat");
    rainbow_->setPrefix("rainbow \u00D7");
    colours->addWidget(rainbow_, 2, 1);
    connect(rainbow_, &QSpinBox::valueChanged, this, [this](int p) { Edit([p](TLiveEffect& e) { e.RainbowRepeat = p; }); });
    colourField_ = new TLiveColourField;
    colours->addWidget(colourField_, 0, 1, 2, 1);
    // The picked colour goes into both Color and PickColour. The swatch is set directly because
    // Edit repaints only the value panel.
    connect(colourField_, &TLiveColourField::Picked, this, [this](uint32_t c) {
        Edit([c](TLiveEffect& e) {
            e.Color = c;
            e.PickColour = c;
        });
        colourField_->SetMarked(c);
    });
    colours->setColumnStretch(1, 1);
    v->addLayout(colours);

    values_ = new TValuePanel(player_);
    v->addWidget(values_);
    return group;
}

QWidget* Tliveform::BuildPlayback() {
    auto* group = new QGroupBox("Output");
    auto* v = new QVBoxLayout(group);
    auto* row = new QHBoxLayout;
    // Play and pause are checkable, and ShowPlayback resets their checked state from the
    // controller.
    play_ = ToolButton("SpeedButton7", QString::fromUtf8("\u25B6 Play"), "Play (preview)", true);
    pause_ = ToolButton("PausePlayBack", QString::fromUtf8("\u275A\u275A Pause"), "Pause", true);
    play_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    projector_ = new QCheckBox("&Projector");
    projector_->setObjectName("CheckBox4");
    projector_->setToolTip("Output to laser");
    projector_->setFocusPolicy(Qt::NoFocus);
    row->addWidget(play_);
    row->addWidget(pause_);
    row->addWidget(projector_);
    row->addStretch(1);
    v->addLayout(row);
    auto* speedRow = new QHBoxLayout;
    scan_ = new QSlider(Qt::Horizontal);
    scan_->setObjectName("ScanspeedTB");
    scan_->setAccessibleName("Scan speed");
    scan_->setToolTip("Scan speed");
    // The arrow keys and page steps move the scan speed by 500 points per second.
    scan_->setSingleStep(500);
    scan_->setPageStep(500);
    scan_->setFocusPolicy(Qt::NoFocus);
    scanLabel_ = new QLabel;
    scanLabel_->setObjectName("ScanSpeedLabel");
    scanLabel_->setMinimumWidth(scanLabel_->fontMetrics().horizontalAdvance("150000 PPS"));
    speedRow->addWidget(scan_, 1);
    speedRow->addWidget(scanLabel_);
    v->addLayout(speedRow);

    // ShowPlayback afterwards makes the button show the controller's real state, even if Play did
    // not start.
    connect(play_, &QToolButton::clicked, this, [this](bool down) {
        if (down)
            playback_.Play();
        else
            playback_.Stop();
        ShowPlayback();
    });
    connect(pause_, &QToolButton::clicked, this, [this](bool down) { playback_.SetPaused(down); });
    connect(projector_, &QCheckBox::clicked, this, [this](bool on) {
        playback_.SetOutputToLaser(on);
        ShowPlayback();
    });
    // ShowPlayback changes the range and value while showing_ is set. Without this guard, a value
    // clamped by setRange would be sent back to the controller as a new scan speed.
    connect(scan_, &QSlider::valueChanged, this, [this](int pps) {
        if (showing_) return;
        playback_.SetScanSpeed(pps);
        ShowPlayback();
    });
    return group;
}

QWidget* Tliveform::BuildMidi() {
    auto* group = new QGroupBox("MIDI");
    auto* g = new QGridLayout(group);
    g->setVerticalSpacing(3);
    useMidi_ = new QCheckBox("use");
    useMidi_->setObjectName("UseMidiCB");
    useMidi_->setFocusPolicy(Qt::NoFocus);
    devices_ = new QComboBox;
    devices_->setObjectName("cmbInput");
    devices_->setAccessibleName("MIDI input device");
    devices_->setFocusPolicy(Qt::NoFocus);
    g->addWidget(useMidi_, 0, 0);
    g->addWidget(devices_, 0, 1, 1, 3);
    connect(useMidi_, &QCheckBox::clicked, this, [this](bool on) { StartMidi(on); });
    // activated fires only on a user choice, not when ShowMidi calls setCurrentIndex. A failed
    // selection is reported in the key label.
    connect(devices_, &QComboBox::activated, this, [this](int i) {
        Report(player_.SelectMidiDevice(devices_->itemText(i).toStdString()));
        ShowMidi();
    });

    learn_ = ToolButton("SpeedButton1", "L", "Learn: press the leftmost key of the keyboard; click button again to cancel", true);
    program_ = ToolButton("SpeedButton2", "P", "Program: select slots, then press a key; click button again to cancel", true);
    programKind_ = new QComboBox;
    programKind_->setObjectName("programDDC");
    programKind_->addItems({"Key to stop playback", "assign keys to framelists"});
    // Programming starts in slot-assigning mode.
    programKind_->setCurrentIndex(1);
    programKind_->setFocusPolicy(Qt::NoFocus);
    g->addWidget(learn_, 1, 0);
    g->addWidget(program_, 1, 1);
    g->addWidget(programKind_, 1, 2, 1, 2);
    connect(learn_, &QToolButton::clicked, this, [this](bool down) {
        if (down)
            player_.StartLearn();
        else
            player_.CancelLearn();
    });
    // Releasing P cancels through CancelLearn. Pressing it starts programming with the cells
    // already selected; later selection changes are handled in BuildSlots.
    connect(program_, &QToolButton::clicked, this, [this](bool down) {
        if (!down) {
            player_.CancelLearn();
            return;
        }
        std::vector<int32_t> picked;
        for (const QModelIndex& i : grid_->selectionModel()->selectedIndexes())
            picked.push_back(i.column() * LiveSlotsPerPage + i.row());
        player_.StartProgram(programKind_->currentIndex() == 0 ? TProgramKind::StopKey : TProgramKind::AssignSlots,
                             picked);
    });

    keyLabel_ = new QLabel;
    keyLabel_->setObjectName("KeyLabel");
    // The label is wide enough for a full sample key description.
    keyLabel_->setMinimumWidth(keyLabel_->fontMetrics().horizontalAdvance("Key: Ch 15 Note 127 Val 127  Cntrl"));
    keyLabel_->setFrameShape(QFrame::StyledPanel);
    g->addWidget(keyLabel_, 2, 0, 1, 4);

    // Offset runs from -48 to 48 and channel from 0 to 15.
    offset_ = Spin("OffsetSE", -48, 48, "Offset");
    channel_ = Spin("ChannelSE", 0, 15, "Channel");
    anyChannel_ = new QCheckBox("any channel");
    anyChannel_->setObjectName("AnyChannelCB");
    hold_ = new QCheckBox("hold");
    hold_->setObjectName("HoldCB");
    g->addWidget(new QLabel("Offset"), 3, 0);
    g->addWidget(offset_, 3, 1);
    g->addWidget(new QLabel("Channel"), 3, 2);
    g->addWidget(channel_, 3, 3);
    g->addWidget(anyChannel_, 4, 0, 1, 2);
    g->addWidget(hold_, 4, 2, 1, 2);
    // valueChanged also fires when ShowMidi sets the value, hence the showing_ guard.
    connect(offset_, &QSpinBox::valueChanged, this, [this](int v) {
        if (!showing_) player_.Offset = v;
    });
    connect(channel_, &QSpinBox::valueChanged, this, [this](int v) {
        if (!showing_) player_.Channel = v;
    });
    // clicked fires only on user action, never on setChecked, so these check boxes need no
    // showing_ guard.
    connect(anyChannel_, &QCheckBox::clicked, this, [this](bool on) { player_.AnyChannel = on; });
    connect(hold_, &QCheckBox::clicked, this, [this](bool on) { player_.Hold = on; });

    // The pitch wheel, then the six controls with their learn buttons.
    auto addAction = [&](int control, int row) {
        auto* list = new QComboBox;
        // Control 0 is the pitch wheel. Control 1 keeps the plain list name, and the others get
        // their number appended.
        list->setObjectName(control == 0 ? QString("PitchDDC")
                                         : control == 1 ? QString("ControlDDC") : QString("ControlDDC%1").arg(control));
        for (const std::string& t : LiveActionTexts(control == 0))
            list->addItem(Q(t));
        list->setFocusPolicy(Qt::NoFocus);
        list->setAccessibleName(control == 0 ? QString("Pitch wheel action") : QString("Control %1 action").arg(control));
        // actions_ is indexed by control number, and controlLearn_ only for numbers above 0;
        // ActionList and ControlLearnButton accept indexes up to 7.
        actions_[size_t(control)] = list;
        if (control == 0) {
            g->addWidget(new QLabel("Pitch"), row, 0);
        } else {
            auto* b = ToolButton(QString("SBCtrl%1").arg(control), QString("C%1").arg(control),
                                 "Learn: turn dial/wheel to assign  controler number", true);
            controlLearn_[size_t(control)] = b;
            g->addWidget(b, row, 0);
            connect(b, &QToolButton::clicked, this, [this, control](bool down) {
                if (down)
                    player_.StartControlLearn(control);
                else
                    player_.CancelLearn();
            });
        }
        g->addWidget(list, row, 1, 1, 3);
        // currentIndexChanged also fires for changes made in code, hence the showing_ guard. An
        // index of -1 means the list has no current item.
        connect(list, &QComboBox::currentIndexChanged, this, [this, control](int i) {
            if (showing_ || i < 0) return;
            if (control == 0)
                player_.PitchAction = i;
            else
                player_.ControlAction(control) = i;
        });
    };
    // The pitch wheel takes row 5 and the controls follow from row 6, with the leftover height
    // stretched below the last row.
    addAction(0, 5);
    int row = 6;
    for (int32_t c : LiveControls)
        addAction(c, row++);
    g->setRowStretch(row, 1);
    g->setColumnStretch(3, 1);
    return group;
}

QWidget* Tliveform::BuildFiles() {
    auto* group = new QGroupBox("Session");
    auto* g = new QGridLayout(group);
    // Adds a focus-less push button at grid cell (r, c) and connects its click to fn.
    auto button = [&](const char* name, const char* text, int r, int c, auto&& fn) {
        auto* b = new QPushButton(text);
        b->setObjectName(name);
        b->setFocusPolicy(Qt::NoFocus);
        g->addWidget(b, r, c);
        connect(b, &QPushButton::clicked, this, fn);
    };
    button("BitBtn3", "Open session", 0, 0, [this] { OpenSession(); });
    button("BitBtn4", "Save session", 0, 1, [this] { SaveSession(); });
    button("OpenKeysBtn", "Open keys", 1, 0, [this] { OpenKeys(); });
    button("SaveKeysBtn", "Save keys", 1, 1, [this] { SaveKeys(); });
    withKeys_ = new QCheckBox("Save session with keys");
    withKeys_->setObjectName("SaveWithKeysCB");
    withKeys_->setFocusPolicy(Qt::NoFocus);
    g->addWidget(withKeys_, 2, 0, 1, 2);
    return group;
}

QSlider* Tliveform::SpeedSlider(char axis) const {
    // The axis letter's position in "xyzsrf" is the slider index: 'r' gives 4, the play speed
    // slider. strchr finds the terminator for '\0', and the *at test rejects it.
    const char* order = "xyzsrf";
    const char* at = std::strchr(order, axis);
    return at && *at ? speeds_[size_t(at - order)] : nullptr;
}

QToolButton* Tliveform::ControlLearnButton(int control) const {
    // Only controls 1 to 7 have learn buttons; anything else gives null.
    return control > 0 && control < 8 ? controlLearn_[size_t(control)] : nullptr;
}

QComboBox* Tliveform::ActionList(int control) const {
    return control >= 0 && control < 8 ? actions_[size_t(control)] : nullptr;
}

// Looks a push button up by object name, such as "BitBtn3" for Open session.
QPushButton* Tliveform::Button(const char* name) const { return findChild<QPushButton*>(name); }

// Applies a change to the current slot's effect. Nothing happens while showing_ is set, so values
// the window writes itself are not stored back, and nothing happens when no slot is current. Only
// the value panel is repainted, since the edited widget already shows the new value.
template <typename F> void Tliveform::Edit(F&& change) {
    if (showing_) return;
    TLiveEffect* e = player_.CurrentEffect();
    if (!e) return;
    change(*e);
    values_->update();
}

// ---------------------------------------------------------------- showing the model

void Tliveform::ShowPlayer() {
    // A cell's text and tooltip are rewritten only when the text differs, which leaves unchanged
    // cells alone.
    showing_ = true;
    for (int s = 0; s < LiveSlotCount; ++s) {
        const TLiveSlot* slot = player_.Slot(s);
        // Slot s sits at row s % LiveSlotsPerPage, column s / LiveSlotsPerPage, the inverse of
        // column × LiveSlotsPerPage + row.
        QTableWidgetItem* item = grid_->item(s % LiveSlotsPerPage, s / LiveSlotsPerPage);
        const QString text = slot ? Q(slot->CellText) : QString();
        if (item->text() != text) {
            item->setText(text);
            item->setToolTip(slot ? Q(slot->FileName) : QString());
        }
    }
    const int32_t cur = player_.CurrentSlot();
    // While programming, the selection holds the slots the user is picking, so the current cell is
    // not moved.
    if (!player_.Programming()) {
        if (cur >= 0)
            grid_->setCurrentCell(cur % LiveSlotsPerPage, cur / LiveSlotsPerPage);
        else
            grid_->clearSelection();
    }
    current_->setText(Q(player_.CurrentLabel()));
    keyLabel_->setText(Q(player_.KeyLabel));
    learn_->setChecked(player_.Learning());
    program_->setChecked(player_.Programming());
    for (int32_t c : LiveControls)
        controlLearn_[size_t(c)]->setChecked(player_.LearningControl() == c);
    showing_ = false;
    ShowEffect();
    ShowMidi();
}

void Tliveform::ShowEffect() {
    showing_ = true;
    const TLiveEffect* e = player_.CurrentEffect();
    // With no current slot, a default-constructed effect fills the widgets, and they are disabled
    // below.
    const TLiveEffect defaults;
    const TLiveEffect& v = e ? *e : defaults;
    // Speeds become slider hundredths rounded by Nearest: a speed of 0.37 gives 37.
    auto pos = [](double speed) { return int(Nearest(speed * 100)); };
    const int values[6] = {pos(v.SpeedX), pos(v.SpeedY), pos(v.SpeedZ), pos(v.SineSpeed), int(v.PicRep), int(v.Flash)};
    for (size_t i = 0; i < speeds_.size(); ++i) {
        speeds_[i]->setValue(values[i]);
        speeds_[i]->setEnabled(e != nullptr);
    }
    steps_[0]->setValue(v.StepsX);
    steps_[1]->setValue(v.StepsY);
    steps_[2]->setValue(v.StepsZ);
    // The clamp keeps the radio index within 0..2 whatever ChangeColor holds.
    const int mode = std::clamp<int>(v.ChangeColor, 0, 2);
    recolour_[size_t(mode)]->setChecked(true);
    rainbow_->setValue(int(Nearest(v.RainbowRepeat)));
    colourField_->SetMarked(v.Color);
    // SetValues ignores these values while the user drags that rectangle.
    pre_->SetValues(LiveRect(v, TLiveRectKind::Pre));
    post_->SetValues(LiveRect(v, TLiveRectKind::Post));
    for (QWidget* w : std::initializer_list<QWidget*>{steps_[0], steps_[1], steps_[2], rainbow_, colourField_, pre_,
                                                       post_, recolour_[0], recolour_[1], recolour_[2]})
        w->setEnabled(e != nullptr);
    values_->update();
    showing_ = false;
}

void Tliveform::ShowPlayback() {
    showing_ = true;
    const TSettingsValues& s = Settings();
    // The upper limit is at least MinScanSpeed, so the range is never inverted even if scanmax is
    // lower.
    scan_->setRange(TSettingsLimits::MinScanSpeed, std::max<int>(s.scanmax, TSettingsLimits::MinScanSpeed));
    scan_->setValue(playback_.ScanSpeed());
    scanLabel_->setText(Q(TPlaybackController::ScanSpeedText(playback_.ScanSpeed())));
    play_->setChecked(playback_.Playing());
    pause_->setChecked(playback_.Paused());
    projector_->setEnabled(playback_.LaserAvailable());
    projector_->setChecked(playback_.OutputToLaser());
    // The live effects run on the play clock: its pause and its range.
    player_.Clock.Paused = playback_.Paused();
    // The clock's range comes from the engine's T0 and TEnd.
    player_.Clock.RangeBegin = ws_.Engine.T0;
    player_.Clock.RangeEnd = ws_.Engine.TEnd;
    showing_ = false;
}

void Tliveform::ShowMidi() {
    showing_ = true;
    useMidi_->setChecked(player_.UseMidi);
    // "use" stays enabled while MIDI is on, even without a MIDI system, so it can still be
    // switched off; the tooltip then shows the input's error.
    useMidi_->setEnabled(midi_->Available() || player_.UseMidi);
    if (!midi_->Available()) useMidi_->setToolTip(Q(midi_->Error()));
    devices_->setEnabled(player_.UseMidi);
    const int at = devices_->findText(Q(player_.Device));
    // A stored device missing from the list leaves the current entry unchanged.
    if (at >= 0) devices_->setCurrentIndex(at);
    offset_->setValue(player_.Offset);
    offset_->setEnabled(player_.OffsetMode);
    channel_->setValue(player_.Channel);
    anyChannel_->setChecked(player_.AnyChannel);
    hold_->setChecked(player_.Hold);
    // Stored actions are clamped into the list's range, so a value beyond the list picks the
    // nearest end.
    actions_[0]->setCurrentIndex(std::clamp(player_.PitchAction, 0, actions_[0]->count() - 1));
    for (int32_t c : LiveControls)
        actions_[size_t(c)]->setCurrentIndex(std::clamp(player_.ControlAction(c), 0, actions_[size_t(c)]->count() - 1));
    showing_ = false;
}

// ---------------------------------------------------------------- slots and files

void Tliveform::GridClicked(int row, int column) {
    if (player_.Programming()) return; // the cells picked are the slots to assign
    // GridClick takes a 1-based column (page) and row (key).
    player_.GridClick(column + 1, row + 1);
}

void Tliveform::GridMenu(const QPoint& pos) {
    const QModelIndex at = grid_->indexAt(pos);
    if (!at.isValid()) return;
    // The menu acts on the slot under the pointer, not on the selection; a click outside every
    // cell opens no menu.
    const int slot = at.column() * LiveSlotsPerPage + at.row();
    QMenu menu(this);
    connect(menu.addAction("Open files"), &QAction::triggered, this, [this, slot] { OpenFilesInto(slot); });
    QAction* clear = menu.addAction("Clear");
    // Clear is offered only for a slot that holds something.
    clear->setEnabled(player_.Slot(slot) != nullptr);
    connect(clear, &QAction::triggered, this, [this, slot] { player_.ClearSlot(slot); });
    menu.exec(grid_->viewport()->mapToGlobal(pos));
}

// Loads the chosen framelists into slots from firstSlot on; a failure is shown in the key label.
void Tliveform::OpenFilesInto(int firstSlot) {
    const std::vector<std::string> files = questions_->OpenFramelists();
    if (files.empty()) return;
    Report(player_.LoadSlots(firstSlot, files));
}

void Tliveform::OpenSession() {
    const std::string file = questions_->OpenFile("Open session", kSessionFilter);
    if (file.empty()) return;
    // The player stops its slot; the preview goes on, ready for the session's keys.
    Report(player_.OpenSession(file));
    ShowMidi();
}

bool Tliveform::SaveSession() {
    const std::string file = questions_->SaveFile("Save session", kSessionFilter);
    if (file.empty()) return false;
    // A name with no extension gets ".kvs": "show" is saved as "show.kvs", and "show.old" stays as
    // it is.
    const std::string named = QFileInfo(Q(file)).suffix().isEmpty() ? file + ".kvs" : file;
    const TResult r = player_.SaveSession(named, withKeys_->isChecked());
    Report(r);
    // The result lets QueryClose stop the closing when saving fails or is cancelled.
    return r.Ok;
}

void Tliveform::OpenKeys() {
    const std::string file = questions_->OpenFile("Open keys", kKeysOpenFilter);
    if (file.empty()) return;
    Report(player_.OpenKeys(file));
    ShowMidi();
}

bool Tliveform::SaveKeys() {
    const std::string file = questions_->SaveFile("Save keys", kKeysFilter);
    if (file.empty()) return false;
    // Like a session, a name with no extension gets ".kvk".
    const std::string named = QFileInfo(Q(file)).suffix().isEmpty() ? file + ".kvk" : file;
    const TResult r = player_.SaveKeys(named);
    Report(r);
    return r.Ok;
}

// Errors go to the key label and its tooltip; a success leaves the label as it was.
void Tliveform::Report(const TResult& r) {
    if (r.Ok) return;
    keyLabel_->setText(Q(r.Describe()));
    keyLabel_->setToolTip(Q(r.Describe()));
}

// ---------------------------------------------------------------- MIDI

void Tliveform::StartMidi(bool on) {
    // Switching MIDI off stops it in the player and empties the device list.
    if (!on) {
        player_.StopMidi();
        devices_->clear();
        ShowMidi();
        return;
    }
    std::vector<std::string> names;
    // StartMidi fills names with the devices found. The list is refilled before ShowMidi so the
    // stored device can be selected, and any error is reported last so ShowMidi doesn't overwrite
    // it.
    const TResult r = player_.StartMidi(*midi_, names);
    devices_->clear();
    for (const std::string& n : names)
        devices_->addItem(Q(n));
    ShowMidi();
    Report(r);
}

// Runs on the window's thread through the queued call set up in the constructor.
void Tliveform::PollMidi() { player_.Poll(); }

// ---------------------------------------------------------------- window life

void Tliveform::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    setWindowTitle("  Corva liveplayer");
    player_.Show();
    // filtering_ makes sure the filter is installed only once; hideEvent and the destructor remove
    // it.
    if (!filtering_) {
        qApp->installEventFilter(this);
        filtering_ = true;
    }
    // Output first, so the clock's pause and range are current before the player is redrawn.
    ShowPlayback();
    ShowPlayer();
}

void Tliveform::hideEvent(QHideEvent* event) {
    if (filtering_) {
        qApp->removeEventFilter(this);
        filtering_ = false;
    }
    QWidget::hideEvent(event);
}

// Asks about keys first, then about the session. Cancel, or a save that fails or is cancelled,
// keeps the window open. No clears the changed flag so the question isn't asked again.
bool Tliveform::QueryClose() {
    if (player_.KeysChanged) {
        switch (questions_->Ask("Save key assignment?", "Key assignment has changed")) {
        case TAnswer::Cancel:
            return false;
        case TAnswer::Yes:
            if (!SaveKeys()) return false;
            break;
        case TAnswer::No:
            player_.KeysChanged = false;
            break;
        }
    }
    if (player_.SessionChanged) {
        switch (questions_->Ask("Save session?", "Session has changed")) {
        case TAnswer::Cancel:
            return false;
        case TAnswer::Yes:
            if (!SaveSession()) return false;
            break;
        case TAnswer::No:
            player_.SessionChanged = false;
            break;
        }
    }
    return true;
}

void Tliveform::closeEvent(QCloseEvent* event) {
    if (!QueryClose()) {
        event->ignore();
        return;
    }
    // Only once closing is agreed: playback stops, the player closes and its settings are written.
    playback_.Stop();
    player_.Close();
    player_.WriteSettings(Settings());
    event->accept();
}

// Returns true when the key event belongs to the live player, which keeps it from the watched
// widget.
bool Tliveform::HandleKey(QKeyEvent* key, QObject* watched) {
    TLiveKey k;
    uint32_t mods = 0;
    if (!LiveKeyOf(key, k, mods)) return false;
    // Dialogs and open menus keep their keys.
    if (QApplication::activeModalWidget() || QApplication::activePopupWidget()) return false;
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w) return false;
    // Keys at or after TLiveKey::X in its order count as letter keys and get the extra checks
    // below.
    const bool letter = k >= TLiveKey::X;
    if (letter) {
        if (IsTextField(QApplication::focusWidget()) || IsTextField(w)) return false;
        // Outside this window Ctrl with a letter stays the main window's command (Ctrl+S, Ctrl+X).
        if ((mods & ModCtrl) && w->window() != this) return false;
        // Letter keys change the current effect, so without one they pass on to the rest of the
        // application.
        if (!player_.CurrentEffect()) return false;
    }
    if (key->type() == QEvent::ShortcutOverride) {
        // Accepting ShortcutOverride makes Qt deliver the key as a key press instead of running a
        // shortcut bound to it; the KeyPress that follows comes back through this filter.
        key->accept();
        return true;
    }
    // A function key held down would restart its slot at every repeat.
    if (!letter && key->isAutoRepeat()) return true;
    // The player decides whether it used the key, and an unused key goes on to its widget.
    return player_.KeyDown(k, mods);
}

bool Tliveform::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress:
        // ShortcutOverride and KeyPress both go to HandleKey, so the key is claimed before any
        // shortcut sees it.
        if (HandleKey(static_cast<QKeyEvent*>(event), watched)) return true;
        break;
    case QEvent::MouseButtonPress:
        // A click on the grid outside the slot cells acts as Esc.
        if (watched == grid_->viewport()) {
            auto* m = static_cast<QMouseEvent*>(event);
            // indexAt gives an invalid index for a point below or beside the cells.
            if (m->button() == Qt::LeftButton && !grid_->indexAt(m->position().toPoint()).isValid()) player_.Stop();
        }
        break;
    default:
        break;
    }
    // Every event not claimed above goes on to its target.
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------- "Use in liveplayer"

QMenu* BuildUseInLivePlayerMenu(TWorkspace& ws, QWidget* parent, std::function<void(const TResult&)> failed) {
    // The menu has a submenu per page with one action per function key, plus "Next free location".
    // It is disabled when no scene is selected or the workspace has no live player.
    auto* menu = new QMenu("Use in liveplayer", parent);
    menu->setEnabled(!ws.Timeline.SelectedScenes.empty() && ws.Live);
    // use holds ws by reference, so the menu must not outlive the workspace.
    auto use = [&ws, parent, failed](int key, int page) {
        // Nothing happens while the engine's thread is playing.
        if (!ws.Live || ws.Engine.ThreadPlaying()) return;
        // Key 0 on page 1 asks for the next free location, as the last menu entry passes.
        const int32_t slot = UseInLiveSlot(*ws.Live, key, page);
        if (slot < 0) return; // no free cell: nothing happens
        const TSettingsValues& s = Settings();
        // Recording uses the scan speed, no-return and correction settings that apply when
        // exporting.
        TRecordOptions options;
        options.ScanSpeed = s.scanspeed;
        options.NoReturn = s.noreturn;
        options.UseCorrection = s.useUGCOnExport;
        const TResult r = UseInLivePlayer(*ws.Live, ws.Timeline, slot, TempFolder(), options);
        if (r.Ok) return;
        // A caller-supplied handler takes the failure; without one, a message box shows it.
        if (failed)
            failed(r);
        else
            QMessageBox::information(parent, "Use in liveplayer", Q(r.Describe()));
    };
    const char* pages[4] = {"F-Key", "Shift + F-Key", "Ctrl + F-Key", "Shift + Ctrl + F-Key"};
    for (int p = 1; p <= 4; ++p) {
        QMenu* sub = menu->addMenu(pages[p - 1]);
        for (int k = 1; k <= LiveSlotsPerPage; ++k)
            QObject::connect(sub->addAction(QString("F%1").arg(k)), &QAction::triggered, menu, [use, k, p] { use(k, p); });
    }
    QObject::connect(menu->addAction("Next free location"), &QAction::triggered, menu, [use] { use(0, 1); });
    return menu;
}

} // namespace corva::gui
