// The editor's interaction rules: the tools, mouse input in pixels, the view with its zoom stack,
// the selection commands, grips, the layer list, the point page and the palette. The canvas widget
// forwards its events here and draws what this class paints; tests drive it the same way without a
// screen.
//
// Pixel positions are those of the paint box (the scroll position included). Frame units run
// 0..4095. Every edit saves an undo step of the current scene first (which marks the scene and so
// its framelist modified) and then notifies the views.
//
// Threads: user-interface thread only. Scene changes take the scene's lock through the scene and
// object operations, so the play thread may render the output frame meanwhile.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Canvas.h"
#include "editor/Observers.h"
#include "editor/Palette.h"

namespace corva {

class TEditorProg;
class TGRObj;
class TGRGroup;
class TGRPolyLine;
class TGRScene;
class TGRText;
class TDisplayableObject;
struct RgbImage;

enum class TEditorTool : int32_t {
    Select = 1,
    ZoomIn = 2,
    RectRegio = 3,
    Region = 4, // "Select poly region": never shown, no effect
    Rectangle = 5,
    Ellipse = 6,
    Line = 7,
    PolyLine = 8,
    Freehand = 9,
    FreehandTime = 10,
    BSpline = 11,
    Text = 12,
    Beam = 13,
};

enum class TMouseButton { Left, Right, Middle };

struct TShiftState {
    bool Shift = false, Ctrl = false, Alt = false;
};

// What changed, for the views.
enum class TEditorEvent {
    Repaint,          // the canvas must be drawn again
    SceneChanged,     // objects of the current scene changed (the output frame is dirty)
    SelectionChanged, // selection, current object or grip
    ToolChanged,
    ViewChanged, // zoom, scroll, view size
    LayersChanged,
    PaletteChanged, // colours, raised swatch, draw colour, accent button
    StatusChanged,  // the status bar's panels
    PagesChanged,   // text page or point page opened, closed or moved
    ContextMenu,    // a right click without drawing: the view opens the editor's menu
    MoveFinished,   // the selection was dragged and released
    MoveStarting,   // a drag of the current object is about to make its first move
};

// One view of the frame: zoom factors, the top-left corner and the size shown, in frame units.
struct TGRZoomSet {
    float ZoomX = 1, ZoomY = 1;
    float OriginX = 0, OriginY = 0;
    float ViewWidth = 4095, ViewHeight = 4095;
};

// The square drawing surface's geometry: the pixel mapping, the zoom stack, the scroll position
// and the navigator.
class TEditorView {
public:
    static constexpr int32_t Allowance = 24; // scroll bars while zoomed in
    static constexpr int32_t MinZoomPixels = 10;
    static constexpr float MinZoomSide = 41;

    TEditorView() { ZoomStack.push_back(Current); }

    // The scroll box's client area; the surface is the larger square that fits.
    void SetClientSize(int32_t width, int32_t height);
    void SetNavigatorSize(int32_t width, int32_t height);

    int32_t ToPixelX(float x) const;
    int32_t ToPixelY(float y) const;
    float ToFrameX(double px) const;
    float ToFrameY(double py) const;
    // Frame units per pixel along x and y at the current zoom.
    double UnitsPerPixelX() const;
    double UnitsPerPixelY() const;

    // Zooms to a rectangle in frame units, given with the pixel extent that was dragged; false
    // when the drag was under 10 pixels both ways.
    bool ZoomTo(float x0, float y0, float x1, float y1, int32_t pixelWidth, int32_t pixelHeight);
    // False with only the initial view on the stack.
    bool ZoomOut();
    // The scroll bars moved: the origin follows.
    void Scrolled(int32_t scrollX, int32_t scrollY);
    void Layout();

    // The navigator: a press inside the current view's rectangle starts a pan.
    bool NavigatorDown(int32_t x, int32_t y);
    void NavigatorMove(int32_t x, int32_t y);
    void NavigatorUp() { panning_ = false; }

    TGRZoomSet Current;
    std::vector<TGRZoomSet> ZoomStack;
    int32_t Side = 400;                      // the square surface in pixels
    int32_t AllowanceNow = 0;                // 0 or 24
    int32_t BoxWidth = 400, BoxHeight = 400; // the paint box, larger than the surface when zoomed in
    int32_t ScrollX = 0, ScrollY = 0;
    bool ScrollBars = false;
    int32_t NavigatorWidth = 100, NavigatorHeight = 100;
    double PreviewScaleX = 100.0 / 4096, PreviewScaleY = 100.0 / 4096;

private:
    bool panning_ = false;
    int32_t panX_ = 0, panY_ = 0;
};

// A grip's handle: where it is in frame units and which point of the object it moves.
struct TGripHandle {
    float X = 0, Y = 0;
    int32_t Point = 0; // corner 0..3 of a box grip (top-left, top-right, bottom-left, bottom-right)
};

// The handles put on an object: corners of its box, its points, or its control points.
class TGrip {
public:
    static constexpr int32_t HandleSize = 9;

    enum class Kind { Rect, Poly, BSpline };

    TGrip(TGRObj* target, Kind kind) : Target(target), GripKind(kind) {}

    // Handles placed from the object as it is now.
    std::vector<TGripHandle> Handles() const;
    // The handle under a paint-box pixel, or -1.
    int32_t HandleAt(const TEditorView& view, int32_t px, int32_t py) const;
    // Moves the handle's point to (x, y) in frame units and rebuilds the object.
    void DragTo(int32_t handle, float x, float y);

    TGRObj* Target;
    Kind GripKind;
    // Polylines on the point page with "enable" set, and native lines always: one handle that
    // jumps to SinglePoint.
    bool Single = false;
    int32_t SinglePoint = 0;
    bool Visible = true;
};

// The points of the selection's bounding box that "Cop&y point" and the rotation dials'
// "&Center from selection" offer.
enum class TBoxPoint { Center, TopLeft, TopRight, BottomLeft, BottomRight };

// The point "&Paste center" gives a rotation: copied by the editor's "Cop&y point", always at
// z = 2048, and the frame's centre until something is copied.
struct TCopiedPoint {
    float X = 2048, Y = 2048, Z = 2048;
};

class TEditorController {
public:
    explicit TEditorController(TEditorProg& prog);
    ~TEditorController();
    TEditorController(const TEditorController&) = delete;
    TEditorController& operator=(const TEditorController&) = delete;

    // ---- input ----
    // shift: the tool button was pressed with Shift held, which keeps the tool for many objects.
    void SetTool(TEditorTool tool, bool shift = false);
    void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y);
    void MouseMove(TShiftState shift, int32_t x, int32_t y);
    void MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y);
    // The editor's own shortcuts: Ctrl+Shift+D delete, Ctrl+Shift+C copy, Ctrl+Shift+X cut and
    // Ctrl+Shift+V paste (key is the letter, either case). False when the key is not one of them.
    bool KeyDown(char32_t key, TShiftState shift);
    // Ends an unfinished drawing (the object is dropped; a text keeps its text).
    void FinishDrawing();
    // Shows frame index of a framelist tab: the editor turns to the source's scenes when it works
    // on another list, and the editor's own document, empty at start, gets its first frame. Edits
    // then go straight into that frame. False when the source is not bound to this editor or
    // has no such frame.
    bool OpenFrame(TDisplayableObject& source, int32_t index);

    // ---- commands: true when something changed ----
    bool DeleteSelection();
    bool SelectAll();
    // mode 0 horizontally, 1 vertically, 2 both
    bool CenterSelection(int32_t mode);
    bool Group();
    bool Ungroup();
    void SetDrawColor(TColor color);
    bool SetAccent(int32_t n);
    bool SetAccentColor(TColor color);
    bool ZoomOut();
    bool ClearScene();
    bool Undo();
    bool Copy();
    bool Cut();
    bool Paste();
    // "Recolor from background".
    bool ColorFromBackground(const RgbImage& picture);
    // "Trace background".
    bool TraceBackground(const RgbImage& picture);
    // The text page's edit: the selected text takes the new text.
    bool ApplyText(const std::u16string& text);

    // That point of the selection's bounding box, the middle rounded toward zero; none without
    // a selection.
    std::optional<std::array<int32_t, 2>> SelectionPoint(TBoxPoint which) const;
    // "Cop&y point": "&Location" copies the drawing point where the context menu was last opened;
    // the others that point of the selection (false without a selection).
    void CopyLocation();
    bool CopySelectionPoint(TBoxPoint which);
    const TCopiedPoint& CopiedPoint() const { return copied_; }

    // ---- point page ----
    bool AddPolyPoint();
    bool DeletePolyPoint();
    void SetPolyPoint(int32_t index);
    void SetPointPageEnabled(bool on);

    // ---- layer list ----
    void SelectLayerRow(int32_t row);
    bool ToggleLayerActive(int32_t row);
    bool ToggleLayerVisible(int32_t row);
    // Dragging a row onto another.
    bool MoveLayerRow(int32_t from, int32_t to);
    // The layer shown in a row.
    int32_t LayerOfRow(int32_t row) const;

    // ---- palette ----
    // A click on a swatch (accent colour, the show's scene colour, or the drawing colour).
    void PaletteClick(int32_t index);
    // The colour dialog's answer for a double click.
    void SetSwatchColor(int32_t index, TColor color);
    TResult SavePalette(const std::string& path) const;
    TResult LoadPalette(const std::string& path);
    void SetAccentButtonDown(bool down);

    // ---- view ----
    TEditorView& View() { return view_; }
    const TEditorView& View() const { return view_; }
    void SetClientSize(int32_t width, int32_t height);
    void Scrolled(int32_t scrollX, int32_t scrollY);
    bool NavigatorDown(int32_t x, int32_t y);
    void NavigatorMove(int32_t x, int32_t y);
    void NavigatorUp();

    // Draws the surface: the frame area, the region, the scene, the object being drawn, the rubber
    // band and the grip handles. Rubber bands and objects being drawn come with the canvas in XOR.
    void Paint(ICanvas& canvas);

    // ---- state for the views ----
    TEditorTool Tool() const { return tool_; }
    bool OneShot() const { return oneShot_; }
    bool Dragging() const { return dragging_; }
    // The object being drawn (not yet in the scene).
    TGRObj* Drawing() const { return drawing_.get(); }
    const TGrip* Grip() const { return grip_.get(); }
    // The rubber band of the zoom and region tools, in frame units.
    std::optional<std::array<float, 4>> RubberBand() const { return band_; }
    bool GroupEnabled() const { return groupEnabled_; }
    bool UngroupEnabled() const { return ungroupEnabled_; }
    bool UndoEnabled() const;
    // The three panels of the status bar.
    const std::array<std::string, 3>& Status() const { return status_; }
    // The accent panel: shown with a value, or hidden.
    std::optional<int32_t> AccentPanel() const { return accentPanel_; }
    TGRText* TextPage() const { return textPage_; }
    TGRPolyLine* PointPage() const { return pointPage_; }
    int32_t PointPageIndex() const { return pointIndex_; }
    bool PointPageEnabled() const { return pointPageEnabled_; }
    const TPalette& Palette() const { return palette_; }
    bool AccentButtonDown() const { return accentButton_; }
    const std::array<int32_t, 5>& LayerRows() const { return layerRows_; }

    // The show's scene-colour button: while it is down, palette clicks go to this listener.
    bool SceneColorButtonDown = false;
    TObserverList<TColor> SceneColorPicked;
    bool TeachInMode = false;

    TObserverList<TEditorEvent> Events;

    // An object is going away: drop the grip, the pages and the drag that refer to it.
    void Forget(const TGRObj* obj);

private:
    struct Point {
        float X = 0, Y = 0;
    };
    TGRScene* Scene() const;
    Point ToFrame(int32_t x, int32_t y) const;
    static Point Snap(Point p);
    Point Constrain(Point p) const;
    Point DrawPoint(TShiftState shift, int32_t x, int32_t y) const;
    bool IsDrawingTool() const;
    void SelectDown(TShiftState shift, int32_t x, int32_t y);
    void DrawingDown(TShiftState shift, int32_t x, int32_t y);
    void CompleteDrawing(TShiftState shift, int32_t x, int32_t y);
    void FreeGrip();
    void MakeGrip(TGRObj* target);
    TGRObj* Pick(float x, float y) const;
    // The object the commands act on, after dropping what belongs to another scene.
    TGRObj* Target();
    TGRObj* AccentTarget();
    void DropStale();
    bool SaveUndo();
    void Edited();
    void UpdateButtons();
    void SetStatus(int32_t panel, std::string text);
    void ShowPosition(int32_t panel, float x, float y);
    void OpenPointPage(TGRPolyLine* line, int32_t index);
    void ClosePages();
    void Notify(TEditorEvent e) { Events.Notify(e); }

    TEditorProg& prog_;
    TEditorView view_;
    TEditorTool tool_ = TEditorTool::Select;
    bool oneShot_ = false;
    bool dragging_ = false;
    bool pendingUndo_ = false;
    std::unique_ptr<TGRObj> drawing_;
    std::unique_ptr<TGrip> grip_;
    int32_t gripHandle_ = -1; // the handle being dragged
    bool gripUndoSaved_ = false;
    std::optional<std::array<float, 4>> band_;
    Point start_, rawStart_;
    int32_t pressX_ = 0, pressY_ = 0, lastX_ = 0, lastY_ = 0;
    Point menuPoint_{2048, 2048}; // where the context menu last opened, in frame units
    TCopiedPoint copied_;
    bool groupEnabled_ = false, ungroupEnabled_ = false;
    std::array<std::string, 3> status_;
    std::optional<int32_t> accentPanel_;
    TGRText* textPage_ = nullptr;
    TGRPolyLine* pointPage_ = nullptr;
    int32_t pointIndex_ = 0;
    bool pointPageEnabled_ = false;
    TPalette palette_;
    bool accentButton_ = false;
    std::array<int32_t, 5> layerRows_{0, 1, 2, 3, 4};
};

} // namespace corva
