/*
 * Implements a frame's point storage: lazy loading through FrameInfo, a point array grown in
 * blocks of GrowBy, adding, inserting and deleting points, cloning, blanked moves and a preview
 * drawing. Each editing method calls EnsureLoaded first, so that a frame still in its file gets
 * its points before Count is read or changed. Grow is the one place Count rises; a returned point
 * pointer is valid only until the array next grows.
 */
#include "core/Frame.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "core/Anim.h"
#include "core/Error.h"

namespace corva {

// Swapping with an empty vector releases the capacity too, which clear() would keep.
void TFrameObj::Clear() {
    std::vector<TFramePoint>().swap(Points);
    Count = 0;
}

bool TFrameObj::EnsureLoaded() {
    // A frame with no FrameInfo has no file to load from, so it counts as loaded. Otherwise
    // loading must succeed and must also have set Loaded.
    if (Loaded.load(std::memory_order_acquire)) return true;
    if (!FrameInfo) {
        Loaded.store(true, std::memory_order_release);
        return true;
    }
    return FrameInfo->LoadEntry(InfoIndex) != nullptr && Loaded.load(std::memory_order_acquire);
}

int32_t TFrameObj::GetCount() {
    EnsureLoaded();
    return Count;
}

TFramePoint* TFrameObj::GetPoint(int32_t index) {
    if (!EnsureLoaded()) {
        RecordError(172);
        return nullptr;
    }
    if (index < 0 || index >= Count) return nullptr;
    return &Points[static_cast<size_t>(index)];
}

bool TFrameObj::Grow() {
    int32_t newCount = Count + 1;
    // Growing already when Count + 1 reaches the capacity keeps at least one zero record past
    // Count: from Count 249 with capacity 250, the array becomes 500 and Count 250.
    if (newCount >= Capacity()) {
        try {
            Points.resize(Points.size() + GrowBy, TFramePoint{});
        } catch (const std::bad_alloc&) {
            RecordError(173);
            return false;
        } catch (const std::length_error&) {
            RecordError(173);
            return false;
        }
    }
    Count = newCount;
    return true;
}

TFramePoint* TFrameObj::AddPoint(uint8_t status, uint8_t repeat, float x, float y, float z, uint8_t r, uint8_t g,
                                 uint8_t b, uint8_t intensity) {
    EnsureLoaded();
    if (!Grow()) return nullptr;
    // Grow has already raised Count, so the new record is the last one in use.
    TFramePoint& p = Points[static_cast<size_t>(Count - 1)];
    p = TFramePoint{x, y, z, r, g, b, intensity, status, repeat, 0};
    return &p;
}

TFramePoint* TFrameObj::AddColorPoint(uint8_t status, uint8_t repeat, float x, float y, float z, uint8_t r,
                                      uint8_t g, uint8_t b) {
    // Intensity follows status: 255 for a visible point, 0 for a blanked one.
    return AddPoint(status, repeat, x, y, z, r, g, b, status != 0 ? 255 : 0);
}

TFramePoint* TFrameObj::AddMonoPoint(uint8_t status, uint8_t repeat, float x, float y, float z) {
    uint8_t i = status != 0 ? 255 : 0;
    return AddPoint(status, repeat, x, y, z, i, i, i, i);
}

// The copy is taken before AddPoint may resize the array and leave p dangling.
TFramePoint* TFrameObj::AddOffsetPoint(const TFramePoint& p, float dx, float dy, float dz) {
    const TFramePoint copy = p; // p may lie in this frame's own array, which may move
    return AddPoint(copy.Status, copy.Repeat, copy.X + dx, copy.Y + dy, copy.Z + dz, copy.R, copy.G, copy.B,
                    copy.Intensity);
}

void TFrameObj::AppendFrame(TFrameObj& f, float dx, float dy, float dz) {
    f.EnsureLoaded();
    const int32_t n = f.Count; // appending a frame to itself copies its points once
    // Stops at the first point that cannot be added, keeping the ones already appended.
    for (int32_t i = 0; i < n; ++i)
        if (!AddOffsetPoint(f.Points[static_cast<size_t>(i)], dx, dy, dz)) return;
}

TFramePoint* TFrameObj::InsertPoint(int32_t index, uint8_t status, float x, float y, float z, uint8_t r,
                                    uint8_t g, uint8_t b) {
    EnsureLoaded();
    if (index < 0 || index > Count) return nullptr;
    if (!Grow()) return nullptr;
    TFramePoint* base = Points.data();
    // Count is already raised, so this moves the old Count − index records: with 5 points and
    // index 2, records 2..4 shift to 3..5. Repeat is always set to 0.
    std::memmove(base + index + 1, base + index, sizeof(TFramePoint) * static_cast<size_t>(Count - 1 - index));
    base[index] = TFramePoint{x, y, z, r, g, b, static_cast<uint8_t>(status != 0 ? 255 : 0), status, 0, 0};
    return &base[index];
}

bool TFrameObj::DeletePoint(int32_t index) {
    EnsureLoaded();
    if (index < 0 || index >= Count) return false;
    TFramePoint* base = Points.data();
    std::memmove(base + index, base + index + 1, sizeof(TFramePoint) * static_cast<size_t>(Count - 1 - index));
    --Count;
    // Zeroing the freed record keeps every record past Count zero.
    base[Count] = TFramePoint{};
    return true;
}

std::unique_ptr<TFrameObj> TFrameObj::Clone() {
    EnsureLoaded();
    auto f = std::make_unique<TFrameObj>(Owner);
    f->Render = Render;
    f->SourceScene = SourceScene;
    f->FrameInfo = FrameInfo;
    f->InfoIndex = InfoIndex;
    // The whole array is copied, spare capacity included. Reserved is cleared on the used records;
    // Dirty is left false.
    f->Points = Points;
    for (int32_t i = 0; i < Count; ++i) f->Points[static_cast<size_t>(i)].Reserved = 0;
    f->Count = Count;
    return f;
}

void TFrameObj::AddBlankMove(TVector& from, const TVector& to, int64_t maxSteps) {
    // Any move inside the laser space takes well under kMaxBlankSteps steps; points far outside it
    // (a damaged .FLM file holds values up to ±8.8 million) must not turn one move into millions
    // of points.
    BlankMoveSteps(from, to, maxSteps, [this](float x, float y, float z) { AddMonoPoint(0, 0, x, y, z); });
}

void TFrameObj::AddEasedMove(T2DVector& from, const T2DVector& to) {
    double dx = double(to.X) - from.X, dy = double(to.Y) - from.Y;
    double x = from.X, y = from.Y;
    for (int i = 0; i < 13; ++i) {
        dx /= 2, dy /= 2;
        x += dx, y += dy;
        // Each pass covers half the distance still left, and a point is added only while that step
        // is longer than 2. For a move of 4096 in x this gives 10 points (steps 2048 down to 4),
        // and from ends at 4095.5, not quite at to.
        if (std::sqrt(dx * dx + dy * dy) > 2) AddMonoPoint(0, 0, float(Truncate(x)), float(Truncate(y)), 2048);
    }
    from.SetXY(float(x), float(y));
}

void TFrameObj::Draw(ICanvas& canvas, int width, int height, int left, int top, bool highlighted) {
    const TColor brush = canvas.BrushColor();
    canvas.SetBrushColor(highlighted ? Rgb(80, 80, 80) : Rgb(0, 0, 0));
    canvas.FillRect(left, top, left + width, top + height);
    canvas.FrameRect(left, top, left + width, top + height);
    canvas.SetBrushColor(brush);
    if (!EnsureLoaded()) {
        RecordError(171);
        return;
    }
    const TColor pen = canvas.PenColor();
    // Maps 0..4096 onto the rectangle: with width 200, x = 2048 gives left + 100.
    auto px = [&](float x) { return ClampToInt(Nearest(double(width) * x / 4096.0) + left); };
    auto py = [&](float y) { return ClampToInt(Nearest(double(height) * y / 4096.0) + top); };
    // Point 0 only places the pen. A frame with a single point draws nothing.
    if (Count > 1) {
        canvas.MoveTo(px(Points[0].X), py(Points[0].Y));
        for (int32_t i = 1; i < Count; ++i) {
            const TFramePoint& p = Points[static_cast<size_t>(i)];
            const TColor c = Rgb(p.R, p.G, p.B);
            canvas.SetPenColor(c);
            const int x = px(p.X), y = py(p.Y);
            if (p.Status == 0) {
                canvas.MoveTo(x, y);
            } else {
                canvas.LineTo(x, y);
                canvas.SetPixel(x, y, c);
            }
        }
    }
    canvas.SetPenColor(pen);
}

} // namespace corva
