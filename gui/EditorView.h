// The frame editor's window side: the square drawing surface in its scroll box, the navigator,
// the tool and command buttons, the layer list, the palette with the accent controls, the text
// page and the status bar's three panels. Every widget forwards its input to the editor
// controller and repaints on its events; no editing rule lives here.
#pragma once

#include <QImage>
#include <QScrollArea>
#include <QTreeWidget>
#include <QWidget>
#include <array>

#include "editor/EditorController.h"
#include "editor/Observers.h"

class QLabel;
class QLineEdit;
class QComboBox;
class QMenu;
class QSpinBox;
class QToolButton;
class QAction;
class QCheckBox;
class QSlider;

namespace corva {
class TEditorProg;
class TDisplayableObject;
} // namespace corva

namespace corva::gui {

TShiftState ToShiftState(Qt::KeyboardModifiers m);
RgbImage ToRgbImage(const QImage& image);

// The paint box: as large as the square surface, larger while zoomed in (the scroll box scrolls
// over it). Positions of its mouse events are the controller's pixels.
class TEditorCanvas : public QWidget {
    Q_OBJECT
public:
    TEditorCanvas(TEditorController& ctl, QWidget* parent = nullptr);
    // The background picture, shown behind the frame while on.
    void SetBackground(const QImage& picture) {
        background_ = picture;
        update();
    }
    const QImage& Background() const { return background_; }
    void SetBackgroundShown(bool on) {
        backgroundShown_ = on;
        update();
    }
    bool BackgroundShown() const { return backgroundShown_; }
    void SetKeepAspect(bool on) {
        keepAspect_ = on;
        update();
    }
    bool KeepAspect() const { return keepAspect_; }
    // Where the picture goes on the surface: stretched, or centred in its own aspect ratio.
    QRect BackgroundRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    TEditorController& ctl_;
    QImage background_;
    bool backgroundShown_ = true;
    bool keepAspect_ = false;
};

// The scroll box around the paint box: its client area gives the surface's side.
class TEditorScrollBox : public QScrollArea {
    Q_OBJECT
public:
    TEditorScrollBox(TEditorController& ctl, QWidget* parent = nullptr);
    TEditorCanvas* Canvas() const { return canvas_; }
    // The paint box's size and the scroll position from the controller's view.
    void ApplyView();
    QSize sizeHint() const override { return {420, 420}; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    TEditorController& ctl_;
    TEditorCanvas* canvas_;
    bool applying_ = false;
};

// The small preview of the whole frame with the rectangle of the current view; dragging the
// rectangle pans the view.
class TEditorNavigator : public QWidget {
    Q_OBJECT
public:
    TEditorNavigator(TEditorController& ctl, TEditorProg& prog, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {120, 120}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    TEditorController& ctl_;
    TEditorProg& prog_;
    bool panning_ = false;
};

// The 72 swatches: a click chooses, a double click edits a swatch's colour; the context menu
// saves and loads palettes.
class TEditorPaletteBox : public QWidget {
    Q_OBJECT
public:
    TEditorPaletteBox(TEditorController& ctl, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QMenu* Menu() const { return menu_; }
    // Asks for a palette file and writes or reads it; a failure is shown, never hidden.
    void SavePalette(const QString& file = {});
    void LoadPalette(const QString& file = {});

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    TEditorController& ctl_;
    QMenu* menu_;
};

// "Layer", "Active", "Visible": a click in a column toggles or selects, dragging a row onto
// another reorders the list.
class TLayerList : public QTreeWidget {
    Q_OBJECT
public:
    TLayerList(TEditorController& ctl, TEditorProg& prog, QWidget* parent = nullptr);
    void Refresh();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    TEditorController& ctl_;
    TEditorProg& prog_;
};

// The whole editor beside the framelist view.
class TEditorForm : public QWidget {
    Q_OBJECT
public:
    explicit TEditorForm(TEditorProg& prog, QWidget* parent = nullptr);
    ~TEditorForm() override;

    // Shows a frame of a framelist tab (the frame chosen in the framelist view).
    bool ShowFrame(TDisplayableObject* source, int index);

    TEditorController& Controller() { return ctl_; }
    TEditorScrollBox* ScrollBox() const { return scroll_; }
    TEditorCanvas* Canvas() const { return scroll_->Canvas(); }
    TEditorNavigator* Navigator() const { return navigator_; }
    TEditorPaletteBox* PaletteBox() const { return palette_; }
    TLayerList* Layers() const { return layers_; }
    QMenu* ContextMenu() const { return context_; }
    QLineEdit* TextField() const { return textEdit_; }
    QWidget* TextPage() const { return textPage_; }
    QComboBox* VectorFontBox() const { return vectorFont_; }
    QComboBox* VectorSizeBox() const { return vectorSize_; }
    QSpinBox* AccentSpin() const { return accent_; }
    QWidget* PointPage() const { return pointPage_; }
    QSlider* PointSlider() const { return pointSlider_; }
    // A tool or command button by its name ("Select", "Rectangle", "Group", "UndoEditSB", ...).
    QToolButton* Button(const QString& name) const;
    QAction* Action(const QString& name) const;
    std::array<QLabel*, 3> StatusPanels() const { return status_; }
    // Loads the background picture; false when the picture loader cannot read it.
    bool LoadBackground(const QString& file = {});

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    // The frame's objects changed: the framelist view shows it again.
    void FrameEdited();
    // The drawing surface took a click: the Delete key now deletes the editor's selection.
    void CanvasClicked();

private:
    void OnEvent(TEditorEvent e);
    void UpdateButtons();
    void UpdateStatus();
    void UpdatePages();
    QToolButton* AddButton(QWidget* bar, const QString& name, const QString& text, const QString& hint);
    QWidget* BuildTools();
    QWidget* BuildSide();
    void BuildContextMenu();

    TEditorProg& prog_;
    TEditorController& ctl_;
    TSubscription sub_;
    TEditorScrollBox* scroll_ = nullptr;
    TEditorNavigator* navigator_ = nullptr;
    TEditorPaletteBox* palette_ = nullptr;
    TLayerList* layers_ = nullptr;
    QMenu* context_ = nullptr;
    QWidget* textPage_ = nullptr;
    QLineEdit* textEdit_ = nullptr;
    QComboBox* vectorFont_ = nullptr;
    QComboBox* vectorSize_ = nullptr;
    QSpinBox* accent_ = nullptr;
    QWidget* pointPage_ = nullptr;
    QSlider* pointSlider_ = nullptr;
    QCheckBox* pointEnable_ = nullptr;
    QToolButton* accentColor_ = nullptr;
    QMap<QString, QToolButton*> buttons_;
    QMap<QString, QAction*> actions_;
    std::array<QLabel*, 3> status_{};
    bool updating_ = false;
};

} // namespace corva::gui
