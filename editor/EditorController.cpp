/*
 * Turns mouse, key and palette input into edits of the editor's current scene and keeps the zoom
 * and scroll state of the drawing view. TEditorView converts between frame units (0 to 4095) and
 * pixels of a square client area, keeping a zoom stack and a navigator for panning; TGrip lists
 * and drags the handles shown on the selected object. TEditorController routes MouseDown,
 * MouseMove and MouseUp by the current tool: selecting and moving, a rubber band for zoom or
 * region, or building a new object in drawing_ until it is completed and added to the scene. Most
 * edits call SaveUndo before changing the scene and Edited after, and report to the window through
 * Notify events. The grip and the text and point pages keep raw object pointers, which DropStale
 * and Forget clear.
 */
#include "editor/EditorController.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/Error.h"
#include "core/Settings.h"
#include "editor/DisplayableObject.h"
#include "editor/EditorProg.h"
#include "editor/Trace.h"

namespace corva {

namespace {

// The editor's own error codes in the main window's error state.
enum : int32_t {
    // Codes handed to RecordError when building a grip, finishing a drawing, applying text or
    // using the point page fails.
    ErrGripHandles = 167,
    ErrFinishDrawing = 212,
    ErrApplyText = 214,
    ErrPointPageWithoutPolyline = 216,
};

constexpr int32_t ClickPixels = 5;   // a release closer than this to its press is a click
constexpr float GridStep = 100;      // Ctrl snapping
constexpr float StraightRatio = 1.5; // Shift: a line this much wider than high becomes horizontal
// Pick compares distances in screen pixels, so the hit zone stays 10 pixels wide at every zoom.
constexpr int32_t PickPixels = 10;
constexpr float NewLastPointStep = 100; // "Add point" after the last point

// Polylines and native lines are the objects that open the point page.
bool IsPolyPage(const TGRObj* o) {
    return o && (o->Kind() == TGRKind::PolyLine || o->Kind() == TGRKind::NativeLine);
}

// A point of a polyline or of a native line's frame range.
TGRPoint PolyPoint(TGRPolyLine& line, int32_t i) {
    // A native line's point i lies at FirstIndex + i in its source frame, and its colour is built
    // from the frame point's R, G and B.
    if (line.Kind() == TGRKind::NativeLine) {
        auto& n = static_cast<TGRNativeLine&>(line);
        const TFramePoint& f = n.SourceFrame->Points[size_t(n.FirstIndex + i)];
        TGRPoint p(f.X, f.Y, f.Z, f.Status);
        p.Color = Rgb(f.R, f.G, f.B);
        return p;
    }
    return line.Outline[size_t(i)];
}

// The point of a line nearest to the last hit test, counted from the line's first point (a native
// line keeps it as an index into its frame).
int32_t NearestIndex(const TGRObj* o) {
    // For a native line with FirstIndex 10 and NearestPoint 14 this gives 4.
    if (o->Kind() == TGRKind::NativeLine)
        return o->NearestPoint - static_cast<const TGRNativeLine*>(o)->FirstIndex;
    return o->NearestPoint;
}

bool Contains(const std::vector<TGRObj*>& v, const TGRObj* o) {
    return std::find(v.begin(), v.end(), o) != v.end();
}

// Objects whose group is not chosen too (a chosen group takes its members along).
std::vector<TGRObj*> Outermost(const std::vector<TGRObj*>& chosen) {
    // The whole chain of enclosing groups is searched: when group G and its member A are both
    // chosen, only G remains, so nothing is moved or deleted twice.
    std::vector<TGRObj*> top;
    for (TGRObj* o : chosen) {
        bool inside = false;
        for (TGRGroup* g = o->Group; g && !inside; g = g->Group)
            inside = Contains(chosen, g);
        if (!inside) top.push_back(o);
    }
    return top;
}

bool Hidden(const TGRObj* o) {
    // A temporary group counts as hidden as soon as any member is; any other object goes by its
    // own layer.
    if (auto* g = dynamic_cast<const TGRGroup*>(o); g && g->Temporary)
        return std::any_of(g->Members.begin(), g->Members.end(), [](const TGRObj* m) { return Hidden(m); });
    return !o->OnVisibleLayer();
}

} // namespace

// ---- TEditorView ----

void TEditorView::SetClientSize(int32_t width, int32_t height) {
    // The drawing area is the largest square that fits, at least 1 pixel: 800 by 600 gives a side
    // of 600.
    Side = std::max(1, std::min(width, height));
    Layout();
}

void TEditorView::SetNavigatorSize(int32_t width, int32_t height) {
    NavigatorWidth = std::max(1, width);
    NavigatorHeight = std::max(1, height);
    // The navigator shows the whole frame, so 4096 units map onto its width: 200 pixels give a
    // scale of 200/4096.
    PreviewScaleX = NavigatorWidth / 4096.0;
    PreviewScaleY = NavigatorHeight / 4096.0;
}

namespace {
double Usable(int32_t side, int32_t allowance) {
    // Never below 1, so the conversions that divide by it stay finite.
    return std::max(1, side - allowance);
}
} // namespace

int32_t TEditorView::ToPixelX(float x) const {
    // No origin is subtracted: pixels count across the whole zoomed box, and the origin enters
    // only through the scroll position Layout computes. Side 600 without allowance and zoom 1 maps
    // x 4095 to 600.
    return ClampToInt(Nearest(Usable(Side, AllowanceNow) * x / 4095.0 * Current.ZoomX));
}

int32_t TEditorView::ToPixelY(float y) const {
    return ClampToInt(Nearest(Usable(Side, AllowanceNow) * y / 4095.0 * Current.ZoomY));
}

float TEditorView::ToFrameX(double px) const {
    // The inverse of ToPixelX, with the same allowance and zoom.
    return static_cast<float>(px / Current.ZoomX * 4095.0 / Usable(Side, AllowanceNow));
}

float TEditorView::ToFrameY(double py) const {
    return static_cast<float>(py / Current.ZoomY * 4095.0 / Usable(Side, AllowanceNow));
}

double TEditorView::UnitsPerPixelX() const {
    // Side 600 with no allowance and zoom 2 gives 4095/1200, about 3.4 units per pixel.
    return 4095.0 / (Current.ZoomX * Usable(Side, AllowanceNow));
}

double TEditorView::UnitsPerPixelY() const {
    return 4095.0 / (Current.ZoomY * Usable(Side, AllowanceNow));
}

bool TEditorView::ZoomTo(float x0, float y0, float x1, float y1, int32_t pixelWidth, int32_t pixelHeight) {
    // A band under MinZoomPixels in both directions counts as a click and does not zoom;
    // non-finite corners are refused too.
    if (std::abs(pixelWidth) < MinZoomPixels && std::abs(pixelHeight) < MinZoomPixels) return false;
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) return false;
    const float w = std::max(std::fabs(x1 - x0), MinZoomSide);
    const float h = std::max(std::fabs(y1 - y0), MinZoomSide);
    // The new view is a square on the band's larger side, at least MinZoomSide. With ViewWidth
    // 4095 at zoom 1, a band 1024 wide gives ZoomX of about 4.
    const float side = std::max(w, h);
    TGRZoomSet z;
    z.ZoomX = Current.ZoomX * Current.ViewWidth / side;
    z.ZoomY = Current.ZoomY * Current.ViewHeight / side;
    z.OriginX = std::min(x0, x1);
    z.OriginY = std::min(y0, y1);
    z.ViewWidth = z.ViewHeight = side;
    Current = z;
    Layout();
    // Each zoom is pushed so that ZoomOut can return to the level before it.
    ZoomStack.push_back(Current);
    return true;
}

bool TEditorView::ZoomOut() {
    // The last entry is never popped, so zooming out stops at the level the stack started with.
    if (ZoomStack.size() < 2) return false;
    ZoomStack.pop_back();
    Current = ZoomStack.back();
    Layout();
    return true;
}

void TEditorView::Layout() {
    // Zoomed means either zoom above 1; only then are the allowance and scroll bars in play.
    const bool zoomed = Current.ZoomX > 1 || Current.ZoomY > 1;
    if (zoomed) {
        AllowanceNow = Allowance;
        const double usable = Usable(Side, AllowanceNow);
        // The box is the whole frame at the current zoom, in pixels.
        BoxWidth = ClampToInt(Truncate(Current.ZoomX * usable));
        BoxHeight = ClampToInt(Truncate(Current.ZoomY * usable));
        // The scroll box cannot scroll past its content: the view stays inside the frame.
        Current.OriginX = std::clamp(Current.OriginX, 0.0f, std::max(0.0f, 4095.0f - Current.ViewWidth));
        Current.OriginY = std::clamp(Current.OriginY, 0.0f, std::max(0.0f, 4095.0f - Current.ViewHeight));
        // The scroll position follows from the origin: zoom 4, usable 580 and OriginX 1024 give
        // ScrollX of about 580.
        ScrollX = ClampToInt(Nearest(Current.ZoomX * Current.OriginX / 4095.0 * usable));
        ScrollY = ClampToInt(Nearest(Current.ZoomY * Current.OriginY / 4095.0 * usable));
        ScrollBars = true;
    } else {
        AllowanceNow = 0;
        BoxWidth = ClampToInt(Truncate(Current.ZoomX * Side));
        BoxHeight = ClampToInt(Truncate(Current.ZoomY * Side));
        ScrollX = ScrollY = 0;
        ScrollBars = false;
    }
}

void TEditorView::Scrolled(int32_t scrollX, int32_t scrollY) {
    // Without scroll bars the view does not scroll, so the call is ignored.
    if (!ScrollBars) return;
    const double usable = Usable(Side, AllowanceNow);
    // The inverse of the scroll position Layout computes; Layout then clamps the origin back
    // inside the frame.
    Current.OriginX = static_cast<float>(scrollX * 4095.0 / (Current.ZoomX * usable));
    Current.OriginY = static_cast<float>(scrollY * 4095.0 / (Current.ZoomY * usable));
    Layout();
    // The top of the zoom stack is updated, so returning to this level from a deeper zoom finds
    // the scrolled place; the stack must not be empty here.
    ZoomStack.back() = Current;
}

bool TEditorView::NavigatorDown(int32_t x, int32_t y) {
    // The current view is drawn in the navigator as this rectangle; a pan starts only when the
    // press lands inside it.
    const double l = Current.OriginX * PreviewScaleX, t = Current.OriginY * PreviewScaleY;
    const double r = (Current.OriginX + Current.ViewWidth) * PreviewScaleX;
    const double b = (Current.OriginY + Current.ViewHeight) * PreviewScaleY;
    panning_ = x >= l && x <= r && y >= t && y <= b;
    // Positions are held 2 pixels inside the navigator's edges, in NavigatorDown and NavigatorMove
    // alike.
    panX_ = std::clamp(x, 2, std::max(2, NavigatorWidth - 2));
    panY_ = std::clamp(y, 2, std::max(2, NavigatorHeight - 2));
    return panning_;
}

void TEditorView::NavigatorMove(int32_t x, int32_t y) {
    if (!panning_) return;
    x = std::clamp(x, 2, std::max(2, NavigatorWidth - 2));
    y = std::clamp(y, 2, std::max(2, NavigatorHeight - 2));
    // A move of 10 navigator pixels at scale 200/4096 shifts the origin by about 205 units,
    // clamped so the view stays inside the frame.
    Current.OriginX = std::clamp(Current.OriginX + float((x - panX_) / PreviewScaleX), 0.0f,
                                 std::max(0.0f, 4095.0f - Current.ViewWidth));
    Current.OriginY = std::clamp(Current.OriginY + float((y - panY_) / PreviewScaleY), 0.0f,
                                 std::max(0.0f, 4095.0f - Current.ViewHeight));
    panX_ = x, panY_ = y;
    Layout();
    ZoomStack.back() = Current;
}

// ---- TGrip ----

std::vector<TGripHandle> TGrip::Handles() const {
    std::vector<TGripHandle> h;
    if (!Target) return h;
    switch (GripKind) {
    case Kind::Rect: {
        // A group's bounds are refreshed first, since they follow its members.
        if (auto* g = dynamic_cast<TGRGroup*>(Target)) g->UpdateBounds();
        const auto l = float(Target->MinX), t = float(Target->MinY);
        const auto r = float(Target->MaxX), b = float(Target->MaxY);
        // Corners are numbered 0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right; DragTo
        // relies on this numbering.
        h = {{l, t, 0}, {r, t, 1}, {l, b, 2}, {r, b, 3}};
        break;
    }
    case Kind::Poly: {
        switch (Target->Kind()) {
        case TGRKind::Line:
            h.push_back({Target->Position.X, Target->Position.Y, 0});
            h.push_back({Target->EndPoint().X, Target->EndPoint().Y, 1});
            break;
        case TGRKind::Beam:
            h.push_back({Target->Position.X, Target->Position.Y, 0});
            break;
        default: {
            auto* line = dynamic_cast<TGRPolyLine*>(Target);
            if (!line) break;
            const int32_t n = line->PointCount();
            for (int32_t i = 0; i < n; ++i) {
                const TGRPoint p = PolyPoint(*line, i);
                h.push_back({p.X, p.Y, i});
            }
        }
        }
        if (Single && !h.empty()) {
            // A single handle keeps its point number, with the index clamped into the list.
            const TGripHandle one = h[size_t(std::clamp<int32_t>(SinglePoint, 0, int32_t(h.size()) - 1))];
            h = {one};
        }
        break;
    }
    case Kind::BSpline: {
        auto* s = dynamic_cast<TGRBSpline*>(Target);
        if (!s) break;
        // The curve counts its points from 1; handles are numbered from 0, and DragTo adds 1 back.
        for (int32_t i = 1; i <= s->Curve.NumberOfPoints(); ++i) {
            const TSplinePoint p = s->Curve.FGetPoint(i);
            h.push_back({p.X, p.Y, i - 1});
        }
        break;
    }
    }
    return h;
}

int32_t TGrip::HandleAt(const TEditorView& view, int32_t px, int32_t py) const {
    if (!Visible) return -1;
    // A handle is hit inside a square of HandleSize pixels around it; the first in list order
    // wins, and its point number is returned, not its list position.
    const int32_t half = HandleSize / 2;
    for (const TGripHandle& h : Handles())
        if (std::abs(px - view.ToPixelX(h.X)) <= half && std::abs(py - view.ToPixelY(h.Y)) <= half)
            return h.Point;
    return -1;
}

void TGrip::DragTo(int32_t handle, float x, float y) {
    if (!Target) return;
    switch (GripKind) {
    case Kind::Rect: {
        float l = float(Target->MinX), t = float(Target->MinY);
        float r = float(Target->MaxX), b = float(Target->MaxY);
        // The dragged corner takes its two neighbours along.
        (handle == 0 || handle == 2 ? l : r) = x;
        (handle == 0 || handle == 1 ? t : b) = y;
        Target->SetFrame(l, t, r - l, b - t);
        Target->BuildOutput();
        break;
    }
    case Kind::Poly: {
        switch (Target->Kind()) {
        case TGRKind::Line: {
            const TVector p = Target->Position, e = Target->EndPoint();
            // Handle 0 moves the start and keeps the end where it was; handle 1 moves the end.
            if (handle == 0)
                Target->SetFrame(x, y, e.X - x, e.Y - y);
            else
                Target->SetFrame(p.X, p.Y, x - p.X, y - p.Y);
            break;
        }
        case TGRKind::Beam:
            Target->SetFrame(x, y, 0, 0);
            break;
        case TGRKind::NativeLine: {
            auto* n = static_cast<TGRNativeLine*>(Target);
            // A native line edits its source frame directly: the point is rounded to whole units
            // under the object's lock, then the output is rebuilt.
            if (handle < 0 || handle >= n->PointCount()) return;
            {
                TObjLock lock(n);
                TFramePoint& f = n->SourceFrame->Points[size_t(n->FirstIndex + handle)];
                f.X = float(Nearest(x));
                f.Y = float(Nearest(y));
            }
            n->BuildOutput();
            break;
        }
        default: {
            auto* line = dynamic_cast<TGRPolyLine*>(Target);
            if (!line || handle < 0 || handle >= int32_t(line->Outline.size())) return;
            {
                TObjLock lock(line);
                line->Outline[size_t(handle)].SetXY(x, y);
            }
            line->BuildOutput();
        }
        }
        break;
    }
    case Kind::BSpline: {
        auto* s = dynamic_cast<TGRBSpline*>(Target);
        if (!s || handle < 0 || handle >= s->Curve.NumberOfPoints()) return;
        {
            TObjLock lock(s);
            s->Curve.FSetPoint(handle + 1, x, y);
        }
        s->BuildOutput();
        break;
    }
    }
    // Reached only when the drag was applied; the early returns skip it.
    Target->Changed();
}

// ---- TEditorController ----

TEditorController::TEditorController(TEditorProg& prog) : prog_(prog) {
    // Drawing starts in the palette's start swatch colour.
    prog_.DrawColor = palette_.Colors[TPalette::StartSwatch];
    view_.Layout();
}

TEditorController::~TEditorController() = default;

TGRScene* TEditorController::Scene() const {
    return prog_.CurrentScene();
}

TEditorController::Point TEditorController::ToFrame(int32_t x, int32_t y) const {
    return {view_.ToFrameX(x), view_.ToFrameY(y)};
}

TEditorController::Point TEditorController::Snap(Point p) {
    // Rounds to the nearest multiple of 100: 149 gives 100, 150 gives 200.
    return {float(std::floor(p.X / GridStep + 0.5f) * GridStep),
            float(std::floor(p.Y / GridStep + 0.5f) * GridStep)};
}

TEditorController::Point TEditorController::Constrain(Point p) const {
    // Offsets are measured from the unsnapped start. A line or polyline goes horizontal when the
    // width exceeds 1.5 times the height: dx 300 and dy 150 give dy 0. Other tools get equal
    // extents: dx 100 and dy -60 give 100 and -100.
    float dx = p.X - rawStart_.X, dy = p.Y - rawStart_.Y;
    const bool straight = tool_ == TEditorTool::Line || tool_ == TEditorTool::PolyLine;
    if (straight && std::fabs(dx) > StraightRatio * std::fabs(dy)) {
        dy = 0;
    } else if (straight && std::fabs(dy) > StraightRatio * std::fabs(dx)) {
        dx = 0;
    } else {
        // The smaller extent grows to the larger one; zero counts as positive.
        const float m = std::max(std::fabs(dx), std::fabs(dy));
        dx = dx < 0 ? -m : m;
        dy = dy < 0 ? -m : m;
    }
    return {rawStart_.X + dx, rawStart_.Y + dy};
}

TEditorController::Point TEditorController::DrawPoint(TShiftState shift, int32_t x, int32_t y) const {
    // Snapping comes first, so Shift constrains the snapped point.
    Point p = ToFrame(x, y);
    if (shift.Ctrl) p = Snap(p);
    if (shift.Shift) p = Constrain(p);
    return p;
}

bool TEditorController::IsDrawingTool() const {
    // Relies on the tool order: Rectangle and every tool after it count as drawing tools.
    return tool_ >= TEditorTool::Rectangle;
}

TGRObj* TEditorController::Target() {
    // DropStale first, so an object of a scene no longer shown is never returned.
    DropStale();
    return prog_.Current;
}

TGRObj* TEditorController::AccentTarget() {
    if (TGRObj* t = Target()) return t;
    // Without a current object, the selection group takes accents when it has members.
    return prog_.Selection->Members.empty() ? nullptr : prog_.Selection.get();
}

bool TEditorController::UndoEnabled() const {
    TGRScene* s = Scene();
    return s && s->UndoCount > 0;
}

bool TEditorController::SaveUndo() {
    TGRScene* s = Scene();
    if (!s) return false;
    const bool ok = s->SaveUndoStep();
    // A failed undo file still leaves an edited scene behind.
    s->Modified = true;
    return ok;
}

void TEditorController::Edited() {
    // The scene's render is invalidated and panel 2 shows the output's point count.
    if (TGRScene* s = Scene()) {
        s->Invalidate();
        s->Modified = true;
        if (TFrameObj* out = s->GetOutput()) SetStatus(2, std::to_string(out->Count));
    }
    Notify(TEditorEvent::SceneChanged);
    Notify(TEditorEvent::Repaint);
}

void TEditorController::SetStatus(int32_t panel, std::string text) {
    // StatusChanged is sent only when the text really changes.
    if (status_[size_t(panel)] == text) return;
    status_[size_t(panel)] = std::move(text);
    Notify(TEditorEvent::StatusChanged);
}

void TEditorController::ShowPosition(int32_t panel, float x, float y) {
    char buf[48];
    // Coordinates are truncated toward zero.
    std::snprintf(buf, sizeof buf, "%d %d", int(Truncate(x)), int(Truncate(y)));
    SetStatus(panel, buf);
}

void TEditorController::UpdateButtons() {
    const auto& sel = prog_.Selection->Members;
    // Group needs at least two selected; Ungroup needs a real group as the current object or as
    // the only selected one.
    groupEnabled_ = sel.size() > 1;
    auto realGroup = [](const TGRObj* o) {
        return o && o->Kind() == TGRKind::Group && !static_cast<const TGRGroup*>(o)->Temporary;
    };
    ungroupEnabled_ = realGroup(prog_.Current) || (sel.size() == 1 && realGroup(sel.front()));
}

void TEditorController::FreeGrip() {
    if (!grip_) return;
    grip_.reset();
    gripHandle_ = -1;
    Notify(TEditorEvent::SelectionChanged);
}

void TEditorController::MakeGrip(TGRObj* target) {
    grip_.reset();
    gripHandle_ = -1;
    if (!target) return;
    try {
        TGrip::Kind kind = TGrip::Kind::Rect;
        const auto* g = dynamic_cast<const TGRGroup*>(target);
        // The selection, a temporary group, always gets a rectangle grip; other objects choose by
        // their own grip kind.
        if (!g || !g->Temporary) {
            if (target->GripKind() == TGripKind::Poly) kind = TGrip::Kind::Poly;
            if (target->GripKind() == TGripKind::BSpline) kind = TGrip::Kind::BSpline;
        }
        grip_ = std::make_unique<TGrip>(target, kind);
        // A native line always shows one handle: the point page's point when it is that page's
        // line, else the point nearest the last hit.
        if (target->Kind() == TGRKind::NativeLine) {
            grip_->Single = true;
            grip_->SinglePoint = target == pointPage_ ? pointIndex_ : NearestIndex(target);
        } else if (target == pointPage_ && pointPageEnabled_) {
            grip_->Single = true;
            grip_->SinglePoint = pointIndex_;
        } else if (kind == TGrip::Kind::Poly) {
            grip_->SinglePoint = NearestIndex(target);
        }
    } catch (...) {
        grip_.reset();
        RecordError(ErrGripHandles);
    }
    Notify(TEditorEvent::SelectionChanged);
}

TGRObj* TEditorController::Pick(float x, float y) const {
    // The scene's mutex is held while its objects are walked. The zoom of the X axis converts
    // distances for both axes; the nearest object within PickPixels wins, and on a tie the earlier
    // one stays.
    TGRScene* s = Scene();
    if (!s) return nullptr;
    std::lock_guard<std::recursive_mutex> lock(s->Mutex());
    const double pixelsPerUnit = 1.0 / view_.UnitsPerPixelX();
    TGRObj* best = nullptr;
    float bestD = INFINITY;
    for (const auto& o : s->Objects) {
        // Objects on hidden layers are not hit, and those on inactive layers cannot be selected.
        if (!o->Layer || !o->Layer->Visible || !o->Layer->Active) continue;
        const float d = std::fabs(o->DistanceTo(x, y));
        if (d < bestD && d * pixelsPerUnit < PickPixels) bestD = d, best = o.get();
    }
    return best;
}

void TEditorController::ClosePages() {
    // PagesChanged is sent only when a page was open.
    if (!textPage_ && !pointPage_) return;
    textPage_ = nullptr;
    pointPage_ = nullptr;
    Notify(TEditorEvent::PagesChanged);
}

void TEditorController::OpenPointPage(TGRPolyLine* line, int32_t index) {
    pointPage_ = line;
    // A line without points gives index 0.
    pointIndex_ = std::clamp(index, 0, std::max(0, line->PointCount() - 1));
    Notify(TEditorEvent::PagesChanged);
}

void TEditorController::Forget(const TGRObj* obj) {
    // Clears the grip and both pages that point at obj, sending no events.
    if (grip_ && grip_->Target == obj) {
        grip_.reset();
        gripHandle_ = -1;
    }
    if (textPage_ == obj) textPage_ = nullptr;
    if (pointPage_ == obj) pointPage_ = nullptr;
}

void TEditorController::SetTool(TEditorTool tool, bool shift) {
    // A drawing in progress is abandoned before the tool changes.
    FinishDrawing();
    tool_ = tool;
    const TSettingsValues& s = Settings();
    bool keep = shift;
    if (tool == TEditorTool::ZoomIn) keep = keep || s.autolockzoom;
    if (tool == TEditorTool::Select || IsDrawingTool()) keep = keep || s.autolocktools;
    // A one-shot tool falls back to Select after one use; Shift, or the matching autolock setting,
    // keeps it. The region tools are kept only with Shift.
    oneShot_ = !keep;
    Notify(TEditorEvent::ToolChanged);
}

void TEditorController::FinishDrawing() {
    // The unfinished object is discarded, never added to the scene.
    if (drawing_) {
        drawing_.reset();
        Notify(TEditorEvent::Repaint);
    }
    if (tool_ == TEditorTool::Text && textPage_) {
        textPage_ = nullptr;
        Notify(TEditorEvent::PagesChanged);
    }
    band_.reset();
    // Only the Select tool drops its grip and current object here.
    if (tool_ == TEditorTool::Select) {
        FreeGrip();
        prog_.Current = nullptr;
    }
    if (TGRScene* s = Scene()) s->DragObject = nullptr;
    dragging_ = false;
}

bool TEditorController::OpenFrame(TDisplayableObject& source, int32_t index) {
    // Only sources bound to this editor can be opened in it.
    if (source.Editor != &prog_) return false;
    const bool switching = prog_.Scenes != source.Scenes;
    FinishDrawing();
    if (switching) source.Activate();
    // An empty own source gets one scene so there is always a frame to edit.
    if (source.Scenes->empty() && &source == prog_.OwnSource) prog_.InsertScenes(0, 1);
    if (index < 0 || index >= int32_t(prog_.Scenes->size())) {
        // Activate has already replaced the layers, so the layer list hears of it even though no
        // frame opens.
        if (switching) Notify(TEditorEvent::LayersChanged);
        return false;
    }
    if (switching || index != prog_.SceneIndex) prog_.SelectScene(index);
    DropStale();
    FreeGrip();
    ClosePages();
    Notify(TEditorEvent::SelectionChanged);
    Notify(TEditorEvent::LayersChanged);
    Notify(TEditorEvent::Repaint);
    return true;
}

void TEditorController::DropStale() {
    // After a scene switch the grip and the pages may show objects of a scene no longer on screen.
    TGRScene* s = Scene();
    // The selection group belongs to no scene and is never counted stale.
    auto stale = [&](const TGRObj* o) { return o && o != prog_.Selection.get() && o->Scene != s; };
    if (grip_ && stale(grip_->Target)) FreeGrip();
    if (stale(textPage_) || stale(pointPage_)) ClosePages();
    if (stale(prog_.Current)) prog_.Current = nullptr;
}

void TEditorController::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
    DropStale();
    lastX_ = x, lastY_ = y;
    // A press on a grip handle starts a handle drag; its undo step waits for the first move.
    if (button == TMouseButton::Left && grip_) {
        const int32_t h = grip_->HandleAt(view_, x, y);
        if (h >= 0) {
            gripHandle_ = h;
            gripUndoSaved_ = false;
            return;
        }
    }
    // The presses of a click-move-click drawing belong to it: its releases place the points.
    if (drawing_ || button != TMouseButton::Left) return;
    // Any left press except with the zoom tool clears the region.
    if (tool_ != TEditorTool::ZoomIn && prog_.Region) {
        prog_.Region.reset();
        Notify(TEditorEvent::Repaint);
    }
    // The press position decides in MouseUp whether the release was a click.
    pressX_ = x, pressY_ = y;
    FinishDrawing();
    switch (tool_) {
    case TEditorTool::Select:
        SelectDown(shift, x, y);
        break;
    case TEditorTool::ZoomIn:
    case TEditorTool::RectRegio: {
        const Point p = ToFrame(x, y);
        band_ = std::array<float, 4>{p.X, p.Y, p.X, p.Y};
        dragging_ = true;
        break;
    }
    case TEditorTool::Region:
        break;
    default:
        DrawingDown(shift, x, y);
    }
}

void TEditorController::SelectDown(TShiftState shift, int32_t x, int32_t y) {
    groupEnabled_ = ungroupEnabled_ = false;
    // The undo step waits until the object really moves, so a plain click saves none.
    pendingUndo_ = true;
    FreeGrip();
    const Point p = ToFrame(x, y);
    TGRObj* pick = Pick(p.X, p.Y);
    // A letter selects its text; without Shift the pick climbs to its outermost real group, so
    // Shift reaches an inner object.
    if (pick && pick->Kind() == TGRKind::Letter && pick->Group) pick = pick->Group;
    if (pick && !shift.Shift)
        while (pick->Group && !pick->Group->Temporary)
            pick = pick->Group;
    TGRGroup* sel = prog_.Selection.get();
    if (!shift.Ctrl) {
        // A press on a member of the selection keeps the whole selection, so it can be dragged
        // together.
        if (!sel->Members.empty() && Contains(sel->Members, pick)) {
            prog_.Current = sel;
        } else {
            prog_.ClearSelection();
            ClosePages();
            if (pick) {
                prog_.Select(pick);
                accentPanel_ = pick->GetAccent();
                // Alt makes the selection group current, even with only the picked object in it.
                if (shift.Alt) prog_.Current = sel;
                if (pick->Kind() == TGRKind::Text) {
                    textPage_ = static_cast<TGRText*>(pick);
                    Notify(TEditorEvent::PagesChanged);
                } else if (IsPolyPage(pick)) {
                    OpenPointPage(static_cast<TGRPolyLine*>(pick), NearestIndex(pick));
                }
            } else {
                accentPanel_.reset();
            }
        }
    } else if (pick) {
        // Ctrl toggles membership; a removed member gets its own group back as container.
        if (Contains(sel->Members, pick)) {
            sel->RemoveMember(pick);
            pick->Container = pick->Group;
        } else {
            sel->AddMember(pick);
        }
        prog_.Current = sel->Members.empty() ? nullptr : sel;
    } else {
        prog_.Current = sel->Members.empty() ? nullptr : sel;
    }
    if (prog_.Current) {
        UpdateButtons();
        // The scene draws the drag object on its own, highlighted, while it moves.
        if (TGRScene* s = Scene()) s->DragObject = prog_.Current;
        MakeGrip(prog_.Current);
        dragging_ = true;
    }
    Notify(TEditorEvent::SelectionChanged);
    Notify(TEditorEvent::Repaint);
}

void TEditorController::DrawingDown(TShiftState shift, int32_t x, int32_t y) {
    TGRScene* s = Scene();
    if (!s) return;
    rawStart_ = ToFrame(x, y);
    // rawStart_ stays unsnapped for Constrain; start_ is where the object begins.
    start_ = shift.Ctrl ? Snap(rawStart_) : rawStart_;
    const TColor c = prog_.DrawColor;
    const float sx = start_.X, sy = start_.Y;
    switch (tool_) {
    case TEditorTool::Rectangle:
        drawing_ = std::make_unique<TGRRect>(sx, sy, 0, 0, c);
        break;
    case TEditorTool::Ellipse:
        drawing_ = std::make_unique<TGREllipse>(sx, sy, 0, 0, c);
        break;
    case TEditorTool::Line:
        drawing_ = std::make_unique<TGRLine>(sx, sy, sx, sy, c);
        break;
    case TEditorTool::PolyLine:
        drawing_ = std::make_unique<TGRPolyLine>(sx, sy, c, TGRPolyLine::ModePolyLine);
        break;
    case TEditorTool::Freehand:
        drawing_ = std::make_unique<TGRPolyLine>(sx, sy, c, TGRPolyLine::ModeFreehandSpaced);
        break;
    case TEditorTool::FreehandTime:
        drawing_ = std::make_unique<TGRPolyLine>(sx, sy, c, TGRPolyLine::ModeFreehandTimed);
        break;
    case TEditorTool::BSpline:
        drawing_ = std::make_unique<TGRBSpline>(sx, sy, c);
        break;
    case TEditorTool::Beam:
        FreeGrip();
        drawing_ = std::make_unique<TGRBeam>(sx, sy, c);
        break;
    case TEditorTool::Text: {
        // Text is placed at once at Z 2048, with its own undo step, unlike the other tools, which
        // wait for completion.
        SaveUndo();
        auto t = std::make_unique<TGRText>();
        t->Position.SetXYZW(sx, sy, 2048, 1);
        t->Color = c;
        t->AccentColor = int32_t(c);
        t->Letters = prog_.Letters;
        auto* text = static_cast<TGRText*>(s->AddGroup(std::move(t)));
        text->SetLayer(prog_.CurrentLayerPtr());
        prog_.ClearSelection();
        prog_.Select(text);
        textPage_ = text;
        MakeGrip(text);
        if (oneShot_) {
            // Back to Select without finishing: the new text stays on the text page.
            tool_ = TEditorTool::Select;
            Notify(TEditorEvent::ToolChanged);
        }
        Notify(TEditorEvent::PagesChanged);
        Edited();
        return;
    }
    default:
        return;
    }
    // Every other tool builds its object in drawing_ with zero size; it reaches the scene only in
    // CompleteDrawing.
    accentPanel_ = 0;
    dragging_ = true;
    Notify(TEditorEvent::Repaint);
}

void TEditorController::MouseMove(TShiftState shift, int32_t x, int32_t y) {
    if (gripHandle_ >= 0 && grip_) {
        // The undo step is saved once, on the first move of a handle drag.
        if (!gripUndoSaved_) {
            SaveUndo();
            gripUndoSaved_ = true;
        }
        const Point p = ToFrame(x, y);
        grip_->DragTo(gripHandle_, p.X, p.Y);
        lastX_ = x, lastY_ = y;
        Edited();
        return;
    }
    // Without a drag the mouse only shows its frame position in panel 0.
    if (!dragging_) {
        const Point p = ToFrame(x, y);
        ShowPosition(0, p.X, p.Y);
        lastX_ = x, lastY_ = y;
        return;
    }
    switch (tool_) {
    case TEditorTool::Select:
        if (TGRObj* cur = prog_.Current; cur && (x != lastX_ || y != lastY_)) {
            if (pendingUndo_) {
                SaveUndo();
                pendingUndo_ = false;
                // The object is still where the drag began (the teach-in recorder starts here).
                Notify(TEditorEvent::MoveStarting);
            }
            // The grip is hidden while the object moves and shown again on release.
            if (grip_) grip_->Visible = false;
            // The pixel delta since the last event is converted to units: 3 pixels at 3.4 units
            // per pixel move about 10 units.
            const float dx = float((x - lastX_) * view_.UnitsPerPixelX());
            const float dy = float((y - lastY_) * view_.UnitsPerPixelY());
            cur->MoveBy(dx, dy, TeachInMode);
            Edited();
        }
        break;
    case TEditorTool::ZoomIn:
    case TEditorTool::RectRegio:
        if (band_) {
            const Point p = ToFrame(x, y);
            (*band_)[2] = p.X, (*band_)[3] = p.Y;
            Notify(TEditorEvent::Repaint);
        }
        break;
    default:
        if (drawing_) {
            const Point c = DrawPoint(shift, x, y);
            // Panel 0 shows the start and panel 1 the size of the object being drawn.
            drawing_->SetFrame(start_.X, start_.Y, c.X - start_.X, c.Y - start_.Y);
            ShowPosition(0, start_.X, start_.Y);
            ShowPosition(1, c.X - start_.X, c.Y - start_.Y);
            Notify(TEditorEvent::Repaint);
        }
    }
    lastX_ = x, lastY_ = y;
}

void TEditorController::MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
    // A handle drag ends on any button; the release does nothing else.
    if (gripHandle_ >= 0) {
        gripHandle_ = -1;
        Notify(TEditorEvent::Repaint);
        return;
    }
    if (button == TMouseButton::Right) {
        if (!drawing_) {
            // A right click with no drawing and no drag opens the context menu at the point
            // clamped into the frame.
            if (!dragging_) {
                const Point p = ToFrame(x, y);
                menuPoint_ = {std::clamp(p.X, 0.0f, 4095.0f), std::clamp(p.Y, 0.0f, 4095.0f)};
                Notify(TEditorEvent::ContextMenu);
            }
            return;
        }
        // Multi-point tools complete on the right button; the other tools abandon their drawing.
        switch (tool_) {
        case TEditorTool::PolyLine:
        case TEditorTool::Freehand:
        case TEditorTool::FreehandTime:
        case TEditorTool::BSpline:
        case TEditorTool::Beam:
            CompleteDrawing(shift, x, y);
            break;
        default:
            FinishDrawing();
        }
        return;
    }
    if (button != TMouseButton::Left || !dragging_) return;
    switch (tool_) {
    case TEditorTool::Select:
        if (grip_) grip_->Visible = true;
        if (TGRScene* s = Scene()) s->DragObject = nullptr;
        dragging_ = false;
        // MoveFinished comes only when the object moved, that is when the pending undo was used.
        if (!pendingUndo_) {
            // A move ended (the teach-in recorder listens for this); its grip is placed afresh.
            if (TeachInMode) MakeGrip(prog_.Current);
            Notify(TEditorEvent::MoveFinished);
        }
        Notify(TEditorEvent::Repaint);
        break;
    case TEditorTool::ZoomIn:
        if (band_) {
            const auto b = *band_;
            band_.reset();
            // The band's pixel size, not its frame size, decides whether this was a click.
            if (view_.ZoomTo(b[0], b[1], b[2], b[3], x - pressX_, y - pressY_))
                Notify(TEditorEvent::ViewChanged);
        }
        dragging_ = false;
        if (oneShot_) SetTool(TEditorTool::Select);
        Notify(TEditorEvent::Repaint);
        break;
    case TEditorTool::RectRegio:
        if (band_) {
            const auto b = *band_;
            band_.reset();
            // The region is stored with its corners ordered, whichever way the band was dragged.
            prog_.Region = TRegion{std::min(b[0], b[2]), std::min(b[1], b[3]), std::max(b[0], b[2]),
                                   std::max(b[1], b[3])};
        }
        FreeGrip();
        dragging_ = false;
        Notify(TEditorEvent::Repaint);
        break;
    default: {
        if (!drawing_) return;
        // Fewer than ClickPixels in both directions is a click, ignored by every tool except Beam.
        const bool click = std::abs(x - pressX_) < ClickPixels && std::abs(y - pressY_) < ClickPixels;
        if (tool_ != TEditorTool::Beam && click) return;
        // Polylines and splines take one vertex per release and wait for the right button to
        // complete.
        if (tool_ == TEditorTool::PolyLine || tool_ == TEditorTool::BSpline) {
            const Point c = DrawPoint(shift, x, y);
            drawing_->AddVertex(start_.X, start_.Y, c.X - start_.X, c.Y - start_.Y);
            ShowPosition(0, start_.X, start_.Y);
            ShowPosition(1, c.X - start_.X, c.Y - start_.Y);
            Notify(TEditorEvent::Repaint);
            return;
        }
        CompleteDrawing(shift, x, y);
    }
    }
}

bool TEditorController::KeyDown(char32_t key, TShiftState shift) {
    // Only Ctrl+Shift without Alt counts; lowercase letters are uppercased first, and the return
    // tells whether the key was used.
    if (!shift.Ctrl || !shift.Shift || shift.Alt) return false;
    if (key >= U'a' && key <= U'z') key = key - U'a' + U'A';
    switch (key) {
    case U'D':
        DeleteSelection();
        return true;
    case U'C':
        Copy();
        return true;
    case U'X':
        Cut();
        return true;
    case U'V':
        Paste();
        return true;
    default:
        return false;
    }
}

void TEditorController::CompleteDrawing(TShiftState shift, int32_t x, int32_t y) {
    TGRScene* s = Scene();
    if (!s || !drawing_) return;
    try {
        FreeGrip();
        SaveUndo();
        const Point c = DrawPoint(shift, x, y);
        drawing_->SetFrame(start_.X, start_.Y, c.X - start_.X, c.Y - start_.Y);
        // The scene takes ownership of drawing_, so it is empty after this line.
        TGRObj* obj = s->AddObject(std::move(drawing_), true);
        obj->SetLayer(prog_.CurrentLayerPtr());
        obj->BuildOutput();
        dragging_ = false;
        prog_.ClearSelection();
        prog_.Selection->AddMember(obj);
        // A one-shot tool leaves the new object current with a grip and returns to Select; a kept
        // tool leaves nothing current and draws on.
        prog_.Current = oneShot_ ? obj : nullptr;
        accentPanel_.reset();
        if (oneShot_) {
            tool_ = TEditorTool::Select;
            Notify(TEditorEvent::ToolChanged);
            MakeGrip(obj);
        }
        Notify(TEditorEvent::SelectionChanged);
        Edited();
    } catch (...) {
        // A drawing that fails to complete is discarded and the error recorded.
        drawing_.reset();
        dragging_ = false;
        RecordError(ErrFinishDrawing);
    }
}

// ---- commands ----

bool TEditorController::DeleteSelection() {
    TGRScene* s = Scene();
    if (!s) return false;
    DropStale();
    std::vector<TGRObj*> chosen;
    TGRObj* cur = prog_.Current;
    // A current object other than the selection group wins over the selection.
    if (cur && cur != prog_.Selection.get())
        chosen.push_back(cur);
    else
        chosen = prog_.Selection->Members;
    if (chosen.empty()) return false;
    FreeGrip();
    SaveUndo();
    // Only outermost objects are deleted, since deleting a group takes its members along and they
    // must not be deleted twice.
    const std::vector<TGRObj*> top = Outermost(chosen);
    // The selection is cleared before deleting, so the selection group keeps no pointer to a freed
    // object.
    prog_.ClearSelection();
    // Deleting frees each object; its destructor drops every reference the editor holds to it.
    for (TGRObj* o : top)
        s->DeleteWithMembers(o);
    groupEnabled_ = ungroupEnabled_ = false;
    Notify(TEditorEvent::SelectionChanged);
    Edited();
    return true;
}

bool TEditorController::SelectAll() {
    TGRScene* s = Scene();
    if (!s) return false;
    ClosePages();
    FreeGrip();
    prog_.ClearSelection();
    // Objects without a layer count as selectable here, unlike in Pick.
    auto selectable = [](const TGRObj& o) { return !o.Layer || (o.Layer->Active && o.Layer->Visible); };
    // Outermost objects only: a group moves its members itself.
    for (const auto& o : s->Objects)
        if (!o->Group && selectable(*o)) prog_.Selection->AddMember(o.get());
    for (const auto& g : s->Groups)
        if (!g->Group && !g->Members.empty() && selectable(*g)) prog_.Selection->AddMember(g.get());
    if (!prog_.Selection->Members.empty()) {
        prog_.Current = prog_.Selection.get();
        MakeGrip(prog_.Current);
    }
    UpdateButtons();
    Notify(TEditorEvent::SelectionChanged);
    Notify(TEditorEvent::Repaint);
    return prog_.Current != nullptr;
}

bool TEditorController::CenterSelection(int32_t mode) {
    TGRObj* t = Target();
    if (!t || mode < 0 || mode > 2) return false;
    if (auto* g = dynamic_cast<TGRGroup*>(t)) g->UpdateBounds();
    // Mode 0 centres horizontally, 1 vertically, 2 both. MinX 100 and MaxX 300 give dx (4096 -
    // 400) / 2 = 1848, putting the box at 1948 to 2148 around 2048.
    const float dx = mode != 1 ? float(4096 - t->MinX - t->MaxX) / 2 : 0;
    const float dy = mode != 0 ? float(4096 - t->MinY - t->MaxY) / 2 : 0;
    SaveUndo();
    t->MoveBy(dx, dy, false);
    Edited();
    return true;
}

std::optional<std::array<int32_t, 2>> TEditorController::SelectionPoint(TBoxPoint which) const {
    const TGRGroup* sel = prog_.Selection.get();
    if (!sel || sel->Members.empty()) return std::nullopt;
    // Bounds start inverted and grow over the members' stored bounds; members outside 0 to 4095
    // are not clamped.
    int32_t l = 4095, t = 4095, r = 0, b = 0;
    for (const TGRObj* o : sel->Members) {
        l = std::min(l, o->MinX), t = std::min(t, o->MinY);
        r = std::max(r, o->MaxX), b = std::max(b, o->MaxY);
    }
    switch (which) {
    case TBoxPoint::Center: return std::array<int32_t, 2>{(l + r) / 2, (t + b) / 2};
    case TBoxPoint::TopLeft: return std::array<int32_t, 2>{l, t};
    case TBoxPoint::TopRight: return std::array<int32_t, 2>{r, t};
    case TBoxPoint::BottomLeft: return std::array<int32_t, 2>{l, b};
    case TBoxPoint::BottomRight: return std::array<int32_t, 2>{r, b};
    }
    return std::nullopt;
}

void TEditorController::CopyLocation() {
    // The copied point lies at depth 2048.
    copied_ = {menuPoint_.X, menuPoint_.Y, 2048};
}

bool TEditorController::CopySelectionPoint(TBoxPoint which) {
    const auto p = SelectionPoint(which);
    if (!p) return false;
    copied_ = {float((*p)[0]), float((*p)[1]), 2048};
    return true;
}

bool TEditorController::Group() {
    TGRScene* s = Scene();
    if (!s || prog_.Selection->Members.size() < 2) return false;
    SaveUndo();
    const std::vector<TGRObj*> members = Outermost(prog_.Selection->Members);
    FreeGrip();
    prog_.ClearSelection();
    TGRGroup* g = s->AddGroup(std::make_unique<TGRGroup>());
    // The new group takes the layer of the first outermost member.
    g->Layer = members.front()->Layer;
    for (TGRObj* m : members)
        g->AddMember(m);
    g->UpdateBounds();
    prog_.Select(g);
    MakeGrip(g);
    UpdateButtons();
    Notify(TEditorEvent::SelectionChanged);
    Edited();
    return true;
}

bool TEditorController::Ungroup() {
    TGRScene* s = Scene();
    if (!s) return false;
    std::vector<TGRGroup*> groups;
    auto isGroup = [](TGRObj* o) {
        return o && o->Kind() == TGRKind::Group && !static_cast<TGRGroup*>(o)->Temporary;
    };
    for (TGRObj* o : prog_.Selection->Members)
        if (isGroup(o)) groups.push_back(static_cast<TGRGroup*>(o));
    // The current group is used only when nothing is selected.
    if (groups.empty() && prog_.Selection->Members.empty() && isGroup(prog_.Current))
        groups.push_back(static_cast<TGRGroup*>(prog_.Current));
    if (groups.empty()) return false;
    SaveUndo();
    FreeGrip();
    prog_.ClearSelection();
    for (TGRGroup* g : groups) {
        if (g->Members.empty()) {
            s->RemoveGroup(g);
            continue;
        }
        // The last member to leave frees the group.
        const std::vector<TGRObj*> members = g->Members;
        for (auto it = members.rbegin(); it != members.rend(); ++it)
            g->RemoveMember(*it);
    }
    groupEnabled_ = ungroupEnabled_ = false;
    Notify(TEditorEvent::SelectionChanged);
    Edited();
    return true;
}

void TEditorController::SetDrawColor(TColor color) {
    prog_.DrawColor = color;
    TGRScene* s = Scene();
    // A region wins over the current object; the palette hears of the new colour either way.
    if (s && prog_.Region) {
        SaveUndo();
        s->RecolorRegion(color);
        Edited();
    } else if (TGRObj* t = Target(); t && s) {
        SaveUndo();
        t->SetColor(color);
        Edited();
    }
    Notify(TEditorEvent::PaletteChanged);
}

bool TEditorController::SetAccent(int32_t n) {
    // The chosen accent is kept even when there is no object to take it.
    accentPanel_ = n;
    TGRObj* t = AccentTarget();
    if (!t) return false;
    SaveUndo();
    t->SetAccent(n);
    t->BuildOutput();
    Edited();
    return true;
}

bool TEditorController::SetAccentColor(TColor color) {
    TGRObj* t = AccentTarget();
    if (!t) return false;
    SaveUndo();
    t->SetAccentColor(int32_t(color));
    t->BuildOutput();
    Edited();
    return true;
}

bool TEditorController::ZoomOut() {
    if (!view_.ZoomOut()) return false;
    Notify(TEditorEvent::ViewChanged);
    Notify(TEditorEvent::Repaint);
    return true;
}

bool TEditorController::ClearScene() {
    if (!Scene()) return false;
    FinishDrawing();
    SaveUndo();
    FreeGrip();
    ClosePages();
    prog_.ClearScene(prog_.SceneIndex);
    Notify(TEditorEvent::SelectionChanged);
    Edited();
    return true;
}

bool TEditorController::Undo() {
    TGRScene* s = Scene();
    if (!s || s->UndoCount <= 0) return false;
    FinishDrawing();
    // Grip, pages and selection are dropped before the scene's objects change under them.
    FreeGrip();
    ClosePages();
    prog_.ClearSelection();
    s->Undo();
    groupEnabled_ = ungroupEnabled_ = false;
    Notify(TEditorEvent::SelectionChanged);
    Notify(TEditorEvent::SceneChanged);
    Notify(TEditorEvent::Repaint);
    return true;
}

bool TEditorController::Copy() {
    prog_.Copy();
    // The result tells whether the clipboard now holds anything.
    return !prog_.Clipboard->Members.empty();
}

bool TEditorController::Cut() {
    // Cut needs a selection or a current object.
    if (!Scene() || (prog_.Selection->Members.empty() && !prog_.Current)) return false;
    SaveUndo();
    FreeGrip();
    prog_.Cut();
    Notify(TEditorEvent::SelectionChanged);
    Edited();
    return true;
}

bool TEditorController::Paste() {
    if (!Scene() || prog_.Clipboard->Members.empty()) return false;
    SaveUndo();
    prog_.Paste();
    Edited();
    return true;
}

bool TEditorController::ColorFromBackground(const RgbImage& picture) {
    TGRScene* s = Scene();
    // An empty picture is refused before any undo step.
    if (!s || picture.Width <= 0 || picture.Height <= 0) return false;
    SaveUndo();
    s->ColorFromPicture(picture);
    Edited();
    return true;
}

bool TEditorController::TraceBackground(const RgbImage& picture) {
    TGRScene* s = Scene();
    if (!s || picture.Width <= 0 || picture.Height <= 0 ||
        picture.Bytes.size() < size_t(picture.Width) * size_t(picture.Height) * 3)
        return false;
    TFrameObj traced;
    // A trace that finds nothing is no edit: no undo step, the scene stays as it is.
    if (!TraceBitmap(picture.Width, picture.Height, picture.Bytes.data(), 10, traced)) return false;
    SaveUndo();
    s->ImportFrame(traced, true);
    Edited();
    return true;
}

bool TEditorController::ApplyText(const std::u16string& text) {
    DropStale();
    TGRText* t = textPage_;
    // Without a text page, a current text object takes the text.
    if (!t && prog_.Current && prog_.Current->Kind() == TGRKind::Text)
        t = static_cast<TGRText*>(prog_.Current);
    if (!t) return false;
    try {
        SaveUndo();
        t->SetText(text);
        // The grip is rebuilt because the text's bounds change with its letters.
        if (grip_ && grip_->Target == t) MakeGrip(t);
        Edited();
        return true;
    } catch (...) {
        RecordError(ErrApplyText);
        return false;
    }
}

// ---- point page ----

bool TEditorController::AddPolyPoint() {
    DropStale();
    TGRPolyLine* line = pointPage_;
    const int32_t count = line ? line->PointCount() : 0;
    if (!line || count <= 0) {
        RecordError(ErrPointPageWithoutPolyline);
        return false;
    }
    // The new point goes halfway to the next one, or for the last point 100 units right and down:
    // a last point at 1000,500 gives 1100,600.
    const int32_t i = std::clamp(pointIndex_, 0, count - 1);
    const TGRPoint chosen = PolyPoint(*line, i);
    TGRPoint p;
    if (i < count - 1) {
        const TGRPoint next = PolyPoint(*line, i + 1);
        p = TGRPoint((chosen.X + next.X) / 2, (chosen.Y + next.Y) / 2, chosen.Z, PtLine);
    } else {
        p = TGRPoint(chosen.X + NewLastPointStep, chosen.Y + NewLastPointStep, chosen.Z, PtLine);
    }
    p.Color = chosen.Color;
    p.OwnColor = chosen.OwnColor;
    SaveUndo();
    if (!line->InsertPoint(i + 1, p)) return false;
    // The page moves to the new point.
    pointIndex_ = i + 1;
    if (grip_ && grip_->Target == line) MakeGrip(line);
    Notify(TEditorEvent::PagesChanged);
    Edited();
    return true;
}

bool TEditorController::DeletePolyPoint() {
    DropStale();
    TGRPolyLine* line = pointPage_;
    if (!line) {
        RecordError(ErrPointPageWithoutPolyline);
        return false;
    }
    const int32_t count = line->PointCount();
    // A line keeps at least two points.
    if (count <= 2) return false;
    SaveUndo();
    if (!line->DeletePoint(std::clamp(pointIndex_, 0, count - 1))) return false;
    // After the delete the index is clamped to the new last point.
    pointIndex_ = std::clamp(pointIndex_, 0, count - 2);
    if (grip_ && grip_->Target == line) MakeGrip(line);
    Notify(TEditorEvent::PagesChanged);
    Edited();
    return true;
}

void TEditorController::SetPolyPoint(int32_t index) {
    if (!pointPage_) return;
    pointIndex_ = std::clamp(index, 0, std::max(0, pointPage_->PointCount() - 1));
    // The grip's single handle follows the page's point.
    if (grip_ && grip_->Target == pointPage_) grip_->SinglePoint = pointIndex_;
    Notify(TEditorEvent::PagesChanged);
    Notify(TEditorEvent::Repaint);
}

void TEditorController::SetPointPageEnabled(bool on) {
    pointPageEnabled_ = on;
    // Native lines always show a single handle, so they are left as they are.
    if (grip_ && grip_->Target == pointPage_ && pointPage_ && pointPage_->Kind() != TGRKind::NativeLine) {
        grip_->Single = on;
        grip_->SinglePoint = pointIndex_;
    }
    Notify(TEditorEvent::PagesChanged);
    Notify(TEditorEvent::Repaint);
}

// ---- layer list ----

int32_t TEditorController::LayerOfRow(int32_t row) const {
    // Rows map to layer indices through layerRows_; a row outside it gives -1.
    if (row < 0 || row >= int32_t(layerRows_.size())) return -1;
    return layerRows_[size_t(row)];
}

void TEditorController::SelectLayerRow(int32_t row) {
    const int32_t layer = LayerOfRow(row);
    if (layer < 0) return;
    prog_.SelectLayer(layer);
    // The selected layer is made active too, as the current layer must be.
    prog_.Layers[size_t(layer)].Active = true;
    Notify(TEditorEvent::LayersChanged);
}

bool TEditorController::ToggleLayerActive(int32_t row) {
    const int32_t layer = LayerOfRow(row);
    // The current layer stays active: new objects go there and must be selectable.
    if (layer < 0 || layer == prog_.CurrentLayer) return false;
    TLayer& l = prog_.Layers[size_t(layer)];
    l.Active = !l.Active;
    Notify(TEditorEvent::LayersChanged);
    return true;
}

bool TEditorController::ToggleLayerVisible(int32_t row) {
    const int32_t layer = LayerOfRow(row);
    if (layer < 0) return false;
    TLayer& l = prog_.Layers[size_t(layer)];
    l.Visible = !l.Visible;
    // A grip on an object that is now hidden is dropped.
    if (grip_ && Hidden(grip_->Target)) FreeGrip();
    if (TGRScene* s = Scene()) s->Invalidate();
    Notify(TEditorEvent::LayersChanged);
    Notify(TEditorEvent::SceneChanged);
    Notify(TEditorEvent::Repaint);
    return true;
}

bool TEditorController::MoveLayerRow(int32_t from, int32_t to) {
    const int32_t n = int32_t(layerRows_.size());
    if (from < 0 || from >= n || to < 0 || to >= n || from == to) return false;
    auto first = layerRows_.begin();
    // Rows [0,1,2,3,4] moved from 1 to 3 give [0,2,3,1,4]; moved from 3 to 1 they give
    // [0,3,1,2,4].
    if (from < to)
        std::rotate(first + from, first + from + 1, first + to + 1);
    else
        std::rotate(first + to, first + from, first + from + 1);
    Notify(TEditorEvent::LayersChanged);
    return true;
}

// ---- palette ----

void TEditorController::PaletteClick(int32_t index) {
    if (index < 0 || index >= TPalette::Count) return;
    const TColor c = palette_.Colors[size_t(index)];
    // A pressed accent button takes one colour and releases; a pressed scene-colour button passes
    // the colour on; otherwise the swatch becomes the draw colour.
    if (accentButton_) {
        accentButton_ = false;
        SetAccentColor(c);
    } else if (SceneColorButtonDown) {
        SceneColorPicked.Notify(c);
    } else {
        palette_.Raised = index;
        SetDrawColor(c);
    }
    Notify(TEditorEvent::PaletteChanged);
}

void TEditorController::SetSwatchColor(int32_t index, TColor color) {
    if (index < 0 || index >= TPalette::Count) return;
    // Only the low 24 bits of the colour are stored.
    palette_.Colors[size_t(index)] = color & 0xFFFFFF;
    palette_.Raised = index;
    Notify(TEditorEvent::PaletteChanged);
}

TResult TEditorController::SavePalette(const std::string& path) const {
    return palette_.SaveToFile(path);
}

TResult TEditorController::LoadPalette(const std::string& path) {
    TResult r = palette_.LoadFromFile(path);
    if (!r) return r;
    // The raised swatch is applied as a click on it would be, setting the draw colour.
    if (palette_.Raised >= 0) PaletteClick(palette_.Raised);
    Notify(TEditorEvent::PaletteChanged);
    return r;
}

void TEditorController::SetAccentButtonDown(bool down) {
    accentButton_ = down;
    Notify(TEditorEvent::PaletteChanged);
}

// ---- view ----

void TEditorController::SetClientSize(int32_t width, int32_t height) {
    view_.SetClientSize(width, height);
    Notify(TEditorEvent::ViewChanged);
    Notify(TEditorEvent::Repaint);
}

void TEditorController::Scrolled(int32_t scrollX, int32_t scrollY) {
    view_.Scrolled(scrollX, scrollY);
    Notify(TEditorEvent::ViewChanged);
}

bool TEditorController::NavigatorDown(int32_t x, int32_t y) {
    return view_.NavigatorDown(x, y);
}

void TEditorController::NavigatorMove(int32_t x, int32_t y) {
    const TGRZoomSet before = view_.Current;
    view_.NavigatorMove(x, y);
    // Events go out only when the origin really moved.
    if (before.OriginX != view_.Current.OriginX || before.OriginY != view_.Current.OriginY) {
        Notify(TEditorEvent::ViewChanged);
        Notify(TEditorEvent::Repaint);
    }
}

void TEditorController::NavigatorUp() {
    view_.NavigatorUp();
}

void TEditorController::Paint(ICanvas& canvas) {
    TGRScreen& screen = prog_.Screen;
    screen.Canvas = &canvas;
    screen.OriginX = screen.OriginY = 0;
    screen.ScaleX = 1.0 / view_.UnitsPerPixelX();
    screen.ScaleY = 1.0 / view_.UnitsPerPixelY();
    screen.PreviewScaleX = view_.PreviewScaleX;
    screen.PreviewScaleY = view_.PreviewScaleY;
    const TColor brush = canvas.BrushColor();
    canvas.SetXorMode(false);
    canvas.SetBrushColor(Rgb(128, 128, 128));
    // The grey background covers the larger of the box and the square side.
    canvas.FillRect(0, 0, std::max(view_.BoxWidth, view_.Side), std::max(view_.BoxHeight, view_.Side));
    canvas.SetBrushColor(brush);
    if (TGRScene* s = Scene()) {
        // Drawn in order: the scene, the dragged object highlighted on top, the drawing in
        // progress, the XOR band and the grip handles.
        s->DrawScene(screen, false);
        if (s->DragObject) s->DragObject->Draw(screen, true, false);
    }
    if (drawing_) drawing_->Draw(screen, true, false);
    if (band_) {
        const auto& b = *band_;
        canvas.SetXorMode(true);
        canvas.SetBrushColor(Rgb(255, 255, 255));
        canvas.FrameRect(view_.ToPixelX(std::min(b[0], b[2])), view_.ToPixelY(std::min(b[1], b[3])),
                         view_.ToPixelX(std::max(b[0], b[2])), view_.ToPixelY(std::max(b[1], b[3])));
    }
    canvas.SetXorMode(false);
    if (grip_ && grip_->Visible) {
        const int32_t half = TGrip::HandleSize / 2;
        canvas.SetBrushColor(Rgb(0, 128, 255));
        for (const TGripHandle& h : grip_->Handles()) {
            const int32_t px = view_.ToPixelX(h.X), py = view_.ToPixelY(h.Y);
            // Each handle is a square of 2 × half + 1 pixels centred on its point.
            canvas.FillRect(px - half, py - half, px + half + 1, py + half + 1);
        }
    }
    // The canvas gets back the brush it came with.
    canvas.SetBrushColor(brush);
}

} // namespace corva
