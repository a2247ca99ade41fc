// The workspace's effect commands: the effect panels' edits, the effect-track collections and
// single effects, the track menu's bulk edits, and teach-in recording from the frame editor.
#include <cmath>
#include <utility>

#include "app/Workspace.h"
#include "editor/EditorController.h"
#include "show/Scene.h"

namespace corva {

void TWorkspace::InitEffectEdits() {
    // Every show, undo step or framelist change rebuilds objects or effects: a recording in
    // progress is dropped and the recorded paths are found again from the objects.
    teachInEvents_ = Events.Subscribe([this](TWorkspaceEvent e) {
        if (e != TWorkspaceEvent::Reset && e != TWorkspaceEvent::SourcesChanged) return;
        TeachInRecorder.Cancel();
        TeachIns.Relink(Timeline);
    });
    if (Editor.Controller)
        teachInEditor_ = Editor.Controller->Events.Subscribe([this](TEditorEvent e) { EditorEvent(e); });
}

bool TWorkspace::EditEffect(TBaseEffect* effect, const std::function<void()>& edit) {
    if (!effect || JobRunning()) return false;
    if (effectDrag_ == 0) BeginEdit();
    edit();
    effect->Changed();
    if (effectDrag_ > 0) {
        // The step is taken once, when the drag ends.
        effectDragEdited_ = true;
        Notify(TWorkspaceEvent::EffectChanged);
        return true;
    }
    EndEdit(TWorkspaceEvent::EffectChanged);
    return true;
}

void TWorkspace::BeginEffectDrag() {
    if (effectDrag_++ == 0) {
        BeginEdit();
        effectDragEdited_ = false;
    }
}

void TWorkspace::EndEffectDrag() {
    if (effectDrag_ == 0 || --effectDrag_ > 0) return;
    if (std::exchange(effectDragEdited_, false)) EndEdit(TWorkspaceEvent::EffectChanged);
}

TEffectCollection* TWorkspace::AddCollection() {
    if (!Enabled(TCommand::AddEffect)) return nullptr;
    BeginEdit();
    TEffectCollection* c = Timeline.SelectedEffectTrack->AddCollection();
    if (!c) return nullptr;
    Timeline.ClearSelection();
    Timeline.SelectScene(c->EffectScene.get(), false);
    Timeline.SetEditedEffect(c);
    EndEdit(TWorkspaceEvent::ScenesChanged);
    Notify(TWorkspaceEvent::SelectionChanged);
    SetFocusArea(TFocusArea::Collection);
    return c;
}

TSingleEffect* TWorkspace::AddSingleEffect(TEffectCollection* collection, TSingleEffectKind kind) {
    if (!collection || JobRunning()) return nullptr;
    BeginEdit();
    TSingleEffect* added = nullptr;
    {
        // The play thread walks the collection's effects.
        auto lock = Timeline.StructureLock();
        added = collection->AddEffect(TSingleEffect::Create(kind, collection));
    }
    if (!added) return nullptr;
    collection->Changed();
    if (collection->EffectScene && collection->EffectScene->Track) collection->EffectScene->Track->Changed();
    EndEdit(TWorkspaceEvent::EffectChanged);
    return added;
}

bool TWorkspace::DeleteSingleEffect(TSingleEffect* effect) {
    if (!effect || !effect->Collection || JobRunning()) return false;
    TEffectCollection* c = effect->Collection;
    BeginEdit();
    {
        auto lock = Timeline.StructureLock();
        if (!c->RemoveEffect(effect)) return false;
    }
    c->Changed();
    if (c->EffectScene && c->EffectScene->Track) c->EffectScene->Track->Changed();
    EndEdit(TWorkspaceEvent::EffectChanged);
    return true;
}

bool TWorkspace::BulkEditEffect(TScene* scene, TEffectBulkEdit edit) {
    if (!scene || !scene->Effect) return false;
    TEffect& e = *scene->Effect;
    return EditEffect(&e, [&] {
        switch (edit) {
        case TEffectBulkEdit::ReverseAll: {
            // The frame range changes too: the play thread reads it under the structure lock.
            auto lock = Timeline.StructureLock();
            e.ReverseAllEffects();
            break;
        }
        case TEffectBulkEdit::InvertRotations: e.InvertRotations(); break;
        case TEffectBulkEdit::InvertMoveSize: e.InvertMoveSize(); break;
        case TEffectBulkEdit::AllToStart: e.SetAllToStartValues(); break;
        case TEffectBulkEdit::AllToEnd: e.SetAllToEndValues(); break;
        }
    });
}

// ---- teach-in

namespace {

// The object a drag moves: a lone selected object rather than the selection that holds it (the
// selection is a passing group that no document stores).
TGRObj* DraggedObject(TEditorProg& editor) {
    TGRObj* o = editor.Current;
    if (o && o == editor.Selection.get()) return editor.Selection->Members.size() == 1 ? editor.Selection->Members[0] : nullptr;
    return o;
}

} // namespace

void TWorkspace::EditorEvent(TEditorEvent e) {
    TEditorController& ctl = *Editor.Controller;
    switch (e) {
    case TEditorEvent::MoveStarting: {
        TGRObj* object = DraggedObject(Editor);
        TEffect* effect = Timeline.EditedEffect ? Timeline.EditedEffect->AsSceneEffect() : nullptr;
        if (!ctl.TeachInMode || !object || !effect || !Engine.Playing()) return;
        if (!TeachInRecorder.Begin(effect, &TeachIns.TargetFor(*object), Engine.ShowTime())) return;
        TeachInRecorder.Sample(int32_t(std::lround(object->Position.X)), int32_t(std::lround(object->Position.Y)));
        return;
    }
    case TEditorEvent::SceneChanged:
        // The dragged object was freed (undo, delete): its recording goes with it.
        if (TeachInRecorder.Recording() && !TeachIns.HasTarget(TeachInRecorder.Target())) TeachInRecorder.Cancel();
        if (TeachInRecorder.Recording()) {
            const TGRObj& object = static_cast<TObjectTeachInTarget*>(TeachInRecorder.Target())->Object();
            TeachInRecorder.Sample(int32_t(std::lround(object.Position.X)), int32_t(std::lround(object.Position.Y)));
        }
        return;
    case TEditorEvent::MoveFinished: {
        if (TeachInRecorder.Recording() && !TeachIns.HasTarget(TeachInRecorder.Target())) TeachInRecorder.Cancel();
        if (!TeachInRecorder.Recording()) return;
        auto* target = static_cast<TObjectTeachInTarget*>(TeachInRecorder.Target());
        TGRObj& object = target->Object();
        std::unique_ptr<TTeachIn> path = TeachInRecorder.End();
        if (!path) return;
        TeachIns.Adopt(object, std::move(path));
        // The path joins the object's document: the framelist has changed.
        Notify(TWorkspaceEvent::EffectChanged);
        return;
    }
    default: return;
    }
}

} // namespace corva
