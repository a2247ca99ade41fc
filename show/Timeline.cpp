/*
 * Keeps a show's timeline: tracks of scenes and crossfades, effect tracks under each track holding
 * effect collections, and named logical projectors that route tracks to output devices. Structural
 * changes take the recursive StructureLock. Nested calls such as DeleteTrack into TTrack::Clear
 * re-enter it on the same thread, and CollectFrames takes it too. Selections, the edited effect
 * and the track pointers all point into the owned tree, so every removal calls Forget, ForgetScene
 * or ForgetCollection before anything is freed. Pixel and tick conversion, zoom and Relayout give
 * the view its geometry, and a drag goes through BeginDrag, DragTo and DropOnTrack.
 */
#include "show/Timeline.h"

#include <algorithm>

#include "core/Error.h"
#include "show/ShowFileText.h"

namespace corva {

namespace {
template <typename T, typename P> bool Contains(const std::vector<T>& v, P* p) {
    return std::find(v.begin(), v.end(), p) != v.end();
}
bool Overlap(int64_t aStart, int64_t aEnd, int64_t bStart, int64_t bEnd) {
    // The ranges are half-open, so [0,100) and [100,200) touch but do not overlap.
    return aStart < bEnd && bStart < aEnd;
}
} // namespace

// ---- TCollectLists

void TCollectLists::Clear() {
    // The three lists are parallel and must stay the same length, since index i of each describes
    // one collected frame.
    Frames.clear();
    Offsets.clear();
    EffectLists.clear();
}

void TCollectLists::Append(TFrameObj* frame, int32_t offset, TScene& scene, double t) {
    Frames.push_back(frame);
    Offsets.push_back(offset);
    // Each frame's effect list starts with the scene's own effect, followed by the active effects
    // of its track's effect tracks at t.
    TEffectList& list = EffectLists.emplace_back();
    list.Items.push_back(scene.Effect.get());
    if (scene.Track) scene.Track->AppendActiveEffects(list, t);
}

// ---- TLogicalProjector

TDeviceEntry TLogicalProjector::Normalise(const std::string& driver, int32_t channel) const {
    // Every spelling of the standard output becomes the default entry, so these entries compare
    // equal in AddDevice and RemoveDevice.
    if (driver.empty() || driver == "none") return {};
    // Without an output layer every device is the standard output's name for itself.
    if (Timeline && Timeline->Router && Timeline->Router->IsStandardDevice(driver, channel)) return {};
    return {driver, channel};
}

void TLogicalProjector::AddDevice(const std::string& driver, int32_t channel) {
    auto lock = Timeline ? Timeline->StructureLock() : std::unique_lock<std::recursive_mutex>();
    const TDeviceEntry e = Normalise(driver, channel);
    // Entries are compared after normalising, so adding the same device twice keeps one entry.
    if (std::find(Devices.begin(), Devices.end(), e) != Devices.end()) return;
    Devices.push_back(e);
    // The router is told only about real devices, never about the standard output.
    if (!e.IsStandard() && Timeline && Timeline->Router) Timeline->Router->DeviceAdded(e.Driver, e.Channel);
}

void TLogicalProjector::RemoveDevice(const std::string& driver, int32_t channel) {
    auto lock = Timeline ? Timeline->StructureLock() : std::unique_lock<std::recursive_mutex>();
    std::erase(Devices, Normalise(driver, channel));
}

void TLogicalProjector::SetDevice(const std::string& driver, int32_t channel) {
    auto lock = Timeline ? Timeline->StructureLock() : std::unique_lock<std::recursive_mutex>();
    Devices.clear();
    Devices.push_back(Normalise(driver, channel));
    // A non-standard result of Normalise equals (driver, channel), so the raw arguments name the
    // same device.
    if (!Devices[0].IsStandard() && Timeline && Timeline->Router)
        Timeline->Router->DeviceAdded(driver, channel);
}

// ---- TTrack

TTrack::TTrack(TTimeline* timeline, NoProjector) : Timeline(timeline) {}

TTrack::TTrack(TTimeline* timeline, int32_t index, int32_t top) : Top(top), Index(index), Timeline(timeline) {
    if (timeline && !timeline->Projectors.empty()) {
        SetProjector(timeline->Projectors.front().get());
    } else {
        // There is no projector to default to.
        RecordError(188);
    }
}

TTrack::~TTrack() = default;

// Pushes d past each scene that meets [d, d + length) and repeats until a pass moves nothing. With
// scenes at [0,100) and [100,250), from 50 and length 100, d goes to 100 and then to 250. If 250
// exceeds limit, from is returned unchanged.
int32_t TTrack::FindFreeStart(int64_t from, int32_t length, int64_t limit) {
    int64_t d = from;
    for (bool moved = true; moved;) {
        moved = false;
        for (auto& s : Scenes) {
            const int64_t start = s->Start, end = int64_t(s->Start) + s->Length;
            if (start < d + length && d < end) {
                d = end;
                moved = true;
            }
        }
    }
    return int32_t(d > limit ? from : d);
}

void TTrack::Changed() {
    if (Timeline && Timeline->OnTrackChanged) Timeline->OnTrackChanged(this);
}

TScene* TTrack::AddScene() {
    auto lock = Timeline->StructureLock();
    Scenes.push_back(std::make_unique<TScene>(this));
    return Scenes.back().get();
}

TScene* TTrack::AddScene(IFrameSource* source, int32_t frame, int32_t start) {
    auto lock = Timeline->StructureLock();
    Scenes.push_back(std::make_unique<TScene>(this, start, frame, source));
    return Scenes.back().get();
}

// Clears Detached and resets the back links, so a scene taken from another track belongs here.
TScene* TTrack::AttachScene(std::unique_ptr<TScene> scene) {
    if (!scene) return nullptr;
    auto lock = Timeline->StructureLock();
    scene->Track = this;
    scene->Timeline = Timeline;
    scene->Detached = false;
    // Crossfade scenes go to their own list, so ownership moves into a TCFScene pointer.
    if (auto* cf = dynamic_cast<TCFScene*>(scene.get())) {
        scene.release();
        Crossfades.emplace_back(cf);
        return cf;
    }
    Scenes.push_back(std::move(scene));
    return Scenes.back().get();
}

// Searches both lists. Track is cleared while Timeline is kept, and null comes back when this
// track does not hold the scene.
std::unique_ptr<TScene> TTrack::DetachScene(TScene* scene) {
    auto lock = Timeline->StructureLock();
    for (auto it = Scenes.begin(); it != Scenes.end(); ++it)
        if (it->get() == scene) {
            auto s = std::move(*it);
            Scenes.erase(it);
            s->Track = nullptr;
            return s;
        }
    for (auto it = Crossfades.begin(); it != Crossfades.end(); ++it)
        if (it->get() == scene) {
            std::unique_ptr<TScene> s(it->release());
            Crossfades.erase(it);
            s->Track = nullptr;
            return s;
        }
    return nullptr;
}

TCFScene* TTrack::AddCrossfade() {
    auto lock = Timeline->StructureLock();
    Crossfades.push_back(std::make_unique<TCFScene>(this));
    return Crossfades.back().get();
}

TEffectTrack* TTrack::AddEffectTrack() {
    auto lock = Timeline->StructureLock();
    EffectTracks.push_back(std::make_unique<TEffectTrack>(Timeline, this));
    // A new effect row shifts every row below it, so the tops are recomputed.
    Timeline->Relayout();
    return EffectTracks.back().get();
}

void TTrack::Clear() {
    auto lock = Timeline->StructureLock();
    // Selection and edited-effect pointers are dropped before the scenes they point to are freed.
    Timeline->Forget(this);
    Scenes.clear();
    Crossfades.clear();
    EffectTracks.clear();
    Timeline->Relayout();
}

void TTrack::SetProjector(TLogicalProjector* projector) {
    if (!projector) return;
    // A null projector is ignored. The projector becomes current and joins the list only when it
    // is not already there.
    auto lock = Timeline ? Timeline->StructureLock() : std::unique_lock<std::recursive_mutex>();
    Projector = projector;
    if (!Contains(Projectors, projector)) Projectors.push_back(projector);
}

TLogicalProjector* TTrack::AssignProjector(const std::string& name) {
    auto lock = Timeline->StructureLock();
    TLogicalProjector* p = Timeline->FindProjector(name);
    if (!p) p = Timeline->CreateProjector(name);
    // FreshProjectors is cleared on first use, so later assignments add to the list instead of
    // replacing it.
    if (FreshProjectors) {
        // The first assignment read from a show file replaces the default one.
        Projectors.clear();
        Projector = nullptr;
        FreshProjectors = false;
    }
    if (!Contains(Projectors, p)) Projectors.push_back(p);
    // A track with only one projector uses it as current. Further assignments leave the current
    // one as it is.
    if (Projectors.size() == 1) Projector = p;
    return p;
}

void TTrack::RemoveProjector(TLogicalProjector* projector) {
    auto lock = Timeline->StructureLock();
    std::erase(Projectors, projector);
    // When the current projector is removed, the first remaining one takes over, or none when the
    // list is empty.
    if (Projector == projector) Projector = Projectors.empty() ? nullptr : Projectors.front();
}

std::string TTrack::Label() const {
    return Projector ? Projector->Name : std::string();
}

int32_t TTrack::FullHeight() const {
    // The sum is taken in 64 bits and capped at MaxPixels, so very many effect rows cannot
    // overflow the height.
    return int32_t(std::min<int64_t>(RowHeight + EffectRowHeight * int64_t(EffectTracks.size()), MaxPixels));
}

void TTrack::AppendActiveEffects(TEffectList& list, double t) const {
    for (auto& et : EffectTracks) {
        // Effect tracks switched off contribute no effects.
        if (!et->UseTrack) continue;
        for (auto& c : et->Collections)
            if (c->EffectScene->Covers(t))
                for (auto& e : c->Effects)
                    list.Items.push_back(e.get());
    }
}

// ---- TEffectTrack

TEffectTrack::TEffectTrack(TTimeline* timeline, TTrack* parent)
    : TTrack(timeline, NoProjector{}), ParentTrack(parent) {
    // An effect track is one row high.
    Height = EffectRowHeight;
}

TEffectTrack::~TEffectTrack() = default;

TEffectCollection* TEffectTrack::AddCollection() {
    auto c = std::make_unique<TEffectCollection>();
    // A new collection gets 100 ticks at the first free place in the visible range, or at
    // VisibleStart when none fits.
    const int32_t start = FindFreeStart(Timeline->VisibleStart(), 100, Timeline->VisibleEnd());
    c->EffectScene->SetStart(start);
    c->EffectScene->SetLength(100);
    return AttachCollection(std::move(c));
}

TEffectCollection* TEffectTrack::AttachCollection(std::unique_ptr<TEffectCollection> c) {
    if (!c) return nullptr;
    auto lock = Timeline->StructureLock();
    // EffectTrack and Track both point here, which lets code that treats the effect scene as a
    // plain scene find its track.
    c->EffectScene->EffectTrack = this;
    c->EffectScene->Track = this;
    c->EffectScene->Timeline = Timeline;
    Collections.push_back(std::move(c));
    Changed();
    return Collections.back().get();
}

std::unique_ptr<TEffectCollection> TEffectTrack::DetachCollection(TEffectCollection* c) {
    auto lock = Timeline->StructureLock();
    for (auto it = Collections.begin(); it != Collections.end(); ++it)
        if (it->get() == c) {
            auto out = std::move(*it);
            Collections.erase(it);
            out->EffectScene->EffectTrack = nullptr;
            out->EffectScene->Track = nullptr;
            // Changed lets the view redraw the effect count label.
            Changed();
            return out;
        }
    return nullptr;
}

// Works the same way as TTrack::FindFreeStart, but checks the collections' effect scenes instead
// of Scenes.
int32_t TEffectTrack::FindFreeStart(int64_t from, int32_t length, int64_t limit) {
    int64_t d = from;
    for (bool moved = true; moved;) {
        moved = false;
        for (auto& c : Collections) {
            const TScene& s = *c->EffectScene;
            const int64_t start = s.Start, end = int64_t(s.Start) + s.Length;
            if (start < d + length && d < end) {
                d = end;
                moved = true;
            }
        }
    }
    return int32_t(d > limit ? from : d);
}

// The label ("empty", "1 effect", "%d effects") is CountLabel(); the view draws it again.
void TEffectTrack::Changed() { TTrack::Changed(); }

std::string TEffectTrack::CountLabel() const {
    if (Collections.empty()) return "empty";
    if (Collections.size() == 1) return "1 effect";
    // For example, 3 collections give "3 effects".
    return std::to_string(Collections.size()) + " effects";
}

// ---- view arithmetic

TRulerScale RulerScale(int32_t level) {
    static constexpr TRulerScale table[13] = {{1, 1},    {2, 1},      {5, 1},     {10, 1},  {10, 1},
                                              {30, 1},   {30, 10},    {60, 10},   {60, 10}, {600, 60},
                                              {600, 60}, {1200, 300}, {1200, 300}};
    // Any zoom level outside 0 to 12 takes the nearest end of the table.
    return table[std::clamp(level, 0, 12)];
}

TDragEdge DragEdgeAt(int32_t x, int32_t boxWidth) {
    // Boxes wider than 11 pixels have grab zones. With a width of 40, x 0 to 4 is Left and x 36 to
    // 39 is Right. Narrower boxes can only be moved.
    if (boxWidth > 11) {
        if (x < 5) return TDragEdge::Left;
        if (x >= boxWidth - 4) return TDragEdge::Right;
    }
    return TDragEdge::Move;
}

int32_t SnapTick(int64_t tick, int32_t stepSeconds) {
    // The step is in ticks, with a minimum of one second. Negative remainders are corrected so the
    // tick rounds down: 250 with 1 s gives 200, and -50 gives -100.
    const int64_t step = int64_t(std::max(stepSeconds, 1)) * 100;
    int64_t r = tick % step;
    if (r < 0) r += step;
    return int32_t(std::clamp<int64_t>(tick - r, INT32_MIN, INT32_MAX));
}

// ---- TTimeline

TTimeline::TTimeline() {
    // A show starts with one default projector and one track that uses it. The track constructor
    // needs the projector to exist already.
    Projectors.push_back(std::make_unique<TLogicalProjector>(this, "Std. projector"));
    Tracks.push_back(std::make_unique<TTrack>(this, 0, 0));
    TargetTrack = Tracks.front().get();
    MasterScene = std::make_unique<TScene>(this);
    MasterScene->Length = 6000;
    MasterScene->SceneKind = skPlayFrames;
    MasterEffect = std::make_unique<TEffect>(MasterScene.get());
    // The master scene's effect is the fallback edited effect used by SetEditedEffect(nullptr).
    EditedEffect = MasterScene->Effect.get();
    SetZoom(0);
}

TTimeline::~TTimeline() {
    // The selection lists are emptied before the tracks that own the scenes are freed.
    SelectedScenes.clear();
    SelectedEffectScenes.clear();
    Tracks.clear();
}

void TTimeline::SetChanged() {
    if (ChangedFlag) *ChangedFlag = true;
}

void TTimeline::SceneChanged(TScene* scene) {
    if (OnSceneChanged) OnSceneChanged(scene);
}

std::string TTimeline::CountLabel() const {
    return Tracks.size() == 1 ? "1 Track" : std::to_string(Tracks.size()) + " Tracks";
}

TTrack* TTimeline::AddTrack() {
    auto lock = StructureLock();
    // Relayout sets the real top and index of the new track.
    Tracks.push_back(std::make_unique<TTrack>(this, int32_t(Tracks.size()), 0));
    Relayout();
    return Tracks.back().get();
}

std::string TTimeline::DeleteTrackQuestion(const TTrack& track) {
    if (auto* et = dynamic_cast<const TEffectTrack*>(&track))
        return et->Collections.empty() ? "" : "Effecttrack contains effects. OK to delete?";
    return track.HasContent() ? "Track contains scenes/effects. OK to delete?" : "";
}

void TTimeline::SelectEffect(TBaseEffect* effect) {
    EditedEffect = effect;
    if (OnEffectSelected) OnEffectSelected(effect);
}

void TTimeline::SetEditedEffect(TBaseEffect* effect) {
    // A null effect selects the master scene's effect, so EditedEffect never ends up null here.
    SelectEffect(effect ? effect : MasterScene->Effect.get());
}

void TTimeline::ForgetScene(TScene* s) {
    std::erase(SelectedScenes, s);
    if (auto* es = dynamic_cast<TEffectScene*>(s)) std::erase(SelectedEffectScenes, es);
    // When the scene being removed holds the edited effect, editing falls back to the master
    // effect.
    if (EditedEffect && EditedEffect == s->Effect.get()) SetEditedEffect(nullptr);
}

void TTimeline::ForgetCollection(TEffectCollection* c) {
    ForgetScene(c->EffectScene.get());
    if (EditedEffect == c) SetEditedEffect(nullptr);
    for (auto& e : c->Effects)
        if (EditedEffect == e.get()) SetEditedEffect(nullptr);
}

void TTimeline::Forget(TTrack* track) {
    for (auto& s : track->Scenes)
        ForgetScene(s.get());
    for (auto& s : track->Crossfades)
        ForgetScene(s.get());
    // Collections on the track's effect tracks are forgotten too, because clearing the track frees
    // them.
    for (auto& et : track->EffectTracks) {
        for (auto& c : et->Collections)
            ForgetCollection(c.get());
        if (SelectedEffectTrack == et.get()) SelectedEffectTrack = nullptr;
    }
    // An effect track passed directly has its own collections forgotten as well.
    if (auto* et = dynamic_cast<TEffectTrack*>(track)) {
        for (auto& c : et->Collections)
            ForgetCollection(c.get());
        if (SelectedEffectTrack == et) SelectedEffectTrack = nullptr;
    }
}

void TTimeline::DeleteTrack(TTrack* track) {
    auto lock = StructureLock();
    // A null argument means the selected track.
    if (!track) track = SelectedTrack;
    if (!track) return;
    auto it = std::find_if(Tracks.begin(), Tracks.end(), [&](auto& t) { return t.get() == track; });
    // RecordError(186) is recorded when the track is not in Tracks.
    if (it == Tracks.end()) return RecordError(186);
    if (Tracks.size() == 1) {
        // A show always keeps one track.
        track->Clear();
        return;
    }
    // The pointers held by the selection and the edited effect are cleared before the track is
    // erased.
    Forget(track);
    if (SelectedTrack == track) SelectedTrack = nullptr;
    if (LastClickedTrack == track) LastClickedTrack = nullptr;
    Tracks.erase(it);
    // TargetTrack must always point at a live track, so it falls back to the first one.
    if (TargetTrack == track) TargetTrack = Tracks.front().get();
    Relayout();
    UpdateMasterScene();
}

void TTimeline::DeleteEffectTrack(TEffectTrack* et) {
    auto lock = StructureLock();
    if (!et) et = SelectedEffectTrack;
    if (!et) return;
    for (auto& t : Tracks) {
        auto& list = t->EffectTracks;
        auto it = std::find_if(list.begin(), list.end(), [&](auto& e) { return e.get() == et; });
        if (it == list.end()) continue;
        Forget(et);
        const size_t index = size_t(it - list.begin());
        list.erase(it);
        // Selection moves to the previous sibling, or to the new first one. Deleting index 2 of 4
        // selects the new index 1, and deleting index 0 selects the former second.
        SelectedEffectTrack = list.empty() ? nullptr : list[index > 0 ? index - 1 : 0].get();
        Relayout();
        if (OnEffectTrackSelected) OnEffectTrackSelected(SelectedEffectTrack);
        return;
    }
}

void TTimeline::ClearShow() {
    auto lock = StructureLock();
    // The selection and the edited effect are reset before the old tracks are freed. Projectors
    // are kept.
    ClearSelection();
    SetEditedEffect(nullptr);
    SelectedEffectTrack = nullptr;
    LastClickedTrack = nullptr;
    Tracks.clear();
    Tracks.push_back(std::make_unique<TTrack>(this, 0, 0));
    // The new track picks Projectors.front() as its projector in its constructor.
    TargetTrack = SelectedTrack = Tracks.front().get();
    FramelistShow_ = false;
    Relayout();
}

TScene* TTimeline::AddScene() {
    // OnSnapshot runs before anything changes.
    if (OnSnapshot) OnSnapshot();
    auto lock = StructureLock();
    TTrack* track = SelectedTrack;
    // With no selected track, the track whose rows contain ScrollY is used, and the last track
    // when none does.
    if (!track) {
        for (auto& t : Tracks)
            if (t->Top <= ScrollY && ScrollY < t->Top + t->FullHeight()) {
                track = t.get();
                break;
            }
        if (!track) track = Tracks.back().get();
    }
    const int32_t start = track->FindFreeStart(VisibleStart(), 100, VisibleEnd());
    TScene* s = track->AddScene();
    s->SetStart(start);
    s->SetLength(100);
    SelectEffect(s->Effect.get());
    SetChanged();
    return s;
}

TCFScene* TTimeline::AddCrossfade(TScene* scene) {
    if (OnSnapshot) OnSnapshot();
    auto lock = StructureLock();
    TTrack* track = scene && scene->Track ? scene->Track
                    : SelectedTrack       ? SelectedTrack
                                          : Tracks.front().get();
    TCFScene* cf = track->AddCrossfade();
    if (scene) {
        // The crossfade starts 100 ticks before the scene's end, but never before the scene's
        // start. A scene at 500 of length 300 gives 700, and one of length 50 gives 500.
        cf->SetStart(std::max<int64_t>(int64_t(scene->Start) + scene->Length - 100, scene->Start));
    } else {
        cf->SetStart(track->FindFreeStart(VisibleStart(), 200, VisibleEnd()));
    }
    cf->SetLength(200);
    SetChanged();
    return cf;
}

TScene* TTimeline::DropFrames(int32_t x, int32_t y, int32_t rangeFirst, int32_t rangeLast) {
    if (!DragSource) return nullptr;
    if (OnSnapshot) OnSnapshot();
    auto lock = StructureLock();
    TTrack* track = Tracks.front().get();
    // The last track whose top is strictly above y wins, so a y exactly on a track's top still
    // goes to the track above it.
    for (auto& t : Tracks)
        if (t->Top < y) track = t.get();
    TScene* s = track->AddScene(DragSource, DragFrame, ClampStart(PixelToTime(x)));
    // A range is applied only when both ends are given, meaning neither is negative.
    if (rangeFirst >= 0 && rangeLast >= 0) s->SetRange(rangeFirst, rangeLast);
    TargetTrack = track;
    UpdateMasterScene();
    SelectEffect(s->Effect.get());
    SetChanged();
    return s;
}

void TTimeline::DropOnScene(TScene* scene, int32_t rangeFirst, int32_t rangeLast) {
    if (!scene || !DragSource) return;
    if (OnSnapshot) OnSnapshot();
    auto lock = StructureLock();
    scene->Source = DragSource;
    if (rangeFirst >= 0 && rangeLast >= 0)
        scene->SetRange(rangeFirst, rangeLast);
    else
        scene->SetRange(DragFrame, DragFrame);
    const uint8_t kind = scene->SceneKind;
    // Kinds that show no frames become skPlayFrames, and the other kinds keep their kind.
    if (kind == skNone || kind == skPause || kind == skText) scene->SetKind(skPlayFrames);
    SelectEffect(scene->Effect.get());
    SetChanged();
}

TScene* TTimeline::CreateShowFromFramelist(IFrameSource* source, double rate) {
    // !(rate > 0) also rejects NaN.
    if (!source || !(rate > 0)) return nullptr;
    auto lock = StructureLock();
    ClearShow();
    const int32_t frames = source->GetFrameCount();
    TScene* s = Tracks.front()->AddScene(source, 0, 0);
    s->SetKind(skShowFromFramelist);
    s->SetFrameCount(frames);
    // The length in ticks is frames·100/rate: 250 frames at 25 per second give 1000. It is bounded
    // by MinSceneLength and INT32_MAX.
    s->SetLength(int32_t(std::clamp<int64_t>(Nearest(frames * 100.0 / rate), MinSceneLength, INT32_MAX)));
    FramelistShow_ = true;
    return s;
}

TLogicalProjector* TTimeline::AssignDevice(const std::string& name, const std::string& driver,
                                           int32_t channel) {
    auto lock = StructureLock();
    TLogicalProjector* p = FindProjector(name);
    if (!p) p = CreateProjector(name);
    p->SetDevice(driver, channel);
    SetChanged();
    return p;
}

void TTimeline::AssignProjectorToSelectedTracks(const std::string& name) {
    if (name.empty()) return;
    auto lock = StructureLock();
    for (auto& t : Tracks) {
        if (!t->Selected) continue;
        // The first selected track creates the projector when it is missing, and later tracks find
        // it. SetChanged runs even when no track is selected.
        TLogicalProjector* p = FindProjector(name);
        if (!p) p = CreateProjector(name);
        t->SetProjector(p);
    }
    SetChanged();
}

bool TTimeline::DeleteScene(TScene* scene) {
    auto lock = StructureLock();
    // Only Scenes and Crossfades are searched, so an effect scene is never found here and the
    // method returns false.
    for (auto& t : Tracks) {
        // Forget looks at the scene, so it goes before the scene is freed.
        auto owned = [&]() -> bool {
            for (auto& s : t->Scenes)
                if (s.get() == scene) return true;
            for (auto& s : t->Crossfades)
                if (s.get() == scene) return true;
            return false;
        }();
        if (!owned) continue;
        ForgetScene(scene);
        t->DetachScene(scene).reset();
        UpdateMasterScene();
        SetChanged();
        return true;
    }
    return false;
}

bool TTimeline::DeleteCollection(TEffectCollection* c) {
    auto lock = StructureLock();
    for (auto& t : Tracks)
        for (auto& et : t->EffectTracks)
            for (auto& own : et->Collections)
                if (own.get() == c) {
                    ForgetCollection(c);
                    // The returned owner pointer is reset right away, which frees the collection
                    // after it has been forgotten.
                    et->DetachCollection(c).reset();
                    SetChanged();
                    return true;
                }
    return false;
}

TLogicalProjector* TTimeline::FindProjector(const std::string& name) const {
    // The first projector with exactly this name is returned.
    for (auto& p : Projectors)
        if (p->Name == name) return p.get();
    return nullptr;
}

TLogicalProjector* TTimeline::CreateProjector(const std::string& name) {
    auto lock = StructureLock();
    // No duplicate check is made here; the callers look the name up first.
    Projectors.push_back(std::make_unique<TLogicalProjector>(this, name));
    return Projectors.back().get();
}

void TTimeline::FramesDeleted(IFrameSource* source, int32_t first, int32_t last) {
    auto lock = StructureLock();
    for (auto& t : Tracks)
        for (auto& s : t->Scenes)
            if (s->Source == source) s->FramesDeleted(first, last);
}

void TTimeline::FramesInserted(IFrameSource* source, int32_t position, int32_t count) {
    auto lock = StructureLock();
    for (auto& t : Tracks)
        for (auto& s : t->Scenes)
            if (s->Source == source) s->FramesInserted(position, count);
}

int32_t TTimeline::SourceClosed(IFrameSource* source) {
    if (!source) return 0;
    // The name is kept in its file encoding so that SourceReopened can compare it byte for byte.
    const std::string stored = NameToFile(source->GetFileName());
    int32_t n = 0;
    auto lock = StructureLock();
    for (auto& t : Tracks)
        for (auto& s : t->Scenes)
            if (s->Source == source) {
                s->Source = nullptr;
                s->StoredSource = stored;
                s->Changed();
                ++n;
            }
    // A drag from the closed source cannot drop any more.
    if (DragSource == source) DragSource = nullptr;
    return n;
}

int32_t TTimeline::SourceReopened(IFrameSource* source) {
    if (!source) return 0;
    const std::string stored = NameToFile(source->GetFileName());
    int32_t n = 0;
    auto lock = StructureLock();
    for (auto& t : Tracks)
        for (auto& s : t->Scenes)
            if (!s->Source.load() && !s->StoredSource.empty() && s->StoredSource == stored) {
                s->Source = source;
                s->StoredSource.clear();
                s->Changed();
                ++n;
            }
    return n;
}

int32_t TTimeline::ScenesUsing(const IFrameSource* source) const {
    int32_t n = 0;
    for (auto& t : Tracks)
        for (auto& s : t->Scenes)
            if (source && s->Source.load() == source) ++n;
    return n;
}

void TTimeline::CollectFrames(TCollectLists& out, bool selectedOnly, double t, IProjectorRouter* router) {
    auto lock = StructureLock();
    if (!router) router = Router;
    for (auto& track : Tracks) {
        if (!track->UseTrack) continue;
        for (TLogicalProjector* projector : track->Projectors) {
            // There is at least one pass even for a projector without devices. In that pass the
            // entry is null and the frames go to the standard output.
            const size_t entries = std::max<size_t>(projector->Devices.size(), 1);
            for (size_t k = 0; k < entries; ++k) {
                TCollectLists* target = &out;
                const TDeviceEntry* entry = projector->Device(k);
                if (router) {
                    TCollectLists* own = nullptr;
                    // A real device with its own lists gets the frames in those lists. Otherwise
                    // the router is told to use the standard output, and the frames go to out.
                    // Without a router, everything goes to out.
                    if (entry && !entry->IsStandard())
                        own = router->ProjectorLists(entry->Driver, entry->Channel);
                    if (own)
                        target = own;
                    else
                        router->UseStandardOutput();
                }
                for (auto& scene : track->Scenes) {
                    if (selectedOnly && !IsSelected(scene.get())) continue;
                    TFrameObj* frame = scene->GetFrameAt(*target, t);
                    // Empty frames are skipped, and a scene collected under several projector
                    // entries is appended once per entry.
                    if (frame && frame->GetCount() > 0) target->Append(frame, 0, *scene, t);
                }
            }
        }
    }
}

// ---- selection

bool TTimeline::IsSelected(const TScene* scene) const {
    return std::find(SelectedScenes.begin(), SelectedScenes.end(), scene) != SelectedScenes.end() ||
           std::find(SelectedEffectScenes.begin(), SelectedEffectScenes.end(), scene) !=
               SelectedEffectScenes.end();
}

void TTimeline::ClearSelection() {
    auto lock = StructureLock();
    // The lists are moved out first, so the Changed callbacks below already see an empty
    // selection. The clears that follow leave the moved-from lists empty for certain.
    auto scenes = std::move(SelectedScenes);
    auto effectScenes = std::move(SelectedEffectScenes);
    SelectedScenes.clear();
    SelectedEffectScenes.clear();
    for (TScene* s : scenes)
        s->Changed();
    for (TScene* s : effectScenes)
        s->Changed();
}

void TTimeline::SelectScene(TScene* scene, bool add) {
    auto lock = StructureLock();
    if (!add) ClearSelection();
    // Selecting a scene that is already selected changes nothing.
    if (IsSelected(scene)) return;
    if (auto* es = dynamic_cast<TEffectScene*>(scene))
        SelectedEffectScenes.push_back(es);
    else
        SelectedScenes.push_back(scene);
    scene->Changed();
}

void TTimeline::SelectAll(bool onlySelectedTracks, bool onlyBetweenMarkers, int32_t begin, int32_t end) {
    auto lock = StructureLock();
    ClearSelection();
    auto inRange = [&](const TScene& s) {
        // With markers, a scene counts only when it lies wholly between begin and end.
        return !onlyBetweenMarkers || (s.Start >= begin && s.End() <= end);
    };
    for (auto& t : Tracks) {
        if (onlySelectedTracks && !t->Selected) continue;
        for (auto& s : t->Scenes)
            if (inRange(*s)) SelectedScenes.push_back(s.get());
        for (auto& et : t->EffectTracks)
            for (auto& c : et->Collections)
                if (inRange(*c->EffectScene)) SelectedEffectScenes.push_back(c->EffectScene.get());
    }
}

void TTimeline::SelectInRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, bool add) {
    auto lock = StructureLock();
    if (!add) ClearSelection();
    const int64_t t1 = PixelToTime(std::min(x1, x2)), t2 = PixelToTime(std::max(x1, x2));
    const int32_t top = std::min(y1, y2), bottom = std::max(y1, y2);
    // Both time ends are inclusive, so a scene that just touches the rectangle's edge is selected.
    auto meets = [&](const TScene& s) { return s.Start <= t2 && int64_t(s.Start) + s.Length >= t1; };
    auto rowMeets = [&](int32_t rowTop, int32_t height) { return rowTop <= bottom && top < rowTop + height; };
    for (auto& t : Tracks) {
        if (rowMeets(t->Top, t->FullHeight()))
            for (auto& s : t->Scenes)
                if (meets(*s) && !IsSelected(s.get())) SelectedScenes.push_back(s.get());
        for (auto& et : t->EffectTracks)
            if (rowMeets(et->Top, TTrack::EffectRowHeight))
                for (auto& c : et->Collections)
                    if (meets(*c->EffectScene) && !IsSelected(c->EffectScene.get()))
                        SelectedEffectScenes.push_back(c->EffectScene.get());
    }
}

void TTimeline::SceneClick(TScene* scene, bool ctrl, bool shift) {
    auto lock = StructureLock();
    if (ctrl && shift && scene->Track) {
        // Close the gap: start where the latest scene ending before this one ends.
        int64_t best = -1;
        for (auto& s : scene->Track->Scenes)
            if (s.get() != scene && s->End() <= scene->Start) best = std::max<int64_t>(best, s->End());
        if (best >= 0) scene->SetStart(best);
    }
    if (ctrl) {
        if (IsSelected(scene)) {
            std::erase(SelectedScenes, scene);
            if (auto* es = dynamic_cast<TEffectScene*>(scene)) std::erase(SelectedEffectScenes, es);
            scene->Changed();
        } else {
            SelectScene(scene, true);
        }
    } else {
        SelectScene(scene, false);
    }
    const size_t count = SelectedScenes.size() + SelectedEffectScenes.size();
    // A single selection becomes the edited effect; an effect scene edits its collection. Anything
    // else edits the master effect.
    if (count == 1) {
        TScene* only = SelectedScenes.empty() ? SelectedEffectScenes.front() : SelectedScenes.front();
        if (auto* es = dynamic_cast<TEffectScene*>(only)) {
            if (OnCollectionSelected) OnCollectionSelected(es->Collection);
            SelectEffect(es->Collection);
        } else {
            SelectEffect(only->Effect.get());
        }
    } else {
        SelectEffect(nullptr);
    }
    // Effect tracks never become SelectedTrack.
    if (scene->Track && !dynamic_cast<TEffectTrack*>(scene->Track)) {
        SelectedTrack = scene->Track;
        if (OnTrackSelected) OnTrackSelected(SelectedTrack);
    }
}

void TTimeline::TrackLabelClick(TTrack* track, bool ctrl, bool shift) {
    auto lock = StructureLock();
    // Clicking an effect track label only selects that effect track; track selection and the shift
    // range are left alone.
    if (auto* et = dynamic_cast<TEffectTrack*>(track)) {
        SelectedEffectTrack = et;
        if (OnEffectTrackSelected) OnEffectTrackSelected(et);
        return;
    }
    SelectedTrack = track;
    if (!ctrl)
        for (auto& t : Tracks)
            t->Selected = false;
    track->Selected = true;
    // Shift selects every track whose Index lies between the last clicked track and this one, both
    // ends included.
    if (shift && LastClickedTrack) {
        const int32_t a = std::min(LastClickedTrack->Index, track->Index);
        const int32_t b = std::max(LastClickedTrack->Index, track->Index);
        for (auto& t : Tracks)
            if (t->Index >= a && t->Index <= b) t->Selected = true;
    }
    LastClickedTrack = track;
    if (OnTrackSelected) OnTrackSelected(track);
}

// ---- moves

bool TTimeline::MoveOverlaps(const TTrack& dest, const TScene& scene, int32_t d,
                             const std::vector<std::pair<TScene*, int32_t>>* moving) const {
    // d is the shift to test, and 0 tests the scene at its current start on another track.
    const int64_t start = int64_t(scene.Start) + d, end = start + scene.Length;
    for (auto& s : dest.Scenes) {
        if (s.get() == &scene) continue;
        // Scenes moving along keep their distances and are no obstacles.
        if (moving &&
            std::any_of(moving->begin(), moving->end(), [&](auto& m) { return m.first == s.get(); }))
            continue;
        if (Overlap(start, end, s->Start, s->End())) return true;
    }
    return false;
}

bool TTimeline::StretchOverlaps(const TScene& scene, TDragEdge edge, int32_t d) const {
    if (!scene.Track) return false;
    for (auto& s : scene.Track->Scenes) {
        if (s.get() == &scene) continue;
        // Right edge: the scene would cover [Start, End + d). Left edge: it would cover [Start +
        // d, End).
        if (edge == TDragEdge::Right && scene.Start < s->End() && s->Start < int64_t(scene.End()) + d)
            return true;
        if (edge == TDragEdge::Left && int64_t(scene.Start) + d < s->End() && s->Start < scene.End())
            return true;
    }
    return false;
}

TTimeline::TDrag TTimeline::BeginDrag(TScene* scene, TDragEdge edge) {
    TDrag drag;
    drag.Grabbed = scene;
    drag.Edge = edge;
    drag.PressStart = scene->Start;
    drag.PressLength = scene->Length;
    // Only a move takes the selection along. Edge drags leave Starts empty, so the loop below does
    // nothing for them.
    if (edge == TDragEdge::Move) {
        for (TScene* s : SelectedScenes)
            drag.Starts.push_back({s, s->Start});
        for (TScene* s : SelectedEffectScenes)
            drag.Starts.push_back({s, s->Start});
        // An unselected grabbed scene moves alone with any selection.
        if (!IsSelected(scene)) drag.Starts.push_back({scene, scene->Start});
    }
    for (auto& [s, start] : drag.Starts)
        s->TrackIndexAtPress = s->Track ? s->Track->Index : 0;
    return drag;
}

bool TTimeline::DragTo(TDrag& drag, int32_t delta, bool snap) {
    TScene* g = drag.Grabbed;
    if (!g) return false;
    const bool noOverlap = Settings().sceneoverlap;
    if (drag.Edge == TDragEdge::Move) {
        int64_t start = int64_t(drag.PressStart) + delta;
        if (snap) start = SnapTick(start, RulerStep);
        // Every item goes to its own start at the press plus the same shift, so that items held
        // at the start of the show get their distances back when the group moves on.
        const int64_t shift = start - drag.PressStart;
        auto target = [&](int32_t press) { return ClampStart(int64_t(press) + shift); };
        // When the grabbed scene already sits at its target, nothing is done and the drag counts
        // as accepted.
        if (target(drag.PressStart) == g->Start) return true;
        if (noOverlap)
            for (auto& [s, press] : drag.Starts)
                // An item held at the start of the show would close up on its neighbours.
                if (target(press) != int64_t(press) + shift ||
                    (s->Track && !dynamic_cast<TEffectScene*>(s) &&
                     MoveOverlaps(*s->Track, *s, target(press) - s->Start, &drag.Starts)))
                    return false;
        for (auto& [s, press] : drag.Starts)
            s->SetStart(int64_t(press) + shift);
    } else if (drag.Edge == TDragEdge::Right) {
        int64_t end = int64_t(drag.PressStart) + drag.PressLength + delta;
        if (snap) end = SnapTick(end, RulerStep);
        // The length never drops below MinSceneLength, however far left the edge is dragged.
        const int32_t length = int32_t(std::max<int64_t>(end - g->Start, MinSceneLength));
        const int32_t d = length - g->Length;
        if (noOverlap && !dynamic_cast<TEffectScene*>(g) && StretchOverlaps(*g, TDragEdge::Right, d))
            return false;
        g->SetLength(length);
    } else {
        const int64_t end = int64_t(drag.PressStart) + drag.PressLength;
        int64_t start = int64_t(drag.PressStart) + delta;
        if (snap) start = SnapTick(start, RulerStep);
        // The right end stays fixed, and the start is kept between 0 and end − MinSceneLength.
        // With press start 100 and length 300, any delta past 300 − MinSceneLength stops there.
        start = std::min<int64_t>(std::max<int64_t>(start, 0), end - MinSceneLength);
        const int32_t d = int32_t(start - g->Start);
        if (noOverlap && !dynamic_cast<TEffectScene*>(g) && StretchOverlaps(*g, TDragEdge::Left, d))
            return false;
        g->SetStart(start);
        g->SetLength(int32_t(end - g->Start));
    }
    // The dragged item becomes the edited effect; an effect scene edits its collection.
    SelectEffect(dynamic_cast<TEffectScene*>(g) ? static_cast<TEffectScene*>(g)->Collection
                                                : static_cast<TBaseEffect*>(g->Effect.get()));
    SetChanged();
    return true;
}

bool TTimeline::DropOnTrack(TDrag& drag, int32_t trackDelta) {
    // Edge drags and drags that stay on the same row never change tracks.
    if (trackDelta == 0 || drag.Edge != TDragEdge::Move) return true;
    auto lock = StructureLock();
    const int32_t last = int32_t(Tracks.size()) - 1;
    // Destinations first, so that a refused move changes nothing.
    std::vector<std::pair<TScene*, TTrack*>> plan;
    for (auto& [s, press] : drag.Starts) {
        if (!s->Track) continue;
        // An effect scene moves only among the effect tracks of the same parent track, clamped to
        // the first and last of them.
        if (auto* es = dynamic_cast<TEffectScene*>(s)) {
            TTrack* parent = es->EffectTrack ? es->EffectTrack->ParentTrack : nullptr;
            if (!parent) continue;
            auto& list = parent->EffectTracks;
            const auto it =
                std::find_if(list.begin(), list.end(), [&](auto& e) { return e.get() == es->EffectTrack; });
            const int32_t k =
                std::clamp<int32_t>(int32_t(it - list.begin()) + trackDelta, 0, int32_t(list.size()) - 1);
            plan.push_back({s, list[size_t(k)].get()});
            continue;
        }
        // Ordinary scenes shift by Index and are clamped to the existing tracks. Dragging three
        // rows down from the last track stays there.
        const int32_t k = std::clamp(s->Track->Index + trackDelta, 0, last);
        plan.push_back({s, Tracks[size_t(k)].get()});
    }
    if (Settings().sceneoverlap)
        for (auto& [s, dest] : plan)
            if (!dynamic_cast<TEffectScene*>(s) && dest != s->Track &&
                MoveOverlaps(*dest, *s, 0, &drag.Starts))
                return false;
    // Moves keep each scene's start; only the owning track changes.
    for (auto& [s, dest] : plan) {
        if (dest == s->Track) continue;
        if (auto* es = dynamic_cast<TEffectScene*>(s)) {
            auto* from = es->EffectTrack;
            auto* to = static_cast<TEffectTrack*>(dest);
            to->AttachCollection(from->DetachCollection(es->Collection));
        } else {
            dest->AttachScene(s->Track->DetachScene(s));
        }
    }
    SetChanged();
    return true;
}

// ---- view

void TTimeline::SetZoom(int32_t level) {
    // The time at the left edge is kept, so the view stays in place as the zoom changes.
    const int64_t leftTime = PixelToTime(ScrollX);
    ZoomLevel_ = std::clamp(level, 0, 12);
    // Each level doubles the zoom factor: level 3 gives 8.
    ZoomFactor = 1 << ZoomLevel_;
    RulerStep = RulerScale(ZoomLevel_).Step;
    ScrollX = int32_t(TimeToPixel(leftTime));
}

void TTimeline::ZoomAround(int32_t level, int32_t viewX) {
    // The time under viewX stays under viewX, and the scroll position is kept from going negative.
    const int64_t time = PixelToTime(int64_t(ScrollX) + viewX);
    SetZoom(level);
    ScrollX = int32_t(std::clamp<int64_t>(TimeToPixel(time) - viewX, 0, INT32_MAX));
}

void TTimeline::ZoomToRange(int32_t from, int32_t to) {
    if (to < from) std::swap(from, to);
    const int64_t span = std::max<int64_t>(int64_t(to) - from, 1);
    int32_t level = 0;
    // The closest zoom at which the whole range fits the rows.
    while (level < 12 && span * 4 / (int64_t(1) << level) > std::max(ViewWidth, 1))
        ++level;
    SetZoom(level);
    ScrollX = int32_t(TimeToPixel(std::max(from, 0)));
}

void TTimeline::SetShowLength(int32_t ticks) {
    ShowLength = ticks;
    // SetZoom is applied again so the scroll position follows the new length.
    SetZoom(ZoomLevel_);
}

void TTimeline::SetCursor(int32_t tick, bool autoscroll) {
    if (autoscroll) {
        const int64_t x = TimeToPixel(tick);
        // Past the right edge the view pages forward by one view width. Before the left edge it
        // jumps to the cursor.
        if (x > int64_t(ScrollX) + ViewWidth)
            ScrollX += ViewWidth;
        else if (x < ScrollX)
            ScrollX = int32_t(x);
    }
    CursorTime = tick;
}

int32_t TTimeline::OverviewX(int64_t tick, int32_t width) const {
    const int64_t length = std::max<int32_t>(ShowLength, 1);
    // The show maps onto width − 24 pixels after a 2-pixel margin. Length 6000, width 624 and tick
    // 3000 give 302.
    return int32_t(tick * (width - 24) / length + 2);
}

void TTimeline::Relayout() {
    // While layout is held, calls do nothing, so a later Relayout must set the rows.
    if (layoutHolds_ > 0) return;
    // Rows past the reach of 32-bit pixels (a show of millions of tracks) share the last one, low
    // enough that a row's top plus its height stays a number.
    int64_t top = 0;
    auto clamped = [&] { return int32_t(std::min<int64_t>(top, TTrack::MaxPixels)); };
    for (size_t i = 0; i < Tracks.size(); ++i) {
        TTrack& t = *Tracks[i];
        t.SetTop(clamped());
        t.SetIndex(int32_t(i));
        top += TTrack::RowHeight;
        // layoutSteps_ counts the rows laid out over all calls.
        layoutSteps_ += 1 + int64_t(t.EffectTracks.size());
        for (size_t k = 0; k < t.EffectTracks.size(); ++k) {
            t.EffectTracks[k]->SetTop(clamped());
            t.EffectTracks[k]->SetIndex(int32_t(k));
            top += TTrack::EffectRowHeight;
        }
    }
}

void TTimeline::UpdateMasterScene() {
    int64_t first = INT64_MAX, last = INT64_MIN;
    for (auto& t : Tracks)
        for (auto& s : t->Scenes) {
            first = std::min<int64_t>(first, s->Start);
            last = std::max<int64_t>(last, s->End());
        }
    // With no scenes the master scene keeps its span. Otherwise it spans from the earliest start
    // to the latest end: [100,400) and [300,900) give start 100 and length 800.
    if (first == INT64_MAX) return;
    MasterScene->Start = int32_t(first);
    MasterScene->Length = int32_t(last - first);
}

TTrack* TTimeline::TrackAtY(int32_t y) const {
    for (auto& t : Tracks)
        if (t->Top <= y && y < t->Top + t->FullHeight()) return t.get();
    return nullptr;
}

TTrackMenu TTimeline::TrackMenu(int32_t x, int32_t y, TScene* box) {
    TTrackMenu m;
    m.PasteTime = int32_t(PixelToTime(x));
    TTrack* track = TrackAtY(y);
    m.Track = track;
    if (!track) return m;
    // When the setting is on, right-clicking a track also makes it the only selected track.
    if (Settings().localselecttrack) {
        for (auto& t : Tracks)
            t->Selected = false;
        track->Selected = true;
        SelectedTrack = track;
    }
    m.SelectTrack = m.PasteScene = m.UseTrackEnabled = m.AddEffectTrack = true;
    m.UseTrackChecked = track->UseTrack;
    m.ClearTrack = !track->Scenes.empty();
    m.DeleteTrack = Tracks.size() > 1 || !track->Scenes.empty();
    const int32_t below = y - track->Top - TTrack::RowHeight;
    if (below >= 0) {
        // Rows under the main row map to effect tracks in order; an effect track there takes over
        // the check and clear flags.
        const size_t k = size_t(below / TTrack::EffectRowHeight);
        if (k < track->EffectTracks.size()) {
            m.EffectTrack = track->EffectTracks[k].get();
            m.UseTrackChecked = m.EffectTrack->UseTrack;
            m.ClearTrack = !m.EffectTrack->Collections.empty();
            m.DeleteTrack = true;
        }
    }
    // Both ends are inclusive, so a paste time exactly at a scene's end still hits it.
    auto covers = [&](const TScene& s) { return s.Start <= m.PasteTime && m.PasteTime <= s.End(); };
    for (auto& s : track->Scenes)
        if (s.get() == box && covers(*s)) {
            m.Scene = s.get();
            break;
        }
    // A crossfade is offered only when no scene box was hit and nothing is selected.
    if (!m.Scene && SelectedScenes.empty() && SelectedEffectScenes.empty())
        for (auto& c : track->Crossfades)
            if (covers(*c)) {
                m.Crossfade = c.get();
                break;
            }
    m.DeleteScene = m.Scene || m.Crossfade;
    m.CopyScene = m.Scene != nullptr;
    m.ReverseAllEffects = m.ChangeEffects = m.DeleteScene;
    m.BringToFront = box != nullptr;
    return m;
}

// ---- thumbnails

TSceneSnapshot::TSceneSnapshot(const TScene& scene) : Copy(std::make_unique<TScene>(scene.Timeline)) {
    Copy->CopyFrom(scene);
    // Marked as detached so the copy is known to belong to no track.
    Copy->Detached = true;
    if (!scene.Track) return;
    for (auto& et : scene.Track->EffectTracks) {
        // Only collections on effect tracks that are in use are copied, as they are at snapshot
        // time.
        if (!et->UseTrack) continue;
        for (auto& c : et->Collections) {
            Collections.push_back(std::make_unique<TEffectCollection>());
            Collections.back()->CopyFrom(*c);
        }
    }
}

TSceneSnapshot::~TSceneSnapshot() = default;

void TSceneSnapshot::Collect(TCollectLists& out, double t) {
    // Effects are added only to the effect lists this call appends, starting at index before, and
    // never to lists already in out.
    const size_t before = out.EffectLists.size();
    if (TFrameObj* f = Copy->GetFrameAt(out, t); f && f->GetCount() > 0) out.Append(f, 0, *Copy, t);
    for (size_t i = before; i < out.EffectLists.size(); ++i)
        for (auto& c : Collections)
            if (c->EffectScene->Covers(t))
                for (auto& e : c->Effects)
                    out.EffectLists[i].Items.push_back(e.get());
}

} // namespace corva
