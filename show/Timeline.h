// The show: a timeline of scene tracks with their effect tracks, played on logical projectors.
//
// TTimeline owns the tracks and the logical projectors; a track owns its scenes, crossfade
// markers and effect tracks; an effect track owns its collections. The rules of the timeline's
// view that need no pixels (time and pixel conversion, ruler scale, free starts, overlap, drag
// edges, snapping, group moves, rubber-band selection, context-menu enabling) live here.
//
// Threads: everything runs on the user-interface thread except CollectFrames and the scene and
// effect evaluation it reaches, which the play thread calls. Structural edits (adding, deleting,
// clearing, moving scenes between tracks, selection, projector assignment, loading) and the play
// cycle exclude each other through StructureLock(): the play loop holds it for the whole cycle
// that uses the collected frames (prepare, walk, monitor). A play loop hosted on the
// user-interface thread must defer structural commands that arrive during its cycle
// (InPlayCycle() tells). Parameter edits (times, effect values) need no lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "show/Effect.h"
#include "show/Scene.h"

namespace corva {

class TTimeline;
class TTrack;
class TEffectTrack;

// The three output lists of one play cycle for one output (the standard output or a physical
// projector): frames, their x offsets (letters of text) and their effect lists.
struct TCollectLists {
    std::vector<TFrameObj*> Frames;
    std::vector<int32_t> Offsets;
    std::vector<TEffectList> EffectLists;
    // Empties the lists, keeping their room.
    void Clear();
    // Appends a frame with its offset and a list starting with the scene's effect followed by the
    // track's active effect-track effects at t.
    void Append(TFrameObj* frame, int32_t offset, TScene& scene, double t);
};

// How the show reaches physical projectors; implemented by the output layer.
class IProjectorRouter {
public:
    virtual ~IProjectorRouter() = default;
    // The physical projector's own lists for the device entry, its last beam position made
    // current; none when the entry plays on the standard output (the standard device itself or a
    // driver that is not loaded).
    virtual TCollectLists* ProjectorLists(const std::string& driver, int32_t channel) = 0;
    // The main window's beam position becomes current (frames go to the standard lists).
    virtual void UseStandardOutput() = 0;
    // The entry names the standard device with the standard channel.
    virtual bool IsStandardDevice(const std::string& driver, int32_t channel) = 0;
    // A logical projector got the entry (user-interface thread, under the structure lock): the
    // physical projector is created when its driver is loaded.
    virtual void DeviceAdded(const std::string&, int32_t) {}
};

// An output device entry of a logical projector; an empty driver stands for the standard output.
struct TDeviceEntry {
    std::string Driver;
    int32_t Channel = 0;
    bool IsStandard() const { return Driver.empty(); }
    bool operator==(const TDeviceEntry&) const = default;
};

class TLogicalProjector {
public:
    TLogicalProjector(TTimeline* timeline, std::string name) : Name(std::move(name)), Timeline(timeline) {}

    // Adds the entry unless present; the standard device's own name and channel give the
    // standard entry.
    void AddDevice(const std::string& driver, int32_t channel);
    void RemoveDevice(const std::string& driver, int32_t channel);
    // The projector plays on exactly this device.
    void SetDevice(const std::string& driver, int32_t channel);
    const TDeviceEntry* Device(size_t index) const {
        return index < Devices.size() ? &Devices[index] : nullptr;
    }

    std::string Name;
    TTimeline* Timeline;
    std::vector<TDeviceEntry> Devices;

private:
    TDeviceEntry Normalise(const std::string& driver, int32_t channel) const;
};

class TTrack {
public:
    static constexpr int32_t RowHeight = 30;
    static constexpr int32_t EffectRowHeight = 20;
    // The most pixels a row's top or height takes.
    static constexpr int32_t MaxPixels = INT32_MAX / 4;

    TTrack(TTimeline* timeline, int32_t index, int32_t top);
    virtual ~TTrack();
    TTrack(const TTrack&) = delete;
    TTrack& operator=(const TTrack&) = delete;

    // The first start at or after from where a span of length fits among the scenes, or from when
    // that lies beyond limit. Passes repeat until no scene is hit, so the start is really free.
    virtual int32_t FindFreeStart(int64_t from, int32_t length, int64_t limit);
    virtual void Changed();
    virtual void SetTop(int32_t top) { Top = top; }
    virtual void SetIndex(int32_t index) { Index = index; }

    TScene* AddScene();
    TScene* AddScene(IFrameSource* source, int32_t frame, int32_t start);
    // Takes an existing scene (a crossfade marker goes to Crossfades).
    TScene* AttachScene(std::unique_ptr<TScene> scene);
    // Takes the scene out without freeing it; none when the track does not hold it.
    std::unique_ptr<TScene> DetachScene(TScene* scene);
    TCFScene* AddCrossfade();
    TEffectTrack* AddEffectTrack();
    // Frees every scene, crossfade marker and effect track.
    void Clear();

    void SetProjector(TLogicalProjector* projector);
    TLogicalProjector* AssignProjector(const std::string& name);
    void RemoveProjector(TLogicalProjector* projector);
    // The primary projector's name, shown as the track's label.
    std::string Label() const;
    // Height of the row with its effect rows.
    int32_t FullHeight() const;
    // Appends the single effects of every enabled effect track's collections that cover t.
    void AppendActiveEffects(TEffectList& list, double t) const;
    bool HasContent() const { return !Scenes.empty() || !EffectTracks.empty(); }

    std::vector<std::unique_ptr<TCFScene>> Crossfades;
    std::vector<std::unique_ptr<TScene>> Scenes;
    int32_t Top = 0;
    int32_t Height = RowHeight;
    int32_t Index = 0;
    TTimeline* Timeline;
    TShared<bool> UseTrack = true;
    bool Selected = false;
    std::vector<std::unique_ptr<TEffectTrack>> EffectTracks;
    TLogicalProjector* Projector = nullptr;
    std::vector<TLogicalProjector*> Projectors;
    bool FreshProjectors = false;

protected:
    struct NoProjector {};
    TTrack(TTimeline* timeline, NoProjector);
};

class TEffectTrack : public TTrack {
public:
    TEffectTrack(TTimeline* timeline, TTrack* parent);
    ~TEffectTrack() override;

    // A collection of 100 ticks at the first free start in the visible area.
    TEffectCollection* AddCollection();
    TEffectCollection* AttachCollection(std::unique_ptr<TEffectCollection> collection);
    std::unique_ptr<TEffectCollection> DetachCollection(TEffectCollection* collection);
    // Over the collections' effect scenes.
    int32_t FindFreeStart(int64_t from, int32_t length, int64_t limit) override;
    void Changed() override;
    // "empty", "1 effect" or "%d effects".
    std::string CountLabel() const;

    std::vector<std::unique_ptr<TEffectCollection>> Collections;
    TTrack* ParentTrack;
};

// Labelled interval and ruler step of a zoom level, in seconds.
struct TRulerScale {
    int32_t Labelled;
    int32_t Step;
};
TRulerScale RulerScale(int32_t zoomLevel);

// Which part of a scene box a press at x (from the box's left) grabs.
enum class TDragEdge { Move = 0, Left = 1, Right = 2 };
TDragEdge DragEdgeAt(int32_t x, int32_t boxWidth);
// Ctrl-snapping: the tick down to a multiple of step seconds.
int32_t SnapTick(int64_t tick, int32_t stepSeconds);

// The state of the track area's context menu for a press at (x, y).
struct TTrackMenu {
    int32_t PasteTime = 0;
    TTrack* Track = nullptr;
    TEffectTrack* EffectTrack = nullptr; // set when the press lies in an effect row
    TScene* Scene = nullptr;
    TCFScene* Crossfade = nullptr;
    bool SelectTrack = false, PasteScene = false, UseTrackEnabled = false, UseTrackChecked = false;
    bool AddEffectTrack = false, ClearTrack = false, DeleteTrack = false;
    bool DeleteScene = false, CopyScene = false, ReverseAllEffects = false, ChangeEffects = false;
    bool BringToFront = false;
};

class TTimeline {
public:
    static constexpr int32_t DefaultShowLength = 360000;

    TTimeline();
    ~TTimeline();
    TTimeline(const TTimeline&) = delete;
    TTimeline& operator=(const TTimeline&) = delete;

    // ---- exclusion between structural edits and the play cycle
    std::unique_lock<std::recursive_mutex> StructureLock() { return std::unique_lock(Structure); }
    // The play cycle's guard: holds the structure lock and marks the cycle as running.
    class TPlayCycle {
    public:
        explicit TPlayCycle(TTimeline& t) : Lock(t.Structure), Flag(t.CycleRunning) { Flag = true; }
        ~TPlayCycle() { Flag = false; }
        TPlayCycle(const TPlayCycle&) = delete;
        TPlayCycle& operator=(const TPlayCycle&) = delete;

    private:
        std::unique_lock<std::recursive_mutex> Lock;
        std::atomic<bool>& Flag;
    };
    bool InPlayCycle() const { return CycleRunning; }

    // ---- structure
    TTrack* AddTrack();
    // None: the selected track. The last remaining track is only cleared.
    void DeleteTrack(TTrack* track = nullptr);
    // The question to ask before deleting, or "" when none is needed.
    static std::string DeleteTrackQuestion(const TTrack& track);
    void DeleteEffectTrack(TEffectTrack* track = nullptr);
    void ClearShow();
    // A kind-0 scene at the first free start of the receiving track's visible area.
    TScene* AddScene();
    // A crossfade marker after scene (or at the current track's free start).
    TCFScene* AddCrossfade(TScene* scene = nullptr);
    // A play-frames scene of DragSource/DragFrame (or the marked range) at pixel x on the track
    // under y.
    TScene* DropFrames(int32_t x, int32_t y, int32_t rangeFirst = -1, int32_t rangeLast = -1);
    // Frames dropped onto a scene's box: DragSource with DragFrame (or the marked range) become
    // its source and range; none, pause and text become play frames.
    void DropOnScene(TScene* scene, int32_t rangeFirst = -1, int32_t rangeLast = -1);
    // "Show from ILDA framelist": a fresh show of one scene over the whole framelist at rate
    // frames per second. Adding tracks, scenes and effect tracks stays off until the next ClearShow.
    TScene* CreateShowFromFramelist(IFrameSource* source, double rate);
    bool FramelistShow() const { return FramelistShow_; }
    // The projector dialog: "Assign device to logical projector" and "Assign logical projector to
    // selected tracks" (nothing happens for an empty name).
    TLogicalProjector* AssignDevice(const std::string& projector, const std::string& driver, int32_t channel);
    void AssignProjectorToSelectedTracks(const std::string& projector);
    // Frees a scene of any track (or a crossfade marker); false when it is not in the show.
    bool DeleteScene(TScene* scene);
    bool DeleteCollection(TEffectCollection* collection);
    TLogicalProjector* FindProjector(const std::string& name) const;
    TLogicalProjector* CreateProjector(const std::string& name);
    // Every scene of the show on the source: the source lost frames / got frames / was closed.
    void FramesDeleted(IFrameSource* source, int32_t first, int32_t last);
    void FramesInserted(IFrameSource* source, int32_t position, int32_t count);
    // The scenes lose the source but keep its stored name, their kind and their range, so that
    // saving keeps them and SourceReopened gives them their frames back. The count of scenes
    // that used it.
    int32_t SourceClosed(IFrameSource* source);
    // Scenes waiting for a framelist of this file name (stored by SourceClosed or by a show
    // whose framelist was missing) take the source again. The count of scenes that did.
    int32_t SourceReopened(IFrameSource* source);
    // Scenes of the show that play from the source.
    int32_t ScenesUsing(const IFrameSource* source) const;

    // ---- playback
    // Appends the frames due at t; frames of tracks routed to physical projectors go to those
    // projectors' lists through router (none: everything plays on the standard output).
    void CollectFrames(TCollectLists& out, bool selectedOnly, double t, IProjectorRouter* router = nullptr);

    // ---- selection
    void SelectAll(bool onlySelectedTracks, bool onlyBetweenMarkers, int32_t beginMarker = 0,
                   int32_t endMarker = 0);
    // Rectangle in track-area pixels (any corner order).
    void SelectInRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, bool add);
    void ClearSelection();
    bool IsSelected(const TScene* scene) const;
    void SelectScene(TScene* scene, bool add);
    // A click on a scene box.
    void SceneClick(TScene* scene, bool ctrl, bool shift);
    // A click on a track label.
    void TrackLabelClick(TTrack* track, bool ctrl, bool shift);
    // The effect that the panel edits becomes effect (none: the master scene's effect).
    void SetEditedEffect(TBaseEffect* effect);

    // ---- interactive moves (refused, changing nothing, when "sceneoverlap" forbids them)
    struct TDrag {
        TScene* Grabbed = nullptr;
        TDragEdge Edge = TDragEdge::Move;
        int32_t PressStart = 0, PressLength = 0;
        std::vector<std::pair<TScene*, int32_t>> Starts; // every moved item and its start at the press
    };
    TDrag BeginDrag(TScene* scene, TDragEdge edge);
    // Horizontal step: delta ticks from the press position.
    bool DragTo(TDrag& drag, int32_t delta, bool snap);
    // Release on another row: every moved scene goes trackDelta tracks down (clamped to the
    // existing tracks), effect scenes to the effect track that many rows down in their track.
    bool DropOnTrack(TDrag& drag, int32_t trackDelta);
    // Would scene overlap another scene of dest once moved by d (ignoring the scenes in moving)?
    bool MoveOverlaps(const TTrack& dest, const TScene& scene, int32_t d,
                      const std::vector<std::pair<TScene*, int32_t>>* moving = nullptr) const;
    bool StretchOverlaps(const TScene& scene, TDragEdge edge, int32_t d) const;

    // ---- view arithmetic
    int64_t TimeToPixel(int64_t tick) const { return tick * 4 / ZoomFactor; }
    int64_t PixelToTime(int64_t x) const { return x * ZoomFactor / 4; }
    void SetZoom(int32_t level);
    // Ctrl+wheel: the time under view pixel viewX stays under it.
    void ZoomAround(int32_t level, int32_t viewX);
    // The closest zoom that shows from..to in ViewWidth, scrolled to from.
    void ZoomToRange(int32_t from, int32_t to);
    int32_t ZoomLevel() const { return ZoomLevel_; }
    bool ZoomInEnabled() const { return ZoomLevel_ > 0; }
    bool ZoomOutEnabled() const { return ZoomLevel_ < 12; }
    void SetShowLength(int32_t ticks);
    int32_t VisibleStart() const { return int32_t(PixelToTime(ScrollX)); }
    int32_t VisibleEnd() const { return int32_t(PixelToTime(int64_t(ScrollX) + ViewWidth)); }
    // Autoscroll step of the play cursor.
    void SetCursor(int32_t tick, bool autoscroll);
    int32_t OverviewX(int64_t tick, int32_t width) const;
    void Relayout();
    // Rows placed by Relayout since the timeline was made: the work of laying out, which a caller
    // can bound (reading a show lays every row out once).
    int64_t LayoutSteps() const { return layoutSteps_; }
    // While held (a show file being read), adding tracks leaves the rows where they are; the last
    // release lays them out once.
    class TLayoutHold {
    public:
        explicit TLayoutHold(TTimeline& t) : T(t) { ++T.layoutHolds_; }
        ~TLayoutHold() {
            if (--T.layoutHolds_ == 0) T.Relayout();
        }
        TLayoutHold(const TLayoutHold&) = delete;
        TLayoutHold& operator=(const TLayoutHold&) = delete;

    private:
        TTimeline& T;
    };
    void UpdateMasterScene();
    std::string CountLabel() const;
    // The scene track whose row (with its effect rows) contains y, or none.
    TTrack* TrackAtY(int32_t y) const;
    TTrackMenu TrackMenu(int32_t x, int32_t y, TScene* boxUnderMouse);

    void SetChanged();
    // Notifies the view that the scene's box needs drawing.
    void SceneChanged(TScene* scene);

    std::vector<std::unique_ptr<TTrack>> Tracks;
    TTrack* TargetTrack = nullptr;
    TTrack* SelectedTrack = nullptr;
    TEffectTrack* SelectedEffectTrack = nullptr;
    TTrack* LastClickedTrack = nullptr;
    std::vector<std::unique_ptr<TLogicalProjector>> Projectors;
    TShared<int32_t> ShowLength = DefaultShowLength;
    std::unique_ptr<TScene> MasterScene;
    std::unique_ptr<TEffect> MasterEffect;
    IGlyphSource* TextFont = nullptr;
    // The output layer's routing to physical projectors; none: everything plays on the standard output.
    IProjectorRouter* Router = nullptr;
    std::string SongFile;
    std::string ShowRemark;
    bool* ChangedFlag = nullptr;
    IFrameSource* DragSource = nullptr;
    int32_t DragFrame = 0;
    int32_t ZoomFactor = 1;
    int32_t CursorTime = 0;
    int32_t RulerStep = 1;
    // View state the rules need: horizontal scroll and width of the track area, vertical scroll.
    int32_t ScrollX = 0, ViewWidth = 800, ScrollY = 0;
    TBaseEffect* EditedEffect = nullptr;

    std::vector<TScene*> SelectedScenes;
    std::vector<TEffectScene*> SelectedEffectScenes;

    std::function<void(TBaseEffect*)> OnEffectSelected;
    std::function<void(TEffectCollection*)> OnCollectionSelected;
    std::function<void(TTrack*)> OnTrackSelected;
    std::function<void(TEffectTrack*)> OnEffectTrackSelected;
    std::function<void(TScene*)> OnSceneChanged;
    // A track's or effect track's content or label changed.
    std::function<void(TTrack*)> OnTrackChanged;
    // Taken before adding a scene or dropping frames (the undo snapshot).
    std::function<void()> OnSnapshot;

private:
    friend class TTrack;
    friend class TEffectTrack;
    // Drops every reference to objects of the track (selection, anchors, edited effect).
    void Forget(TTrack* track);
    void ForgetScene(TScene* scene);
    void ForgetCollection(TEffectCollection* c);
    void SelectEffect(TBaseEffect* effect);

    std::recursive_mutex Structure;
    std::atomic<bool> CycleRunning{false};
    int32_t ZoomLevel_ = 0;
    bool FramelistShow_ = false;
    int32_t layoutHolds_ = 0;
    int64_t layoutSteps_ = 0;
};

// A private copy of a scene and of its track's effect collections, for drawing thumbnails on the
// user-interface thread while the play thread prepares and walks the originals. Take it on the
// user-interface thread; it refers to the scene's source and the timeline's font.
class TSceneSnapshot {
public:
    explicit TSceneSnapshot(const TScene& scene);
    ~TSceneSnapshot();
    // The frames at show time t into out, each with the copied effects active at t.
    void Collect(TCollectLists& out, double t);
    TScene& Scene() { return *Copy; }

private:
    std::unique_ptr<TScene> Copy;
    std::vector<std::unique_ptr<TEffectCollection>> Collections; // of enabled effect tracks
};

} // namespace corva
