/*
 * Implements the editor model's scene list, layer choice, selection and object clipboard. Scenes
 * live in a shared list and the current one is found through SceneIndex, which the scene
 * operations move as scenes come and go. EditFrame turns a plain frame into a new scene of native
 * lines, linking frame and scene both ways. Copy clones the selection, or the current object
 * alone, into clipboard objects the model owns; Cut then deletes the originals; Paste clones the
 * clipboard again into the current scene under its lock, on the current layer.
 */
#include "editor/EditorProg.h"

#include <algorithm>

#include "core/Error.h"
#include "core/Settings.h"
#include "editor/EditorController.h"

namespace corva {

TEditorProg::TEditorProg() : Scenes(std::make_shared<TSceneList>()) {
    for (size_t i = 0; i < Layers.size(); ++i) {
        Layers[i].Name = "Layer" + std::to_string(i + 1);
        Layers[i].Editor = this;
        // At start only the first layer is current.
        Layers[i].IsCurrent = i == 0 ? 1 : 0;
    }
    Clipboard = std::make_unique<TGRGroup>(true);
    Selection = std::make_unique<TGRGroup>(true);
    Controller = std::make_unique<TEditorController>(*this);
}

TEditorProg::~TEditorProg() {
    // Scenes go first: their objects tell the editor as they go.
    if (Scenes) Scenes->clear();
    Scenes.reset();
    // The clipboard group's member list is emptied before the objects it points to are destroyed.
    Clipboard->ClearMembers();
    ClipboardObjects.clear();
}

TGRScene* TEditorProg::CurrentScene() {
    // Null for any index outside the list.
    if (!Scenes || SceneIndex < 0 || SceneIndex >= int32_t(Scenes->size())) return nullptr;
    return (*Scenes)[size_t(SceneIndex)].get();
}

void TEditorProg::InsertScenes(int32_t index, int32_t n) {
    // The index is clamped to 0..size, and each new scene goes after the one inserted before it:
    // index 2 with n 3 puts the new scenes at 2, 3 and 4, ahead of the old scene 2.
    index = std::clamp<int32_t>(index, 0, int32_t(Scenes->size()));
    for (int32_t k = 0; k < n; ++k) {
        auto s = std::make_unique<TGRScene>(this);
        s->Screen = &Screen;
        Scenes->insert(Scenes->begin() + index + k, std::move(s));
    }
}

void TEditorProg::SelectScene(int32_t index) {
    if (index < 0 || index >= int32_t(Scenes->size())) return;
    // The selection may hold objects of the scene being left, so it is emptied first.
    ClearSelection();
    SceneIndex = index;
    (*Scenes)[size_t(index)]->Invalidate();
}

void TEditorProg::DeleteScene(int32_t index) {
    if (index < 0 || index >= int32_t(Scenes->size())) return;
    // The last scene is emptied rather than erased, so the list never becomes empty here.
    if (Scenes->size() == 1) {
        ClearScene(index);
        return;
    }
    const bool wasCurrent = index == SceneIndex;
    ClearSelection();
    Scenes->erase(Scenes->begin() + index);
    // Deleting current scene 2 of 3 selects min(2, 1) = 1; deleting scene 0 while scene 2 is
    // current moves SceneIndex to 1.
    if (wasCurrent)
        SelectScene(std::min<int32_t>(index, int32_t(Scenes->size()) - 1));
    else if (SceneIndex > index)
        --SceneIndex;
}

void TEditorProg::ClearScene(int32_t index) {
    if (index < 0 || index >= int32_t(Scenes->size())) return;
    TGRScene* s = (*Scenes)[size_t(index)].get();
    // The lock keeps a render on another thread from seeing the scene half cleared.
    std::lock_guard<std::recursive_mutex> lock(s->Mutex());
    if (s->NativeFrame) s->NativeFrame->Clear();
    s->Clear();
    s->Invalidate();
    s->Modified = true;
}

TGRScene* TEditorProg::EditFrame(TFrameObj* frame) {
    if (!frame) return nullptr;
    // A frame already open gets its existing scene selected and returned; no second scene is made.
    if (frame->EditScene) {
        for (size_t i = 0; i < Scenes->size(); ++i)
            if ((*Scenes)[i].get() == frame->EditScene) SelectScene(int32_t(i));
        return frame->EditScene;
    }
    frame->EnsureLoaded();
    InsertScenes(int32_t(Scenes->size()), 1);
    TGRScene* s = Scenes->back().get();
    std::lock_guard<std::recursive_mutex> lock(s->Mutex());
    frame->EditScene = s;
    s->SetNativeFrame(frame, false);
    frame->Render = RenderSceneProc;
    frame->SourceScene = s;
    TLayer* layer = CurrentLayerPtr();
    TGRGroup* group = s->AddGroup(std::make_unique<TGRGroup>());
    group->Layer = layer;

    const int32_t count = frame->Count;
    std::vector<std::pair<int32_t, int32_t>> ranges;
    if (count > 0) {
        // Each visible point after a blanked one starts a new line. Statuses 0,1,1,0,0,1,1 give
        // firstVisible 1, then at i = 5 the range (0, 4) and finally (5, 6), so blanked points
        // stay at the end of the line before them.
        if (Settings().breakupnative) {
            int32_t firstVisible = 0;
            while (firstVisible < count && frame->Points[size_t(firstVisible)].Status == 0)
                ++firstVisible;
            int32_t start = 0;
            for (int32_t i = firstVisible + 1; i < count; ++i) {
                const bool visible = frame->Points[size_t(i)].Status != 0;
                const bool afterBlank = frame->Points[size_t(i - 1)].Status == 0;
                if (visible && afterBlank) {
                    ranges.emplace_back(start, std::max(0, i - 1));
                    start = i;
                }
            }
            ranges.emplace_back(start, count - 1);
        } else {
            ranges.emplace_back(0, count - 1);
        }
    }
    for (const auto& [first, last] : ranges) {
        auto line = std::make_unique<TGRNativeLine>(frame, first, last);
        line->Color = Rgb(0, 254, 0);
        line->Layer = layer;
        TGRObj* o = s->AddObject(std::move(line), false);
        group->AddMember(o);
        o->BuildOutput();
    }
    s->Render();
    // A single line is taken out of the group, and a group left with no lines is removed from the
    // scene.
    if (group->Members.size() == 1)
        group->RemoveMember(group->Members.front());
    else if (group->Members.empty())
        s->RemoveGroup(group);
    // The new scene becomes current without SelectScene, so the selection is not cleared.
    SceneIndex = int32_t(Scenes->size()) - 1;
    return s;
}

void TEditorProg::SelectLayer(int32_t index) {
    // An index outside 0..4 falls back to the first layer.
    if (index < 0 || index >= int32_t(Layers.size())) index = 0;
    for (size_t i = 0; i < Layers.size(); ++i)
        Layers[i].IsCurrent = int32_t(i) == index ? 1 : 0;
    CurrentLayer = index;
}

void TEditorProg::Forget(const TGRObj* obj) {
    if (Controller) Controller->Forget(obj);
    if (Current == obj) Current = nullptr;
    if (Selection) {
        auto& m = Selection->Members;
        m.erase(std::remove(m.begin(), m.end(), obj), m.end());
    }
}

void TEditorProg::ClearSelection() {
    Current = nullptr;
    if (!Selection) return;
    // Members whose container is the selection get their own group back as container before the
    // selection lets them go.
    for (TGRObj* m : Selection->Members)
        if (m->Container == Selection.get()) m->Container = m->Group;
    Selection->ClearMembers();
}

void TEditorProg::Select(TGRObj* obj) {
    if (!obj) return;
    Selection->AddMember(obj);
    Current = obj;
}

void TEditorProg::Copy() {
    Clipboard->ClearMembers();
    ClipboardObjects.clear();
    std::vector<TGRObj*> chosen = Selection->Members;
    if (chosen.empty() && Current) chosen.push_back(Current);
    for (TGRObj* o : chosen) {
        std::unique_ptr<TGRObj> c = o->Clone(nullptr);
        // The copies belong to no scene and are owned by ClipboardObjects; the Clipboard group
        // only lists them.
        c->IsCopy = false;
        c->Scene = nullptr;
        Clipboard->Members.push_back(c.get());
        ClipboardObjects.push_back(std::move(c));
    }
}

void TEditorProg::Cut() {
    Copy();
    TGRScene* s = CurrentScene();
    if (!s) return;
    std::vector<TGRObj*> chosen = Selection->Members;
    if (chosen.empty() && Current) chosen.push_back(Current);
    // The selection is emptied before deleting, so it holds no pointers to deleted objects.
    ClearSelection();
    // A chosen member of a chosen group goes with its group.
    std::vector<TGRObj*> top;
    for (TGRObj* o : chosen) {
        bool inside = false;
        // Walks up the group chain: with a group G and its member m both chosen, only G is
        // deleted, taking m with it.
        for (TGRGroup* g = o->Group; g && !inside; g = g->Group)
            inside = std::find(chosen.begin(), chosen.end(), g) != chosen.end();
        if (!inside) top.push_back(o);
    }
    for (TGRObj* o : top)
        s->DeleteWithMembers(o);
}

void TEditorProg::Paste() {
    TGRScene* s = CurrentScene();
    if (!s) return;
    std::lock_guard<std::recursive_mutex> lock(s->Mutex());
    for (TGRObj* m : Clipboard->Members) {
        // Each paste clones anew, so the same clipboard can be pasted many times.
        std::unique_ptr<TGRObj> c = m->Clone(s);
        c->IsCopy = false;
        TGRObj* raw = c.get();
        if (raw->IsGroup()) {
            s->AddGroup(std::unique_ptr<TGRGroup>(static_cast<TGRGroup*>(c.release())));
        } else {
            s->AddObject(std::move(c), true);
        }
        raw->BuildOutput();
        raw->SetLayer(CurrentLayerPtr());
        // A pasted text takes the editor's letter source and rebuilds its letters from it.
        if (raw->Kind() == TGRKind::Text) {
            auto* t = static_cast<TGRText*>(raw);
            t->Letters = Letters;
            t->RebuildLetters();
        }
    }
    s->Invalidate();
}

} // namespace corva
