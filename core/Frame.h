// Points and frames.
//
// A frame is an ordered list of points the scanner visits. Points are stored by value in one
// contiguous array that grows by 250 records, so appends need no per-point allocation. A frame
// read from a framelist file stays in the file until its points are first needed (lazy loading).
//
// Threads: frames are used by the user-interface thread and the play thread. Lazy loading is
// guarded by the framelist's index, so either thread may be first; editing a frame's points is
// the user-interface thread's job and is never done while the play thread walks that frame.
#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/Canvas.h"
#include "core/Geometry.h"

namespace corva {

#pragma pack(push, 1)
// The 19-byte point record.
struct TFramePoint {
    float X, Y, Z;
    uint8_t R, G, B;
    uint8_t Intensity; // 255 visible, 0 blanked (as the add operations set it)
    uint8_t Status;    // 0 blanked; non-zero visible; 2 and 3 marked points
    uint8_t Repeat;    // extra emissions: the point is emitted Repeat + 1 times
    uint8_t Reserved;  // never interpreted, not copied
};
#pragma pack(pop)
static_assert(sizeof(TFramePoint) == 19, "TFramePoint is 19 bytes");

class TAnim;
class TFrameInfo;
class TGRScene;
class TFrameObj;

// Renders an editor scene into its output frame, or, with a TRenderRequest as extra, into the
// request's frame.
using TRenderProc = void (*)(TGRScene* scene, void* extra);

// A render for a reader that must not share the scene's output frame (the play cycle): the
// picture goes to Dest under the scene's lock, leaving out the layers (0..4) whose bit is set in
// HiddenLayers; the output frame is not touched.
struct TRenderRequest {
    TFrameObj* Dest = nullptr;
    uint32_t HiddenLayers = 0;
};

// How many points the blanked move by dx, dy and dz adds (see BlankMoveSteps): 0, or 2 to maxSteps.
inline int64_t BlankMoveStepCount(double dx, double dy, double dz, int64_t maxSteps) {
    // Shorter than 150, the length rounds to one step or none.
    const double squared = dx * dx + dy * dy + dz * dz;
    if (squared < 150.0 * 150.0) return 0;
    const double length = std::sqrt(squared);
    if (!std::isfinite(length)) return 0;
    const int64_t n = std::min<int64_t>(Nearest(length / 100.0), maxSteps);
    return n <= 1 ? 0 : n;
}

inline int64_t BlankMoveStepCount(const TVector& from, const TVector& to, int64_t maxSteps) {
    return BlankMoveStepCount(double(to.X) - from.X, double(to.Y) - from.Y, double(to.Z) - from.Z, maxSteps);
}

// The linear blanked move from → to in steps of about 100 units, at most maxSteps of them (a move
// that would take more is made in longer steps): calls step(x, y, z) with each step's point, cut to
// whole units, and leaves from at the move's end. A move of one step or less adds nothing.
template <class TStep>
void BlankMoveSteps(TVector& from, const TVector& to, int64_t maxSteps, TStep&& step) {
    const int64_t n = BlankMoveStepCount(from, to, maxSteps);
    if (n == 0) return;
    const double dx = double(to.X) - from.X, dy = double(to.Y) - from.Y, dz = double(to.Z) - from.Z;
    const double sx = dx / double(n), sy = dy / double(n), sz = dz / double(n);
    double x = from.X, y = from.Y, z = from.Z;
    for (int64_t i = 0; i < n; ++i) {
        x += sx, y += sy, z += sz;
        step(float(Truncate(x)), float(Truncate(y)), float(Truncate(z)));
    }
    from.SetXYZW(float(x), float(y), float(z), from.W);
}

class TFrameObj {
public:
    static constexpr int32_t GrowBy = 250;
    // Most steps one blanked move adds (a move of 100 000 units, far beyond the 0..4095 space).
    static constexpr int64_t kMaxBlankSteps = 1000;

    explicit TFrameObj(TAnim* owner = nullptr) : Owner(owner) {}
    virtual ~TFrameObj() = default;
    TFrameObj(const TFrameObj&) = delete;
    TFrameObj& operator=(const TFrameObj&) = delete;

    void Clear();
    // Loads the frame if needed, then the number of points.
    int32_t GetCount();
    // Loads the frame if needed; none when the index is out of range or loading failed (172).
    // The pointer stays valid until the next add, insert or delete.
    TFramePoint* GetPoint(int32_t index);

    // Each add returns the new record, or none when the array could not grow (173).
    TFramePoint* AddPoint(uint8_t status, uint8_t repeat, float x, float y, float z, uint8_t r, uint8_t g,
                          uint8_t b, uint8_t intensity);
    TFramePoint* AddColorPoint(uint8_t status, uint8_t repeat, float x, float y, float z, uint8_t r, uint8_t g,
                               uint8_t b);
    TFramePoint* AddMonoPoint(uint8_t status, uint8_t repeat, float x, float y, float z);
    TFramePoint* AddOffsetPoint(const TFramePoint& p, float dx, float dy, float dz);
    void AppendFrame(TFrameObj& f, float dx, float dy, float dz);
    // index 0..Count; later points move up.
    TFramePoint* InsertPoint(int32_t index, uint8_t status, float x, float y, float z, uint8_t r, uint8_t g,
                             uint8_t b);
    bool DeletePoint(int32_t index);
    // Copy with the same owner, render procedure, scene and index; loaded, not dirty.
    std::unique_ptr<TFrameObj> Clone();

    // Linear blanked move in steps of about 100 units; from advances to its end.
    // At most maxSteps points; a move that would take more is made in maxSteps longer steps.
    void AddBlankMove(TVector& from, const TVector& to, int64_t maxSteps = kMaxBlankSteps);
    // Decelerating blanked move (13 halvings); from advances.
    void AddEasedMove(T2DVector& from, const T2DVector& to);

    // Preview into the rectangle (left, top, width, height).
    void Draw(ICanvas& canvas, int width, int height, int left, int top, bool highlighted);

    // Makes sure the points are present; false when loading failed.
    bool EnsureLoaded();
    bool IsLoaded() const { return Loaded.load(std::memory_order_acquire); }

    // Storage: Points.size() is the capacity; records past Count are zero.
    std::vector<TFramePoint> Points;
    TAnim* Owner = nullptr;
    std::atomic<bool> Loaded{true};
    std::atomic<bool> Dirty{false};
    TRenderProc Render = nullptr;
    TGRScene* SourceScene = nullptr;
    int32_t Count = 0;
    int32_t Capacity() const { return static_cast<int32_t>(Points.size()); }
    TFrameInfo* FrameInfo = nullptr;
    int32_t InfoIndex = 0;
    TGRScene* EditScene = nullptr;

    // Points in use, without loading (for loaders and the point path once loaded).
    TFramePoint* Data() { return Points.data(); }

private:
    // Raises Count by one, growing the array when needed; false on out of memory (173).
    bool Grow();
};

} // namespace corva
