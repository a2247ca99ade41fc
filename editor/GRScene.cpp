/*
 * Keeps a scene's objects and groups and turns them into one laser frame, with every change and
 * read done under one recursive mutex. RenderInto walks the objects in list order, joins their
 * output points with blanked moves and adds a start and an end that depend on the noreturn
 * setting; Render caches the result in OutputFrame until Invalidate marks it dirty again.
 * SaveToStream writes objects with the chunks that belong to each, then an end marker, then
 * groups, and LoadFromStream reads in that order, linking members by written index. Undo steps are
 * whole records in temporary files, and import, trace and recolour helpers edit objects or the
 * native frame directly.
 */
#include "editor/GRScene.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/Chunks.h"
#include "core/Error.h"
#include "core/Settings.h"
#include "editor/EditorProg.h"
#include "editor/TextFonts.h"
#include "editor/Trace.h"

namespace corva {

namespace {

// Each scene takes the next number at construction, so the undo file names of two live scenes
// never match.
std::atomic<int32_t> g_sceneCounter{0};
// The last position reported by the device side, starting at the centre; each axis is its own
// relaxed atomic.
std::atomic<float> g_lastX{2047}, g_lastY{2047};

// A linear scale from file units to frame coordinates; it only grows with its input, which lets
// CoordToNative search upward.
float NativeToCoord(uint16_t v) {
    return static_cast<float>(double(v) * 4096.0 / 1000000.0 * 15.6);
}
// File units of the native point record: the smallest that reads back at or above the value. A
// value read from a record comes back exactly, and a whole coordinate comes back less than one
// file unit above itself, so the render's truncation to whole numbers keeps it.
uint16_t CoordToNative(float v) {
    // Non-finite input becomes 0 and the rest is clamped to 0..4095, which keeps the result within
    // 16 bits.
    const float c = std::isfinite(v) ? std::clamp(v, 0.0f, 4095.0f) : 0.0f;
    // The estimate starts one unit below the inverted scale, floored at 0, so the loop below only
    // walks up a step or two.
    int32_t file = std::max<int32_t>(0, int32_t(Truncate(double(c) / 15.6 * 1000000.0 / 4096.0)) - 1);
    while (NativeToCoord(uint16_t(file)) < c)
        ++file;
    return static_cast<uint16_t>(file);
}

// Only the plain drawing classes have a case here; group, text and any other tag give nullptr, and
// the loader then skips that chunk.
std::unique_ptr<TGRObj> CreateByTag(int32_t tag) {
    switch (tag) {
    case TagRect:
        return std::make_unique<TGRRect>();
    case TagEllipse:
        return std::make_unique<TGREllipse>();
    case TagLine:
        return std::make_unique<TGRLine>();
    case TagPolyLine:
        return std::make_unique<TGRPolyLine>();
    case TagBSpline:
        return std::make_unique<TGRBSpline>();
    case TagNativeLine:
        return std::make_unique<TGRNativeLine>();
    case TagBeam:
        return std::make_unique<TGRBeam>();
    default:
        return nullptr;
    }
}

// The payload is a 12-byte head (use flag, segment key, count) and 12 bytes per interval. A count
// larger than the payload is cut: a count of 10 with 30 bytes left reads 2 intervals. Only a short
// head returns false.
bool ReadColorSegment(TChunkPayload& p, TGRColorInfos& seg) {
    uint32_t count = 0;
    if (!p.ReadI32(seg.UseObjectColor) || !p.ReadU32(seg.SegmentKey) || !p.ReadU32(count)) return false;
    count = std::min(count, p.Remaining() / 12); // a count larger than the chunk reads what is there
    seg.Infos.resize(count);
    for (TGRColorInfo& i : seg.Infos)
        p.ReadU32(i.StartPos), p.ReadU32(i.EndPos), p.ReadU32(i.Color);
    return true;
}

// The length 12 + 12 per interval matches what ReadColorSegment expects.
void WriteColorSegment(TChunkWriter& w, const TGRColorInfos& seg) {
    w.WriteHeader(TagColorSegment, uint32_t(12 + 12 * seg.Infos.size()));
    w.WriteI32(seg.UseObjectColor);
    w.WriteU32(seg.SegmentKey);
    w.WriteU32(uint32_t(seg.Infos.size()));
    for (const TGRColorInfo& i : seg.Infos) {
        w.WriteU32(i.StartPos);
        w.WriteU32(i.EndPos);
        w.WriteU32(i.Color);
    }
}

// Keeps a point type inside the status byte: 300 becomes 255 and -1 becomes 0.
uint8_t ToByte(int32_t v) {
    return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

} // namespace

void SetDeviceLastPosition(float x, float y) {
    g_lastX.store(x, std::memory_order_relaxed);
    g_lastY.store(y, std::memory_order_relaxed);
}

TVector DeviceLastPosition() {
    return TVector(g_lastX.load(std::memory_order_relaxed), g_lastY.load(std::memory_order_relaxed), 2047, 1);
}

// The render callback installed on each scene's output frame. Without a request or destination it
// only refreshes the scene's cached output. With no hidden layers it copies that cache; otherwise
// it renders fresh into the destination, leaving out each layer whose bit is set, so a mask of
// 0b101 hides layers 0 and 2.
void RenderSceneProc(TGRScene* scene, void* extra) {
    if (!scene) return;
    auto* request = static_cast<TRenderRequest*>(extra);
    if (!request || !request->Dest) {
        scene->GetOutput();
        return;
    }
    if (request->HiddenLayers == 0) {
        scene->CopyOutput(*request->Dest);
        return;
    }
    // Only bits 0..31 exist, and RenderMasked turns the set back into the same mask through
    // LayerBits.
    std::set<int32_t> excluded;
    for (int32_t i = 0; i < 32; ++i)
        if (request->HiddenLayers & (1u << i)) excluded.insert(i);
    scene->RenderMasked(*request->Dest, excluded);
}

// The payload is two flag bytes, the name and a terminating zero, so a name of 3 characters gives
// a length of 6.
void TLayer::Write(TChunkWriter& w) const {
    w.WriteHeader(TagLayer, uint32_t(Name.size() + 3));
    w.WriteU8(Active ? 1 : 0);
    w.WriteU8(Visible ? 1 : 0);
    w.WriteBytes(Name.data(), Name.size());
    w.WriteU8(0);
}

// A payload shorter than the two flag bytes returns false and leaves the layer as it was; the
// fields change only after both flags are read.
bool TLayer::Read(TChunkPayload& p) {
    uint8_t active = 1, visible = 1;
    if (!p.ReadU8(active) || !p.ReadU8(visible)) return false;
    std::string name;
    if (!p.ReadZString(name)) {
        // A name without its terminating zero takes the bytes there are.
        name.assign(reinterpret_cast<const char*>(p.Data() + p.Position()), p.Remaining());
    }
    Active = active != 0;
    Visible = visible != 0;
    Name = name;
    return true;
}

// A head of 11 bytes (a 16-bit count and 9 zero bytes) is followed by 11 bytes per point, so the
// length is 11 * (n + 1). A missing frame, or one that does not load, is written as an empty
// frame. Too many points returns false before anything is written, so the caller can abandon the
// record.
bool WriteNativeFrame(TChunkWriter& w, TFrameObj* frame) {
    int32_t n = 0;
    if (frame && frame->EnsureLoaded()) n = frame->Count;
    if (n > TGRScene::MaxNativePoints) return false;
    w.WriteHeader(TagNativeFrame, uint32_t(11 * (n + 1)));
    w.WriteU16(uint16_t(n));
    w.WriteZeros(9);
    for (int32_t i = 0; i < n; ++i) {
        const TFramePoint& p = frame->Points[size_t(i)];
        w.WriteU16(CoordToNative(p.X));
        w.WriteU16(CoordToNative(p.Y));
        // Z is rounded into 16 bits after clamping to 0..65535; a non-finite Z is written as 0.
        const double z = std::isfinite(p.Z) ? std::clamp(double(p.Z), 0.0, 65535.0) : 0.0;
        w.WriteU16(static_cast<uint16_t>(Nearest(z)));
        // Per point: three 16-bit values and five bytes (red, green, blue, status, repeat), 11
        // bytes in all.
        w.WriteU8(p.R);
        w.WriteU8(p.G);
        w.WriteU8(p.B);
        w.WriteU8(p.Status);
        w.WriteU8(p.Repeat);
    }
    return true;
}

// The frame is cleared and marked loaded even when reading fails. It reads as many points as both
// the count and the payload allow, and returns true only when the count exactly fills the payload:
// a count of 3 with 40 bytes left reads 3 points but returns false, since 40 is not a multiple of
// 11.
bool ReadNativeFrame(TChunkPayload& p, TFrameObj& frame) {
    frame.Clear();
    frame.Loaded = true;
    uint16_t n = 0;
    if (!p.ReadU16(n) || !p.Skip(9)) return false;
    const uint32_t fit = p.Remaining() / 11;
    const bool agrees = fit == n && p.Remaining() % 11 == 0;
    const uint32_t count = std::min<uint32_t>(n, fit);
    for (uint32_t i = 0; i < count; ++i) {
        uint16_t x = 0, y = 0, z = 0;
        uint8_t b[5] = {};
        p.ReadU16(x), p.ReadU16(y), p.ReadU16(z), p.ReadBytes(b, 5);
        // The status and repeat bytes come first in the call, then coordinates and colour; the
        // last argument is 255 for a non-zero status and 0 for a blank point.
        frame.AddPoint(b[3], b[4], NativeToCoord(x), NativeToCoord(y), float(z), b[0], b[1], b[2],
                       b[3] != 0 ? 255 : 0);
    }
    return agrees;
}

// ---- TGRScene ----

namespace {

// Turns a layer set into a 32-bit mask; a null set gives 0 and indexes outside 0..31 are dropped,
// so {1, 40} gives 0b10.
uint32_t LayerBits(const std::set<int32_t>* layers) {
    uint32_t bits = 0;
    if (layers)
        for (int32_t i : *layers)
            if (i >= 0 && i < 32) bits |= 1u << i;
    return bits;
}

} // namespace

// The output frame's callback and SourceScene point back at this scene; Invalidate marks it dirty
// so the first GetOutput renders.
TGRScene::TGRScene(TEditorProg* editor) : Editor(editor), SceneId(g_sceneCounter.fetch_add(1)) {
    if (editor) Screen = &editor->Screen;
    OutputFrame = std::make_unique<TFrameObj>();
    OutputFrame->Render = RenderSceneProc;
    OutputFrame->SourceScene = this;
    Invalidate();
}

// Groups are freed before objects. A borrowed native frame that still names this scene as its edit
// scene loses its callback and scene links, so it no longer calls into a freed scene. Any
// exception is recorded as 160, not thrown.
TGRScene::~TGRScene() {
    try {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        Groups.clear();
        Objects.clear();
        if (NativeFrame && !OwnsNativeFrame && NativeFrame->EditScene == this) {
            NativeFrame->EditScene = nullptr;
            NativeFrame->Render = nullptr;
            NativeFrame->SourceScene = nullptr;
        }
    } catch (...) {
        RecordError(160);
    }
}

// The editor's temporary folder when there is an editor, else the scene's own.
const std::string& TGRScene::Folder() const {
    return Editor ? Editor->TempFolder : TempFolder;
}

// "fr", the scene id padded to 9 places and the step padded to 5: id 3, step 12 gives "fr        3
// 12".
std::string TGRScene::UndoFileName(int32_t step) const {
    char name[64];
    std::snprintf(name, sizeof name, "fr%9d%5d", SceneId, step);
    return Folder() + "/" + name;
}

// Matches by address among the editor's layers; no editor, a null layer or a layer outside the
// list gives -1.
int32_t TGRScene::LayerIndexOf(const TLayer* layer) const {
    if (!Editor || !layer) return -1;
    for (size_t i = 0; i < Editor->Layers.size(); ++i)
        if (&Editor->Layers[i] == layer) return int32_t(i);
    return -1;
}

// Any index outside the editor's layer list falls back to layer 0; with no editor the result is
// null.
TLayer* TGRScene::LayerAt(int32_t index) const {
    if (!Editor) return nullptr;
    if (index < 0 || index >= int32_t(Editor->Layers.size())) index = 0;
    return &Editor->Layers[size_t(index)];
}

// Made on first need and owned by the scene; later calls return the same frame.
TFrameObj* TGRScene::EnsureNativeFrame() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!NativeFrame) {
        ownedNative_ = std::make_unique<TFrameObj>();
        NativeFrame = ownedNative_.get();
        OwnsNativeFrame = true;
    }
    return NativeFrame;
}

// With owned set, the scene takes the frame and frees any it owned before; otherwise it frees its
// owned frame and only borrows this one.
void TGRScene::SetNativeFrame(TFrameObj* frame, bool owned) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (owned) {
        ownedNative_.reset(frame);
    } else {
        ownedNative_.reset();
    }
    NativeFrame = frame;
    OwnsNativeFrame = owned;
}

// Takes ownership and returns the stored pointer, which stays valid until the object is deleted. A
// native line carrying a private frame has its range appended to the scene's native frame and
// rebased: with 10 points there and a copied range 4..6, the points land at 10..12 and the range
// becomes 10..12. An empty range gives Last = First - 1.
TGRObj* TGRScene::AddObject(std::unique_ptr<TGRObj> obj, bool update) {
    if (!obj) return nullptr;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (auto* n = dynamic_cast<TGRNativeLine*>(obj.get())) {
        if (n->PrivateFrame) {
            // A copy that carries its own points brings them into this scene's native frame.
            TFrameObj* native = EnsureNativeFrame();
            const int32_t start = native->Count;
            const int32_t count = n->ValidRange() ? n->LastIndex - n->FirstIndex + 1 : 0;
            for (int32_t i = 0; i < count; ++i) {
                const TFramePoint copy = n->SourceFrame->Points[size_t(n->FirstIndex + i)];
                native->AddOffsetPoint(copy, 0, 0, 0);
            }
            n->SourceFrame = native;
            n->FirstIndex = start;
            n->LastIndex = start + count - 1;
            n->PrivateFrame.reset();
        } else if (!n->SourceFrame) {
            // A native line with no frame reads from the scene's native frame.
            n->SourceFrame = EnsureNativeFrame();
        }
    }
    obj->Scene = this;
    Objects.push_back(std::move(obj));
    // Loaders pass false and invalidate once at the end.
    if (update) Invalidate();
    return Objects.back().get();
}

// Groups live in their own list; RenderInto walks only Objects, so a group adds no points itself.
TGRGroup* TGRScene::AddGroup(std::unique_ptr<TGRGroup> group) {
    if (!group) return nullptr;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    group->GroupScene = this;
    group->Scene = this;
    Groups.push_back(std::move(group));
    return Groups.back().get();
}

// An unknown group records 165 and returns false. The group is moved out of the list, taken off
// the member lists of its container and of its group, and only then freed; its members stay in the
// scene.
bool TGRScene::RemoveGroup(TGRGroup* group) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto it = std::find_if(Groups.begin(), Groups.end(), [&](const auto& g) { return g.get() == group; });
    if (it == Groups.end()) {
        RecordError(165);
        return false;
    }
    std::unique_ptr<TGRGroup> doomed = std::move(*it);
    Groups.erase(it);
    // A nested group leaves its container first.
    for (TGRGroup* g : {doomed->Container, doomed->Group}) {
        if (!g) continue;
        auto& m = g->Members;
        m.erase(std::remove(m.begin(), m.end(), doomed.get()), m.end());
    }
    doomed->Container = doomed->Group = nullptr;
    doomed.reset();
    Invalidate();
    return true;
}

// A group is removed before its members, from a copy of the member list taken first, and each
// member is then deleted the same way, depth first.
bool TGRScene::DeleteWithMembers(TGRObj* obj) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto* g = dynamic_cast<TGRGroup*>(obj);
    if (!g) return DeleteObject(obj);
    // The group goes first, so that it does not free itself as its members leave.
    const std::vector<TGRObj*> members = g->Members;
    if (!RemoveGroup(g)) return false;
    for (TGRObj* m : members)
        DeleteWithMembers(m);
    return true;
}

// Group and text kinds go to RemoveGroup. Any other object is looked up by address; one not in the
// list returns false with no error recorded.
bool TGRScene::DeleteObject(TGRObj* obj) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!obj) return false;
    if (obj->IsGroup()) return RemoveGroup(static_cast<TGRGroup*>(obj));
    auto it = std::find_if(Objects.begin(), Objects.end(), [&](const auto& o) { return o.get() == obj; });
    if (it == Objects.end()) return false;
    std::unique_ptr<TGRObj> doomed = std::move(*it);
    Objects.erase(it);
    // Taken off both member lists before it is freed, so no group keeps its address.
    if (doomed->Container) doomed->Container->RemoveMember(doomed.get());
    if (doomed->Group) doomed->Group->RemoveMember(doomed.get());
    doomed.reset();
    Invalidate();
    return true;
}

// The editor's selection and the drag object are cleared first, so neither keeps a pointer to a
// freed object. TeachIns holds pointers into objects and is emptied with them; the native frame is
// kept. Any exception is recorded as 159.
void TGRScene::Clear() {
    try {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        if (Editor) Editor->ClearSelection();
        DragObject = nullptr;
        Groups.clear();
        Objects.clear();
        TeachIns.clear();
        Invalidate();
    } catch (...) {
        RecordError(159);
    }
}

// Release stores that pair with the acquire load in GetOutput.
void TGRScene::Invalidate() {
    OutputFrame->Dirty.store(true, std::memory_order_release);
    if (NativeFrame) NativeFrame->Dirty.store(true, std::memory_order_release);
}

// Rebuilds every object's output points before the group bounds.
void TGRScene::RebuildAll() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    for (auto& o : Objects)
        o->BuildOutput();
    for (auto& g : Groups)
        g->UpdateBounds();
    Invalidate();
}

// Renders into the cached output frame and clears the dirty flags of it and of the native frame,
// so GetOutput will not render again until the next Invalidate.
TFrameObj* TGRScene::Render(const std::set<int32_t>* excluded) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    RenderInto(*OutputFrame, LayerBits(excluded));
    OutputCount = OutputFrame->Count;
    OutputFrame->Dirty.store(false, std::memory_order_release);
    if (NativeFrame) NativeFrame->Dirty.store(false, std::memory_order_release);
    return OutputFrame.get();
}

// Renders into the caller's frame and leaves the cache and its flags as they are.
void TGRScene::RenderMasked(TFrameObj& dest, const std::set<int32_t>& excluded) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    RenderInto(dest, LayerBits(&excluded));
}

// Renders only when Invalidate has run since the last render.
TFrameObj* TGRScene::GetOutput() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (OutputFrame->Dirty.load(std::memory_order_acquire)) Render(nullptr);
    return OutputFrame.get();
}

// The destination grows, with GrowBy points to spare, when it cannot hold n + 1 points. Points
// left over from a longer earlier picture are reset: an old count of 50 with 30 new points zeroes
// points 30..49.
void TGRScene::CopyOutput(TFrameObj& dest) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    TFrameObj* f = GetOutput();
    const int32_t n = f->Count;
    if (dest.Capacity() < n + 1) dest.Points.resize(size_t(n) + TFrameObj::GrowBy);
    std::copy(f->Points.begin(), f->Points.begin() + n, dest.Points.begin());
    if (dest.Count > n) std::fill(dest.Points.begin() + n, dest.Points.begin() + dest.Count, TFramePoint{});
    dest.Count = n;
    dest.Loaded = true;
}

// The frame is rebuilt in place from the objects in list order, each joined to the one before by a
// blanked move. In normal mode the picture starts and ends with blank points at the centre 2047,
// 2047, 2047; with noreturn set it returns instead to its own first point. The hidden mask leaves
// out layers by index.
void TGRScene::RenderInto(TFrameObj& f, uint32_t hidden) {
    const TSettingsValues& s = Settings();
    const bool noreturn = s.noreturn;
    // Negative dwell settings count as 0, and the blank step is at least 1 so the division below
    // is defined.
    const int32_t startblank = std::max(0, s.startblank.load());
    const int32_t endblank = std::max(0, s.endblank.load());
    const double blankmaxdist = std::max(1, s.blankmaxdist.load());

    // Reuse the frame's storage: a render allocates only when the picture grows.
    if (f.Count > 0) std::fill(f.Points.begin(), f.Points.begin() + f.Count, TFramePoint{});
    f.Count = 0;
    f.Loaded = true;
    f.EditScene = this;

    // A status-0 mono point; every coordinate is truncated toward zero to whole units.
    auto blank = [&](double x, double y, double z, uint8_t repeat) {
        f.AddMonoPoint(0, repeat, float(Truncate(x)), float(Truncate(y)), float(Truncate(z)));
    };
    auto add = [&](uint8_t status, uint8_t repeat, double x, double y, double z, TColor c) {
        return f.AddColorPoint(status, repeat, float(Truncate(x)), float(Truncate(y)), float(Truncate(z)),
                               RedOf(c), GreenOf(c), BlueOf(c));
    };
    // Blanked move from P (advanced in place) to Q.
    auto blankMove = [&](TVector& P, const TVector& Q) {
        // First endblank dwell points at P. Then, when more than one step is needed, n =
        // round(distance / blankmaxdist) steps, at most 4096: from (0,0) to (300,400) with a step
        // of 100 the distance is 500, giving 5 points 100 apart. Last come startblank + 1 points
        // at Q, the first with repeat 2. Those points take P's Z, which equals Q's Z only after a
        // stepped move.
        for (int32_t k = 0; k < endblank; ++k)
            blank(P.X, P.Y, P.Z, 0);
        const double dx = double(Q.X) - P.X, dy = double(Q.Y) - P.Y, dz = double(Q.Z) - P.Z;
        const int64_t n =
            std::min<int64_t>(Nearest(std::sqrt(dx * dx + dy * dy + dz * dz) / blankmaxdist), 4096);
        if (n > 1) {
            double x = P.X, y = P.Y, z = P.Z;
            for (int64_t k = 0; k < n; ++k) {
                x += dx / double(n), y += dy / double(n), z += dz / double(n);
                blank(x, y, z, 0);
            }
            // P is left at the last step, so the caller's current position has moved; with one
            // step or none, P is unchanged.
            P.SetXYZW(float(x), float(y), float(z), P.W);
        }
        for (int32_t k = 0; k <= startblank; ++k)
            blank(Q.X, Q.Y, P.Z, k == 0 ? 2 : 0);
    };

    // A scene holding only one unexpanded native line is played as recorded, with no blanked move
    // into it and no return to its first point in noreturn mode.
    const bool single = Objects.size() == 1 && Objects[0]->Kind() == TGRKind::NativeLine &&
                        !static_cast<TGRNativeLine*>(Objects[0].get())->Expanded;
    TVector cur(2047, 2047, 2047, 1);
    // In noreturn mode cur starts at the device position but is replaced by the first point drawn,
    // so the picture starts there; the device position matters only when nothing is drawn.
    bool havePos = !noreturn;
    if (noreturn)
        cur = DeviceLastPosition();
    else
        blank(2047, 2047, 2047, 0);

    for (const auto& obj : Objects) {
        // Objects on hidden layers or on layers masked out by index are skipped; a layer at index
        // 32 or above cannot be masked.
        if (!obj->OnVisibleLayer()) continue;
        if (const int32_t layer = LayerIndexOf(obj->Layer); layer >= 0 && layer < 32 && (hidden >> layer & 1u))
            continue;
        // An unexpanded native line plays its source frame points directly, with their own status,
        // repeat and colour, shifted by the teach-in offset on X and Y.
        if (obj->Kind() == TGRKind::NativeLine && !static_cast<TGRNativeLine*>(obj.get())->Expanded) {
            auto* n = static_cast<TGRNativeLine*>(obj.get());
            if (!n->ValidRange()) continue;
            const TFramePoint* pts = n->SourceFrame->Points.data();
            float tx, ty;
            n->TeachInOffset(tx, ty);
            bool added = false;
            // The limit is checked before each point, so the frame stops growing once it passes
            // RenderLimit points.
            for (int32_t i = n->FirstIndex; i <= n->LastIndex && f.Count <= RenderLimit; ++i) {
                const TFramePoint& p = pts[i];
                TVector at(p.X + tx, p.Y + ty, p.Z, 1);
                if (!havePos) cur = at, havePos = true;
                // Only the range's first point gets a blanked move, and none in the single-line
                // case.
                if (i == n->FirstIndex && !single) blankMove(cur, at);
                add(p.Status, p.Repeat, at.X, at.Y, p.Z, Rgb(p.R, p.G, p.B));
                cur = at;
                added = true;
            }
            (void)added;
            continue;
        }
        // Expanded native lines always play their points' own colours; other objects do so only
        // for points marked OwnColor and otherwise look the colour up by path position.
        const bool ownAlways = obj->Kind() == TGRKind::NativeLine;
        const auto& out = obj->OutputPoints;
        float tx, ty;
        obj->TeachInOffset(tx, ty);
        // A shifted copy is made only when the teach-in offset is non-zero.
        const bool shifted = tx != 0 || ty != 0;
        TVector moved;
        for (size_t k = 0; k < out.size() && f.Count <= RenderLimit; ++k) {
            const TGRPoint& src = out[k];
            const TVector* q = &src;
            if (shifted) {
                moved.SetXYZW(src.X + tx, src.Y + ty, src.Z, src.W);
                q = &moved;
            }
            if (!havePos) cur = *q, havePos = true;
            // The first output point of each object is reached by a blanked move from where the
            // last object ended.
            if (k == 0) blankMove(cur, *q);
            const TColor c = ownAlways || src.OwnColor ? src.Color : obj->ColorAt(src.PathPos);
            TFramePoint* fp = add(ToByte(src.PointType), src.Repeats, q->X, q->Y, q->Z, c);
            // Reserved carries the outline mark into the frame point.
            if (fp) fp->Reserved = src.OnOutline ? 1 : 0;
            cur = *q;
        }
    }

    // Normal mode ends with a blanked move to the centre and one more blank there. In noreturn
    // mode, except for a single native line, the beam goes back to the picture's first point at Z
    // 2047.
    if (!noreturn) {
        blankMove(cur, TVector(2047, 2047, 2047, 1));
        blank(2047, 2047, 2047, 0);
    } else if (!single) {
        // Back to the first point of the picture; an empty picture stays where it is.
        TVector first = cur;
        // Point 0 is the first dwell point at the start of the first object drawn, since noreturn
        // mode adds no centre blank first.
        if (f.Count > 0) first.SetXYZW(float(Nearest(f.Points[0].X)), float(Nearest(f.Points[0].Y)), 2047, 1);
        blankMove(cur, first);
        blank(first.X, first.Y, 2047, 0);
    }
}

// Objects without a layer are never found, and with onlyVisible set those on hidden layers are
// skipped. The nearest object wins if it is within 10 pixels: at 2 pixels per unit a distance of 3
// units (6 pixels) is accepted, and at 4 pixels per unit (12 pixels) it is not. On equal distances
// the earlier object stays.
TGRObj* TGRScene::FindObjectAt(bool onlyVisible, float x, float y, double pixelsPerUnit) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    TGRObj* best = nullptr;
    float bestD = INFINITY;
    for (const auto& o : Objects) {
        if (!o->Layer) continue;
        if (onlyVisible && !o->Layer->Visible) continue;
        const float d = std::fabs(o->DistanceTo(x, y));
        if (d < bestD && d * pixelsPerUnit < 10) bestD = d, best = o.get();
    }
    return best;
}

// A normal draw first fills the frame square 0..4096 with the background and the editor's region
// in grey, then puts the brush back. The drag object is not drawn here, and exceptions are
// recorded as 162.
void TGRScene::DrawScene(const TGRScreen& screen, bool xorMode) {
    try {
        if (!xorMode && screen.Canvas) {
            ICanvas& c = *screen.Canvas;
            const TColor brush = c.BrushColor();
            c.SetBrushColor(screen.Background);
            c.FillRect(screen.ToX(0), screen.ToY(0), screen.ToX(4096), screen.ToY(4096));
            if (Editor && Editor->Region) {
                const TRegion& r = *Editor->Region;
                c.SetBrushColor(Rgb(128, 128, 128));
                c.FillRect(screen.ToX(r.Left), screen.ToY(r.Top), screen.ToX(r.Right), screen.ToY(r.Bottom));
            }
            c.SetBrushColor(brush);
        }
        for (const auto& o : Objects)
            if (o.get() != DragObject) o->Draw(screen, xorMode, false);
    } catch (...) {
        RecordError(162);
    }
}

// Writes the scene id, then for each object its colour segments ahead of its chunk and its accent
// and teach-in chunks after it, then the end-of-objects marker and the groups. Groups come last,
// so a reader has every object before a member list refers to it by index.
void TGRScene::SaveToStream(TChunkWriter& w) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    w.WriteHeader(TagSceneId, 4);
    w.WriteI32(SceneId);
    // Indexes count the objects that are written, so that group member lists stay in step
    // with what a reader sees (letters are rebuilt, not written).
    int32_t written = 0;
    // Objects [rect, letter, line] get indexes 0, -1 and 1.
    for (auto& o : Objects)
        o->Index = o->Kind() == TGRKind::Letter ? -1 : written++;
    for (size_t i = 0; i < Groups.size(); ++i)
        Groups[i]->Index = int32_t(i);
    // A container that is not temporary is named; otherwise the object's group; -1 when neither is
    // in the list.
    auto groupIndexOf = [&](const TGRObj& o) {
        const TGRGroup* g = o.Container && !o.Container->Temporary ? o.Container : o.Group;
        if (!g) return -1;
        for (size_t i = 0; i < Groups.size(); ++i)
            if (Groups[i].get() == g) return int32_t(i);
        return -1;
    };
    auto prepare = [&](TGRObj& o) {
        o.LayerIndex = LayerIndexOf(o.Layer);
        o.GroupIndex = groupIndexOf(o);
    };
    for (auto& o : Objects) {
        if (o->Kind() == TGRKind::Letter) continue; // no chunk, so no chunks that belong to one
        prepare(*o);
        for (const TGRColorInfos& seg : o->ColorInfos)
            WriteColorSegment(w, seg);
        o->SaveToStream(w);
        // Only a non-zero accent is written; it follows the object so the reader attaches it to
        // the last object read.
        if (o->Accent != 0) {
            w.WriteHeader(TagAccent, 8);
            w.WriteI32(o->Accent);
            w.WriteI32(o->AccentColor);
        }
        if (o->TeachIn) o->TeachIn->Write(w);
    }
    w.WriteHeader(TagEndOfObjects, 0);
    for (auto& g : Groups) {
        prepare(*g);
        g->SaveToStream(w);
        if (g->TeachIn) g->TeachIn->Write(w);
    }
}

// Reads object chunks until a zero tag, the record end, a frame start or the end-of-objects
// marker. Colour segments gather in pending until the next object adopts them, and accent and
// teach-in chunks attach to the last object read. Each object chunk takes one slot in read, in
// written order, which the group chunks and GroupIndex later refer to.
void TGRScene::LoadFromStream(TChunkReader& r) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    std::vector<TGRColorInfos> pending;
    std::vector<TGRObj*> read; // by written index; none where an object was dropped
    TGRObj* last = nullptr;
    size_t layerCount = 0;
    int32_t tag = 0;
    while ((tag = r.ReadHeader()) != 0 && tag != TagRecordEnd && tag != TagFrameStart &&
           tag != TagEndOfObjects) {
        TChunkPayload& p = r.Payload();
        switch (tag) {
        case TagLayer:
            // Layer chunks fill the editor's layers in order; any beyond the editor's count are
            // ignored.
            if (Editor && layerCount < Editor->Layers.size()) Editor->Layers[layerCount++].Read(p);
            break;
        case TagSceneId:
            break; // the scene keeps its own number, so undo files of live scenes never collide
        case TagAccent: {
            int32_t accent = 0, color = 0;
            if (last && p.ReadI32(accent) && p.ReadI32(color)) {
                last->SetAccent(accent);
                last->SetAccentColor(color);
            }
            break;
        }
        case TagTeachIn:
            if (last) {
                auto t = std::make_unique<TTeachInRecord>();
                if (t->Read(p)) {
                    last->TeachIn = std::move(t);
                    TeachIns.push_back(last->TeachIn.get());
                }
            }
            break;
        case TagColorSegment: {
            TGRColorInfos seg;
            if (ReadColorSegment(p, seg)) pending.push_back(std::move(seg));
            break;
        }
        default: {
            std::unique_ptr<TGRObj> obj = CreateByTag(tag);
            if (!obj) break;
            // The source frame is set before the object's chunk is read.
            if (auto* n = dynamic_cast<TGRNativeLine*>(obj.get())) n->SourceFrame = EnsureNativeFrame();
            // A failed object drops the pending segments so the next object does not take them,
            // keeps a null slot so later indexes stay aligned, and clears last so its accent and
            // teach-in chunks are ignored.
            if (!obj->LoadFromStream(p, &pending)) {
                pending.clear();
                read.push_back(nullptr);
                last = nullptr;
                break;
            }
            last = AddObject(std::move(obj), false);
            // Output points are not stored in the stream, so they are built as each object
            // arrives.
            last->BuildOutput();
            read.push_back(last);
        }
        }
    }
    // The frame start is put back for the caller to read.
    if (tag == TagFrameStart) r.Unread();
    // Group and text chunks come in written order, so each one's place in groups is its group
    // index; a text that fails keeps a null slot.
    if (tag == TagEndOfObjects) {
        std::vector<TGRGroup*> groups;
        TGRGroup* lastGroup = nullptr;
        while ((tag = r.ReadHeader()) != 0 && tag != TagRecordEnd && tag != TagFrameStart) {
            TChunkPayload& p = r.Payload();
            if (tag == TagGroup) {
                TGRGroup* g = AddGroup(std::make_unique<TGRGroup>());
                // A group whose member list does not read is kept, with 164 recorded.
                if (!g->LoadMembers(p, read, groups)) RecordError(164);
                groups.push_back(g);
                lastGroup = g;
            } else if (tag == TagText) {
                auto text = std::make_unique<TGRText>();
                if (!text->LoadText(p, nullptr)) {
                    RecordError(164);
                    groups.push_back(nullptr);
                    lastGroup = nullptr;
                    continue;
                }
                TGRText* t = static_cast<TGRText*>(AddGroup(std::move(text)));
                ResolveTextFont(*t, Editor ? Editor->Letters : nullptr);
                t->Loading = true;
                // A text with no layer index goes on layer 0.
                t->SetLayer(LayerAt(t->LayerIndex < 0 ? 0 : t->LayerIndex));
                t->Loading = false;
                groups.push_back(t);
                lastGroup = t;
            } else if (tag == TagTeachIn && lastGroup) {
                auto t = std::make_unique<TTeachInRecord>();
                if (t->Read(p)) {
                    lastGroup->TeachIn = std::move(t);
                    TeachIns.push_back(lastGroup->TeachIn.get());
                }
            }
        }
        if (tag == TagFrameStart) r.Unread();
        // Each object whose group index names a group still present becomes contained in it, and
        // is added to its members if it is not one already.
        for (TGRObj* o : read) {
            if (!o) continue;
            if (o->GroupIndex >= 0 && o->GroupIndex < int32_t(groups.size()) &&
                groups[size_t(o->GroupIndex)]) {
                TGRGroup* g = groups[size_t(o->GroupIndex)];
                // A crafted file can list an object in one group and place it in another: moving it
                // empties the first, which then goes, so no later object may reach it through groups.
                TGRGroup* old = o->Group;
                const bool oldGoes = old && old != g && !old->Temporary && old->GroupScene &&
                                     std::all_of(old->Members.begin(), old->Members.end(),
                                                 [o](const TGRObj* m) { return m == o; });
                o->Container = g;
                if (g->IndexOfMember(o) < 0) g->AddMember(o);
                if (oldGoes) std::replace(groups.begin(), groups.end(), old, static_cast<TGRGroup*>(nullptr));
            }
        }
    }
    // Every object, not only those just read, takes its layer again from its layer index, with
    // layer 0 for any index outside the list.
    for (auto& o : Objects)
        o->Layer = LayerAt(o->LayerIndex);
    Invalidate();
}

// A record is 100, 120, the native frame (30), 130, the scene chunks and 110. An oversized native
// frame returns false with the record only partly written.
bool TGRScene::SaveRecord(TChunkWriter& w) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    w.WriteHeader(TagRecordStart, 0);
    w.WriteHeader(TagFrameStart, 0);
    if (!WriteNativeFrame(w, NativeFrame)) return false;
    w.WriteHeader(TagSceneStart, 0);
    SaveToStream(w);
    w.WriteHeader(TagRecordEnd, 0);
    return true;
}

// The file takes the current step number; the count moves on and the scene is marked modified only
// when the file was written.
bool TGRScene::SaveUndoStep() {
    TChunkWriter w;
    TResult r = SaveRecord(w) ? w.SaveToFile(UndoFileName(UndoCount))
                              : TResult::Fail(UndoFileName(UndoCount), -1, "the native frame is too large");
    if (!r) {
        RecordError(158);
        return false;
    }
    ++UndoCount;
    Modified = true;
    return true;
}

// The newest step is checked before anything is cleared, so only a readable step replaces the
// scene; undoing the last step marks the scene unmodified.
bool TGRScene::Undo() {
    if (UndoCount <= 0) return false;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    TChunkReader r;
    // A step that cannot be read leaves the drawing and the steps as they are.
    if (!r.LoadFile(UndoFileName(UndoCount - 1)) || !UndoRecordUsable(r)) {
        RecordError(161);
        return false;
    }
    --UndoCount;
    if (UndoCount == 0) Modified = false;
    Clear();
    ReadRecordBody(r, true);
    return true;
}

// The reader is taken by value, so probing leaves the caller's reader at the record's start. The
// native frame payload is checked only when the scene has a native frame.
bool TGRScene::UndoRecordUsable(TChunkReader probe) {
    if (probe.ReadHeader() != TagRecordStart || probe.ReadHeader() != TagFrameStart ||
        probe.ReadHeader() != TagNativeFrame)
        return false;
    TFrameObj scratch;
    if (NativeFrame && !ReadNativeFrame(probe.Payload(), scratch)) return false;
    return probe.ReadHeader() == TagSceneStart;
}

// Reads 100, 120, 30 (into the native frame when asked), 130 and the scene chunks; a record
// that does not have this shape leaves the scene empty and records 161.
void TGRScene::ReadRecordBody(TChunkReader& r, bool intoNative) {
    if (r.ReadHeader() != TagRecordStart || r.ReadHeader() != TagFrameStart ||
        r.ReadHeader() != TagNativeFrame) {
        RecordError(161);
        return;
    }
    // The payload is read into a scratch frame and swapped in only on success, so a bad payload
    // leaves the native frame as it was.
    if (intoNative && NativeFrame) {
        TChunkPayload p = r.Payload();
        TFrameObj scratch;
        if (!ReadNativeFrame(p, scratch)) {
            RecordError(161);
            return;
        }
        NativeFrame->Points.swap(scratch.Points);
        NativeFrame->Count = scratch.Count;
        NativeFrame->Loaded = true;
    }
    if (r.ReadHeader() != TagSceneStart) {
        RecordError(161);
        return;
    }
    LoadFromStream(r);
}

// The copy gets a new id and, before the objects are read, its own owned clone of the native
// frame, so EnsureNativeFrame hands its native lines that clone. The objects pass through a scene
// stream; the cloned output frame is pointed at the copy's callback. Any exception records 163 and
// gives nullptr.
std::unique_ptr<TGRScene> TGRScene::CloneScene() {
    try {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        auto copy = std::make_unique<TGRScene>(Editor);
        copy->Screen = Screen;
        copy->TempFolder = TempFolder;
        // The copy's native lines must point at the copy's own native frame, so it is there
        // before the objects are read.
        if (NativeFrame) copy->SetNativeFrame(NativeFrame->Clone().release(), true);
        TChunkWriter w;
        SaveToStream(w);
        TChunkReader r(std::move(w.Data), "scncpy");
        copy->LoadFromStream(r);
        std::unique_ptr<TFrameObj> out = OutputFrame->Clone();
        out->Render = RenderSceneProc;
        out->SourceScene = copy.get();
        copy->OutputFrame = std::move(out);
        copy->Invalidate();
        return copy;
    } catch (...) {
        RecordError(163);
        return nullptr;
    }
}

// The scene's own output frame is turned into polylines; without keepExisting the scene is cleared
// first.
void TGRScene::ImportFrame(bool keepExisting) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // The frame's points are taken before anything is cleared.
    ImportPoints(std::vector<TFramePoint>(OutputFrame->Points.begin(),
                                          OutputFrame->Points.begin() + OutputFrame->Count),
                 keepExisting);
}

// The picture needs 3 bytes per pixel; a trace that fails leaves the scene unchanged.
bool TGRScene::TraceBackground(const RgbImage& picture, int threshold) {
    if (picture.Width <= 0 || picture.Height <= 0 ||
        picture.Bytes.size() < size_t(picture.Width) * size_t(picture.Height) * 3)
        return false;
    TFrameObj traced;
    // A trace that yields nothing leaves the scene alone (importing would copy every object).
    if (!TraceBitmap(picture.Width, picture.Height, picture.Bytes.data(), threshold, traced)) return false;
    ImportFrame(traced, true);
    return true;
}

void TGRScene::ImportFrame(const TFrameObj& frame, bool keepExisting) {
    ImportPoints(std::vector<TFramePoint>(frame.Points.begin(), frame.Points.begin() + frame.Count),
                 keepExisting);
}

// Each run of visible points after a blank point starts a new polyline, and blank points only end
// runs: statuses 0, 1, 1, 0, 1 give two polylines of 2 and 1 points. All new polylines go on the
// current layer and into one new group, and their output is built at the end.
void TGRScene::ImportPoints(const std::vector<TFramePoint>& pts, bool keepExisting) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!keepExisting) Clear();
    TLayer* layer = Editor ? Editor->CurrentLayerPtr() : nullptr;
    TGRGroup* group = AddGroup(std::make_unique<TGRGroup>());
    group->Layer = layer;
    TGRPolyLine* line = nullptr;
    std::vector<TGRPolyLine*> made;
    bool prevBlank = true;
    for (const TFramePoint& p : pts) {
        const bool visible = p.Status != 0;
        if (visible && prevBlank) {
            // The outline is emptied so the run's points come only from AddPoint.
            auto pl = std::make_unique<TGRPolyLine>(p.X, p.Y, Rgb(p.R, p.G, p.B));
            pl->Outline.clear();
            pl->AddPoint(Rgb(p.R, p.G, p.B), p.X, p.Y, p.Z);
            pl->Layer = layer;
            line = static_cast<TGRPolyLine*>(AddObject(std::move(pl), false));
            group->AddMember(line);
            made.push_back(line);
        } else if (visible && line) {
            line->AddPoint(Rgb(p.R, p.G, p.B), p.X, p.Y, p.Z);
        }
        prevBlank = !visible;
    }
    for (TGRPolyLine* l : made)
        l->BuildOutput();
    // This counts every object in the scene, not only the new lines: with five old objects kept
    // and one line made, the group keeps its single member.
    if (Objects.size() <= 1) {
        if (Objects.size() == 1) group->RemoveMember(Objects[0].get());
        // The group is removed only if it is still in the list and has no members left.
        if (std::any_of(Groups.begin(), Groups.end(), [&](const auto& g) { return g.get() == group; }) &&
            group->Members.empty())
            RemoveGroup(group);
    }
    Invalidate();
}

void TGRScene::ShiftNativeRanges(int32_t index, bool inserted) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    for (auto& o : Objects) {
        auto* n = dynamic_cast<TGRNativeLine*>(o.get());
        if (!n) continue;
        if (inserted) {
            if (n->FirstIndex >= index) ++n->FirstIndex;
            if (n->LastIndex >= index) ++n->LastIndex;
        } else {
            if (n->FirstIndex > index) --n->FirstIndex;
            if (n->LastIndex >= index) --n->LastIndex;
        }
    }
    Invalidate();
}

// Native line points are recoloured in their source frame when strictly inside the region, and the
// line's output is rebuilt. For other objects each output point inside or on the region edge gets
// its own colour, and the colour intervals from its path position up to the next point's (or to
// 65535 after the last point) are set too.
void TGRScene::RecolorRegion(uint32_t color) {
    if (!Editor || !Editor->Region) return;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const TRegion r = *Editor->Region;
    for (auto& o : Objects) {
        if (!o->OnVisibleLayer()) continue;
        if (auto* n = dynamic_cast<TGRNativeLine*>(o.get())) {
            if (!n->ValidRange()) continue;
            for (int32_t i = n->FirstIndex; i <= n->LastIndex; ++i) {
                TFramePoint& p = n->SourceFrame->Points[size_t(i)];
                if (p.X > r.Left && p.X < r.Right && p.Y > r.Top && p.Y < r.Bottom)
                    p.R = RedOf(color), p.G = GreenOf(color), p.B = BlueOf(color);
            }
            n->BuildOutput();
            continue;
        }
        auto& out = o->OutputPoints;
        for (size_t k = 0; k < out.size(); ++k) {
            TGRPoint& q = out[k];
            if (q.X < r.Left || q.X > r.Right || q.Y < r.Top || q.Y > r.Bottom) continue;
            q.Color = color;
            q.OwnColor = true;
            // Path positions 0x00010000 and 0x00018000 cover the first half of outline segment 1.
            o->SetColorRange(q.PathPos, k + 1 < out.size() ? out[k + 1].PathPos : 65535, color);
        }
    }
    Invalidate();
}

// The picture is stretched over frame coordinates 0..4096, and each point takes the colour of the
// nearest pixel, clamped to the picture: with a width of 512, x 2048 reads column 256. Targets are
// the current object, else the selection's members, else every object on a visible layer, with
// groups flattened. Without a region only the frame range 0..4095 limits the points.
void TGRScene::ColorFromPicture(const RgbImage& picture) {
    if (picture.Width <= 0 || picture.Height <= 0 ||
        picture.Bytes.size() < size_t(picture.Width) * size_t(picture.Height) * 3)
        return;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const TRegion r = Editor && Editor->Region ? *Editor->Region : TRegion{0, 0, 65536, 65536};
    auto pixel = [&](float x, float y) {
        const auto px =
            std::clamp<int64_t>(Nearest(double(picture.Width) * x / 4096.0), 0, picture.Width - 1);
        const auto py =
            std::clamp<int64_t>(Nearest(double(picture.Height) * y / 4096.0), 0, picture.Height - 1);
        const uint8_t* b = picture.Bytes.data() + (size_t(py) * size_t(picture.Width) + size_t(px)) * 3;
        return Rgb(b[0], b[1], b[2]);
    };
    auto usable = [&](float x, float y) {
        return x >= 0 && x <= 4095 && y >= 0 && y <= 4095 && x >= r.Left && x <= r.Right && y >= r.Top &&
               y <= r.Bottom;
    };
    std::vector<TGRObj*> targets;
    std::function<void(TGRObj*)> collect = [&](TGRObj* o) {
        if (auto* g = dynamic_cast<TGRGroup*>(o)) {
            for (TGRObj* m : g->Members)
                collect(m);
        } else {
            targets.push_back(o);
        }
    };
    if (Editor && Editor->Current) {
        collect(Editor->Current);
    } else if (Editor && Editor->Selection && !Editor->Selection->Members.empty()) {
        collect(Editor->Selection.get());
    } else {
        for (auto& o : Objects)
            if (o->OnVisibleLayer()) targets.push_back(o.get());
    }
    for (TGRObj* o : targets) {
        if (auto* n = dynamic_cast<TGRNativeLine*>(o)) {
            if (!n->ValidRange()) continue;
            for (int32_t i = n->FirstIndex; i <= n->LastIndex; ++i) {
                TFramePoint& p = n->SourceFrame->Points[size_t(i)];
                if (!usable(p.X, p.Y)) continue;
                const TColor c = pixel(p.X, p.Y);
                p.R = RedOf(c), p.G = GreenOf(c), p.B = BlueOf(c);
            }
            n->BuildOutput();
            continue;
        }
        auto& out = o->OutputPoints;
        for (size_t k = 0; k < out.size(); ++k) {
            TGRPoint& q = out[k];
            if (!usable(q.X, q.Y)) continue;
            const TColor c = pixel(q.X, q.Y);
            q.Color = c;
            q.OwnColor = true;
            // As in RecolorRegion, the interval runs to the next output point's path position, or
            // to 65535 after the last.
            o->SetColorRange(q.PathPos, k + 1 < out.size() ? out[k + 1].PathPos : 65535, c);
        }
    }
    Invalidate();
}

} // namespace corva
