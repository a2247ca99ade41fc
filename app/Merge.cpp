/*
 * Merges frames through one TMerge in a fixed order: Mark fills InUse and NewIndex per source,
 * Build copies the marked frames into a new framelist, the new framelist is saved, and Renumber
 * points the scenes at it. Build and Renumber read Mark's tables by index into the same sources
 * vector, so all three must get the same vector in the same order. Renumber records each scene's
 * old state in Renumbered, and Restore puts it back. Each phase reports through OnProgress as text
 * and percentage.
 */
#include "app/Merge.h"

#include <algorithm>

#include "core/Progress.h"
#include "editor/Shapes.h"

namespace corva {

const std::vector<TMergeFormatInfo>& MergeFormats() {
    static const std::vector<TMergeFormatInfo> formats = {
        {TMergeFormat::Fra, "fra", "Corva (FRA)", ".fra"},
        {TMergeFormat::IldaRgb, "ild-rgb", "Ilda RGB (16 mio. colors)", ".ild"},
        {TMergeFormat::Ilda, "ild", "Ilda standard (256 colors)", ".ild"},
        {TMergeFormat::Flc, "flc", "FLC", ".flc"},
        {TMergeFormat::Flx, "flx", "FLX", ".flx"},
        {TMergeFormat::Fla, "fla", "FLA", ".fla"},
    };
    return formats;
}

// An unlisted format gets the first entry, FRA.
const TMergeFormatInfo& MergeFormatInfo(TMergeFormat f) {
    for (const auto& i : MergeFormats())
        if (i.Format == f) return i;
    return MergeFormats().front();
}

bool TakesFrames(uint8_t kind) {
    return kind == skPlayFrames || kind == skPause || kind == skMorph || kind == skMorphAll ||
           kind == skShowFromFramelist;
}

// Null sources are skipped; the linear search keeps the order of first mention.
std::vector<IFrameSource*> UsedSources(const TTimeline& timeline) {
    std::vector<IFrameSource*> used;
    for (const auto& t : timeline.Tracks)
        for (const auto& s : t->Scenes)
            if (IFrameSource* src = s->Source.load())
                if (std::find(used.begin(), used.end(), src) == used.end()) used.push_back(src);
    return used;
}

int TMerge::SourceIndex(const std::vector<IFrameSource*>& sources, IFrameSource* s) const {
    if (!s) return -1;
    auto it = std::find(sources.begin(), sources.end(), s);
    return it == sources.end() ? -1 : int(it - sources.begin());
}

int32_t TMerge::Mark(const std::vector<IFrameSource*>& sources) {
    InUse.assign(sources.size(), {});
    NewIndex.assign(sources.size(), {});
    for (size_t k = 0; k < sources.size(); ++k) {
        // A source reporting a negative frame count gets empty tables and is skipped below.
        const int n = std::max(sources[k]->GetFrameCount(), 0);
        InUse[k].assign(size_t(n), false);
        NewIndex[k].assign(size_t(n), -1);
    }
    Phase("checking scenes", 0);
    const size_t tracks = Timeline.Tracks.size();
    for (size_t ti = 0; ti < tracks; ++ti) {
        for (const auto& s : Timeline.Tracks[ti]->Scenes) {
            if (!TakesFrames(s->SceneKind)) continue;
            const int k = SourceIndex(sources, s->Source.load());
            if (k < 0 || InUse[size_t(k)].empty()) continue;
            // A backward or unset range still names the frames between its ends.
            const int32_t count = int32_t(InUse[size_t(k)].size());
            // Example: with 10 frames and a range from 12 back to 3, lo is 3 and hi is 9; count -
            // 1 is at least 0 because empty tables were skipped.
            const int32_t lo = std::clamp(std::min<int32_t>(s->FirstFrame, s->LastFrame), 0, count - 1);
            const int32_t hi = std::clamp(std::max<int32_t>(s->FirstFrame, s->LastFrame), 0, count - 1);
            for (int32_t i = lo; i <= hi; ++i)
                InUse[size_t(k)][size_t(i)] = true;
        }
        // Inside the loop tracks is at least 1, so the division is defined.
        Phase("checking scenes", int((ti + 1) * 100 / tracks));
    }
    Phase("recalculating scenes", 0);
    // Numbers run source after source, then frame after frame: frames 2 and 5 of source 0 and
    // frame 0 of source 1 become 0, 1 and 2, and 3 is returned.
    int32_t next = 0;
    for (size_t k = 0; k < sources.size(); ++k) {
        for (size_t i = 0; i < InUse[k].size(); ++i)
            if (InUse[k][i]) NewIndex[k][i] = next++;
        Phase("recalculating scenes", int((k + 1) * 100 / sources.size()));
    }
    return next;
}

namespace {

// A copy of frame i of a source as an editor scene.
std::unique_ptr<TGRScene> CopyScene(IFrameSource* source, int32_t i, TEditorProg* editor) {
    // A bound editor object gives clones of its own scenes; an index past its list yields none,
    // which fails the whole build.
    if (auto* d = dynamic_cast<TDisplayableObject*>(source); d && d->Bound()) {
        if (i < int32_t(d->Scenes->size())) return (*d->Scenes)[size_t(i)]->CloneScene();
        return nullptr;
    }
    // A plain framelist's frame becomes a scene of one native line over its points.
    auto frame = std::make_unique<TFrameObj>();
    if (!source->CopyFrame(i, *frame)) return nullptr;
    auto scene = std::make_unique<TGRScene>(editor);
    // From here the frame is no longer owned by the unique_ptr; it stays with the scene through
    // SetNativeFrame.
    TFrameObj* native = frame.release();
    scene->SetNativeFrame(native, true);
    // An empty frame becomes a scene with no line; otherwise the one line spans points 0 to Count
    // - 1.
    if (native->Count > 0)
        scene->AddObject(std::make_unique<TGRNativeLine>(native, 0, native->Count - 1), false);
    return scene;
}

} // namespace

std::unique_ptr<TDisplayableObject> TMerge::Build(const std::vector<IFrameSource*>& sources) {
    Phase("building new framelist", 0);
    // The editor's scene list follows the new source (it becomes the current one).
    auto target = std::make_unique<TDisplayableObject>(Editor);
    if (Editor && Editor->OwnSource == target.get()) {
        // The editor had no document of its own: the merged framelist must not become it.
        Editor->OwnSource = nullptr;
        target->Scenes = std::make_shared<TSceneList>();
        Editor->Scenes = target->Scenes;
    }
    // The second bound keeps Build inside InUse when it is called with more sources than Mark was
    // given.
    for (size_t k = 0; k < sources.size() && k < InUse.size(); ++k) {
        for (size_t i = 0; i < InUse[k].size(); ++i) {
            if (!InUse[k][i]) continue;
            std::unique_ptr<TGRScene> copy = CopyScene(sources[k], int32_t(i), Editor);
            // One frame that cannot be copied discards the whole new framelist.
            if (!copy) return nullptr;
            target->Scenes->push_back(std::move(copy));
        }
        Phase("building new framelist", int((k + 1) * 100 / sources.size()));
    }
    return target;
}

void TMerge::Renumber(const std::vector<IFrameSource*>& sources, IFrameSource* target) {
    Phase("renumbering scenes", 0);
    auto lock = Timeline.StructureLock();
    const size_t tracks = Timeline.Tracks.size();
    for (size_t ti = 0; ti < tracks; ++ti) {
        for (const auto& s : Timeline.Tracks[ti]->Scenes) {
            if (!TakesFrames(s->SceneKind)) continue;
            const int k = SourceIndex(sources, s->Source.load());
            if (k < 0 || NewIndex[size_t(k)].empty()) continue;
            const auto& index = NewIndex[size_t(k)];
            const int32_t count = int32_t(index.size());
            // The old source and range are stored before anything changes, so Restore can return
            // to them.
            Renumbered.push_back({s.get(), s->Source.load(), s->FirstFrame, s->LastFrame});
            // Both ends were marked (limited to the source), so both have a new index.
            const int32_t first = index[size_t(std::clamp<int32_t>(s->FirstFrame, 0, count - 1))];
            const int32_t last = index[size_t(std::clamp<int32_t>(s->LastFrame, 0, count - 1))];
            s->Source = target;
            s->SetRange(first, last);
            s->Changed();
        }
        Phase("renumbering scenes", int((ti + 1) * 100 / tracks));
    }
}

void TMerge::Restore() {
    auto lock = Timeline.StructureLock();
    // Undoing in reverse leaves a scene recorded twice with its earliest state.
    for (auto it = Renumbered.rbegin(); it != Renumbered.rend(); ++it) {
        it->Scene->Source = it->Source;
        it->Scene->SetRange(it->FirstFrame, it->LastFrame);
        it->Scene->Changed();
    }
    // A second Restore finds nothing to undo.
    Renumbered.clear();
}

TResult TMerge::Run(const std::vector<IFrameSource*>& sources, const std::string& file, bool trueColor,
                    std::unique_ptr<TDisplayableObject>& out) {
    // out stays empty on every return before the end.
    out.reset();
    Mark(sources);
    std::unique_ptr<TDisplayableObject> target = Build(sources);
    // Renumber has not run yet, so the show is unchanged.
    if (!target) return TResult::Fail(file, -1, "a frame of the merged framelists cannot be copied");
    target->IldaTrueColor = trueColor;
    Phase("saving new framelist", 0);
    // The save's progress shows as this phase, and the callback is dropped once the save returns.
    target->Progress = [this](int percent) { Phase("saving new framelist", percent); };
    TResult r = target->Save(file);
    target->Progress = nullptr;
    // A failed save leaves every scene on its old source.
    if (!r) return r;
    // Outside export mode the save names the source; inside it the source is named here.
    target->FileName = file;
    // Scenes move to the new source only after it is on disk.
    Renumber(sources, target.get());
    out = std::move(target);
    return TResult::Success();
}

} // namespace corva
