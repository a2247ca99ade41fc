/*
 * Implements the editor's shapes: beam, ellipse, rectangle, line, polyline, B-spline, native-frame
 * line, letter, group and text. Each rebuilds its Outline from its own geometry in BuildOutline,
 * and BuildOutput turns that into output points and integer bounds; SetFrame (dragging), MoveBy
 * and Transform change geometry and then rebuild. SaveToStream writes a header with the payload's
 * byte size, and loaders reject unusable coordinates. Groups hold raw member pointers with
 * Container and Group back-links and a global registry; a text is a group whose letters are
 * regenerated from its characters through a letter source.
 */
#include "editor/Shapes.h"

#include <algorithm>
#include <cmath>

#include "core/Chunks.h"
#include "core/Error.h"
#include "core/Frame.h"
#include "editor/EditorProg.h"
#include "editor/FontAnim.h"
#include "editor/GRScene.h"

namespace corva {

namespace {

// Loaders use this to refuse NaN, infinity and magnitudes over 100000, so a damaged file cannot
// create unusable geometry.
bool SaneCoord(double v) {
    return std::isfinite(v) && std::fabs(v) <= 100000.0;
}

// Milliseconds of the steady clock cut to 32 bits; the value wraps, which the unsigned difference
// in TGRPolyLine::SetFrame tolerates.
uint32_t SteadyMs() {
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

TColor Inverse(TColor c) {
    return Rgb(255 - RedOf(c), 255 - GreenOf(c), 255 - BlueOf(c));
}

// Most outline points an ellipse gets, however large its radii.
constexpr double kMaxEllipsePoints = 8192;

} // namespace

// The time source for timed freehand drawing, held as a global function object so it can be
// replaced.
std::function<uint32_t()> EditorTickMs = SteadyMs;

// ---- TGRBeam ----

TGRBeam::TGRBeam(float x, float y, uint32_t color) {
    Position.SetXYZW(x, y, 2047, 1);
    Color = color;
    AccentColor = int32_t(color);
}

void TGRBeam::BuildOutline() {
    // A beam's outline is eight identical points at its position; BuildOutput relies on Outline[0]
    // existing.
    ClearPoints();
    for (int k = 0; k < 8; ++k)
        Outline.emplace_back(Position.X, Position.Y, Position.Z);
}

void TGRBeam::BuildOutput() {
    TObjLock lock(this);
    const TOutputSettings s = TOutputSettings::Current();
    BuildOutline();
    const TGRPoint& o = Outline[0];
    const float x = o.X + PreviewOffset.X, y = o.Y + PreviewOffset.Y, z = o.Z + PreviewOffset.Z;
    // A blank lead-in, the lit point repeated BeamRepeats plus Accent times, and a blank lead-out,
    // all at one spot shifted by the preview offset; lead-in and lead-out counts come from the
    // current output settings.
    AddOutputPoint(PtBlank, s.StartRepeats, 1, y, x, z);
    AddOutputPoint(PtVertex, TOutputSettings::BeamRepeats + Accent, 1, y, x, z);
    AddOutputPoint(PtBlank, s.EndRepeats, 1, y, x, z);
    // The bounds are the single rounded position, without the preview offset.
    MinX = MaxX = ClampToInt(Nearest(Position.X));
    MinY = MaxY = ClampToInt(Nearest(Position.Y));
    NotifyOutput();
}

void TGRBeam::SetFrame(float x0, float y0, float dx, float dy) {
    // The beam jumps to the drag's end point; Z and W are kept.
    Position.SetXYZW(x0 + dx, y0 + dy, Position.Z, Position.W);
    BuildOutput();
}

void TGRBeam::Draw(const TGRScreen& screen, bool xorMode, bool previewOnly) {
    if (!OnVisibleLayer()) return;
    const int x = screen.ToX(Position.X), y = screen.ToY(Position.Y);
    // Frames a 5-by-5 square around the point. In xor mode the frame is white, so drawing it twice
    // restores the canvas; the brush is restored and xor mode switched off afterwards so later
    // drawing is unaffected.
    if (screen.Canvas && !previewOnly) {
        ICanvas& c = *screen.Canvas;
        c.SetXorMode(xorMode);
        const TColor brush = c.BrushColor();
        c.SetBrushColor(xorMode ? Rgb(255, 255, 255) : Color);
        c.FrameRect(x - 2, y - 2, x + 3, y + 3);
        c.SetBrushColor(brush);
        c.SetXorMode(false);
    }
    // The preview gets a single pixel, and none in xor mode.
    if (screen.Preview && !xorMode)
        screen.Preview->SetPixel(screen.PreviewX(Position.X), screen.PreviewY(Position.Y), Color);
}

bool TGRBeam::SaveToStream(TChunkWriter& w) const {
    // A beam has no payload of its own: the header carries payload size 0.
    WriteHeader(w, TagBeam, 0);
    return true;
}

// ---- TGREllipse ----

TGREllipse::TGREllipse(float cx, float cy, float radiusX, float radiusY, uint32_t color) {
    Position.SetXYZW(cx, cy, 2047, 1);
    RadiusX = radiusX;
    // A non-positive second radius makes a circle.
    RadiusY = radiusY <= 0 ? radiusX : radiusY;
    Color = color;
    AccentColor = int32_t(color);
}

TVector TGREllipse::StartPoint() const {
    return TVector(Position.X + RadiusX * std::cos(Angle), Position.Y + RadiusX * std::sin(Angle), Position.Z,
                   1);
}
TVector TGREllipse::EndPoint() const {
    // The outline is closed, so it ends where it starts.
    return StartPoint();
}

void TGREllipse::Assign(const TGRObj& source) {
    TGRObj::Assign(source);
    // Radii are copied only when the source is also an ellipse; otherwise only the base fields
    // change.
    if (auto* e = dynamic_cast<const TGREllipse*>(&source)) RadiusX = e->RadiusX, RadiusY = e->RadiusY;
}

void TGREllipse::SetFrame(float x0, float y0, float dx, float dy) {
    // The drag box becomes the bounding box: the centre is its middle, the radii half its absolute
    // sides. Dragging from (100,100) by (-40,20) gives centre (80,110), RadiusX 20, RadiusY 10.
    Position.SetXYZW(x0 + dx / 2, y0 + dy / 2, Position.Z, Position.W);
    RadiusX = std::fabs(dx) / 2;
    RadiusY = std::fabs(dy) / 2;
    BuildOutput();
}

void TGREllipse::BuildOutline() {
    ClearPoints();
    const double spacing = TOutputSettings::Current().PointSpacing;
    // The point count is the circumference of a circle with the root-mean-square radius divided by
    // the point spacing: radii 100 and 100 with spacing 10 give floor(628.3/10) = 62. The negated
    // test below also turns NaN (zero spacing and zero radii) into 9, and the upper limit cuts the
    // infinity a zero spacing gives with non-zero radii.
    const double r = std::sqrt((double(RadiusX) * RadiusX + double(RadiusY) * RadiusY) / 2);
    double m = std::floor(r * 2 * M_PI / spacing);
    if (!(m >= 9)) m = 9;
    m = std::min(m, kMaxEllipsePoints);
    const auto count = static_cast<int32_t>(m);
    Outline.reserve(size_t(count));
    for (int32_t k = 0; k < count; ++k) {
        // Dividing by count-1 makes the last angle 2π, so the final point repeats the first and
        // closes the outline; the first point is at the left end of the horizontal axis.
        const double phi = 2 * M_PI * k / (count - 1);
        Outline.emplace_back(float(Position.X - RadiusX * std::cos(phi)),
                             float(Position.Y + RadiusY * std::sin(phi)), Position.Z);
    }
}

void TGREllipse::BuildOutput() {
    BuildOutputFromOutline(true);
}

void TGREllipse::Transform(TTransformation& t) {
    // Only the centre and one corner are transformed, so the new radii are the axis-aligned
    // distances between them; absolute values keep them positive under mirroring.
    TVector corner(Position.X + RadiusX, Position.Y + RadiusY, Position.Z, 1);
    t.Apply(Position);
    t.Apply(corner);
    RadiusX = std::fabs(corner.X - Position.X);
    RadiusY = std::fabs(corner.Y - Position.Y);
    BuildOutput();
}

bool TGREllipse::SaveToStream(TChunkWriter& w) const {
    // Payload: RadiusX and RadiusY as two 8-byte floats, 16 bytes.
    WriteHeader(w, TagEllipse, 16);
    w.WriteF64(RadiusX);
    w.WriteF64(RadiusY);
    return true;
}

bool TGREllipse::LoadFromStream(TChunkPayload& p, std::vector<TGRColorInfos>* pending) {
    double rx = 0, ry = 0;
    if (!ReadHeader(p, pending) || !p.ReadF64(rx) || !p.ReadF64(ry)) return false;
    // The radii are assigned only after both values are read and pass the range check.
    if (!SaneCoord(rx) || !SaneCoord(ry)) return false;
    RadiusX = float(rx), RadiusY = float(ry);
    return true;
}

// ---- TGRRect ----

TGRRect::TGRRect(float x, float y, float width, float height, uint32_t color) {
    Position.SetXYZW(x, y, 2047, 1);
    Width = width, Height = height;
    Color = color;
    AccentColor = int32_t(color);
}

void TGRRect::Assign(const TGRObj& source) {
    TGRObj::Assign(source);
    if (auto* r = dynamic_cast<const TGRRect*>(&source)) Width = r->Width, Height = r->Height;
}

void TGRRect::SetFrame(float x0, float y0, float dx, float dy) {
    Position.SetXYZW(x0, y0, Position.Z, Position.W);
    // Width and Height take the signed drag offsets, so a rectangle dragged up or left has
    // negative sides.
    Width = dx, Height = dy;
    BuildOutput();
}

void TGRRect::BuildOutline() {
    ClearPoints();
    const float x = Position.X, y = Position.Y, z = Position.Z;
    // Five points, the last repeating the first, close the rectangle.
    Outline.emplace_back(x, y, z);
    Outline.emplace_back(x + Width, y, z);
    Outline.emplace_back(x + Width, y + Height, z);
    Outline.emplace_back(x, y + Height, z);
    Outline.emplace_back(x, y, z);
}

void TGRRect::Transform(TTransformation& t) {
    TVector corner(Position.X + Width, Position.Y + Height, Position.Z, 1);
    t.Apply(Position);
    t.Apply(corner);
    // Unlike the ellipse, the sides stay signed, so a mirroring transform flips their sign.
    Width = corner.X - Position.X;
    Height = corner.Y - Position.Y;
    BuildOutput();
}

bool TGRRect::SaveToStream(TChunkWriter& w) const {
    // Payload: Width and Height as two 8-byte floats, 16 bytes.
    WriteHeader(w, TagRect, 16);
    w.WriteF64(Width);
    w.WriteF64(Height);
    return true;
}

bool TGRRect::LoadFromStream(TChunkPayload& p, std::vector<TGRColorInfos>* pending) {
    double wd = 0, ht = 0;
    if (!ReadHeader(p, pending) || !p.ReadF64(wd) || !p.ReadF64(ht)) return false;
    if (!SaneCoord(wd) || !SaneCoord(ht)) return false;
    Width = float(wd), Height = float(ht);
    return true;
}

// ---- TGRLine ----

TGRLine::TGRLine(float x0, float y0, float x1, float y1, uint32_t color) {
    Position.SetXYZW(x0, y0, 2047, 1);
    EndPos.SetXYZW(x1, y1, 2047, 1);
    Color = color;
    AccentColor = int32_t(color);
}

void TGRLine::Assign(const TGRObj& source) {
    TGRObj::Assign(source);
    if (auto* l = dynamic_cast<const TGRLine*>(&source)) EndPos = l->EndPos;
}

void TGRLine::SetFrame(float x0, float y0, float dx, float dy) {
    Position.SetXYZW(x0, y0, Position.Z, Position.W);
    // The start is the press point and the end the drag point; both keep their own Z and W.
    EndPos.SetXYZW(x0 + dx, y0 + dy, EndPos.Z, EndPos.W);
    BuildOutput();
}

void TGRLine::MoveBy(float dx, float dy, bool notify) {
    // The end point is shifted here, then the base class handles the rest of the move.
    EndPos.Offset(dx, dy);
    TGRObj::MoveBy(dx, dy, notify);
}

void TGRLine::BuildOutline() {
    ClearPoints();
    Outline.emplace_back(Position.X, Position.Y, Position.Z);
    Outline.emplace_back(EndPos.X, EndPos.Y, EndPos.Z);
}

void TGRLine::Transform(TTransformation& t) {
    t.Apply(Position);
    t.Apply(EndPos);
    BuildOutput();
}

bool TGRLine::SaveToStream(TChunkWriter& w) const {
    // Payload: the end point's X, Y and Z as 8-byte floats, 24 bytes.
    WriteHeader(w, TagLine, 24);
    w.WriteF64(EndPos.X);
    w.WriteF64(EndPos.Y);
    w.WriteF64(EndPos.Z);
    return true;
}

bool TGRLine::LoadFromStream(TChunkPayload& p, std::vector<TGRColorInfos>* pending) {
    double x = 0, y = 0, z = 0;
    if (!ReadHeader(p, pending) || !p.ReadF64(x) || !p.ReadF64(y) || !p.ReadF64(z)) return false;
    if (!SaneCoord(x) || !SaneCoord(y) || !SaneCoord(z)) return false;
    // W is reset to 1 on load.
    EndPos.SetXYZW(float(x), float(y), float(z), 1);
    return true;
}

// ---- TGRPolyLine ----

TGRPolyLine::TGRPolyLine(float x, float y, uint32_t color, uint8_t drawMode) : DrawMode(drawMode) {
    Position.SetXYZW(x, y, 2048, 1);
    Color = color;
    AccentColor = int32_t(color);
    // Two points at the press: the first stays fixed, the last follows the pointer in SetFrame.
    Outline.emplace_back(x, y, 2048);
    Outline.emplace_back(x, y, 2048);
    LastTick = EditorTickMs();
}

void TGRPolyLine::Assign(const TGRObj& source) {
    TGRObj::Assign(source);
    if (auto* p = dynamic_cast<const TGRPolyLine*>(&source)) DrawMode = p->DrawMode, LastTick = p->LastTick;
}

void TGRPolyLine::SetFrame(float x0, float y0, float dx, float dy) {
    {
        TObjLock lock(this);
        const float x = x0 + dx, y = y0 + dy;
        // An empty outline first gets one point so back() is valid; the last point always follows
        // the pointer.
        if (Outline.empty()) Outline.emplace_back(x, y, 2048);
        TGRPoint& last = Outline.back();
        last.SetXYZW(x, y, last.Z, last.W);
        // Spaced freehand mode starts a new follower once the moving point is farther than the
        // point spacing from the one before it. With spacing 10, a previous point at (0,0) and the
        // pointer at (11,0), a point is appended at (11,0).
        if (DrawMode == ModeFreehandSpaced && Outline.size() >= 2) {
            const TGRPoint& before = Outline[Outline.size() - 2];
            if (std::hypot(double(x) - before.X, double(y) - before.Y) >
                TOutputSettings::Current().PointSpacing)
                Outline.emplace_back(x, y, 2048);
        } else if (DrawMode == ModeFreehandTimed) {
            // Timed mode appends a point once more than 200 ms have passed; the unsigned
            // subtraction stays correct across the 32-bit wrap.
            const uint32_t now = EditorTickMs();
            if (now - LastTick > 200) {
                Outline.emplace_back(x, y, 2048);
                LastTick = now;
            }
        }
    }
    // The rebuild runs after the lock's scope has closed.
    BuildOutput();
}

void TGRPolyLine::AddVertex(float x0, float y0, float dx, float dy) {
    {
        TObjLock lock(this);
        const float x = x0 + dx, y = y0 + dy;
        // Pins the moving last point at the click and appends a new follower at the same spot.
        if (!Outline.empty()) Outline.back().SetXY(x, y);
        Outline.emplace_back(x, y, 2048);
    }
    BuildOutput();
}

void TGRPolyLine::MoveBy(float dx, float dy, bool notify) {
    {
        TObjLock lock(this);
        for (TGRPoint& p : Outline)
            p.Offset(dx, dy);
    }
    BuildOutput();
    // Listeners hear the first point's new position, once per move.
    if (notify && !Outline.empty() && EditorListeners().PositionChanged)
        EditorListeners().PositionChanged(Outline.front());
}

bool TGRPolyLine::InsertPoint(int32_t index, const TGRPoint& point) {
    {
        TObjLock lock(this);
        // index may equal PointCount(), so a point can go after the last one.
        if (index < 0 || index > PointCount()) return false;
        Outline.insert(Outline.begin() + index, point);
    }
    BuildOutput();
    Changed();
    return true;
}

bool TGRPolyLine::DeletePoint(int32_t index) {
    {
        TObjLock lock(this);
        if (index < 0 || index >= PointCount()) {
            RecordError(166);
            return false;
        }
        Outline.erase(Outline.begin() + index);
    }
    BuildOutput();
    Changed();
    return true;
}

// Appends without locking and without rebuilding the output; the caller must rebuild.
void TGRPolyLine::AddPoint(uint32_t color, float x, float y, float z) {
    TGRPoint p(x, y, z);
    p.Color = color;
    Outline.push_back(p);
}

void TGRPolyLine::AddRelativePoint(float dx, float dy, bool blank, float z) {
    // Coordinates are relative to Position. Blank points get colour 0 with OwnColor set; drawn
    // points take the shape's colour.
    TGRPoint p(Position.X + dx, Position.Y + dy, z, blank ? PtBlank : PtVertex);
    if (blank) {
        p.Color = 0;
        p.OwnColor = true;
    } else {
        p.Color = Color;
    }
    Outline.push_back(p);
}

// Returns a pointer into Outline, null out of range; any insertion that reallocates the vector
// leaves it dangling.
TGRPoint* TGRPolyLine::GetPoint(int32_t index) {
    if (index < 0 || index >= int32_t(Outline.size())) return nullptr;
    return &Outline[size_t(index)];
}

bool TGRPolyLine::SaveToStream(TChunkWriter& w) const {
    // Payload: a 4-byte count, then X, Y and Z per point as 8-byte floats; point colours and types
    // are not written.
    const auto n = static_cast<uint32_t>(Outline.size());
    WriteHeader(w, TagPolyLine, 4 + 24 * n);
    w.WriteU32(n);
    for (const TGRPoint& p : Outline) {
        w.WriteF64(p.X);
        w.WriteF64(p.Y);
        w.WriteF64(p.Z);
    }
    return true;
}

bool TGRPolyLine::LoadFromStream(TChunkPayload& p, std::vector<TGRColorInfos>* pending) {
    uint32_t n = 0;
    if (!ReadHeader(p, pending) || !p.ReadU32(n)) return false;
    n = std::min(n, p.Remaining() / 24); // a count larger than the chunk reads what is there
    Outline.clear();
    Outline.reserve(n);
    // A count of 100 with 240 bytes left reads 10 points. A point out of range fails the load,
    // leaving Outline with the points read so far.
    for (uint32_t k = 0; k < n; ++k) {
        double x = 0, y = 0, z = 0;
        // These reads cannot run short, because n was capped by the bytes remaining.
        p.ReadF64(x), p.ReadF64(y), p.ReadF64(z);
        if (!SaneCoord(x) || !SaneCoord(y) || !SaneCoord(z)) return false;
        Outline.emplace_back(float(x), float(y), float(z));
    }
    return true;
}

// ---- TGRBSpline ----

TGRBSpline::TGRBSpline(float x, float y, uint32_t color) {
    Position.SetXYZW(x, y, 2048, 1);
    Color = color;
    AccentColor = int32_t(color);
    // As with the polyline, two equal control points, the last following the pointer.
    Curve.AddPoint(x, y);
    Curve.AddPoint(x, y);
}

void TGRBSpline::Assign(const TGRObj& source) {
    TGRPolyLine::Assign(source);
    if (auto* b = dynamic_cast<const TGRBSpline*>(&source)) Curve = b->Curve;
}

void TGRBSpline::BuildOutline() {
    ClearPoints();
    const int64_t n = Curve.NumberOfPoints();
    // Samples 3n+3 curve values at k/(3n+2), so the parameter runs from 0 to 1 inclusive: four
    // control points give 15 samples at steps of 1/14. With no control points three samples are
    // still taken.
    const int64_t samples = 3 * n + 3;
    Outline.reserve(size_t(samples));
    for (int64_t k = 0; k < samples; ++k) {
        const TSplinePoint v = Curve.Value(double(k) / double(3 * n + 2));
        Outline.emplace_back(v.X, v.Y, 2048.0f);
    }
}

void TGRBSpline::SetFrame(float x0, float y0, float dx, float dy) {
    {
        TObjLock lock(this);
        // Control points are numbered from 1, so NumberOfPoints() is the last one, which follows
        // the pointer.
        if (Curve.NumberOfPoints() == 0)
            Curve.AddPoint(x0 + dx, y0 + dy);
        else
            Curve.FSetPoint(Curve.NumberOfPoints(), x0 + dx, y0 + dy);
    }
    BuildOutput();
}

void TGRBSpline::AddVertex(float x0, float y0, float dx, float dy) {
    {
        TObjLock lock(this);
        Curve.AddPoint(x0 + dx, y0 + dy); // refused once the curve is full
    }
    BuildOutput();
}

void TGRBSpline::MoveBy(float dx, float dy, bool notify) {
    {
        TObjLock lock(this);
        // Only control points move; the outline is resampled from them by BuildOutput.
        for (int32_t i = 1; i <= Curve.NumberOfPoints(); ++i) {
            const TSplinePoint p = Curve.FGetPoint(i);
            Curve.FSetPoint(i, p.X + dx, p.Y + dy);
        }
    }
    BuildOutput();
    if (notify && Curve.NumberOfPoints() > 0 && EditorListeners().PositionChanged) {
        const TSplinePoint p = Curve.FGetPoint(1);
        // Listeners get the first control point, with the Z of 2048 the outline uses.
        EditorListeners().PositionChanged(TVector(p.X, p.Y, 2048, 1));
    }
}

void TGRBSpline::Transform(TTransformation& t) {
    {
        TObjLock lock(this);
        for (int32_t i = 1; i <= Curve.NumberOfPoints(); ++i) {
            const TSplinePoint p = Curve.FGetPoint(i);
            // Z and W are filled in only for the transform; just X and Y are kept.
            TVector v(p.X, p.Y, 2048, 1);
            t.Apply(v);
            Curve.FSetPoint(i, v.X, v.Y);
        }
    }
    BuildOutput();
}

bool TGRBSpline::SaveToStream(TChunkWriter& w) const {
    // Payload: a 4-byte count, then X and Y of each control point as 4-byte floats, 8 bytes each;
    // the samples are not saved.
    const auto n = static_cast<uint32_t>(Curve.NumberOfPoints());
    WriteHeader(w, TagBSpline, 4 + 8 * n);
    w.WriteU32(n);
    for (int32_t i = 1; i <= Curve.NumberOfPoints(); ++i) {
        const TSplinePoint p = Curve.FGetPoint(i);
        w.WriteF32(p.X);
        w.WriteF32(p.Y);
    }
    return true;
}

bool TGRBSpline::LoadFromStream(TChunkPayload& p, std::vector<TGRColorInfos>* pending) {
    uint32_t n = 0;
    if (!ReadHeader(p, pending) || !p.ReadU32(n)) return false;
    // The count is capped by the bytes present and by the curve's capacity, so no read runs short
    // and AddPoint is never refused.
    n = std::min({n, p.Remaining() / 8, uint32_t(TBSpline::MaxPoints)});
    Curve.Clear();
    for (uint32_t k = 0; k < n; ++k) {
        float x = 0, y = 0;
        p.ReadF32(x), p.ReadF32(y);
        if (!SaneCoord(x) || !SaneCoord(y)) return false;
        Curve.AddPoint(x, y);
    }
    return true;
}

// ---- TGRNativeLine ----

TGRNativeLine::TGRNativeLine(TFrameObj* frame, int32_t first, int32_t last)
    : SourceFrame(frame), FirstIndex(first), LastIndex(last) {
    // Points come from the frame, so any Outline the base constructor set up is dropped.
    Color = Rgb(0, 254, 0);
    Outline.clear();
}

bool TGRNativeLine::ValidRange() const {
    // Indices are inclusive: FirstIndex..LastIndex must lie within 0..Count-1 of a non-null frame.
    return SourceFrame && FirstIndex >= 0 && FirstIndex <= LastIndex && LastIndex < SourceFrame->Count;
}

void TGRNativeLine::Assign(const TGRObj& source) {
    TGRPolyLine::Assign(source);
    if (auto* n = dynamic_cast<const TGRNativeLine*>(&source)) {
        // The copy refers to the same frame and shares PrivateFrame; unlike Clone, no points are
        // copied.
        SourceFrame = n->SourceFrame;
        FirstIndex = n->FirstIndex, LastIndex = n->LastIndex;
        Reserved = n->Reserved;
        Expanded = n->Expanded;
        PrivateFrame = n->PrivateFrame;
    }
}

void TGRNativeLine::BuildOutline() {
    ClearPoints();
    // Outline points exist only while Expanded; each takes its frame point's position plus the
    // preview offset, its colour, and its status as point type.
    if (!Expanded || !ValidRange()) return;
    for (int32_t i = FirstIndex; i <= LastIndex; ++i) {
        const TFramePoint& fp = SourceFrame->Points[size_t(i)];
        TGRPoint p(fp.X + PreviewOffset.X, fp.Y + PreviewOffset.Y, fp.Z + PreviewOffset.Z, fp.Status);
        p.Color = Rgb(fp.R, fp.G, fp.B);
        p.OwnColor = true;
        Outline.push_back(p);
        AddFramePoint(fp, 0);
    }
}

void TGRNativeLine::BuildOutput() {
    TObjLock lock(this);
    // Bounds start inverted so the first WidenBounds sets them; with no valid range they stay
    // inverted (min 4095, max 0). The frame is loaded first because its Points are read below.
    MinX = MinY = 4095;
    MaxX = MaxY = 0;
    if (SourceFrame) SourceFrame->EnsureLoaded();
    if (ValidRange())
        for (int32_t i = FirstIndex; i <= LastIndex; ++i) {
            const TFramePoint& fp = SourceFrame->Points[size_t(i)];
            WidenBounds(TVector(fp.X, fp.Y, fp.Z, 1));
        }
    BuildOutline();
    NotifyOutput();
}

void TGRNativeLine::MoveBy(float dx, float dy, bool notify) {
    {
        TObjLock lock(this);
        for (TGRPoint& p : Outline)
            p.Offset(dx, dy);
        // Frame points are rounded to whole units after the shift, so X 10 with dx 0.6 becomes 11,
        // and the frame is marked dirty.
        if (ValidRange())
            for (int32_t i = FirstIndex; i <= LastIndex; ++i) {
                TFramePoint& fp = SourceFrame->Points[size_t(i)];
                fp.X = float(Nearest(double(fp.X) + dx));
                fp.Y = float(Nearest(double(fp.Y) + dy));
            }
        if (SourceFrame) SourceFrame->Dirty = true;
    }
    BuildOutput();
    Changed();
    if (notify && ValidRange() && EditorListeners().PositionChanged) {
        const TFramePoint& fp = SourceFrame->Points[size_t(FirstIndex)];
        EditorListeners().PositionChanged(TVector(fp.X, fp.Y, fp.Z, 1));
    }
}

void TGRNativeLine::Transform(TTransformation& t) {
    {
        TObjLock lock(this);
        if (ValidRange())
            for (int32_t i = FirstIndex; i <= LastIndex; ++i) {
                TFramePoint& fp = SourceFrame->Points[size_t(i)];
                TVector v(fp.X, fp.Y, fp.Z, 1);
                t.Apply(v);
                // Transformed coordinates are stored unrounded, unlike in MoveBy.
                fp.X = v.X, fp.Y = v.Y, fp.Z = v.Z;
            }
    }
    BuildOutput();
    Changed();
}

float TGRNativeLine::DistanceTo(float x, float y) {
    // An unusable range yields 4095.
    if (!ValidRange()) return 4095;
    const TFramePoint* pts = SourceFrame->Points.data();
    float nearest = INFINITY;
    // This pass records the nearest frame index in NearestPoint, even when a segment distance is
    // what gets returned.
    for (int32_t i = FirstIndex; i <= LastIndex; ++i) {
        const float d = std::hypot(pts[i].X - x, pts[i].Y - y);
        if (d < nearest) nearest = d, NearestPoint = i;
    }
    // A one-point line has no segment, so its point distance is the answer.
    if (FirstIndex == LastIndex) return nearest;
    float best = 4095;
    T2DLine seg;
    const T2DVector at(x, y);
    // Otherwise the result is the smallest distance to any segment between consecutive frame
    // points, starting from 4095; the preview offset is not applied.
    for (int32_t i = FirstIndex; i < LastIndex; ++i) {
        seg.Set(pts[i].X, pts[i].Y, pts[i + 1].X, pts[i + 1].Y);
        best = std::min(best, std::fabs(seg.SegmentDistance(at)));
    }
    return best;
}

void TGRNativeLine::Draw(const TGRScreen& screen, bool xorMode, bool previewOnly) {
    if (!OnVisibleLayer() || !ValidRange() || !screen.Canvas || previewOnly) return;
    ICanvas& c = *screen.Canvas;
    c.SetXorMode(xorMode);
    const TFramePoint* pts = SourceFrame->Points.data();
    c.MoveTo(screen.ToX(pts[FirstIndex].X), screen.ToY(pts[FirstIndex].Y));
    for (int32_t i = FirstIndex + 1; i <= LastIndex; ++i) {
        const TFramePoint& p = pts[i];
        const int x = screen.ToX(p.X + PreviewOffset.X), y = screen.ToY(p.Y + PreviewOffset.Y);
        const TColor col = Rgb(p.R, p.G, p.B);
        // Status 0 points are moves: the pen turns grey and only moves. Other points draw a line
        // in the point's own colour and mark its end pixel with the inverted colour; in xor mode
        // everything is white.
        if (p.Status == 0) {
            c.SetPenColor(xorMode ? Rgb(255, 255, 255) : Rgb(128, 128, 128));
            c.MoveTo(x, y);
        } else {
            c.SetPenColor(xorMode ? Rgb(255, 255, 255) : col);
            c.LineTo(x, y);
            if (!xorMode) c.SetPixel(x, y, Inverse(col));
        }
    }
    c.SetXorMode(false);
}

bool TGRNativeLine::SaveToStream(TChunkWriter& w) const {
    // Payload: FirstIndex and LastIndex as 4-byte ints and Reserved as one byte, 9 bytes.
    WriteHeader(w, TagNativeLine, 9);
    w.WriteI32(FirstIndex);
    w.WriteI32(LastIndex);
    w.WriteU8(Reserved);
    return true;
}

bool TGRNativeLine::LoadFromStream(TChunkPayload& p, std::vector<TGRColorInfos>* pending) {
    if (!ReadHeader(p, pending) || !p.ReadI32(FirstIndex) || !p.ReadI32(LastIndex) || !p.ReadU8(Reserved))
        return false;
    // A range that reaches past the native frame is cut to it; one that lies wholly outside
    // names no points and the line is dropped.
    if (!SourceFrame) return false;
    const int32_t count = SourceFrame->Count;
    // With a 100-point frame, 90..120 becomes 90..99, while 150..160 becomes 150..99 and is
    // rejected.
    FirstIndex = std::max(FirstIndex, 0);
    LastIndex = std::min(LastIndex, count - 1);
    return FirstIndex <= LastIndex;
}

std::unique_ptr<TGRObj> TGRNativeLine::Clone(TGRScene* scene) const {
    std::unique_ptr<TGRObj> c = TGRObj::Clone(scene);
    auto* n = static_cast<TGRNativeLine*>(c.get());
    // An invalid range copies nothing and leaves the empty range start..start-1.
    const int32_t count = ValidRange() ? LastIndex - FirstIndex + 1 : 0;
    TFrameObj* target;
    // With a scene the points go into its native frame; without one the copy gets a private frame
    // that PrivateFrame keeps alive.
    if (scene) {
        target = scene->EnsureNativeFrame();
        n->PrivateFrame.reset();
    } else {
        n->PrivateFrame = std::make_shared<TFrameObj>();
        target = n->PrivateFrame.get();
    }
    TObjLock lock(scene);
    // The copied points are appended, so the new range begins at the target's old count.
    const int32_t start = target->Count;
    for (int32_t i = 0; i < count; ++i) {
        const TFramePoint copy = SourceFrame->Points[size_t(FirstIndex + i)];
        target->AddOffsetPoint(copy, 0, 0, 0);
    }
    n->SourceFrame = target;
    n->FirstIndex = start;
    n->LastIndex = start + count - 1;
    return c;
}

bool TGRNativeLine::InsertPoint(int32_t index, const TGRPoint& point) {
    {
        TObjLock lock(this);
        // Also refused once the frame holds 65535 points.
        if (!SourceFrame || index < 0 || index > PointCount() || SourceFrame->Count >= 65535) return false;
        // With FirstIndex 10, LastIndex 14 and index 5, at is 15, just past the line; without a
        // scene neither bound moves, then LastIndex becomes 15.
        const int32_t at = FirstIndex + index;
        if (!SourceFrame->InsertPoint(at, uint8_t(std::clamp(point.PointType, 0, 255)), point.X, point.Y,
                                      point.Z, RedOf(point.Color), GreenOf(point.Color), BlueOf(point.Color)))
            return false;
        // With a scene the range shift is left to the scene; without one only this line's own
        // indices move.
        if (Scene) {
            Scene->ShiftNativeRanges(at, true);
        } else {
            if (FirstIndex >= at) ++FirstIndex;
            if (LastIndex >= at) ++LastIndex;
        }
        if (LastIndex < at) LastIndex = at; // the new point belongs to this line
        if (FirstIndex > at) FirstIndex = at;
    }
    BuildOutput();
    Changed();
    return true;
}

bool TGRNativeLine::DeletePoint(int32_t index) {
    {
        TObjLock lock(this);
        if (index < 0 || index >= PointCount()) {
            RecordError(166);
            return false;
        }
        // Deleting index 0 of 10..14 gives at 10: without a scene FirstIndex stays 10 and
        // LastIndex drops to 13.
        const int32_t at = FirstIndex + index;
        SourceFrame->DeletePoint(at);
        if (Scene) {
            Scene->ShiftNativeRanges(at, false);
        } else {
            if (FirstIndex > at) --FirstIndex;
            if (LastIndex >= at) --LastIndex;
        }
    }
    BuildOutput();
    Changed();
    return true;
}

// ---- TGRLetter ----

TGRLetter::TGRLetter(float x, float y, uint32_t color) {
    Position.SetXYZW(x, y, 2048, 1);
    Color = color;
    AccentColor = int32_t(color);
}

// ---- TGRGroup ----

namespace {
// Group numbers come from a counter starting at 1 and are never reused.
int32_t& GroupCounter() {
    static int32_t counter = 0;
    return counter;
}
} // namespace

// A registry of live groups: each constructor adds its group and the destructor removes it.
std::vector<TGRGroup*>& AllGroups() {
    static std::vector<TGRGroup*> groups;
    return groups;
}

TGRGroup::TGRGroup() : TGRGroup(false) {}

TGRGroup::TGRGroup(bool temporary) : GroupNumber(++GroupCounter()), Temporary(temporary) {
    AllGroups().push_back(this);
}

TGRGroup::~TGRGroup() {
    // Members are not destroyed; only their links back to this group are cleared, and only where
    // they point here.
    for (TGRObj* m : Members) {
        if (m->Container == this) m->Container = nullptr;
        if (m->Group == this) m->Group = nullptr;
    }
    Members.clear();
    auto& all = AllGroups();
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

void TGRGroup::AddMember(TGRObj* obj) {
    if (!obj || obj == this) return;
    // A real group takes the object out of the member lists of its previous container and group
    // and becomes its Group; a temporary group only sets Container and leaves Group untouched.
    if (!Temporary) {
        for (TGRGroup* old : {obj->Container, obj->Group})
            if (old && old != this) {
                auto& m = old->Members;
                m.erase(std::remove(m.begin(), m.end(), obj), m.end());
            }
        TGRGroup* oldGroup = obj->Group;
        obj->Container = nullptr;
        obj->Group = this;
        // A real group that lost its last member goes.
        if (oldGroup && oldGroup != this && !oldGroup->Temporary && oldGroup->Members.empty() &&
            oldGroup->GroupScene)
            oldGroup->GroupScene->RemoveGroup(oldGroup);
    }
    obj->Container = this;
    // Adding twice does not duplicate the entry.
    if (IndexOfMember(obj) < 0) Members.push_back(obj);
}

void TGRGroup::RemoveMember(TGRObj* obj) {
    const int32_t i = IndexOfMember(obj);
    if (i < 0) return;
    Members.erase(Members.begin() + i);
    if (obj->Group == this) obj->Group = nullptr;
    if (obj->Container == this) obj->Container = nullptr;
    // An emptied real group asks its scene to remove it; nothing follows that call.
    if (!Temporary && Members.empty() && GroupScene) GroupScene->RemoveGroup(this);
}

int32_t TGRGroup::IndexOfMember(const TGRObj* obj) const {
    auto it = std::find(Members.begin(), Members.end(), obj);
    return it == Members.end() ? -1 : int32_t(it - Members.begin());
}

void TGRGroup::ClearMembers() {
    Members.clear();
}

void TGRGroup::SetLayer(TLayer* layer) {
    Layer = layer;
    for (TGRObj* m : Members)
        m->SetLayer(layer);
}

void TGRGroup::SetColor(uint32_t color) {
    Color = color;
    for (TGRObj* m : Members)
        m->SetColor(color);
}

void TGRGroup::SetAccent(int32_t n) {
    Accent = n;
    for (TGRObj* m : Members)
        m->SetAccent(n);
}

int32_t TGRGroup::GetAccent() const {
    // Reads the first member's accent, 0 when empty, not the stored Accent.
    return Members.empty() ? 0 : Members.front()->GetAccent();
}

void TGRGroup::SetAccentColor(int32_t color) {
    AccentColor = color;
    for (TGRObj* m : Members)
        m->SetAccentColor(color);
}

void TGRGroup::SetPreviewOffset(float dx, float dy) {
    PreviewOffset.SetXYZW(dx, dy, 0, 0);
    for (TGRObj* m : Members)
        m->SetPreviewOffset(dx, dy);
}

void TGRGroup::Assign(const TGRObj& source) {
    TGRObj::Assign(source);
    if (auto* g = dynamic_cast<const TGRGroup*>(&source)) TransformPosition = g->TransformPosition;
}

void TGRGroup::Draw(const TGRScreen& screen, bool xorMode, bool previewOnly) {
    for (TGRObj* m : Members)
        m->Draw(screen, xorMode, previewOnly);
}

void TGRGroup::SetFrame(float x0, float y0, float dx, float dy) {
    // Maps the current member bounds onto the dragged box, whose corner is its minimum and whose
    // size is the absolute drag. Bounds (0,0)-(100,50) dragged from (200,200) by (-50,25) map to
    // origin (150,200), size (50,25), halving both axes.
    UpdateBounds();
    const TVector srcOrigin(float(MinX), float(MinY), 0, 1);
    const TVector srcSize(float(MaxX - MinX), float(MaxY - MinY), 1, 1);
    const TVector dstOrigin(std::min(x0, x0 + dx), std::min(y0, y0 + dy), 0, 1);
    const TVector dstSize(std::fabs(dx), std::fabs(dy), 1, 1);
    TTransformation t(srcOrigin, srcSize, dstOrigin, dstSize);
    for (TGRObj* m : Members)
        m->Transform(t);
    // Position follows only when TransformPosition is set.
    if (TransformPosition) t.Apply(Position);
    UpdateBounds();
}

void TGRGroup::BuildOutput() {
    for (TGRObj* m : Members)
        m->BuildOutput();
    UpdateBounds();
}

void TGRGroup::UpdateBounds() {
    if (Members.empty()) {
        // An empty group reports all bounds as -100.
        MinX = MinY = MaxX = MaxY = -100;
        return;
    }
    MinX = MinY = INT32_MAX;
    MaxX = MaxY = INT32_MIN;
    for (TGRObj* m : Members) {
        // Nested groups refresh their own bounds first, so the union uses current values.
        if (auto* g = dynamic_cast<TGRGroup*>(m)) g->UpdateBounds();
        MinX = std::min(MinX, m->MinX), MaxX = std::max(MaxX, m->MaxX);
        MinY = std::min(MinY, m->MinY), MaxY = std::max(MaxY, m->MaxY);
    }
}

void TGRGroup::MoveBy(float dx, float dy, bool notify) {
    Position.Offset(dx, dy);
    // Members move without notifying, so listeners hear once, about the group's Position.
    for (TGRObj* m : Members)
        m->MoveBy(dx, dy, false);
    UpdateBounds();
    if (notify && EditorListeners().PositionChanged) EditorListeners().PositionChanged(Position);
}

void TGRGroup::Transform(TTransformation& t) {
    for (TGRObj* m : Members)
        m->Transform(t);
    UpdateBounds();
}

bool TGRGroup::SaveToStream(TChunkWriter& w) const {
    std::vector<int32_t> indexes;
    for (const TGRObj* m : Members) {
        // Members with a negative Index are not saved; nested groups are written as GroupIndexMark
        // plus their index, other objects as the plain index, 4 bytes each under a raw chunk
        // header.
        if (m->Index < 0) continue;
        indexes.push_back(m->IsGroup() ? GroupIndexMark + m->Index : m->Index);
    }
    w.WriteHeader(TagGroup, uint32_t(4 * indexes.size()));
    for (int32_t i : indexes)
        w.WriteI32(i);
    return true;
}

bool TGRGroup::LoadMembers(TChunkPayload& p, const std::vector<TGRObj*>& objects,
                           const std::vector<TGRGroup*>& groups) {
    bool ok = true;
    int32_t i = 0;
    // Reads 4-byte entries until fewer than 4 bytes remain.
    while (p.Remaining() >= 4 && p.ReadI32(i)) {
        TGRObj* m = nullptr;
        if (i >= GroupIndexMark) {
            const int64_t g = int64_t(i) - GroupIndexMark;
            if (g >= 0 && g < int64_t(groups.size()) && groups[size_t(g)] != this) m = groups[size_t(g)];
        } else if (i >= 0 && i < int32_t(objects.size())) {
            m = objects[size_t(i)];
        }
        // Unknown indexes, this group itself, repeats and objects already in a group are skipped;
        // loading goes on but reports false, as it also does when stray bytes remain.
        if (!m || IndexOfMember(m) >= 0 || m->Group) {
            ok = false;
            continue;
        }
        AddMember(m);
    }
    return ok && p.Remaining() == 0;
}

std::unique_ptr<TGRObj> TGRGroup::Clone(TGRScene* scene) const {
    std::unique_ptr<TGRObj> c = TGRObj::Clone(scene);
    auto* g = static_cast<TGRGroup*>(c.get());
    for (const TGRObj* m : Members) {
        // Each member is cloned recursively. With a scene, objects and groups are handed to it;
        // without one the copy owns them through DetachedMembers. Either way the raw pointer stays
        // valid for AddMember.
        std::unique_ptr<TGRObj> mc = m->Clone(scene);
        TGRObj* raw = mc.get();
        if (scene && !raw->IsGroup()) {
            scene->AddObject(std::move(mc), false);
        } else if (scene) {
            scene->AddGroup(std::unique_ptr<TGRGroup>(static_cast<TGRGroup*>(mc.release())));
        } else {
            g->DetachedMembers.push_back(std::move(mc));
        }
        g->AddMember(raw);
    }
    return c;
}

// ---- TGRText ----

void TGRText::SetLayer(TLayer* layer) {
    TGRGroup::SetLayer(layer);
    // Letters are rebuilt only when a layer is given.
    if (layer) RebuildLetters();
}

void TGRText::Assign(const TGRObj& source) {
    TGRGroup::Assign(source);
    if (auto* t = dynamic_cast<const TGRText*>(&source)) {
        Text = t->Text;
        FontName = t->FontName;
        FontSize = t->FontSize;
        Charset = t->Charset, Style = t->Style;
        BoxWidth = t->BoxWidth, BoxHeight = t->BoxHeight;
        NaturalWidth = t->NaturalWidth, NaturalHeight = t->NaturalHeight;
        ScaleFrom = t->ScaleFrom, ScaleTo = t->ScaleTo;
        Letters = t->Letters;
        OwnLetters = t->OwnLetters;
    }
}

void TGRText::Transform(TTransformation& t) {
    TGRGroup::Transform(t);
    // The group transform moves only the members, so the text's own Position is transformed here.
    t.Apply(Position);
}

std::unique_ptr<TGRObj> TGRText::Clone(TGRScene*) const {
    // The letters are rebuilt from the text wherever the copy goes.
    std::unique_ptr<TGRObj> c = TGRObj::Clone(nullptr);
    return c;
}

void TGRText::UpdateBounds() {
    // Letters without points (no glyph) have no extent; a text without any keeps its stored box.
    bool any = false;
    for (TGRObj* m : Members) {
        // Letters with empty outlines are skipped; the first counted member seeds the bounds.
        if (m->Kind() == TGRKind::Letter && m->Outline.empty()) continue;
        if (auto* g = dynamic_cast<TGRGroup*>(m)) g->UpdateBounds();
        if (!any) {
            MinX = m->MinX, MaxX = m->MaxX, MinY = m->MinY, MaxY = m->MaxY;
            any = true;
            continue;
        }
        MinX = std::min(MinX, m->MinX), MaxX = std::max(MaxX, m->MaxX);
        MinY = std::min(MinY, m->MinY), MaxY = std::max(MaxY, m->MaxY);
    }
    if (any) return;
    // With nothing counted, bounds come from Position and the stored box, rounded and held to
    // ±100000: Position.X 10.4 and BoxWidth 30 give MinX 10, MaxX 40.
    const auto at = [](double v) { return int32_t(std::clamp<int64_t>(Nearest(v), -100000, 100000)); };
    MinX = at(Position.X), MaxX = at(double(Position.X) + BoxWidth);
    MinY = at(Position.Y), MaxY = at(double(Position.Y) + BoxHeight);
}

void TGRText::SetText(const std::u16string& text) {
    TObjLock lock(GroupScene);
    // The box the text has now is the size the new letters are stretched to.
    if (!Text.empty()) {
        UpdateBounds();
        // The differences are taken in 64 bits so wide bounds cannot overflow.
        ScaleTo.SetXYZW(float(std::abs(int64_t(MaxX) - MinX)), float(std::abs(int64_t(MinY) - MaxY)), 1, 1);
    }
    // The old letters leave the scene.
    std::vector<TGRObj*> old = Members;
    Members.clear();
    // Each old letter is unlinked, then deleted through the scene, or, for a copy or a text
    // outside a scene, erased from DetachedMembers, which destroys it.
    for (TGRObj* m : old) {
        if (m->Group == this) m->Group = nullptr;
        if (m->Container == this) m->Container = nullptr;
        if (GroupScene && !IsCopy)
            GroupScene->DeleteObject(m);
        else
            for (auto it = DetachedMembers.begin(); it != DetachedMembers.end(); ++it)
                if (it->get() == m) {
                    DetachedMembers.erase(it);
                    break;
                }
    }
    Text = text;
    ILetterSource* source = LetterSource();
    // Without a letter source the bounds fall back to the stored box.
    if (!source) {
        UpdateBounds();
        return;
    }
    // A new text records the font it is written in.
    if (FontName.empty())
        if (const TFontAnim* g = source->Glyphs()) {
            if (g->IsVectorFont) {
                // For a vector font only the file name without folders is kept, with the font
                // file's size; otherwise the font's name, size, charset and style bits are
                // recorded.
                const auto slash = g->FontFile.find_last_of("/\\");
                FontName = slash == std::string::npos ? g->FontFile : g->FontFile.substr(slash + 1);
                FontSize = g->FontFileSize;
            } else {
                FontName = g->Font.Name;
                FontSize = g->Font.Size;
                Charset = g->Font.Charset, Style = g->Font.StyleBits;
            }
        }
    std::vector<TGRLetter*> made;
    double x = 0, previousBC = 0;
    for (char16_t ch : Text) {
        const TLetterWidths w = source->Measure(*this, ch);
        // Each letter's x adds its A width to the previous letter's BC width. With 'a' at A 2, BC
        // 10 and 'b' at A 1, 'a' sits at 2 and 'b' at 13.
        x += double(w.A) + previousBC;
        previousBC = w.BC;
        auto letter = std::make_unique<TGRLetter>(float(Position.X + x), Position.Y, Color);
        letter->Character = ch;
        source->BuildLetter(*this, ch, *letter);
        letter->Layer = Layer;
        TGRLetter* raw = letter.get();
        // Letters of a text in a scene go into the scene unless the text is a copy; otherwise this
        // text owns them.
        if (GroupScene && !IsCopy)
            GroupScene->AddObject(std::move(letter), false);
        else
            DetachedMembers.push_back(std::move(letter));
        raw->BuildOutput();
        AddMember(raw);
        made.push_back(raw);
    }
    if (!Text.empty()) {
        // ScaleFrom takes the natural size before it is remeasured from the fresh, unscaled
        // letters; the letters are then scaled about Position by ScaleTo over ScaleFrom, so a
        // natural width of 100 with a box of 200 doubles them.
        ScaleFrom.SetXYZW(NaturalWidth, NaturalHeight, 1, 1);
        UpdateBounds();
        if (std::any_of(made.begin(), made.end(), [](const TGRLetter* l) { return !l->Outline.empty(); })) {
            NaturalWidth = float(std::abs(int64_t(MaxX) - MinX));
            NaturalHeight = float(std::abs(int64_t(MaxY) - MinY));
        }
        // A zero natural size (a new text) maps with factor 1: TTransformation keeps such axes.
        TTransformation t(Position, ScaleFrom, Position, ScaleTo);
        for (TGRLetter* l : made)
            l->Transform(t);
    }
    UpdateBounds();
    // The stored box is updated only when some letter has points.
    if (std::any_of(made.begin(), made.end(), [](const TGRLetter* l) { return !l->Outline.empty(); })) {
        BoxWidth = float(std::abs(int64_t(MaxX) - MinX));
        BoxHeight = float(std::abs(int64_t(MaxY) - MinY));
    }
    if (GroupScene) GroupScene->Invalidate();
}

bool TGRText::SaveToStream(TChunkWriter& w) const {
    std::vector<int32_t> letters;
    for (const TGRObj* m : Members)
        if (m->Index >= 0) letters.push_back(m->Index);
    // nameLen counts the terminating NUL; textLen is in bytes, including the 2-byte terminator.
    const uint32_t nameLen = uint32_t(FontName.size() + 1);
    const uint32_t textLen = uint32_t(2 * (Text.size() + 1));
    // 66 fixed bytes: the 4-byte letter count, six 8-byte floats (48), two 4-byte lengths, the
    // 4-byte size, and the charset and style bytes.
    WriteHeader(w, TagText, 66 + nameLen + textLen + 4 * uint32_t(letters.size()));
    w.WriteI32(int32_t(letters.size()));
    // The box as it stands (a resized text has its new size), the stored one when no letter shows.
    const bool drawn = std::any_of(Members.begin(), Members.end(), [](const TGRObj* m) {
        return m->Kind() != TGRKind::Letter || !m->Outline.empty();
    });
    const double boxWidth = drawn ? double(std::abs(int64_t(MaxX) - MinX)) : double(BoxWidth);
    const double boxHeight = drawn ? double(std::abs(int64_t(MaxY) - MinY)) : double(BoxHeight);
    // The third and sixth values are written as zero.
    for (double v : {boxWidth, boxHeight, 0.0, double(NaturalWidth), double(NaturalHeight), 0.0})
        w.WriteF64(v);
    w.WriteU32(nameLen);
    w.WriteU32(textLen);
    w.WriteI32(FontSize);
    w.WriteU8(Charset);
    w.WriteU8(Style);
    w.WriteBytes(FontName.data(), FontName.size());
    w.WriteU8(0);
    for (char16_t c : Text)
        w.WriteU16(uint16_t(c));
    w.WriteU16(0);
    for (int32_t i : letters)
        w.WriteI32(i);
    return true;
}

bool TGRText::LoadText(TChunkPayload& p, std::vector<TGRColorInfos>* pending) {
    if (!ReadHeader(p, pending)) return false;
    int32_t n = 0;
    double box[6] = {};
    uint32_t nameLen = 0, textLen = 0;
    if (!p.ReadI32(n)) return false;
    for (double& v : box)
        if (!p.ReadF64(v) || !SaneCoord(v)) return false;
    if (!p.ReadU32(nameLen) || !p.ReadU32(textLen) || !p.ReadI32(FontSize) || !p.ReadU8(Charset) ||
        !p.ReadU8(Style))
        return false;
    // Lengths are checked against the bytes left; the second check subtracts rather than adds, so
    // nameLen + textLen cannot overflow.
    if (nameLen > p.Remaining() || textLen > p.Remaining() - nameLen) return false;
    std::string name(nameLen, '\0');
    p.ReadBytes(name.data(), nameLen);
    // The name ends at its first NUL.
    name.resize(std::min(name.find('\0'), name.size()));
    // A font name names a file in the fonts folder at most: folders are dropped.
    const auto slash = name.find_last_of("/\\");
    FontName = slash == std::string::npos ? name : name.substr(slash + 1);
    std::u16string text;
    // Reads textLen/2 code units; an odd length leaves one byte, skipped below.
    for (uint32_t k = 0; k + 1 < textLen; k += 2) {
        uint16_t c = 0;
        p.ReadU16(c);
        text.push_back(char16_t(c));
    }
    if (textLen % 2) p.Skip(1);
    // Trailing NULs, the terminator included, are dropped.
    while (!text.empty() && text.back() == 0)
        text.pop_back();
    Text = text;
    // The box spans Position .. Position + (width, height); the natural box likewise.
    BoxWidth = float(std::fabs(box[0])), BoxHeight = float(std::fabs(box[1]));
    // box[2] and box[5] are read but not used.
    NaturalWidth = float(std::fabs(box[3])), NaturalHeight = float(std::fabs(box[4]));
    // A size no font can have would make giant or mirrored letters.
    if (FontSize < 1 || FontSize > 1000) FontSize = 48;
    UpdateBounds();
    return true; // the letter indexes that follow are not needed: letters are rebuilt
}

} // namespace corva
