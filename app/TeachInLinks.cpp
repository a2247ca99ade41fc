/*
 * Keeps the teach-in paths that play on scene effects tied to the editor objects they move.
 * TObjectTeachInTarget adapts one object: a playing path writes its atomic offset and marks the
 * scene's output frame dirty, and a finished recording moves the object itself. RecordOf and
 * LoadPath convert between a playing path and the record the object stores, with LoadPath going
 * through the path's byte payload. TTeachInLinks owns the playing paths (links_) and the adapters
 * (targets_). Every instance joins a process-wide list under a mutex, so the editor's Destroyed
 * listener can make each instance forget a freed object. Relink rebuilds all links from the frames
 * each scene plays, and Adopt swaps an object's record for a new recording.
 */
#include "app/TeachInLinks.h"

#include <algorithm>
#include <mutex>
#include <set>

#include "editor/DisplayableObject.h"
#include "editor/GRScene.h"
#include "editor/Shapes.h"

namespace corva {

// Called on each play step; the output frame is marked dirty only when a value really changed, so
// the same offset written every cycle leaves the picture alone. A null Scene or OutputFrame skips
// the mark.
void TObjectTeachInTarget::SetTeachInOffset(int32_t dx, int32_t dy) {
    // Both offsets are stored, whichever of them moved.
    const bool movedX = object_.TeachInDx.exchange(dx, std::memory_order_relaxed) != dx;
    const bool movedY = object_.TeachInDy.exchange(dy, std::memory_order_relaxed) != dy;
    // The scene keeps its picture until something marks it dirty: without this the play cycle
    // would copy the picture of the old offset and the path would never show.
    if ((movedX || movedY) && object_.Scene && object_.Scene->OutputFrame)
        object_.Scene->OutputFrame->Dirty.store(true, std::memory_order_release);
}

// Going through SetTeachInOffset marks the frame dirty when the old offset was not zero; Changed()
// then reports the object as edited, which SetTeachInOffset alone does not.
void TObjectTeachInTarget::ClearTeachInOffset() {
    SetTeachInOffset(0, 0);
    object_.Changed();
}

// Unlike the offset setters, this changes the object's stored position, so it takes the object's
// lock around the move and the change notice.
void TObjectTeachInTarget::MoveBy(int32_t dx, int32_t dy) {
    TObjLock lock(&object_);
    object_.MoveBy(float(dx), float(dy), true);
    object_.Changed();
}

// Copies each sample's time and position in their order, plus the first and last times; an empty
// path gives a record with no samples.
TTeachInRecord RecordOf(const TTeachIn& path) {
    TTeachInRecord r;
    for (const TTimedPos& s : path.Samples)
        r.Samples.push_back({s.Time, s.X, s.Y});
    r.FirstTime = path.FirstTime;
    r.LastTime = path.LastTime;
    return r;
}

// Payload layout, lowest byte first: a 4-byte sample count, then 16 bytes per sample (8-byte time,
// 4-byte X, 4-byte Y), then the 8-byte first and last times. Two samples make 4 + 2*16 + 16 = 52
// bytes.
void LoadPath(TTeachIn& path, const TTeachInRecord& record) {
    // Through the chunk payload, so that the path changes under its effect's lock.
    std::vector<uint8_t> b;
    // Writes the low bytes of v, least significant first: put(0x0102, 4) appends 02 01 00 00. A
    // negative X or Y cast to uint32_t keeps its two's-complement bits.
    auto put = [&](uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            b.push_back(uint8_t(v >> (8 * i)));
    };
    put(uint32_t(record.Samples.size()), 4);
    for (const auto& s : record.Samples) {
        put(uint64_t(s.Time), 8);
        put(uint32_t(s.X), 4);
        put(uint32_t(s.Y), 4);
    }
    put(uint64_t(record.FirstTime), 8);
    put(uint64_t(record.LastTime), 8);
    path.ReadPayload(b.data(), b.size());
}

namespace {

// Built on first use and shared by every TTeachInLinks; it guards the LiveLinks vector and is held
// while the Destroyed listener walks it.
std::mutex& LiveLinksLock() {
    static std::mutex m;
    return m;
}
// Every live TTeachInLinks, added by the constructor and removed by the destructor, so the
// listener never calls into a destroyed instance.
std::vector<TTeachInLinks*>& LiveLinks() {
    static std::vector<TTeachInLinks*> v;
    return v;
}

} // namespace

// The Destroyed listener is installed only when none is set, so later instances reuse it. It takes
// the same mutex and calls Forget on every registered instance for the freed object.
TTeachInLinks::TTeachInLinks() {
    std::lock_guard lock(LiveLinksLock());
    if (!EditorListeners().Destroyed)
        EditorListeners().Destroyed = [](TGRObj* object) {
            std::lock_guard l(LiveLinksLock());
            for (TTeachInLinks* links : LiveLinks())
                links->Forget(*object);
        };
    LiveLinks().push_back(this);
}

// The instance leaves the shared list before its members go, so the listener cannot reach it
// midway. Without the explicit clear, members would be destroyed in reverse declaration order,
// targets_ before links_.
TTeachInLinks::~TTeachInLinks() {
    {
        std::lock_guard lock(LiveLinksLock());
        std::erase(LiveLinks(), this);
    }
    // The paths leave their effects before their targets go.
    links_.clear();
}

// A linear search by object address; a new adapter is made only on first use. Each adapter lives
// in its own unique_ptr, so the returned reference stays valid while more are added.
ITeachInTarget& TTeachInLinks::TargetFor(TGRObj& object) {
    for (auto& t : targets_)
        if (&t->Object() == &object) return *t;
    targets_.push_back(std::make_unique<TObjectTeachInTarget>(object));
    return *targets_.back();
}

// A null path changes nothing. Unlink drops every link of this object on every effect and clears
// its offset before the new path is installed.
void TTeachInLinks::Adopt(TGRObj& object, std::unique_ptr<TTeachIn> path) {
    if (!path) return;
    Unlink(object, true);
    {
        TObjLock lock(&object);
        // old may be null. Its address is only compared when it is taken out of the scene's list,
        // after the new record has replaced it.
        TTeachInRecord* old = object.TeachIn.get();
        object.TeachIn = std::make_unique<TTeachInRecord>(RecordOf(*path));
        if (object.Scene) {
            std::erase(object.Scene->TeachIns, old);
            object.Scene->TeachIns.push_back(object.TeachIn.get());
            object.Scene->Modified = true;
        }
    }
    // The path's Target points at an adapter owned here, so the path and its target share one
    // owner.
    path->Target = &TargetFor(object);
    links_.push_back({&object, std::move(path)});
}

// Gives every object and group of the editor scene that has a record a path on the scene's effect.
// A scene without an effect gets nothing, and an object that already has a path on that effect is
// skipped, so each object holds at most one path per effect.
void TTeachInLinks::LinkScene(TScene& scene, TGRScene& edit) {
    auto link = [&](TGRObj& o) {
        if (!o.TeachIn || !scene.Effect) return;
        for (const TLink& l : links_)
            if (l.Object == &o && l.Path->Owner == scene.Effect.get()) return;
        auto path = std::make_unique<TTeachIn>(scene.Effect.get(), &TargetFor(o));
        LoadPath(*path, *o.TeachIn);
        links_.push_back({&o, std::move(path)});
    };
    // The editor scene's mutex is held for the whole walk over its objects and groups.
    std::lock_guard lock(edit.Mutex());
    for (auto& o : edit.Objects)
        link(*o);
    for (auto& g : edit.Groups)
        link(*g);
}

// Clear runs first, so every offset drops to zero and every adapter is remade. For each scene that
// has a source and two non-negative frame marks, the frames between them are scanned in either
// order: FirstFrame 7 and LastFrame 3 give frames 3 to 7. Within one scene, seen links each editor
// scene only once.
void TTeachInLinks::Relink(TTimeline& show) {
    Clear();
    for (auto& track : show.Tracks)
        for (auto& scene : track->Scenes) {
            IFrameSource* source = scene->Source.load();
            if (!source || scene->FirstFrame < 0 || scene->LastFrame < 0) continue;
            const int32_t lo = std::min<int32_t>(scene->FirstFrame, scene->LastFrame);
            const int32_t hi = std::max<int32_t>(scene->FirstFrame, scene->LastFrame);
            std::set<TGRScene*> seen;
            auto visit = [&](TGRScene* edit) {
                if (edit && seen.insert(edit).second) LinkScene(*scene, *edit);
            };
            if (auto* doc = dynamic_cast<TDisplayableObject*>(source)) {
                // The document's editor scenes, without rendering or loading a frame.
                for (int32_t i = lo; doc->Scenes && i <= hi && i < int32_t(doc->Scenes->size()); ++i)
                    visit((*doc->Scenes)[size_t(i)].get());
            } else if (!source->GetFramelist()) {
                // Plain framelists hold no editor objects; other sources show theirs on their frames.
                for (int32_t i = lo; i <= hi; ++i) {
                    TFrameObj* f = source->GetFrame(i);
                    visit(f ? f->EditScene : nullptr);
                }
            }
        }
}

// Erasing a link destroys its TTeachIn. With clearOffset, the object's adapter is zeroed, but the
// adapter itself is kept.
void TTeachInLinks::Unlink(const TGRObj& object, bool clearOffset) {
    std::erase_if(links_, [&](const TLink& l) { return l.Object == &object; });
    if (clearOffset)
        for (auto& t : targets_)
            if (&t->Object() == &object) t->ClearTeachInOffset();
}

// The offset is not cleared because the object is on its way out. Removing the adapter stops any
// later path from writing into it.
void TTeachInLinks::Forget(const TGRObj& object) {
    Unlink(object, false);
    std::erase_if(targets_, [&](const auto& t) { return &t->Object() == &object; });
}

// The paths go first, then every adapter is zeroed and dropped, so no path is left pointing at a
// removed target.
void TTeachInLinks::Clear() {
    links_.clear();
    for (auto& t : targets_)
        t->ClearTeachInOffset();
    targets_.clear();
}

// Only compares addresses and never dereferences target, so a stale pointer can be passed.
bool TTeachInLinks::HasTarget(const ITeachInTarget* target) const {
    for (const auto& t : targets_)
        if (t.get() == target) return true;
    return false;
}

// The returned pointers stay valid only until links_ changes, through Unlink, Clear, Relink or
// Adopt.
std::vector<TTeachIn*> TTeachInLinks::PathsOn(const TEffect& effect) const {
    std::vector<TTeachIn*> out;
    for (const TLink& l : links_)
        if (l.Path->Owner == &effect) out.push_back(l.Path.get());
    return out;
}

} // namespace corva
