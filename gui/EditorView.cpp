/*
 * Puts the frame editor's Qt widgets in front of TEditorController: the paint box, the scroll box
 * around it, the navigator, the palette, the layer list, and the form that assembles them with the
 * tool bar, the side column and the context menu. Mouse and key input goes to the controller in
 * widget pixels, with the modifiers packed into TShiftState. The controller answers through its
 * event stream, which the form subscribes to in OnEvent and turns into repaints, view updates and
 * control refreshes. While the form writes controller state into its controls, updating_ is set so
 * the controls' change signals do not echo back into the controller. The scroll box's applying_
 * does the same for its scroll bars.
 */
#include "gui/EditorView.h"

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/Frame.h"
#include "editor/DisplayableObject.h"
#include "editor/EditorProg.h"
#include "editor/GRScene.h"
#include "editor/OutlineFont.h"
#include "editor/Shapes.h"
#include "editor/TextFonts.h"
#include "gui/QtCanvas.h"

namespace corva::gui {

// The braces fill TShiftState in the order Shift, Ctrl, Alt, so this order must match the struct's
// members.
TShiftState ToShiftState(Qt::KeyboardModifiers m) {
    return {m.testFlag(Qt::ShiftModifier), m.testFlag(Qt::ControlModifier), m.testFlag(Qt::AltModifier)};
}

RgbImage ToRgbImage(const QImage& image) {
    RgbImage out;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    out.Width = rgb.width();
    out.Height = rgb.height();
    out.Bytes.resize(size_t(out.Width) * size_t(out.Height) * 3);
    for (int y = 0; y < out.Height; ++y)
        std::copy_n(rgb.constScanLine(y), size_t(out.Width) * 3,
                    out.Bytes.begin() + ptrdiff_t(size_t(y) * out.Width * 3));
    return out;
}

namespace {

// Every button other than right and middle maps to Left.
TMouseButton ToButton(Qt::MouseButton b) {
    switch (b) {
    case Qt::RightButton:
        return TMouseButton::Right;
    case Qt::MiddleButton:
        return TMouseButton::Middle;
    default:
        return TMouseButton::Left;
    }
}

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

} // namespace

// ---- the paint box

TEditorCanvas::TEditorCanvas(TEditorController& ctl, QWidget* parent) : QWidget(parent), ctl_(ctl) {
    // Mouse tracking lets moves without a held button reach the controller.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    // Qt does not erase the widget before each paint, so the picture is whatever ctl_.Paint and
    // the background image draw.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAccessibleName("Frame editor canvas");
    setAccessibleDescription(
        "The frame being edited: draw with the chosen tool, pick and drag objects and their handles");
}

QRect TEditorCanvas::BackgroundRect() const {
    const TEditorView& v = ctl_.View();
    // The frame area on the paint box, wherever the view scrolled to.
    const int left = v.ToPixelX(0), top = v.ToPixelY(0);
    // The frame is the coordinate range 0 to 4095 on both axes, converted to paint box pixels by
    // the view.
    const QRect frame(left, top, v.ToPixelX(4095) - left, v.ToPixelY(4095) - top);
    // The picture fills the whole frame unless Keep aspect is on and the picture is not square. In
    // that case it is scaled to fit and centred: an 800 by 400 picture in a 400 by 400 frame
    // becomes 400 by 200 at 100 pixels below the frame's top.
    if (!keepAspect_ || background_.isNull() || background_.width() == background_.height()) return frame;
    QSize size = background_.size();
    size.scale(frame.size(), Qt::KeepAspectRatio);
    return QRect(frame.left() + (frame.width() - size.width()) / 2,
                 frame.top() + (frame.height() - size.height()) / 2, size.width(), size.height());
}

void TEditorCanvas::paintEvent(QPaintEvent*) {
    QPainter p(this);
    TQtCanvas canvas(p);
    ctl_.Paint(canvas);
    if (backgroundShown_ && !background_.isNull()) {
        // Behind the drawing: the laser lines stay bright on top of the picture.
        p.save();
        // The picture is painted after the drawing, but Screen blending never gives a result
        // darker than either source.
        p.setCompositionMode(QPainter::CompositionMode_Screen);
        p.drawImage(BackgroundRect(), background_);
        p.restore();
    }
}

void TEditorCanvas::mousePressEvent(QMouseEvent* e) {
    // Taking focus on a click lets the following keys reach keyPressEvent.
    setFocus(Qt::MouseFocusReason);
    const QPoint pos = e->position().toPoint();
    ctl_.MouseDown(ToButton(e->button()), ToShiftState(e->modifiers()), pos.x(), pos.y());
}

void TEditorCanvas::mouseMoveEvent(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
    ctl_.MouseMove(ToShiftState(e->modifiers()), pos.x(), pos.y());
}

void TEditorCanvas::mouseReleaseEvent(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
    ctl_.MouseUp(ToButton(e->button()), ToShiftState(e->modifiers()), pos.x(), pos.y());
}

void TEditorCanvas::keyPressEvent(QKeyEvent* e) {
    // Only keys whose name is one character, such as "A" or "5", go to the controller. A key the
    // controller declines, or a named key such as "Esc", goes on to QWidget.
    const QString text = QKeySequence(e->key()).toString();
    if (text.size() == 1 && ctl_.KeyDown(char32_t(text.at(0).unicode()), ToShiftState(e->modifiers())))
        return;
    QWidget::keyPressEvent(e);
}

// ---- the scroll box

TEditorScrollBox::TEditorScrollBox(TEditorController& ctl, QWidget* parent) : QScrollArea(parent), ctl_(ctl) {
    // The paint box is not resized by the scroll area; ApplyView sets its size from the view.
    canvas_ = new TEditorCanvas(ctl);
    setWidget(canvas_);
    setWidgetResizable(false);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    // Around the square surface, darker than its grey, so the frame's edge stays visible.
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(40, 40, 44));
    setPalette(pal);
    viewport()->setPalette(pal);
    viewport()->setAutoFillBackground(true);
    setMinimumSize(120, 120);
    // User scrolling is passed to the controller. applying_ suppresses the value changes caused by
    // ApplyView's own setValue calls.
    auto scrolled = [this] {
        if (!applying_) ctl_.Scrolled(horizontalScrollBar()->value(), verticalScrollBar()->value());
    };
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, scrolled);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, scrolled);
}

void TEditorScrollBox::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    // The whole client area, scroll bars or not: the 24-pixel allowance makes room for them.
    const QRect r = contentsRect();
    ctl_.SetClientSize(r.width(), r.height());
    // ApplyView reads the view only after the controller has the new client size.
    ApplyView();
}

void TEditorScrollBox::ApplyView() {
    const TEditorView& v = ctl_.View();
    applying_ = true;
    // Both scroll bars are switched on or off together, as the view says.
    const Qt::ScrollBarPolicy policy = v.ScrollBars ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
    setHorizontalScrollBarPolicy(policy);
    setVerticalScrollBarPolicy(policy);
    // The paint box is resized before the scroll values are set, so the bars' ranges can already
    // hold ScrollX and ScrollY.
    canvas_->resize(v.BoxWidth, v.BoxHeight);
    horizontalScrollBar()->setValue(v.ScrollX);
    verticalScrollBar()->setValue(v.ScrollY);
    applying_ = false;
    canvas_->update();
}

// ---- the navigator

TEditorNavigator::TEditorNavigator(TEditorController& ctl, TEditorProg& prog, QWidget* parent)
    : QWidget(parent), ctl_(ctl), prog_(prog) {
    setAccessibleName("Navigator");
    setAccessibleDescription(
        "The whole frame with the part shown in the editor; drag the rectangle to move the view");
    setMinimumSize(60, 60);
}

void TEditorNavigator::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Every resize tells the view the navigator's new size.
    ctl_.View().SetNavigatorSize(width(), height());
}

void TEditorNavigator::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    TQtCanvas canvas(p);
    if (TGRScene* s = prog_.CurrentScene())
        if (TFrameObj* f = s->GetOutput()) f->Draw(canvas, width(), height(), 0, 0, false);
    const TGRZoomSet& z = ctl_.View().Current;
    const double sx = ctl_.View().PreviewScaleX, sy = ctl_.View().PreviewScaleY;
    p.setPen(QPen(QColor(255, 255, 0), 1, Qt::DashLine));
    p.setBrush(Qt::NoBrush);
    // The visible part of the frame, in frame units, is scaled by the preview scales. The
    // rectangle is shrunk by a pixel on the right and bottom so the 1-pixel pen stays inside.
    p.drawRect(
        QRectF(z.OriginX * sx, z.OriginY * sy, z.ViewWidth * sx, z.ViewHeight * sy).adjusted(0, 0, -1, -1));
}

void TEditorNavigator::mousePressEvent(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
    // A pan starts only for a left press that the controller accepts. Other presses leave moves
    // and releases ignored.
    panning_ = e->button() == Qt::LeftButton && ctl_.NavigatorDown(pos.x(), pos.y());
}

void TEditorNavigator::mouseMoveEvent(QMouseEvent* e) {
    if (!panning_) return;
    const QPoint pos = e->position().toPoint();
    ctl_.NavigatorMove(pos.x(), pos.y());
}

void TEditorNavigator::mouseReleaseEvent(QMouseEvent*) {
    // NavigatorUp is called only to end a pan that NavigatorDown accepted.
    if (panning_) ctl_.NavigatorUp();
    panning_ = false;
}

// ---- the palette

TEditorPaletteBox::TEditorPaletteBox(TEditorController& ctl, QWidget* parent) : QWidget(parent), ctl_(ctl) {
    setAccessibleName("Colour palette");
    setAccessibleDescription("Click a colour to draw with it; double click to change a colour");
    menu_ = new QMenu(this);
    // The object names let the actions be found by name.
    menu_->addAction("Save palette", this, [this] { SavePalette(); })->setObjectName("SavePalette");
    menu_->addAction("Load palette", this, [this] { LoadPalette(); })->setObjectName("LoadPalette");
    // Has no effect in the editor it comes from either; kept so the menu reads the same.
    menu_->addAction("Pick color")->setObjectName("PickColor");
    // The size is fixed at the swatch grid plus 4 pixels.
    setFixedSize(sizeHint());
}

QSize TEditorPaletteBox::sizeHint() const {
    return {TPalette::Columns * TPalette::SwatchSize + 4, TPalette::Rows * TPalette::SwatchSize + 4};
}

void TEditorPaletteBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const TPalette& pal = ctl_.Palette();
    for (int32_t i = 0; i < TPalette::Count; ++i) {
        int32_t l, t, r, b;
        TPalette::SwatchRect(i, height(), l, t, r, b);
        // SwatchRect's right and bottom edges are exclusive, so one is taken off each for the
        // cell.
        const QRect cell(QPoint(l, t), QPoint(r - 1, b - 1));
        p.fillRect(cell, ToQColor(pal.Colors[size_t(i)]));
        // The raised swatch gets a bevel with light top and left edges and dark bottom and right
        // edges.
        if (i == pal.Raised) {
            p.setPen(Qt::white);
            p.drawLine(cell.topLeft(), cell.topRight());
            p.drawLine(cell.topLeft(), cell.bottomLeft());
            p.setPen(QColor(60, 60, 60));
            p.drawLine(cell.bottomLeft(), cell.bottomRight());
            p.drawLine(cell.topRight(), cell.bottomRight());
        }
    }
}

void TEditorPaletteBox::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    const QPoint pos = e->position().toPoint();
    const int32_t i = TPalette::SwatchAt(pos.x(), pos.y(), height());
    // SwatchAt returns a negative index outside every swatch, so clicks between cells do nothing.
    if (i >= 0) ctl_.PaletteClick(i);
}

void TEditorPaletteBox::mouseDoubleClickEvent(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
    const int32_t i = TPalette::SwatchAt(pos.x(), pos.y(), height());
    if (i < 0) return;
    // The colour dialog opens at the swatch's colour. Cancel returns an invalid colour, which
    // leaves the swatch as it was.
    const QColor c = QColorDialog::getColor(ToQColor(ctl_.Palette().Colors[size_t(i)]), this);
    if (c.isValid()) ctl_.SetSwatchColor(i, Rgb(uint8_t(c.red()), uint8_t(c.green()), uint8_t(c.blue())));
}

void TEditorPaletteBox::contextMenuEvent(QContextMenuEvent* e) {
    menu_->popup(e->globalPos());
}

void TEditorPaletteBox::SavePalette(const QString& file) {
    // An empty name asks the user. A given name is used without a dialog, and a cancelled dialog
    // stops here.
    const QString name =
        file.isEmpty() ? QFileDialog::getSaveFileName(this, "Save palette", {}, "Kestavel Palette (*.kvp)")
                       : file;
    if (name.isEmpty()) return;
    const TResult r = ctl_.SavePalette(name.toStdString());
    // A failed save shows the result's own description in a warning.
    if (!r) QMessageBox::warning(this, "Save palette", Q(r.Describe()));
}

void TEditorPaletteBox::LoadPalette(const QString& file) {
    const QString name =
        file.isEmpty() ? QFileDialog::getOpenFileName(this, "Load Palette", {}, "Kestavel Palette (*.kvp)")
                       : file;
    if (name.isEmpty()) return;
    const TResult r = ctl_.LoadPalette(name.toStdString());
    // A failed load shows the result's own description, and the controller keeps whatever it had.
    if (!r) QMessageBox::warning(this, "Load Palette", Q(r.Describe()));
}

// ---- the layer list

TLayerList::TLayerList(TEditorController& ctl, TEditorProg& prog, QWidget* parent)
    : QTreeWidget(parent), ctl_(ctl), prog_(prog) {
    setColumnCount(3);
    setHeaderLabels({"Layer", "Active", "Visible"});
    setHeaderHidden(true);
    setRootIsDecorated(false);
    setColumnWidth(0, 130);
    setColumnWidth(1, 20);
    setColumnWidth(2, 20);
    setDragDropMode(QAbstractItemView::InternalMove);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setAccessibleName("Layers");
    setAccessibleDescription("The five layers: A marks an active layer, V a visible one");
    // The height fits five rows of 18 pixels plus 6 pixels, which matches the five rows Refresh
    // builds.
    setFixedHeight(5 * 18 + 6);
    Refresh();
}

void TLayerList::Refresh() {
    clear();
    for (int32_t row = 0; row < 5; ++row) {
        // Display rows need not follow layer order; LayerOfRow maps each row to its index in
        // prog_.Layers.
        const int32_t index = ctl_.LayerOfRow(row);
        const TLayer& layer = prog_.Layers[size_t(index)];
        auto* item = new QTreeWidgetItem(this);
        item->setText(0, Q(layer.Name));
        item->setText(1, layer.Active ? "A" : "");
        item->setText(2, layer.Visible ? "V" : "");
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled |
                       Qt::ItemNeverHasChildren);
        // The selection is taken from the program's current layer, not from the tree.
        if (index == prog_.CurrentLayer) item->setSelected(true);
    }
}

void TLayerList::mousePressEvent(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
    QTreeWidgetItem* item = itemAt(pos);
    if (!item || e->button() != Qt::LeftButton) {
        QTreeWidget::mousePressEvent(e);
        return;
    }
    const int row = indexOfTopLevelItem(item);
    // Where the press lands decides the action: the Visible column toggles visibility, and the
    // Active column toggles activity. The name column selects the row, except for the 5 pixels
    // just before the Active column, where nothing is toggled or selected.
    const int activeLeft = columnViewportPosition(1), visibleLeft = columnViewportPosition(2);
    if (pos.x() >= visibleLeft)
        ctl_.ToggleLayerVisible(row);
    else if (pos.x() >= activeLeft)
        ctl_.ToggleLayerActive(row);
    else if (pos.x() < activeLeft - 5)
        ctl_.SelectLayerRow(row);
    // Keep the drag start for reordering; the selection itself follows the model on refresh.
    QTreeWidget::mousePressEvent(e);
    // The items are rebuilt from the model after any toggle or selection.
    Refresh();
}

void TLayerList::dropEvent(QDropEvent* e) {
    QTreeWidgetItem* dragged = currentItem();
    QTreeWidgetItem* target = itemAt(e->position().toPoint());
    // With IgnoreAction the tree moves no item itself. The controller reorders the rows and
    // Refresh rebuilds them.
    e->setDropAction(Qt::IgnoreAction);
    e->accept();
    // A drop needs both the dragged and the target item. A drop on empty space only refreshes.
    if (dragged && target) ctl_.MoveLayerRow(indexOfTopLevelItem(dragged), indexOfTopLevelItem(target));
    Refresh();
}

// ---- the editor form

TEditorForm::TEditorForm(TEditorProg& prog, QWidget* parent)
    : QWidget(parent), prog_(prog), ctl_(*prog.Controller) {
    setAccessibleName("Frame editor");
    // The default letters are created once and live as long as the program. prog_ keeps only a raw
    // pointer to them.
    if (!prog_.Letters) {
        // The letters every new text starts with, while no show names a font of its own.
        static std::shared_ptr<TGlyphLetters> defaultLetters = DefaultLetterSource();
        prog_.Letters = defaultLetters.get();
    }
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(2);
    outer->addWidget(BuildTools());

    auto* middle = new QHBoxLayout;
    middle->setSpacing(2);
    scroll_ = new TEditorScrollBox(ctl_);
    // The filter sees the canvas's presses so the form can emit CanvasClicked.
    scroll_->Canvas()->installEventFilter(this);
    middle->addWidget(scroll_, 1);
    // The side column scrolls when the editor is short, so that no control covers another.
    auto* sideScroll = new QScrollArea;
    sideScroll->setWidget(BuildSide());
    sideScroll->setWidgetResizable(true);
    sideScroll->setFrameShape(QFrame::NoFrame);
    sideScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The width adds the vertical scroll bar's width to the side's fixed 186 pixels, so the side
    // column is not squeezed when the bar appears.
    sideScroll->setFixedWidth(186 + sideScroll->verticalScrollBar()->sizeHint().width());
    middle->addWidget(sideScroll);
    outer->addLayout(middle, 1);

    auto* statusBar = new QHBoxLayout;
    statusBar->setSpacing(2);
    const char* names[] = {"Position", "Size", "Emissions"};
    // One label is made for each status_ entry, and names has three, so status_ must hold no more
    // than three.
    for (size_t i = 0; i < status_.size(); ++i) {
        auto* l = new QLabel;
        l->setObjectName(QString("StatusPanel%1").arg(i + 1));
        l->setFixedWidth(70);
        l->setFrameShape(QFrame::Panel);
        l->setFrameShadow(QFrame::Sunken);
        l->setAccessibleName(names[i]);
        status_[i] = l;
        statusBar->addWidget(l);
    }
    statusBar->addStretch(1);
    outer->addLayout(statusBar);

    BuildContextMenu();
    // Every controller event goes to OnEvent. The destructor cancels the subscription so no event
    // reaches a destroyed form.
    sub_ = ctl_.Events.Subscribe([this](TEditorEvent e) { OnEvent(e); });
    UpdateButtons();
    UpdateStatus();
    UpdatePages();
}

TEditorForm::~TEditorForm() {
    sub_.Cancel();
}

bool TEditorForm::eventFilter(QObject* watched, QEvent* event) {
    // CanvasClicked is emitted before the canvas handles the press. The filter never consumes the
    // event.
    if (watched == Canvas() && event->type() == QEvent::MouseButtonPress) emit CanvasClicked();
    return QWidget::eventFilter(watched, event);
}

QToolButton* TEditorForm::AddButton(QWidget* bar, const QString& name, const QString& text,
                                    const QString& hint) {
    auto* b = new QToolButton(bar);
    b->setObjectName(name);
    b->setText(text);
    b->setToolTip(hint);
    b->setStatusTip(hint);
    // The buttons show short marks, so a screen reader says the hint.
    b->setAccessibleName(hint);
    b->setAutoRaise(true);
    bar->layout()->addWidget(b);
    // Buttons are kept by object name. Button returns null for a name that was never added.
    buttons_.insert(name, b);
    return b;
}

QToolButton* TEditorForm::Button(const QString& name) const {
    return buttons_.value(name);
}
QAction* TEditorForm::Action(const QString& name) const {
    return actions_.value(name);
}

QWidget* TEditorForm::BuildTools() {
    auto* bar = new QWidget;
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const struct {
        TEditorTool tool;
        const char* name;
        const char* text;
        const char* hint;
    } tools[] = {
        {TEditorTool::Select, "Select", "↖", "Select"},
        {TEditorTool::ZoomIn, "ZoomIn", "+", "Zoom in"},
        {TEditorTool::RectRegio, "RectRegio", "⬚", "Select region"},
        {TEditorTool::Rectangle, "Rectangle", "□", "Draw rectangle"},
        {TEditorTool::Ellipse, "Ellipse", "○", "Draw ellipse"},
        {TEditorTool::Line, "Line", "╱", "Draw line"},
        {TEditorTool::PolyLine, "PolyLine", "⌇", "Draw polyline"},
        {TEditorTool::Freehand, "Freehand", "~", "Draw freehand (equally spaced)"},
        {TEditorTool::FreehandTime, "FreehandTime", "≈", "Draw freehand (equally timed)"},
        {TEditorTool::BSpline, "BSpline", "∿", "Draw bspline"},
        {TEditorTool::Text, "Text", "T", "Draw text"},
        {TEditorTool::Beam, "Beam", "✱", "Draw beam"},
    };
    for (const auto& t : tools) {
        QToolButton* b = AddButton(bar, t.name, QString::fromUtf8(t.text), t.hint);
        b->setCheckable(true);
        const TEditorTool tool = t.tool;
        // The tool is captured by value because the table is local to this function.
        connect(b, &QToolButton::clicked, this, [this, tool] {
            // Shift held on the button keeps the tool for many objects.
            ctl_.SetTool(tool, QApplication::keyboardModifiers().testFlag(Qt::ShiftModifier));
            UpdateButtons();
        });
    }
    layout->addSpacing(6);
    const struct {
        const char* name;
        const char* text;
        const char* hint;
        std::function<void(TEditorController&)> run;
    } commands[] = {
        {"ZoomOut", "−", "Zoom out", [](TEditorController& c) { c.ZoomOut(); }},
        {"DelSelection", "✕", "Delete selected object (Ctrl+Shift+D)",
         [](TEditorController& c) { c.DeleteSelection(); }},
        {"EditorCopySB", "⎘", "Copy objects (Ctrl+Shift+C)", [](TEditorController& c) { c.Copy(); }},
        {"EditorCutSB", "✂", "Cut objects (Ctrl+Shift+X)", [](TEditorController& c) { c.Cut(); }},
        {"EditorPasteSB", "⎀", "Paste objects (Ctrl+Shift+V)", [](TEditorController& c) { c.Paste(); }},
        {"UndoEditSB", "↶", "Undo (scene)", [](TEditorController& c) { c.Undo(); }},
        {"SpeedButton30", "∅", "Clear frame", [](TEditorController& c) { c.ClearScene(); }},
        {"Group", "G", "Group Objects", [](TEditorController& c) { c.Group(); }},
        {"Ungroup", "U", "Ungroup Objects", [](TEditorController& c) { c.Ungroup(); }},
    };
    for (const auto& c : commands) {
        QToolButton* b = AddButton(bar, c.name, QString::fromUtf8(c.text), c.hint);
        // The function is copied into the slot because the commands array ends with this function.
        auto run = c.run;
        connect(b, &QToolButton::clicked, this, [this, run] {
            run(ctl_);
            UpdateButtons();
        });
    }
    layout->addSpacing(6);
    QToolButton* load = AddButton(bar, "ShowBGSB", "▣", "Load background image");
    connect(load, &QToolButton::clicked, this, [this] { LoadBackground(); });
    QToolButton* onOff = AddButton(bar, "BGBmpSB", "◧", "Turn background image on/off");
    onOff->setCheckable(true);
    onOff->setChecked(true);
    // Toggling only shows or hides the picture; the picture itself is kept.
    connect(onOff, &QToolButton::toggled, this, [this](bool on) { Canvas()->SetBackgroundShown(on); });
    layout->addStretch(1);
    return bar;
}

QWidget* TEditorForm::BuildSide() {
    auto* side = new QWidget;
    side->setFixedWidth(186);
    side->setObjectName("EditorSide");
    auto* v = new QVBoxLayout(side);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(3);
    navigator_ = new TEditorNavigator(ctl_, prog_);
    navigator_->setFixedSize(100, 100);
    v->addWidget(navigator_, 0, Qt::AlignHCenter);
    layers_ = new TLayerList(ctl_, prog_);
    v->addWidget(layers_);

    // The accent of the selection and the colour it is drawn in.
    auto* accentRow = new QHBoxLayout;
    auto* accentLabel = new QLabel("Accent");
    accent_ = new QSpinBox;
    accent_->setObjectName("AccentSE");
    accent_->setRange(0, 255);
    accent_->setAccessibleName("Accentuation");
    accentLabel->setBuddy(accent_);
    // While updating_ is set, values written by UpdateButtons are not sent back to the controller.
    connect(accent_, &QSpinBox::valueChanged, this, [this](int n) {
        if (!updating_) ctl_.SetAccent(n);
    });
    accentColor_ = new QToolButton;
    accentColor_->setObjectName("AccentColorSB");
    accentColor_->setText("◐");
    accentColor_->setCheckable(true);
    accentColor_->setToolTip("Select accentuation color");
    accentColor_->setAccessibleName("Select accentuation color");
    connect(accentColor_, &QToolButton::toggled, this, [this](bool on) {
        if (!updating_) ctl_.SetAccentButtonDown(on);
    });
    // The accent colour button is registered by name like the tool buttons, so Button can find it.
    buttons_.insert("AccentColorSB", accentColor_);
    accentRow->addWidget(accentLabel);
    accentRow->addWidget(accent_, 1);
    accentRow->addWidget(accentColor_);
    auto* accentBox = new QWidget;
    accentBox->setObjectName("AccentPanel");
    accentBox->setLayout(accentRow);
    accentRow->setContentsMargins(0, 0, 0, 0);
    v->addWidget(accentBox);

    // The text page: the text of the picked or new text object, and its font.
    textPage_ = new QWidget;
    textPage_->setObjectName("TextPage");
    auto* t = new QVBoxLayout(textPage_);
    t->setContentsMargins(0, 0, 0, 0);
    t->setSpacing(2);
    textEdit_ = new QLineEdit;
    textEdit_->setObjectName("TextEdit");
    textEdit_->setAccessibleName("Text");
    connect(textEdit_, &QLineEdit::textEdited, this, [this](const QString& s) {
        // textEdited fires only for typing, not for setText, so UpdatePages can fill the field
        // without applying the text again.
        if (!updating_) ctl_.ApplyText(s.toStdU16String());
    });
    t->addWidget(textEdit_);
    auto* fontButton = new QPushButton("Font...");
    fontButton->setObjectName("TextFontButton");
    // The platform's font dialog: its families are fontconfig's, and FreeType builds the letters
    // from the same files.
    connect(fontButton, &QPushButton::clicked, this, [this] {
        TGRText* text = ctl_.TextPage();
        if (!text) return;
        bool ok = false;
        // The dialog starts at the text's own font family at 28 points.
        const QFont chosen = QFontDialog::getFont(&ok, QFont(Q(text->FontName), 28), this, "Font");
        if (!ok) return;
        TOutlineFont font;
        font.Name = chosen.family().toStdString();
        // pointSize is -1 for a font sized in pixels; the floor keeps the size at least 1.
        font.Size = std::max(1, chosen.pointSize());
        font.StyleBits =
            uint8_t((chosen.bold() ? TOutlineFont::Bold : 0) | (chosen.italic() ? TOutlineFont::Italic : 0));
        SetTextOutlineFont(*text, font, prog_.Letters);
        // The scene is invalidated, the canvas repainted and FrameEdited emitted, as the vector
        // font choice below also does.
        if (TGRScene* s = prog_.CurrentScene()) s->Invalidate();
        Canvas()->update();
        emit FrameEdited();
    });
    t->addWidget(fontButton);
    auto* vectorRow = new QHBoxLayout;
    vectorFont_ = new QComboBox;
    vectorFont_->setObjectName("VectorFontCB");
    vectorFont_->setAccessibleName("Select Kestavel font");
    vectorFont_->setToolTip("Select Kestavel font");
    vectorSize_ = new QComboBox;
    vectorSize_->setObjectName("VectorSizeCB");
    vectorSize_->setAccessibleName("Size");
    for (int32_t size : VectorFontSizes)
        vectorSize_->addItem(QString::number(size), size);
    // Index 3 is the size chosen at first, so VectorFontSizes needs at least four entries.
    vectorSize_->setCurrentIndex(3);
    auto applyVector = [this] {
        TGRText* text = ctl_.TextPage();
        // Nothing is applied while the form updates itself, without a text page, or before
        // UpdatePages has listed the vector fonts.
        if (updating_ || !text || vectorFont_->currentIndex() < 0) return;
        SetTextVectorFont(*text, vectorFont_->currentText().toStdString(), vectorSize_->currentData().toInt(),
                          prog_.Letters);
        if (TGRScene* s = prog_.CurrentScene()) s->Invalidate();
        Canvas()->update();
        emit FrameEdited();
    };
    // activated fires only for a choice the user makes, not for one set in code.
    connect(vectorFont_, &QComboBox::activated, this, applyVector);
    connect(vectorSize_, &QComboBox::activated, this, applyVector);
    vectorRow->addWidget(vectorFont_, 1);
    vectorRow->addWidget(vectorSize_);
    t->addLayout(vectorRow);
    v->addWidget(textPage_);

    // The point page of a picked polyline: which point, add one after it, delete it.
    pointPage_ = new QWidget;
    pointPage_->setObjectName("PointPage");
    auto* pp = new QHBoxLayout(pointPage_);
    pp->setContentsMargins(0, 0, 0, 0);
    pointSlider_ = new QSlider(Qt::Horizontal);
    pointSlider_->setObjectName("PointTB");
    pointSlider_->setAccessibleName("Point");
    connect(pointSlider_, &QSlider::valueChanged, this, [this](int i) {
        if (!updating_) ctl_.SetPolyPoint(i);
    });
    pp->addWidget(pointSlider_, 1);
    auto pointButton = [this, pp](const char* name, const char* text, const char* hint, auto run) {
        auto* b = new QToolButton;
        b->setObjectName(name);
        b->setText(QString::fromUtf8(text));
        b->setToolTip(hint);
        b->setAccessibleName(hint);
        buttons_.insert(name, b);
        connect(b, &QToolButton::clicked, this, [this, run] {
            run(ctl_);
            // The pages are refreshed after adding or deleting a point, so the slider's range
            // follows the new point count.
            UpdatePages();
        });
        pp->addWidget(b);
    };
    pointButton("AddPointSB", "+", "Add point", [](TEditorController& c) { c.AddPolyPoint(); });
    pointButton("DelPointSB", "−", "Delete point", [](TEditorController& c) { c.DeletePolyPoint(); });
    pointEnable_ = new QCheckBox("enable");
    pointEnable_->setObjectName("PointEnableCB");
    connect(pointEnable_, &QCheckBox::toggled, this, [this](bool on) {
        if (!updating_) ctl_.SetPointPageEnabled(on);
    });
    pp->addWidget(pointEnable_);
    v->addWidget(pointPage_);

    v->addStretch(1);
    palette_ = new TEditorPaletteBox(ctl_);
    v->addWidget(palette_, 0, Qt::AlignLeft | Qt::AlignBottom);
    return side;
}

void TEditorForm::BuildContextMenu() {
    context_ = new QMenu(this);
    context_->setObjectName("EditorMenu");
    auto add = [this](const QString& name, const QString& text, std::function<void()> run) {
        QAction* a = context_->addAction(text, this, [this, run] {
            run();
            UpdateButtons();
        });
        a->setObjectName(name);
        actions_.insert(name, a);
        return a;
    };
    add("MenuDelete", "Delete", [this] { ctl_.DeleteSelection(); });
    add("MenuCopy", "Copy", [this] { ctl_.Copy(); });
    add("MenuCut", "Cut", [this] { ctl_.Cut(); });
    add("MenuPaste", "Paste", [this] { ctl_.Paste(); });
    add("MenuSelectAll", "Select all", [this] { ctl_.SelectAll(); });
    context_->addSeparator();
    add("CenterHorizontally", "Center horizontally", [this] { ctl_.CenterSelection(0); });
    add("CenterVertically", "Center vertically", [this] { ctl_.CenterSelection(1); });
    add("CenterBoth", "Center both", [this] { ctl_.CenterSelection(2); });
    context_->addSeparator();
    add("TraceBackground", "Trace background", [this] {
        if (!Canvas()->Background().isNull()) ctl_.TraceBackground(ToRgbImage(Canvas()->Background()));
    });
    add("ColorFromBackground", "Recolor from background", [this] {
        if (!Canvas()->Background().isNull()) ctl_.ColorFromBackground(ToRgbImage(Canvas()->Background()));
    });
    // The action's own run does nothing; its toggled connection switches Keep aspect on the
    // canvas.
    QAction* keep = add("KeepAspect", "Keep aspect", [] {});
    keep->setCheckable(true);
    connect(keep, &QAction::toggled, this, [this](bool on) { Canvas()->SetKeepAspect(on); });
    // The point the rotation dials' "&Paste center" takes.
    context_->addSeparator();
    QMenu* copy = context_->addMenu("Cop&y point");
    copy->setObjectName("CopyPointMenu");
    QAction* location = copy->addAction("&Location", this, [this] { ctl_.CopyLocation(); });
    location->setObjectName("CopyPointLocation");
    const std::pair<const char*, TBoxPoint> points[] = {
        {"&Center", TBoxPoint::Center},         {"&Top left", TBoxPoint::TopLeft},
        {"T&op right", TBoxPoint::TopRight},    {"&Bottom left", TBoxPoint::BottomLeft},
        {"Bottom &right", TBoxPoint::BottomRight},
    };
    for (const auto& [text, which] : points) {
        QAction* a = copy->addAction(text, this, [this, which] { ctl_.CopySelectionPoint(which); });
        // The object names carry each TBoxPoint's number, such as CopyPoint0.
        a->setObjectName(QString("CopyPoint%1").arg(int(which)));
    }
    // The selection's points only while there is a selection.
    connect(context_, &QMenu::aboutToShow, this, [this, copy] {
        // Whether the selection has a centre decides the enabled state of every point entry;
        // Location stays enabled.
        const bool any = ctl_.SelectionPoint(TBoxPoint::Center).has_value();
        for (QAction* a : copy->actions())
            if (a->objectName() != "CopyPointLocation") a->setEnabled(any);
    });
}

bool TEditorForm::LoadBackground(const QString& file) {
    QString name = file;
    if (name.isEmpty()) {
        QStringList filters;
        // The filter lists every image format Qt can read, as "*.png *.jpg" and so on.
        for (const QByteArray& f : QImageReader::supportedImageFormats())
            filters << "*." + QString::fromLatin1(f);
        name = QFileDialog::getOpenFileName(this, "Load background image", {},
                                            "Pictures (" + filters.join(' ') + ")");
        if (name.isEmpty()) return false;
    }
    QImage picture(name);
    // A null image means the file is missing or in a form Qt cannot read, and the old background
    // stays.
    if (picture.isNull()) {
        QMessageBox::warning(this, "Load background image",
                             "Cannot read the picture " + QFileInfo(name).fileName());
        return false;
    }
    Canvas()->SetBackground(picture);
    // A new picture is always shown, and the on/off button is checked to match.
    Canvas()->SetBackgroundShown(true);
    if (QToolButton* b = Button("BGBmpSB")) b->setChecked(true);
    UpdateButtons();
    return true;
}

bool TEditorForm::ShowFrame(TDisplayableObject* source, int index) {
    if (!source) return false;
    // The buttons are updated whether or not the frame opened.
    const bool ok = ctl_.OpenFrame(*source, index);
    UpdateButtons();
    return ok;
}

void TEditorForm::OnEvent(TEditorEvent e) {
    // Only SceneChanged and MoveFinished emit FrameEdited. Repaint, ToolChanged and
    // SelectionChanged only repaint, and MoveStarting does nothing.
    switch (e) {
    case TEditorEvent::Repaint:
        Canvas()->update();
        navigator_->update();
        break;
    case TEditorEvent::SceneChanged:
        Canvas()->update();
        navigator_->update();
        emit FrameEdited();
        break;
    case TEditorEvent::ViewChanged:
        scroll_->ApplyView();
        navigator_->update();
        break;
    case TEditorEvent::LayersChanged:
        layers_->Refresh();
        Canvas()->update();
        break;
    case TEditorEvent::PaletteChanged:
        palette_->update();
        UpdateButtons();
        break;
    case TEditorEvent::StatusChanged:
        UpdateStatus();
        break;
    case TEditorEvent::PagesChanged:
        UpdatePages();
        break;
    case TEditorEvent::ContextMenu:
        // The menu opens at the pointer's current screen position.
        context_->popup(QCursor::pos());
        break;
    case TEditorEvent::ToolChanged:
    case TEditorEvent::SelectionChanged:
        UpdateButtons();
        Canvas()->update();
        break;
    case TEditorEvent::MoveFinished:
        Canvas()->update();
        emit FrameEdited();
        break;
    case TEditorEvent::MoveStarting: break;
    }
}

void TEditorForm::UpdateButtons() {
    updating_ = true;
    const int tool = int(ctl_.Tool());
    // The table is indexed by TEditorTool's numeric value, so its order must follow the enum. The
    // empty names at 0 and 4 match no button and are skipped.
    const char* toolNames[] = {
        "",     "Select",   "ZoomIn",   "RectRegio",    "",        "Rectangle", "Ellipse",
        "Line", "PolyLine", "Freehand", "FreehandTime", "BSpline", "Text",      "Beam"};
    for (int id = 1; id < 14; ++id)
        if (QToolButton* b = Button(toolNames[id])) b->setChecked(id == tool);
    Button("Group")->setEnabled(ctl_.GroupEnabled());
    Button("Ungroup")->setEnabled(ctl_.UngroupEnabled());
    Button("UndoEditSB")->setEnabled(ctl_.UndoEnabled());
    const bool picture = !Canvas()->Background().isNull();
    Action("TraceBackground")->setEnabled(picture);
    Action("ColorFromBackground")->setEnabled(picture);
    accentColor_->setChecked(ctl_.AccentButtonDown());
    const auto accent = ctl_.AccentPanel();
    // The whole accent panel is hidden when the controller gives no accent.
    accent_->parentWidget()->setVisible(accent.has_value());
    if (accent) accent_->setValue(*accent);
    updating_ = false;
}

void TEditorForm::UpdateStatus() {
    for (size_t i = 0; i < status_.size(); ++i)
        status_[i]->setText(Q(ctl_.Status()[i]));
}

void TEditorForm::UpdatePages() {
    updating_ = true;
    TGRText* text = ctl_.TextPage();
    textPage_->setVisible(text != nullptr);
    if (text) {
        const QString s = QString::fromStdU16String(text->Text);
        // The text is set only when it differs, so typing is not disturbed by its own echo.
        if (textEdit_->text() != s) textEdit_->setText(s);
        // The vector fonts are listed once, the first time a text page shows.
        if (vectorFont_->count() == 0)
            for (const std::string& f : ListVectorFonts())
                vectorFont_->addItem(Q(f));
        // Each refresh with a text page moves the keyboard focus to the text field.
        textEdit_->setFocus();
    }
    TGRPolyLine* line = ctl_.PointPage();
    pointPage_->setVisible(line != nullptr);
    if (line) {
        const int count = int(line->Outline.size());
        // The slider runs from 0 to the last point index; an empty outline gives the range 0 to 0.
        pointSlider_->setRange(0, std::max(0, count - 1));
        pointSlider_->setValue(ctl_.PointPageIndex());
        pointEnable_->setChecked(ctl_.PointPageEnabled());
        // Delete is enabled only above two points, so this button cannot take a polyline below
        // two.
        Button("DelPointSB")->setEnabled(count > 2);
    }
    updating_ = false;
}

} // namespace corva::gui
