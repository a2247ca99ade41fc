/*
 * Implements the editor's graphic objects: each keeps an Outline of points and turns it into
 * OutputPoints, with a blanked start, interpolated points at the configured spacing, corner dwell
 * repeats, optional accent points and an end dwell. Colour ranges in ColorInfos are keyed by path
 * position (segment index in the high 16 bits, position within the segment in the low 16) and
 * decide each output point's colour. Changes lock the owning scene's mutex through TObjLock,
 * invalidate the scene and report to the shared EditorListeners. Drawing paints the outline on the
 * editor canvas and the preview, then the output points; chunk code reads and writes the common
 * object header and teach-in records.
 */
#include "editor/GRObj.h"

#include <algorithm>
#include <cmath>

#include "core/Chunks.h"
#include "core/Error.h"
#include "core/Frame.h"
#include "core/Settings.h"
#include "editor/EditorProg.h"
#include "editor/GRScene.h"

namespace corva {

namespace {

// Distance reported when an object has no outline; also the starting best distance, so DistanceTo
// never reports more than this.
constexpr float kNoOutline = 4095;

// Coordinates read from files must be finite and stay within reach of the frame space.
bool SaneCoord(double v) {
    // NaN and infinities fail isfinite, and a value such as 1e6 fails the bound, so ReadHeader
    // rejects the whole chunk.
    return std::isfinite(v) && std::fabs(v) <= 100000.0;
}

// Repeat counts are kept in a byte: -3 becomes 0 and 300 becomes 255.
uint8_t ClampRepeats(int64_t r) {
    return static_cast<uint8_t>(std::clamp<int64_t>(r, 0, 255));
}

} // namespace

// Takes a snapshot of the settings: spacing is at least 1, so the step count in
// BuildOutputFromOutline never divides by zero, and repeat counts are never negative.
TOutputSettings TOutputSettings::Current() {
    const TSettingsValues& s = Settings();
    TOutputSettings o;
    o.PointSpacing = std::max<int32_t>(1, s.maxdist.load());
    o.MaxCornerRepeats = std::max<int32_t>(0, s.maxrep.load());
    o.CornerFactor = s.cornerfactor.load();
    o.StartRepeats = std::max<int32_t>(0, s.startrep.load());
    o.EndRepeats = std::max<int32_t>(0, s.endrep.load());
    return o;
}

// A function-local static, created on first use and shared by every object.
TEditorListeners& EditorListeners() {
    static TEditorListeners listeners;
    return listeners;
}

// Payload is 16 bytes per sample (8-byte time plus two 4-byte coordinates) plus 20 (4-byte count
// and two 8-byte times); 3 samples give 68.
void TTeachInRecord::Write(TChunkWriter& w) const {
    const auto n = static_cast<uint32_t>(Samples.size());
    w.WriteHeader(TagTeachIn, 16 * n + 20);
    w.WriteI32(static_cast<int32_t>(n));
    for (const Sample& s : Samples) {
        w.WriteI64(s.Time);
        w.WriteI32(s.X);
        w.WriteI32(s.Y);
    }
    w.WriteI64(FirstTime);
    w.WriteI64(LastTime);
}

bool TTeachInRecord::Read(TChunkPayload& p) {
    int32_t n = 0;
    // Rejects a negative count or one whose samples could not fit in the payload; the 64-bit
    // product keeps a huge count from overflowing the check. The reads below are not checked one
    // by one: Failed() reports any short read at the end.
    if (!p.ReadI32(n) || n < 0 || uint64_t(n) * 16 + 20 > p.Size()) return false;
    Samples.resize(size_t(n));
    for (Sample& s : Samples)
        p.ReadI64(s.Time), p.ReadI32(s.X), p.ReadI32(s.Y);
    p.ReadI64(FirstTime);
    p.ReadI64(LastTime);
    return !p.Failed();
}

// Holds the scene's mutex for the lock's lifetime; a null object, or an object without a scene,
// locks nothing.
TObjLock::TObjLock(const TGRObj* obj) : scene_(obj ? obj->Scene : nullptr) {
    if (scene_) scene_->Mutex().lock();
}
TObjLock::TObjLock(TGRScene* scene) : scene_(scene) {
    if (scene_) scene_->Mutex().lock();
}
TObjLock::~TObjLock() {
    if (scene_) scene_->Mutex().unlock();
}

TGRObj::TGRObj() = default;

// Sums the teach-in offsets of this object and of every container above it, following Container
// for at most 64 levels.
void TGRObj::TeachInOffset(float& dx, float& dy) const {
    dx = dy = 0;
    // Groups nest only a few deep; the bound keeps a damaged file's cycle from hanging a render.
    int depth = 0;
    for (const TGRObj* o = this; o && depth < 64; o = o->Container, ++depth) {
        dx += float(o->TeachInDx.load(std::memory_order_relaxed));
        dy += float(o->TeachInDy.load(std::memory_order_relaxed));
    }
}

// Unhooks the object from listeners, the editor, the scene's drag pointer and both groups. The two
// group pointers are read before the loop, so when Container and Group are the same group the
// second erase finds nothing left to remove.
TGRObj::~TGRObj() {
    if (EditorListeners().Destroyed) EditorListeners().Destroyed(this);
    if (Scene && Scene->Editor) Scene->Editor->Forget(this);
    if (Scene && Scene->DragObject == this) Scene->DragObject = nullptr;
    // Leave the groups quietly: they must not free themselves while this object goes.
    for (TGRGroup* g : {Container, Group}) {
        if (!g) continue;
        auto& m = g->Members;
        m.erase(std::remove(m.begin(), m.end(), this), m.end());
        if (g == Container) Container = nullptr;
        if (g == Group) Group = nullptr;
    }
}

// Without a scene, nothing is invalidated.
void TGRObj::Changed() {
    if (Scene) Scene->Invalidate();
}

// An object without a layer counts as visible.
bool TGRObj::OnVisibleLayer() const {
    return !Layer || Layer->Visible.load(std::memory_order_relaxed);
}

void TGRObj::SetLayer(TLayer* layer) {
    TObjLock lock(this);
    Layer = layer;
    Changed();
}

// When colour ranges exist they are all dropped and every point falls back to the object colour,
// with a notification even if the colour is unchanged; otherwise a notification follows only an
// actual change.
void TGRObj::SetColor(uint32_t color) {
    TObjLock lock(this);
    if (!ColorInfos.empty()) {
        ColorInfos.clear();
        for (auto& p : OutputPoints)
            p.OwnColor = false;
        for (auto& p : Outline)
            p.OwnColor = false;
        Color = color;
        Changed();
    } else if (Color != color) {
        Color = color;
        Changed();
    }
}

// Accent points are emitted while the output is built, so a change rebuilds it; the lock is taken
// inside BuildOutput.
void TGRObj::SetAccent(int32_t n) {
    if (n == Accent) return;
    Accent = n;
    BuildOutput();
    Changed();
}

void TGRObj::SetAccentColor(int32_t color) {
    if (color == AccentColor) return;
    AccentColor = color;
    BuildOutput();
    Changed();
}

// The first ColorInfos entry whose key matches the segment decides: a nonzero UseObjectColor
// returns the object colour, otherwise the first interval with StartPos <= f < EndPos wins. For
// example, 0x00020100 looks in segment key 0x00020000 at f = 0x0100.
uint32_t TGRObj::ColorAt(uint32_t pathPos) const {
    const uint32_t key = pathPos & 0xFFFF0000u;
    for (const TGRColorInfos& seg : ColorInfos) {
        if (seg.SegmentKey != key) continue;
        if (seg.UseObjectColor != 0) return Color;
        const uint32_t f = pathPos & 0xFFFFu;
        for (const TGRColorInfo& i : seg.Infos)
            if (i.StartPos <= f && f < i.EndPos) return i.Color;
        return Color;
    }
    return Color;
}

// Gives [a, b] of fromPos's segment the colour; when toPos lies in another segment, the range runs
// to the segment end (65535). A missing segment entry is created first, then existing intervals
// are trimmed, split, merged or dropped around the new one.
void TGRObj::SetColorRange(uint32_t fromPos, uint32_t toPos, uint32_t color) {
    TObjLock lock(this);
    const uint32_t key = fromPos & 0xFFFF0000u;
    TGRColorInfos* seg = nullptr;
    for (TGRColorInfos& s : ColorInfos)
        if (s.SegmentKey == key) {
            seg = &s;
            break;
        }
    if (!seg) {
        ColorInfos.push_back(TGRColorInfos{{}, 0, key});
        seg = &ColorInfos.back();
    }
    const uint32_t a = fromPos & 0xFFFFu;
    const uint32_t b = (toPos & 0xFFFF0000u) == key ? (toPos & 0xFFFFu) : 65535u;
    auto& list = seg->Infos;
    bool covered = false;
    const size_t visit = list.size(); // intervals appended during the visit are not visited
    std::vector<bool> drop(visit, false);
    for (size_t k = 0; k < visit; ++k) {
        TGRColorInfo& it = list[k];
        const uint32_t S = it.StartPos, E = it.EndPos, C = it.Color;
        // Intervals that merely touch the range (E == a or S == b) are still processed.
        if (E < a || S > b) continue;
        // An interval that contains the whole range: with another colour it is split, so red
        // [0,65535] with blue [100,200] becomes red [0,100], red [200,65535], blue [100,200]; with
        // the same colour nothing is added.
        if (S <= a && E >= b) {
            if (C != color) {
                list[k].EndPos = a;
                list.push_back(TGRColorInfo{b, E, C});
                list.push_back(TGRColorInfo{a, b, color});
            }
            covered = true;
            break;
        }
        // Overlaps from the left: the same colour extends it to b and stands in for the new
        // interval; another colour cuts it back to a.
        if (S <= a && a <= E && E < b) {
            if (C == color) {
                it.EndPos = b;
                covered = true;
            } else {
                it.EndPos = a;
            }
        } else if (a < S && S <= b) {
            if (E > b)
                it.StartPos = b;
            else
                drop[k] = true;
        }
    }
    // Erasing from the back keeps the indices still to be erased valid.
    for (size_t k = visit; k-- > 0;)
        if (drop[k]) list.erase(list.begin() + std::ptrdiff_t(k));
    if (!covered) list.push_back(TGRColorInfo{a, b, color});
    Changed();
}

// Copies position, appearance and outline points; ColorInfos are not copied here, and the output
// is not rebuilt.
void TGRObj::Assign(const TGRObj& source) {
    Position = source.Position;
    Color = source.Color;
    Angle = source.Angle;
    PreviewOffset = source.PreviewOffset;
    Outline.clear();
    Outline.reserve(source.Outline.size());
    for (const TGRPoint& p : source.Outline) {
        TGRPoint q;
        q.CopyFrom(p);
        Outline.push_back(q);
    }
    Accent = source.Accent;
    AccentColor = source.AccentColor;
    Layer = source.Layer;
}

// Only the first corner is used: it becomes the position, keeping Z and W.
void TGRObj::SetFrame(float x0, float y0, float, float) {
    Position.SetXYZW(x0, y0, Position.Z, Position.W);
    BuildOutput();
}

void TGRObj::AddVertex(float, float, float, float) {}

// The listener hears of the new position only when notify is set.
void TGRObj::MoveBy(float dx, float dy, bool notify) {
    Position.Offset(dx, dy);
    BuildOutput();
    if (notify && EditorListeners().PositionChanged) EditorListeners().PositionChanged(Position);
}

// Previewing suppresses the OutputChanged notification for this build only; PreviewOffset stays
// set, so later builds keep the shift.
void TGRObj::SetPreviewOffset(float dx, float dy) {
    PreviewOffset.SetXYZW(dx, dy, 0, 0);
    Previewing = true;
    BuildOutput();
    Previewing = false;
}

void TGRObj::Transform(TTransformation& t) {
    for (TGRPoint& p : Outline)
        t.Apply(p);
    t.Apply(Position);
    BuildOutput();
}

void TGRObj::ClearPoints() {
    Outline.clear();
    OutputPoints.clear();
}

// Arguments come as y, x, z while the point is built as x, y, z; the colour comes from the colour
// ranges at pathPos.
TGRPoint& TGRObj::AddOutputPoint(int32_t type, int32_t repeats, uint32_t pathPos, float y, float x, float z) {
    TGRPoint p(x, y, z, type);
    p.Repeats = ClampRepeats(repeats);
    p.Color = ColorAt(pathPos);
    p.OwnColor = p.Color != Color;
    p.PathPos = pathPos;
    OutputPoints.push_back(p);
    return OutputPoints.back();
}

TGRPoint& TGRObj::AddColoredOutputPoint(int32_t type, int32_t repeats, uint32_t pathPos, uint32_t color,
                                        float y, float x, float z) {
    TGRPoint p(x, y, z, type);
    p.Repeats = ClampRepeats(repeats);
    p.Color = color;
    p.OwnColor = color != Color;
    p.PathPos = pathPos;
    OutputPoints.push_back(p);
    return OutputPoints.back();
}

// Copies a frame point shifted by the preview offset, using its own RGB and repeat count, and
// always marks it as having its own colour.
TGRPoint& TGRObj::AddFramePoint(const TFramePoint& fp, uint32_t pathPos) {
    TGRPoint p(fp.X + PreviewOffset.X, fp.Y + PreviewOffset.Y, fp.Z + PreviewOffset.Z, fp.Status);
    p.Repeats = fp.Repeat;
    p.Color = Rgb(fp.R, fp.G, fp.B);
    p.OwnColor = true;
    p.PathPos = pathPos;
    OutputPoints.push_back(p);
    return OutputPoints.back();
}

// Rounds and clamps each coordinate to the int32 range before widening the bounds.
void TGRObj::WidenBounds(const TVector& v) {
    const auto x = static_cast<int32_t>(std::clamp<int64_t>(Nearest(v.X), INT32_MIN, INT32_MAX));
    const auto y = static_cast<int32_t>(std::clamp<int64_t>(Nearest(v.Y), INT32_MIN, INT32_MAX));
    MinX = std::min(MinX, x), MaxX = std::max(MaxX, x);
    MinY = std::min(MinY, y), MaxY = std::max(MaxY, y);
}

void TGRObj::NotifyOutput() {
    if (!Previewing && EditorListeners().OutputChanged) EditorListeners().OutputChanged(this);
}

void TGRObj::BuildOutput() {
    BuildOutputFromOutline(false);
}

void TGRObj::BuildOutputFromOutline(bool ellipseMode) {
    TObjLock lock(this);
    const TOutputSettings s = TOutputSettings::Current();
    // Bounds start inverted (min above max), so the first point widened sets both sides.
    MinX = MinY = 4095;
    MaxX = MaxY = 0;
    BuildOutline();
    OutputPoints.clear();
    const size_t n = Outline.size();
    // A one-point outline becomes three vertex points with 16 repeats at the object's Position,
    // and the block after the loop adds a blank end point.
    if (n == 1)
        for (int k = 0; k < 3; ++k)
            AddOutputPoint(PtVertex, 16, 0, Position.Y, Position.X, Position.Z);

    // A segment is split into at most this many steps, however long its coordinates make it.
    constexpr double kMaxSteps = 4096;
    const TVector& off = PreviewOffset;
    auto shifted = [&](const TGRPoint& q) { return TVector(q.X + off.X, q.Y + off.Y, q.Z + off.Z, 1); };
    // No accent when Accent <= 0; without an accent colour, a blank dwell of Accent-1 repeats;
    // otherwise a coloured dwell, then a point in the segment's own visible or blank state.
    auto accent = [&](const TVector& at, bool visible, uint32_t pos) {
        if (Accent <= 0) return;
        if (AccentColor <= 0) {
            AddOutputPoint(PtBlank, Accent - 1, pos, at.Y, at.X, at.Z);
        } else {
            AddColoredOutputPoint(PtLine, Accent - 1, pos, uint32_t(AccentColor), at.Y, at.X, at.Z);
            AddOutputPoint(visible ? PtLine : PtBlank, 0, pos, at.Y, at.X, at.Z);
        }
    };

    uint32_t p = 0;
    bool lastVisible = false;
    for (size_t i = 0; n >= 2 && i + 1 < n; ++i) {
        const TGRPoint& src = Outline[i];
        const TVector A = shifted(src), B = shifted(Outline[i + 1]);
        const bool visible = src.PointType != PtBlank;
        const bool corners = src.PointType != PtLine;
        lastVisible = visible;
        WidenBounds(src);
        // The output opens with a blanked move to the first point, dwelling StartRepeats.
        if (i == 0) AddOutputPoint(PtBlank, s.StartRepeats, 0, A.Y, A.X, A.Z);
        // Path positions of this segment start at its index shifted into the high 16 bits.
        p = static_cast<uint32_t>(i) << 16;
        {
            // In ellipse mode, outline points become plain line points rather than vertices.
            const int32_t type = ellipseMode ? (visible ? PtLine : PtBlank) : (visible ? PtVertex : PtBlank);
            AddOutputPoint(type, 0, p, A.Y, A.X, A.Z).OnOutline = true;
        }
        accent(A, visible, p);
        const double dx = double(B.X) - A.X, dy = double(B.Y) - A.Y, dz = double(B.Z) - A.Z;
        const double L = std::sqrt(dx * dx + dy * dy + dz * dz);
        if (L > 1e-6) {
            // Step count k = round(L / spacing), capped at 4096, gives k-1 interior points. With L
            // = 1000 and spacing 200, k = 5 and step = 13107, so points fall at f = 0.2 to 0.8
            // with low path bits 13107 to 52428.
            const auto k = static_cast<int64_t>(std::min(kMaxSteps, std::floor(L / s.PointSpacing + 0.5)));
            if (k > 1) {
                const uint32_t step = static_cast<uint32_t>(65536 / k);
                for (int64_t j = 1; j < k; ++j) {
                    p += step;
                    const double f = double(j) / double(k);
                    const TVector P(float(A.X + f * dx), float(A.Y + f * dy), float(A.Z + f * dz), 1);
                    TGRPoint& q = AddOutputPoint(visible ? PtLine : PtBlank, 0, p, P.Y, P.X, P.Z);
                    // In ellipse mode, interior points are neither marked on the outline nor
                    // accented.
                    if (!ellipseMode) {
                        q.OnOutline = true;
                        accent(P, visible, p);
                    }
                }
            }
        }
        // Corner dwell follows the turn to the next segment: below MinCornerAngle it is none,
        // otherwise round(theta * CornerFactor / pi), so a right angle with factor 10 gives 5. The
        // last segment takes the maximum, and a PtLine start point gets no dwell.
        int64_t c = 0;
        if (i + 2 < n) {
            const TVector C = shifted(Outline[i + 2]);
            TVector ab(float(dx), float(dy), float(dz), 0), bc(C.X - B.X, C.Y - B.Y, C.Z - B.Z, 0);
            const double theta = std::fabs(ab.AngleTo(bc));
            c = theta >= TOutputSettings::MinCornerAngle ? Nearest(theta * s.CornerFactor / M_PI) : 0;
        } else {
            c = s.MaxCornerRepeats;
        }
        c = std::min<int64_t>(c, s.MaxCornerRepeats);
        AddOutputPoint(visible ? PtVertex : PtBlank, corners ? int32_t(c) : 0, p, B.Y, B.X, B.Z);
    }
    // The final point dwells EndRepeats and is a visible vertex only when the last segment was
    // visible.
    if (n >= 1) {
        const TGRPoint& last = Outline[n - 1];
        WidenBounds(last);
        const TVector L = shifted(last);
        AddOutputPoint(n >= 2 && lastVisible ? PtVertex : PtBlank, s.EndRepeats, p, L.Y, L.X, L.Z);
    }
    // In ellipse mode, path positions are spread evenly by index over 0..65536 (4 output points
    // give 0, 21845, 43690, 65535), and colours are looked up again at those positions for output
    // and outline points alike.
    if (ellipseMode) {
        const size_t N = OutputPoints.size(), M = Outline.size();
        const uint32_t stepOut = N > 1 ? uint32_t(65536 / (N - 1)) : 0;
        const uint32_t stepLine = M > 1 ? uint32_t(65536 / (M - 1)) : 0;
        for (size_t k = 0; k < N; ++k) {
            TGRPoint& q = OutputPoints[k];
            q.PathPos = uint32_t(k) * stepOut;
            q.Color = ColorAt(q.PathPos);
            q.OwnColor = q.Color != Color;
        }
        for (size_t k = 0; k < M; ++k) {
            TGRPoint& q = Outline[k];
            q.PathPos = uint32_t(k) * stepLine;
            q.Color = ColorAt(q.PathPos);
            q.OwnColor = q.Color != Color;
        }
    }
    NotifyOutput();
}

// Also records in NearestPoint the index of the closest outline vertex; a single point gives its
// direct distance, otherwise the least distance to any segment.
float TGRObj::DistanceTo(float x, float y) {
    if (Outline.empty()) return kNoOutline;
    const T2DVector at(x, y);
    float best = kNoOutline;
    float nearest = INFINITY;
    for (size_t i = 0; i < Outline.size(); ++i) {
        const float d = std::hypot(Outline[i].X - x, Outline[i].Y - y);
        if (d < nearest) nearest = d, NearestPoint = int32_t(i);
    }
    if (Outline.size() == 1) return std::hypot(Outline[0].X - x, Outline[0].Y - y);
    T2DLine seg;
    for (size_t i = 0; i + 1 < Outline.size(); ++i) {
        seg.Set(Outline[i].X, Outline[i].Y, Outline[i + 1].X, Outline[i + 1].Y);
        const float d = std::fabs(seg.SegmentDistance(at));
        if (d < best) best = d;
    }
    return best;
}

// The editor canvas is skipped when previewOnly is set, and the preview is skipped in XOR mode.
// The first point and blank points only move the pen; the others draw in their own colour or the
// object's.
void TGRObj::DrawOutline(const TGRScreen& screen, bool xorMode, bool previewOnly) {
    if (!OnVisibleLayer() || Outline.empty()) return;
    ICanvas* ed = previewOnly ? nullptr : screen.Canvas;
    ICanvas* pv = xorMode ? nullptr : screen.Preview;
    if (ed) {
        ed->SetXorMode(xorMode);
        ed->SetPenColor(xorMode ? Rgb(255, 255, 255) : Color);
    }
    if (pv) pv->SetPenColor(Color);
    for (size_t i = 0; i < Outline.size(); ++i) {
        const TGRPoint& q = Outline[i];
        const int x = screen.ToX(q.X), y = screen.ToY(q.Y);
        const int px = screen.PreviewX(q.X), py = screen.PreviewY(q.Y);
        const bool move = i == 0 || q.PointType == PtBlank;
        const TColor c = q.OwnColor ? q.Color : Color;
        if (ed) {
            if (move) {
                ed->MoveTo(x, y);
            } else {
                if (!xorMode) ed->SetPenColor(c);
                ed->LineTo(x, y);
            }
            // Outside XOR mode each outline point gets a small square in its colour; the brush is
            // restored and the pen moved back, so the next line starts at the point.
            if (!xorMode) {
                const TColor brush = ed->BrushColor();
                ed->SetBrushColor(c);
                ed->FrameRect(x - 2, y - 2, x + 3, y + 3);
                ed->SetBrushColor(brush);
                ed->MoveTo(x, y);
            }
        }
        if (pv) {
            if (move) {
                pv->MoveTo(px, py);
            } else {
                pv->SetPenColor(c);
                pv->LineTo(px, py);
            }
        }
    }
    if (ed && xorMode) ed->SetXorMode(false);
    if (xorMode || !ed) return;
    auto inverse = [](TColor c) { return Rgb(255 - RedOf(c), 255 - GreenOf(c), 255 - BlueOf(c)); };
    // Output points are marked only on the editor canvas outside XOR mode: a point with its own
    // colour draws a line to the next point in that colour, and each point gets a pixel in the
    // inverse of its colour.
    for (size_t k = 0; k < OutputPoints.size(); ++k) {
        const TGRPoint& q = OutputPoints[k];
        const int x = screen.ToX(q.X), y = screen.ToY(q.Y);
        if (q.OwnColor && k + 1 < OutputPoints.size()) {
            ed->SetPenColor(q.Color);
            ed->MoveTo(x, y);
            ed->LineTo(screen.ToX(OutputPoints[k + 1].X), screen.ToY(OutputPoints[k + 1].Y));
            ed->SetPixel(x, y, inverse(q.Color));
        } else {
            ed->SetPixel(x, y, inverse(Color));
        }
    }
}

void TGRObj::Draw(const TGRScreen& screen, bool xorMode, bool previewOnly) {
    DrawOutline(screen, xorMode, previewOnly);
}

// Header length 36 is three 8-byte coordinates plus three 4-byte fields (layer, group, colour),
// with any extra payload added.
void TGRObj::WriteHeader(TChunkWriter& w, int32_t tag, uint32_t extraLength) const {
    w.WriteHeader(tag, 36 + extraLength);
    w.WriteF64(Position.X);
    w.WriteF64(Position.Y);
    w.WriteF64(Position.Z);
    w.WriteI32(LayerIndex);
    w.WriteI32(GroupIndex);
    w.WriteU32(Color);
}

// A short read or a coordinate out of range rejects the header. Indices above 999990 have
// GroupIndexMark taken off, and pending colour ranges are moved into the object, leaving the
// pending list empty.
bool TGRObj::ReadHeader(TChunkPayload& p, std::vector<TGRColorInfos>* pending) {
    double x = 0, y = 0, z = 0;
    int32_t layer = -1, group = -1;
    uint32_t color = 0;
    if (!p.ReadF64(x) || !p.ReadF64(y) || !p.ReadF64(z) || !p.ReadI32(layer) || !p.ReadI32(group) ||
        !p.ReadU32(color))
        return false;
    if (!SaneCoord(x) || !SaneCoord(y) || !SaneCoord(z)) return false;
    Position.SetXYZW(float(x), float(y), float(z), 1);
    if (layer > 999990) layer -= GroupIndexMark;
    if (group > 999990) group -= GroupIndexMark;
    LayerIndex = layer;
    GroupIndex = group;
    Color = color;
    if (pending) {
        ColorInfos = std::move(*pending);
        pending->clear();
    }
    return true;
}

// The base object saves only its header, with no extra payload.
bool TGRObj::SaveToStream(TChunkWriter& w) const {
    WriteHeader(w, TagObject, 0);
    return true;
}

// The copy is made through Create, flagged IsCopy, given the colour ranges and the assigned
// fields, and has its Index set to -2.
std::unique_ptr<TGRObj> TGRObj::Clone(TGRScene*) const {
    std::unique_ptr<TGRObj> c = Create();
    c->IsCopy = true;
    c->ColorInfos = ColorInfos;
    c->Assign(*this);
    c->Index = -2;
    return c;
}

} // namespace corva
