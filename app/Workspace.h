// The workspace: the show, its file state and history, the editor, the open framelists, playback
// and the window-wide state (markers, play selection, recent files, focus area), with every user
// command as one call. The window, the command line and tests all work through it.
//
// Every command returns whether it did anything; when it returns false nothing has changed. A
// command that changes the show takes its own undo step, marks the show changed and notifies the
// listeners. Questions go through IQuestions, never while the timeline's structure lock is held.
//
// Threads: user-interface thread only. The play thread reads the timeline under its structure lock.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/FrameCommands.h"
#include "app/Observers.h"
#include "app/TeachInLinks.h"
#include "core/Result.h"
#include "editor/DisplayableObject.h"
#include "editor/EditorProg.h"
#include "output/playback/PlayEngine.h"
#include "show/ShowFile.h"
#include "show/ShowFileHistory.h"
#include "show/TeachInRecorder.h"
#include "show/Timeline.h"

namespace corva {

class TLivePlayer;
enum class TEditorEvent;
class TShowGlyphs;
class TFontAnim;
class TProjectorGrid;
class IJobProgress;
struct TReleaseChoice;
struct TReleaseRequest;
struct TReleaseReport;
struct TOutputFile;
class TMusic;

enum class TAnswer { Yes, No, Cancel };

// What the workspace asks the user. The window answers with message boxes and file dialogs,
// tests with scripted answers. An empty file name means the user cancelled.
class IQuestions {
public:
    virtual ~IQuestions() = default;
    // "Save current show?", caption "Show has changed", Yes, No and Cancel.
    virtual TAnswer SaveQuestion() = 0;
    // An OK/Cancel question; true for OK.
    virtual bool Confirm(const std::string& text, const std::string& caption) = 0;
    virtual std::string OpenShowFile() = 0;
    virtual std::string SaveShowFile(const std::string& current) = 0;
    virtual std::string OpenFramelistFile() = 0;
    // A name for a framelist that has none yet (the editor's "Unnamed" document).
    virtual std::string SaveFramelistFile(const std::string& current) = 0;
    // "   Framerate": frames per second 5..100; false on cancel.
    virtual bool AskFramerate(int32_t& rate) = 0;
    // "   Show info", editable; false on cancel.
    virtual bool EditShowInfo(std::u32string& text) = 0;
    // Framelists changed since they were saved, before they are closed: Yes saves them, No drops
    // the changes, Cancel keeps everything open.
    virtual TAnswer ChangedFramelists(const std::vector<std::string>& names) = 0;
    virtual void Inform(const std::string& text, const std::string& caption) = 0;
    // "   Create releaseable show" on the choice the workspace fills; false on Cancel.
    virtual bool AskRelease(TReleaseChoice& choice) { return (void)choice, false; }
    // "Save output to file"'s save dialog; filter (numbered from 1) is the one shown first and the
    // one chosen. An empty name means the user cancelled.
    virtual std::string SaveOutputFile(int32_t& filter) { return (void)filter, std::string(); }
    // "File existst. Overwrite?", caption "Overwrite file", Yes and No with No the default.
    virtual bool Overwrite(const std::string& file) { return (void)file, false; }
    // Several framelists at once ("&Open framelist", "&Insert framelists").
    virtual std::vector<std::string> OpenFramelistFiles();
    // The framelist save dialog: filter (TFramelistFilter) in and out; empty on Cancel.
    virtual std::string SaveFramelistFileAs(const std::string& start, int32_t& filter);
    // "Overwrite file", caption "File existst. Overwrite?": true for Yes.
    virtual bool OverwriteFile(const std::string& file);
    // The "  Changed framelists" dialog, run until a button closes it; false for "&Cancel".
    virtual bool ChangedFramelistsDialog(TChangedFramelists& dialog);
    // "Load song": a music file; empty on cancel.
    virtual std::string OpenSongFile() { return {}; }
};

// The framelist commands whose enabling the window shows.
enum class TFrameCommand {
    SaveFramelist, SaveFramelistAs, CloseFramelist, CloseAllFramelists, InsertFramelists, NewFrame, ClearFrame,
    DeleteFrame, CopyFrames, CutFrames, PasteFrames, DeleteSelectedFrames, ClearSelectedFrames,
};

enum class TWorkspaceEvent {
    Reset,            // new show, opened show, undo, redo: drop every pointer into the show
    TracksChanged,    // a track or effect track added, deleted or cleared
    TrackChanged,     // a track's content or label (its count of effects) changed
    ScenesChanged,    // a scene added or deleted
    SelectionChanged, // selected tracks, scenes, edited effect or effect track
    MarkersChanged,
    PlayModeChanged,
    CaptionChanged, // file name or changed flag
    ShowInfoChanged,
    RecentChanged,
    SourcesChanged, // framelists opened or closed, current source
    FocusChanged,
    JobChanged,    // a long job started or ended
    StatusChanged, // the status label's text
    EffectChanged, // a parameter of an effect, or a collection's single effects, changed
    CursorChanged, // the play cursor moved (and with autoscroll the timeline may have scrolled)
};

// PlayMode of the window: which frames the play controls play.
enum TPlayModeValue : int32_t { pmEditorFrame = 0, pmWholeShow = 1, pmCurrentScene = 2, pmMarkedArea = 3 };
// The four source buttons in the order of the setting "playselection".
enum class TPlaySelection : int32_t { EditorFrame = 0, CurrentScene = 1, WholeShow = 2, MarkedArea = 3 };
// Target of the Delete key.
enum class TFocusArea : int32_t { None = 0, Editor = 1, Timeline = 2, Collection = 3 };

// Every command whose enabling the window shows.
enum class TCommand {
    OpenShow, SaveShow, SaveShowAs, NewShow, ShowFromFramelist, ReleaseShow, EditShowInfo, ShowInfo,
    AddTrack, DeleteTrack, AddEffectTrack, DeleteEffectTrack, AddScene, DeleteScene, AddEffect,
    DeleteEffect, UndoScene, Redo, CopyScene, PasteScene, SetMarkers, PlaySelection, Delete, OpenFramelist,
    Count
};

// The recent-file rules: f enters (appended while the list is shorter than limit, else replacing
// the last entry) and moves to the top. A limit of 0 or less enters nothing.
void EnterRecent(std::vector<std::string>& list, const std::string& file, int32_t limit);

// Markers (b, e); endSet tells that the end marker is the one being set.
void PlaceMarkers(int32_t b, int32_t e, bool endSet, int32_t& begin, int32_t& end);

class TWorkspace {
public:
    // The show starts empty with one track; Startup restores an earlier run or makes a first scene.
    TWorkspace();
    ~TWorkspace();
    TWorkspace(const TWorkspace&) = delete;
    TWorkspace& operator=(const TWorkspace&) = delete;

    void SetQuestions(IQuestions* questions) { questions_ = questions; }

    // ---- start-up and close
    // Snapshot recovery of an earlier run or a first scene; the show is unchanged; play mode 2;
    // the recent lists from the settings.
    void Startup();
    // Startup found the show of an earlier run that did not end normally and opened it, changed.
    bool Recovered() const { return recovered_; }
    // When the window is first shown: the setting "playselection" presses its source button.
    void FirstShown();
    // Asks about changed framelists and the changed show; false keeps the program running.
    bool QueryClose();
    // Output stopped and blanked, the play thread joined, sources freed, the recent lists put
    // into the settings, temporary files removed. Idempotent.
    void Shutdown();

    // ---- show file commands
    bool NewShow();
    // With an empty name the user chooses one.
    bool OpenShow(const std::string& file = {});
    bool OpenRecentShow(size_t index);
    bool SaveShow();
    bool SaveShowAs(const std::string& file = {});
    // A show of one scene playing one framelist at a frame rate the user gives.
    bool ShowFromFramelist(const std::string& file = {});
    bool EditShowInfo();
    // The save question when the show has changed; false on Cancel or a failed save.
    bool AskSave();

    // ---- tracks and scenes
    bool AddTrack();
    bool DeleteSelectedTracks();
    bool AddEffectTrack();
    bool DeleteEffectTrack();
    bool AddScene();
    bool DeleteScene();
    bool Undo();
    bool Redo();
    // The selected scenes to the scene clipboard; pasting them is an undoable edit that changes
    // nothing when the clipboard cannot be read.
    bool CopyScenes();
    bool PasteScenes(TShowHistory::TPasteFrom from, int32_t mouseTime = 0, int32_t clickedTrack = -1);

    // ---- the timeline view's edits
    // A mouse drag of scenes is one undo step: begun at the press, ended at the release. DragScenes
    // is false when the step is refused (overlap) and the scenes stay where they were.
    TTimeline::TDrag BeginSceneDrag(TScene* scene, TDragEdge edge);
    // A click on a scene selects it (Ctrl adds, Shift extends); Ctrl+Shift also closes the gap
    // before it, an edit with its own undo step.
    void ClickScene(TScene* scene, bool ctrl, bool shift);
    bool DragScenes(TTimeline::TDrag& drag, int32_t delta, bool snap);
    // Release: trackDelta rows down (0: same track). False when nothing moved at all.
    bool EndSceneDrag(TTimeline::TDrag& drag, int32_t trackDelta);
    // "&Delete scene" of the track area's menu: the scene under the mouse.
    bool DeleteOneScene(TScene* scene);
    bool SetUseTrack(TTrack* track, bool use);
    bool ClearTrack(TTrack* track);
    // "Bring to front" / "Send to back": the scene first or last in its track's drawing order.
    bool RestackScene(TScene* scene, bool front);
    // Logical projector dialog: the device entry / the projector of the selected tracks.
    bool AssignDevice(const std::string& projector, const std::string& driver, int32_t channel);
    bool AssignProjectorToSelectedTracks(const std::string& projector);
    // The loaded driver plug-ins that play frames, with their channel counts: the devices the
    // projector dialog offers after "Standard device". Empty without a device registry.
    struct TFrameDeviceChoice {
        std::string Name;
        int32_t Channels = 1;
    };
    std::vector<TFrameDeviceChoice> FrameDevices() const;
    // The columns of the advanced projector settings: the physical projectors the output layer
    // made and every device entry of the show's logical projectors whose driver is loaded (with
    // no registry, every entry), once each.
    std::vector<TDeviceEntry> PhysicalProjectors() const;
    // The advanced projector settings' OK: all of the grid or, when it no longer fits the show,
    // nothing.
    TResult ApplyProjectorGrid(const TProjectorGrid& grid);
    // Any other edit of scene fields made by a panel (times, text, speed): one undo step.
    bool EditScene(TScene* scene, const std::function<void(TScene&)>& edit);
    // Start and length typed in the scene panel: one step, refused (nothing changes) where
    // "No scene overlap" forbids the new place, as a drag is.
    bool SetSceneTimes(TScene* scene, int64_t start, int32_t length);
    // "Sa&ve scenes" (the selection with absolute times) and "Add sho&w" (another show at time 0
    // and track 0, one undo step). With an empty name the user chooses one.
    bool SaveScenes(const std::string& file = {});
    bool AddShow(const std::string& file = {});
    // Frames dragged from the framelist view (count frames of Sources()[source] from first): onto
    // the track under the track-area position (x, y) a play-frames scene at x, covering the range
    // when count > 1; onto a scene's box, the scene plays them. False, changing nothing, for a
    // source or range that no longer exists, and for a drop that "No scene overlap" forbids.
    bool DropFramesOnTrack(int32_t source, int32_t first, int32_t count, int32_t x, int32_t y);
    bool DropFramesOnScene(TScene* scene, int32_t source, int32_t first, int32_t count);
    // The view changed the timeline's selection (clicks, rubber band).
    void SelectionEdited() { Notify(TWorkspaceEvent::SelectionChanged); }

    // ---- the song
    // The song state, made by the window (its host reaches the window's thread); the show's clock
    // follows it while music playback is on. None: the song commands do nothing.
    void SetMusic(std::unique_ptr<TMusic> music);
    TMusic* Music() const { return music_.get(); }
    // "Load song": with an empty name the user chooses one. Marks the show changed.
    bool LoadSong(const std::string& file = {});
    // "&Clear song".
    bool ClearSong();
    // "&Set marks": begin marker 0, end marker at the curve's length; false without a curve.
    bool SetSongMarks();
    // "Turn music playback on/off".
    bool SetMusicPlayback(bool on);
    // The song's curve is complete (on the window's thread). After a "Load song" the end marker
    // moves to the song's length and the marked area plays; a song named by an opened show leaves
    // the show's markers as they were saved.
    void SongCurveDone(int32_t sampleCount);
    // The show text font ("Select Windows font", "Select laser font"): kept by the show file.
    bool SetShowFont(const TShowFont& font);

    // ---- the effect panels (app/EffectEdits.cpp)
    // One edit of an effect's parameters from a panel: its own undo step, the show changed, the
    // scene's box redrawn and EffectChanged told. False, changing nothing, without an effect or
    // while a job runs. Between BeginEffectDrag and EndEffectDrag (a dial or box dragged) the
    // edits share one undo step.
    bool EditEffect(TBaseEffect* effect, const std::function<void()>& edit);
    void BeginEffectDrag();
    void EndEffectDrag();
    // "Add effect": a collection on the current effect track, edited from now on.
    TEffectCollection* AddCollection();
    // The effect choice list: a single effect of the kind appended to the collection.
    TSingleEffect* AddSingleEffect(TEffectCollection* collection, TSingleEffectKind kind);
    // "&Delete effect" of a collection's panel.
    bool DeleteSingleEffect(TSingleEffect* effect);
    // The track menu's edits of a scene's effect: "&Reverse all effects" and the items of
    // "Change e&ffects".
    enum class TEffectBulkEdit { ReverseAll, InvertRotations, InvertMoveSize, AllToStart, AllToEnd };
    bool BulkEditEffect(TScene* scene, TEffectBulkEdit edit);

    // ---- teach-in (app/EffectEdits.cpp)
    // While the editor's teach-in mode is on and the show plays, dragging an object records a
    // path on the edited scene effect; the object becomes the path's owner (see TeachInLinks.h).
    // The paths are linked again after every show or framelist change.
    bool TeachInRecording() const { return TeachInRecorder.Recording(); }
    TTeachInLinks TeachIns;
    TTeachInRecorder TeachInRecorder;

    // ---- markers and play selection
    bool SetMarkers(int32_t b, int32_t e, bool endSet);
    bool SetBeginMarkerNow(); // Ctrl+B
    bool SetEndMarkerNow();   // Ctrl+E
    bool SetPlaySelection(TPlaySelection selection);
    // The current show time: the play position while playing, else the timeline's cursor.
    int32_t ShowTime() const;
    void SetShowTime(int32_t ticks);
    // The engine's range from the play mode, the markers and the edited scene.
    void ApplyPlayRange();

    // ---- focus and Delete
    void SetFocusArea(TFocusArea area);
    TFocusArea FocusArea() const { return focus_; }
    bool DeleteByFocus();

    // ---- framelists
    bool OpenFramelist(const std::string& file = {});
    bool OpenRecentFramelist(size_t index);
    // The command line's one file: a show (".SHW", ".ANI", ".MRS", ".SHO") or a framelist in a new
    // tab; any other name is ignored (false).
    bool OpenArgument(const std::string& file);
    const std::vector<std::unique_ptr<TDisplayableObject>>& Sources() const { return sources_; }
    int32_t CurrentSource() const { return current_; }
    bool SelectSource(int32_t index);

    // ---- release and output (WorkspaceOutput.cpp)
    // "Create &releaseable show": the dialog on the framelists the show uses, then the release
    // with progress. Merged framelists leave the program and the merged one gets a tab.
    bool ReleaseShow(IJobProgress* progress = nullptr);
    TResult Release(const TReleaseRequest& request, IJobProgress* progress = nullptr, TReleaseReport* report = nullptr);
    // "Save output to file": the save dialog, then the play range recorded into the file; Esc in
    // the progress window stops it and leaves no file. The caller stops a running preview first.
    bool SaveOutput(IJobProgress* progress = nullptr);
    TResult SaveOutputTo(const TOutputFile& target, IJobProgress* progress = nullptr);
    bool CanSaveOutput() const;

    // ---- framelist tabs and frame commands (FrameCommands.cpp)
    // The view state of a source's tab (made on first use); none for an index out of range.
    TFrameView* FrameView(int32_t source);
    TFrameView* CurrentView() { return FrameView(current_); }
    TDisplayableObject* CurrentSourcePtr() const;
    bool ClickedPastEnd() const { return frames_.ClickedPastEnd; }
    size_t FrameClipboardSize() const { return frames_.Clipboard.size(); }
    bool Enabled(TFrameCommand command) const;
    // A press in the thumbnail view on the cell of frame index (first shown + column + row ×
    // columns); Shift marks from the anchor. False without frames.
    bool PressFrame(int64_t index, bool shift);
    // Double click: the current frame becomes the editor's frame and the editor is shown.
    bool OpenCurrentFrameInEditor();
    bool NewFrame();
    bool ClearFrame();
    bool DeleteFrame();
    bool CopyFrames();
    bool CutFrames();
    bool PasteFrames();
    bool DeleteSelectedFrames();
    bool ClearSelectedFrames();
    // With no files the user chooses them.
    bool InsertFramelists(std::vector<std::string> files = {});
    // "&Save framelist" and "Save framelist as..." of the current source; false when cancelled
    // or failed.
    bool SaveFramelist(bool as = false);
    bool CloseFramelist();
    bool CloseAllFramelists();

    // ---- state the window shows
    bool Enabled(TCommand command) const;
    std::string Caption() const;
    std::string ShowFileName() const { return File.FileName; }
    bool ShowChanged() const { return File.Changed; }
    int32_t BeginMarker() const { return File.BeginMarker; }
    int32_t EndMarker() const { return File.EndMarker; }
    int32_t PlayMode() const { return playMode_; }
    TPlaySelection PlaySelection() const { return selection_; }
    double PlayStart() const { return playStart_; }
    double PlayEnd() const { return playEnd_; }
    bool FramelistShowLock() const { return framelistShowLock_; }
    const std::vector<std::string>& RecentShows() const { return recentShows_; }
    const std::vector<std::string>& RecentFramelists() const { return recentFramelists_; }
    const std::string& Status() const { return status_; }
    TEffectTrack* CurrentEffectTrack() const { return Timeline.SelectedEffectTrack; }
    // A long job (save, export) runs: commands that change the show are disabled.
    bool JobRunning() const { return job_ > 0; }
    void BeginJob(std::string file = {});
    void EndJob();
    const std::string& JobFile() const { return jobFile_; }
    // Closing while a job runs: whether to stop it (OK) or keep working (Cancel).
    bool ConfirmStopJob();
    // Missing framelists of the last opened show (their scenes play nothing).
    const std::vector<std::string>& MissingFramelists() const { return missing_; }

    // The show's text font (tag 540): a vector font from the fonts folders or an outline font;
    // 126 or 127 when the default font stands in.
    int32_t ApplyFont(const TShowFont& font);

    TObserverList<TWorkspaceEvent> Events;

    // The product title of the caption.
    static constexpr const char* Title = "Corva";

    TEditorProg Editor;
    TTimeline Timeline;
    TShowFile File;
    TShowHistory History;
    TPlayEngine Engine;
    std::unique_ptr<TLivePlayer> Live;

private:
    void Notify(TWorkspaceEvent e) {
        if (e == TWorkspaceEvent::SelectionChanged) MarkEditedScene();
        Events.Notify(e);
    }
    // The edited scene's frame range becomes the mark of its framelist's tab.
    void MarkEditedScene();
    // Before a change: the pending undo snapshot of the state being left.
    void BeginEdit();
    // After a change: show changed, a snapshot pending, listeners told.
    void EndEdit(TWorkspaceEvent e);
    void SetStatus(std::string text);
    // Reads a show without touching the open one, then puts it in place under the structure lock.
    TResult ReadShow(const std::string& file);
    IFrameSource* FindFramelist(const TFramelistQuery& q, const std::string& showFile);
    void AfterNewOrOpen();
    void AfterShowRead();
    bool ClearShowAsked(bool ask);
    TScene* EditedScene() const;
    void EnterRecentShow(const std::string& file);
    void EnterRecentFramelist(const std::string& file);
    bool CloseChangedFramelists();
    enum class TSaveOutcome { Saved, Cancelled, Failed };
    TSaveOutcome SaveSource(size_t index, bool as);
    // The dialog for the modified sources among those given; false on "&Cancel".
    bool AskChangedFramelists(const std::vector<size_t>& candidates);
    // Closes source index (not 0): its scenes wait under its name, the source is freed.
    void RemoveSource(size_t index);
    // Frames of a source inserted / deleted / changed: marks, scenes, views and listeners.
    void FramesEdited(TDisplayableObject& source, bool showAffected);
    bool InsertScenes(TDisplayableObject& source, int32_t at, std::vector<std::unique_ptr<TGRScene>> scenes);
    bool DeleteScenes(TDisplayableObject& source, int32_t first, int32_t last);
    void ClearScenes(TDisplayableObject& source, int32_t first, int32_t last);

    IQuestions* questions_ = nullptr;
    std::vector<std::unique_ptr<TDisplayableObject>> sources_;
    int32_t current_ = 0;
    int32_t playMode_ = pmCurrentScene;
    TPlaySelection selection_ = TPlaySelection::CurrentScene;
    double playStart_ = 0, playEnd_ = 0;
    bool framelistShowLock_ = false;
    TFocusArea focus_ = TFocusArea::None;
    std::vector<std::string> recentShows_, recentFramelists_;
    std::vector<std::string> missing_;
    std::string status_;
    bool recovered_ = false;
    bool started_ = false; // Startup has run: edits write recovery points
    std::shared_ptr<TFontAnim> fontGlyphs_;
    std::unique_ptr<TShowGlyphs> font_;
    int32_t job_ = 0;
    std::string jobFile_;
    bool shutDown_ = false;
    bool dragMoved_ = false;
    TFramelistState frames_;
    // Effect edits and teach-in recording (app/EffectEdits.cpp).
    void InitEffectEdits();
    void EditorEvent(TEditorEvent e);
    int32_t effectDrag_ = 0;
    bool effectDragEdited_ = false;
    TSubscription teachInEvents_, teachInEditor_;
    bool songFromUser_ = false;
    // The show's song name the player was last given.
    std::string songOfShow_;
    void LoadShowSong(const std::string& showFile);
    // After undo or redo: the player loads or clears the song the restored show names.
    void FollowShowSong();
    // Declared last, so it goes first: the engine's clock may point at it.
    std::unique_ptr<TMusic> music_;
};

} // namespace corva
