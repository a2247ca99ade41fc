// Teach-in paths between the show and the frame editor's objects.
//
// The link. A path is recorded on a scene effect and moves one editor object. The object keeps
// the path as its teach-in record, which its framelist document stores (chunk 1500 after the
// object); the show file stores nothing of it. After a show and its framelists are opened,
// Relink finds the paths again: every scene that plays a frame rendered from an editor scene gets,
// on its effect, the paths of the objects in that frame. A path therefore plays on every scene
// that shows its object's frame, which is where it was recorded unless the frame is shared.
//
// Ownership. TTeachInLinks is the one owner of the paths that play (TTeachIn) and of the
// object-side adapters (ITeachInTarget); an effect's TeachIns list and the object hold references
// only. Whoever frees an object calls Forget first; whoever frees a show or its framelists calls
// Clear (or Relink) first, after cancelling a recording that runs (it holds a target from here).
//
// Threads: user-interface thread. The play thread applies the paths through the effects and
// writes only the objects' atomic offsets.
#pragma once

#include <memory>
#include <vector>

#include "editor/GRObj.h"
#include "show/TeachIn.h"
#include "show/Timeline.h"

namespace corva {

class TGRScene;

// An editor object as the target of a path: the path sets its output offset (atomics the render
// reads), clears it, and moves the object itself when a recording ends.
class TObjectTeachInTarget final : public ITeachInTarget {
public:
    explicit TObjectTeachInTarget(TGRObj& object) : object_(object) {}
    void SetTeachInOffset(int32_t dx, int32_t dy) override;
    void ClearTeachInOffset() override;
    void MoveBy(int32_t dx, int32_t dy) override;
    TGRObj& Object() const { return object_; }

private:
    TGRObj& object_;
};

// The path in the form the editor document stores, and back.
TTeachInRecord RecordOf(const TTeachIn& path);
void LoadPath(TTeachIn& path, const TTeachInRecord& record);

class TTeachInLinks {
public:
    // Every set of links hears of freed editor objects (TEditorListeners::Destroyed) and forgets
    // them, so a path never writes into a freed object.
    TTeachInLinks();
    ~TTeachInLinks();
    TTeachInLinks(const TTeachInLinks&) = delete;
    TTeachInLinks& operator=(const TTeachInLinks&) = delete;

    // The adapter for an object, made on first use; a recording takes its target from here so
    // that the finished path and its target have the same owner.
    ITeachInTarget& TargetFor(TGRObj& object);
    // A finished recording of object: the object's record becomes the path (replacing any earlier
    // path of the object, on every effect) and the path plays from now on.
    void Adopt(TGRObj& object, std::unique_ptr<TTeachIn> path);
    // Drops every link and links again from the objects' records (after a show or framelist was
    // opened, or an undo rebuilt the scenes).
    void Relink(TTimeline& show);
    // The object is about to be freed.
    void Forget(const TGRObj& object);
    // Drops every link; the objects lose their offsets.
    void Clear();

    // The paths that play on effect.
    std::vector<TTeachIn*> PathsOn(const TEffect& effect) const;
    size_t Count() const { return links_.size(); }
    // Whether target is one of the adapters made here and not yet forgotten.
    bool HasTarget(const ITeachInTarget* target) const;

private:
    struct TLink {
        TGRObj* Object = nullptr;
        std::unique_ptr<TTeachIn> Path;
    };
    void LinkScene(TScene& scene, TGRScene& edit);
    void Unlink(const TGRObj& object, bool clearOffset);

    std::vector<TLink> links_;
    std::vector<std::unique_ptr<TObjectTeachInTarget>> targets_;
};

} // namespace corva
