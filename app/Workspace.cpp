/*
 * Ties together the show timeline, its file, the undo history, the frame editor, the play engine
 * and the open framelists (sources_, with the editor's own document at index 0), and carries out
 * the user's commands on them. Most edits run BeginEdit, then change the timeline, often under its
 * structure lock, then call EndEdit, which marks the show changed, records an undo step, writes a
 * recovery point once Startup has run and notifies the views. A show is read into a separate
 * timeline and then put in place through snapshot bytes. The play selection becomes an engine mode
 * and a play range. Questions go to questions_, which each command checks before asking.
 */
#include "app/Workspace.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "app/ShowFont.h"
#include "app/ShowLoader.h"
#include "show/ProjectorGrid.h"
#include "core/Error.h"
#include "core/Folders.h"
#include "core/Progress.h"
#include "core/Settings.h"
#include "editor/EditorController.h"
#include "editor/FontAnim.h"
#include "editor/TextFonts.h"
#include "live/LivePlayer.h"
#include "music/Music.h"

namespace corva {

namespace {

// Codes the show reader records when the stored font could not be used.
constexpr int32_t kVectorFontMissing = 126;
// ApplyFont returns kFontMissing also when even the default glyphs cannot be built; it returns 0
// when the stored font was used.
constexpr int32_t kFontMissing = 127;

// Compares the upper-cased extension, dot included, so "show.ild" matches ".ILD"; a name without
// an extension never matches.
bool IsFramelistFileName(const std::string& file) {
    const std::string up = UpperAscii(std::filesystem::path(file).extension().string());
    for (const char* ext : {".FRA", ".FLA", ".FLX", ".FLC", ".FLM", ".ILD"})
        if (up == ext) return true;
    return false;
}

} // namespace

// Moves or inserts file at the front, keeping at most limit entries. With [A, B, C] and limit 3, D
// replaces the last entry and is rotated forward to give [D, A, B], while B gives [B, A, C]. A
// list already over the limit is cut first; a limit of zero or less, or an empty file, leaves the
// list as it was.
void EnterRecent(std::vector<std::string>& list, const std::string& file, int32_t limit) {
    if (limit <= 0 || file.empty()) return;
    while (list.size() > size_t(limit))
        list.pop_back();
    auto it = std::find(list.begin(), list.end(), file);
    if (it == list.end()) {
        if (list.size() < size_t(limit)) list.push_back(file);
        else list.back() = file;
        it = list.end() - 1;
    }
    std::rotate(list.begin(), it, it + 1);
}

// When the pair is reversed, both markers fall on the one just set: b = 50 and e = 20 give 20, 20
// if the end was set, else 50, 50.
void PlaceMarkers(int32_t b, int32_t e, bool endSet, int32_t& begin, int32_t& end) {
    if (e >= b) {
        begin = b;
        end = e;
    } else if (endSet) {
        begin = end = e;
    } else {
        begin = end = b;
    }
}

// File is built from Timeline and History from File, in that order. FindFramelist returns the
// editor's document for editor-kind queries. Engine.EditorFrame hands the play thread the current
// editor scene's output frame, or null when no scene is current.
TWorkspace::TWorkspace() : File(Timeline), History(File, TempFolder()) {
    Editor.SetTempFolder(TempFolder());
    sources_.push_back(std::make_unique<TDisplayableObject>(&Editor));
    Timeline.ChangedFlag = &File.Changed;
    Timeline.OnSnapshot = [this] { History.WritePending(); };
    File.FindFramelist = [this](const TFramelistQuery& q) { return FindFramelist(q, {}); };
    File.ApplyFont = [this](const TShowFont& font) { return ApplyFont(font); };
    File.OnStatus = [this](const std::string& text) { SetStatus(text); };
    Timeline.OnTrackChanged = [this](TTrack*) { Notify(TWorkspaceEvent::TrackChanged); };
    Engine.Timeline = &Timeline;
    Engine.EditorFrame = [this]() -> TFrameObj* {
        TGRScene* s = Editor.CurrentScene();
        return s ? s->OutputFrame.get() : nullptr;
    };
    Live = std::make_unique<TLivePlayer>(&Editor);
    Timeline.ClearShow();
    Timeline.SetShowLength(TTimeline::DefaultShowLength);
    Timeline.SetZoom(4);
    InitEffectEdits();
}

// Shutdown does its work only once, so an earlier call makes this a no-op.
TWorkspace::~TWorkspace() { Shutdown(); }

// ---- start-up and close

void TWorkspace::Startup() {
    // The recent lists are cut to the configured counts, and a negative count counts as zero.
    // started_ is set before AfterShowRead and before any later edit, so recovery points are
    // written only after Recover has looked for the last session's show.
    const TSettingsValues& s = Settings();
    recentShows_ = s.shows;
    recentFramelists_ = s.frames;
    recentShows_.resize(std::min(recentShows_.size(), size_t(std::max(0, s.numshows))));
    recentFramelists_.resize(std::min(recentFramelists_.size(), size_t(std::max(0, s.numframes))));
    File.BeginMarker = 0;
    File.EndMarker = 100;
    recovered_ = History.Recover();
    started_ = true;
    if (recovered_)
        AfterShowRead();
    else
        Timeline.AddScene();
    // A recovered show was never saved in the state it is in now.
    File.Changed = recovered_;
    // The state the first edit leaves is the first undo step.
    History.MarkEdit();
    // Only the engine's mode is set here; FirstShown later applies the stored play selection with
    // its range.
    playMode_ = pmCurrentScene;
    Engine.Mode = playMode_;
    Notify(TWorkspaceEvent::Reset);
    Notify(TWorkspaceEvent::CaptionChanged);
    if (recovered_)
        SetStatus(File.FileName.empty()
                      ? "Recovered the show of a session that did not end normally (not saved)"
                      : "Recovered " + File.FileName +
                            " from a session that did not end normally (not saved)");
}

// The stored value is clamped to the four entries of SetPlaySelection's table.
void TWorkspace::FirstShown() {
    const int32_t p = std::clamp(Settings().playselection, 0, 3);
    SetPlaySelection(TPlaySelection(p));
}

// Passes every source index, the editor's own document at 0 included.
bool TWorkspace::CloseChangedFramelists() {
    std::vector<size_t> all(sources_.size());
    for (size_t i = 0; i < all.size(); ++i)
        all[i] = i;
    return AskChangedFramelists(all);
}

// Output stays paused while the questions are open. If the close is refused, the earlier pause
// state returns; if the close is accepted, output stays paused.
bool TWorkspace::QueryClose() {
    const bool wasPaused = Engine.Paused.load();
    Engine.Paused = true;
    const bool ok = CloseChangedFramelists() && AskSave();
    if (!ok) Engine.Paused = wasPaused;
    return ok;
}

// The engine and live player stop first, then the timeline is cleared under its structure lock.
// The recent lists are written back to the settings and the history's files are cleaned up.
void TWorkspace::Shutdown() {
    if (shutDown_) return;
    shutDown_ = true;
    // Output first: the beam goes dark and the play thread ends before anything it reads is freed.
    Engine.StopThread();
    Engine.Stop();
    Engine.Song = nullptr;
    if (Live) Live->Stop();
    {
        auto lock = Timeline.StructureLock();
        Timeline.ClearShow();
    }
    TSettingsValues& s = Settings();
    s.shows = recentShows_;
    s.frames = recentFramelists_;
    History.CleanUp();
}

// ---- edits

void TWorkspace::BeginEdit() { History.WritePending(); }

// CaptionChanged is sent only when the show goes from unchanged to changed.
void TWorkspace::EndEdit(TWorkspaceEvent e) {
    const bool wasChanged = File.Changed;
    File.Changed = true;
    History.MarkEdit();
    // A crash from here on loses nothing: the next start recovers this state. Before Startup has
    // looked for an earlier run's show, nothing is written where it looks.
    if (started_) History.WriteRecoveryPoint();
    Notify(e);
    if (!wasChanged) Notify(TWorkspaceEvent::CaptionChanged);
}

// Views read the text back through the StatusChanged notice.
void TWorkspace::SetStatus(std::string text) {
    status_ = std::move(text);
    Notify(TWorkspaceEvent::StatusChanged);
}

// Jobs are counted, so nested jobs keep JobRunning() true until the last one ends.
void TWorkspace::BeginJob(std::string file) {
    jobFile_ = std::move(file);
    ++job_;
    Notify(TWorkspaceEvent::JobChanged);
}

// With no job running, the close goes ahead; without a question handler, the answer is no.
bool TWorkspace::ConfirmStopJob() {
    if (!JobRunning()) return true;
    const std::string what = jobFile_.empty() ? std::string("A file") : "\"" + jobFile_ + "\"";
    return questions_ &&
           questions_->Confirm(what + " is still being written. Stop it and close?", "Close Corva");
}

// The count never drops below zero, though JobChanged is sent either way.
void TWorkspace::EndJob() {
    if (job_ > 0) --job_;
    Notify(TWorkspaceEvent::JobChanged);
}

// Null when no effect is edited, when the effect has no scene, or when it belongs to the master
// scene.
TScene* TWorkspace::EditedScene() const {
    TBaseEffect* e = Timeline.EditedEffect;
    if (!e || !e->Scene || e->Scene == Timeline.MasterScene.get()) return nullptr;
    return e->Scene;
}

// ---- show files

bool TWorkspace::AskSave() {
    // An unchanged show, or no question handler, lets the caller go on. Yes goes on only when the
    // save works; Cancel stops the caller.
    if (!File.Changed || !questions_) return true;
    switch (questions_->SaveQuestion()) {
    case TAnswer::Yes: return SaveShow();
    case TAnswer::No: return true;
    case TAnswer::Cancel: break;
    }
    return false;
}

// Framelists a show names are opened without asking: a load never waits for the user, and those
// not found are listed in MissingFramelists (their scenes keep the stored name and play nothing).
IFrameSource* TWorkspace::FindFramelist(const TFramelistQuery& q, const std::string& showFile) {
    // Lookup order: editor queries get source 0; then an open source named like the show's name or
    // the queried file; then a file, either the one given for Open queries or one searched for
    // next to showFile, which is reused if open and otherwise opened and added. A name found
    // nowhere enters missing_ once and gives null.
    if (q.Kind == TFramelistQuery::Editor) return sources_.front().get();
    const std::string name = ShowFramelistName(q);
    for (auto& s : sources_)
        if (s->GetFileName() == name || (!q.File.empty() && s->GetFileName() == q.File)) return s.get();
    std::string file = q.Kind == TFramelistQuery::Open ? q.File : FindShowFramelistFile(q, showFile);
    if (!file.empty()) {
        for (auto& s : sources_)
            if (s->GetFileName() == file) return s.get();
        if (auto source = OpenSource(file, &Editor)) {
            sources_.push_back(std::move(source));
            return sources_.back().get();
        }
    }
    if (std::find(missing_.begin(), missing_.end(), name) == missing_.end()) missing_.push_back(name);
    return nullptr;
}

// A failed read drops every source it opened by cutting sources_ back to its old size and restores
// the selected tab; the live timeline is left as it was.
TResult TWorkspace::ReadShow(const std::string& file) {
    // The file is read into a timeline of its own; the open show is not touched until that
    // succeeded. The framelists it names are opened as they are met (and dropped on failure).
    const size_t sourcesBefore = sources_.size();
    const int32_t currentBefore = current_;
    missing_.clear();
    TTimeline fresh;
    TShowFile reader(fresh);
    reader.FindFramelist = [&](const TFramelistQuery& q) { return FindFramelist(q, file); };
    TResult r = reader.LoadShow(file, TLoadMode::Plain);
    if (!r) {
        sources_.resize(sourcesBefore);
        current_ = currentBefore;
        return r;
    }
    // The show as the snapshot writer keeps it names the sources opened above, so putting it in
    // place cannot fail; only this short in-memory read holds the live structure lock.
    const std::vector<uint8_t> bytes = reader.ShowBytes(TSaveMode::Snapshot);
    // The live timeline takes the snapshot bytes, and the show's file name, info, font, markers
    // and problems are then copied from the reader.
    File.LoadShowBytes(bytes, file, TLoadMode::Snapshot);
    File.FileName = reader.FileName;
    File.ShowInfo = reader.ShowInfo;
    File.Font = reader.Font;
    File.BeginMarker = reader.BeginMarker;
    File.EndMarker = reader.EndMarker;
    File.Problems = reader.Problems;
    File.Changed = false;
    AfterShowRead();
    return r;
}

// Cleaning the history means undo cannot return to the previous show, and MarkEdit makes the fresh
// state the first undo step.
void TWorkspace::AfterNewOrOpen() {
    History.CleanUp();
    History.MarkEdit();
    File.Changed = false;
    focus_ = TFocusArea::None;
    Notify(TWorkspaceEvent::Reset);
    Notify(TWorkspaceEvent::CaptionChanged);
    Notify(TWorkspaceEvent::ShowInfoChanged);
    Notify(TWorkspaceEvent::SourcesChanged);
}

// The master scene is reset to start 0 and length 100, and no effect stays edited.
bool TWorkspace::NewShow() {
    if (JobRunning() || !AskSave()) return false;
    {
        auto lock = Timeline.StructureLock();
        Timeline.ClearShow();
        Timeline.MasterScene->Start = 0;
        Timeline.MasterScene->Length = 100;
        Timeline.SetEditedEffect(nullptr);
        Timeline.ShowRemark.clear();
        Timeline.SongFile.clear();
        Timeline.SetShowLength(TTimeline::DefaultShowLength);
    }
    File.FileName.clear();
    File.ShowInfo.clear();
    framelistShowLock_ = false;
    missing_.clear();
    AfterNewOrOpen();
    return true;
}

// An empty name asks for a file. After a successful read, the first framelist tab, index 1, is
// selected when one exists. Only the first missing framelist shows in the status, and the whole
// show becomes the play selection.
bool TWorkspace::OpenShow(const std::string& name) {
    if (JobRunning() || !AskSave()) return false;
    std::string file = name;
    if (file.empty() && questions_) file = questions_->OpenShowFile();
    if (file.empty()) return false;
    const TResult r = ReadShow(file);
    if (!r) {
        SetStatus(r.Describe());
        return false;
    }
    if (sources_.size() > 1) current_ = 1;
    EnterRecentShow(file);
    AfterNewOrOpen();
    LoadShowSong(file);
    if (!missing_.empty()) SetStatus("Framelists not found: " + missing_.front());
    SetPlaySelection(TPlaySelection::WholeShow);
    return true;
}

// An index past the list returns false; otherwise OpenShow runs with its usual questions.
bool TWorkspace::OpenRecentShow(size_t index) {
    if (index >= recentShows_.size()) return false;
    return OpenShow(recentShows_[index]);
}

// Saving counts as a job, so commands that test JobRunning are refused meanwhile. File name,
// changed flag and recent list change only after a successful save.
bool TWorkspace::SaveShowAs(const std::string& name) {
    if (JobRunning()) return false;
    std::string file = name;
    if (file.empty() && questions_) file = questions_->SaveShowFile(File.FileName);
    if (file.empty()) return false;
    BeginJob(file);
    ReportProgress(0);
    const TResult r = File.SaveShow(file, TSaveMode::Full);
    ReportProgress(100);
    EndJob();
    if (!r) {
        SetStatus(r.Describe());
        return false;
    }
    File.FileName = file;
    File.Changed = false;
    EnterRecentShow(file);
    Notify(TWorkspaceEvent::CaptionChanged);
    return true;
}

// With no file name yet, SaveShowAs asks for one, as an empty name does.
bool TWorkspace::SaveShow() { return SaveShowAs(File.FileName); }

// The asked frame rate is clamped to 5 to 100, so 200 becomes 100 and 1 becomes 5. A framelist
// with no frames is refused before it joins sources_. framelistShowLock_ then blocks adding
// tracks, scenes and pastes.
bool TWorkspace::ShowFromFramelist(const std::string& name) {
    if (JobRunning() || !AskSave()) return false;
    std::string file = name;
    if (file.empty() && questions_) file = questions_->OpenFramelistFile();
    if (file.empty()) return false;
    int32_t rate = 50;
    if (questions_ && !questions_->AskFramerate(rate)) return false;
    rate = std::clamp(rate, 5, 100);
    TResult why;
    auto source = OpenSource(file, &Editor, &why);
    if (!source) {
        SetStatus(why.Describe());
        return false;
    }
    if (source->GetFrameCount() <= 0) {
        SetStatus(file + ": the framelist has no frames");
        return false;
    }
    sources_.push_back(std::move(source));
    current_ = int32_t(sources_.size()) - 1;
    {
        auto lock = Timeline.StructureLock();
        Timeline.CreateShowFromFramelist(sources_.back().get(), rate);
        Timeline.UpdateMasterScene();
    }
    File.FileName.clear();
    File.ShowInfo.clear();
    framelistShowLock_ = true;
    EnterRecentFramelist(file);
    AfterNewOrOpen();
    SetPlaySelection(TPlaySelection::WholeShow);
    return true;
}

// Unchanged text, or a cancelled dialog, records no undo step.
bool TWorkspace::EditShowInfo() {
    if (!questions_) return false;
    std::u32string text = File.ShowInfo;
    if (!questions_->EditShowInfo(text) || text == File.ShowInfo) return false;
    BeginEdit();
    File.ShowInfo = text;
    EndEdit(TWorkspaceEvent::ShowInfoChanged);
    return true;
}

// ---- tracks and scenes

bool TWorkspace::AddTrack() {
    // Every track is unselected first, so TrackLabelClick leaves the new track as the only
    // selected one.
    if (!Enabled(TCommand::AddTrack)) return false;
    BeginEdit();
    TTrack* t = nullptr;
    {
        auto lock = Timeline.StructureLock();
        for (auto& track : Timeline.Tracks)
            track->Selected = false;
        t = Timeline.AddTrack();
        Timeline.TrackLabelClick(t, false, false);
    }
    EndEdit(TWorkspaceEvent::TracksChanged);
    Notify(TWorkspaceEvent::SelectionChanged);
    return true;
}

// The next selection is the last unselected track met before some selected track: with A and C
// selected among A, B, C, D it is B. If only the first tracks are selected, the first track left
// is chosen. When fewer than two tracks remain, the track is cleared instead of deleted, and the
// edited effect is dropped if its scene sits on a track being removed.
bool TWorkspace::DeleteSelectedTracks() {
    if (!Enabled(TCommand::DeleteTrack)) return false;
    std::vector<TTrack*> doomed;
    bool content = false;
    for (auto& t : Timeline.Tracks)
        if (t->Selected) {
            doomed.push_back(t.get());
            content = content || t->HasContent();
        }
    if (doomed.empty()) return false;
    if (content && questions_ && !questions_->Confirm("Track contains scenes/effects. OK to delete?", " Delete track"))
        return false;
    BeginEdit();
    {
        auto lock = Timeline.StructureLock();
        // The last unselected track before a deleted one becomes the selected track.
        TTrack* next = nullptr;
        TTrack* lastUnselected = nullptr;
        for (auto& t : Timeline.Tracks) {
            if (!t->Selected) lastUnselected = t.get();
            else if (lastUnselected) next = lastUnselected;
        }
        for (TTrack* t : doomed) {
            TScene* edited = EditedScene();
            if (edited && edited->Track == t) Timeline.SetEditedEffect(nullptr);
            if (Timeline.Tracks.size() < 2) t->Clear();
            else Timeline.DeleteTrack(t);
        }
        if (!next) next = Timeline.Tracks.front().get();
        Timeline.TrackLabelClick(next, false, false);
    }
    EndEdit(TWorkspaceEvent::TracksChanged);
    Notify(TWorkspaceEvent::SelectionChanged);
    return true;
}

// The effect track is added under the selected track and becomes the selected one.
bool TWorkspace::AddEffectTrack() {
    if (!Enabled(TCommand::AddEffectTrack)) return false;
    BeginEdit();
    {
        auto lock = Timeline.StructureLock();
        TEffectTrack* et = Timeline.SelectedTrack->AddEffectTrack();
        Timeline.TrackLabelClick(et, false, false);
    }
    EndEdit(TWorkspaceEvent::TracksChanged);
    Notify(TWorkspaceEvent::SelectionChanged);
    return true;
}

// No confirmation is asked when DeleteTrackQuestion gives an empty question.
bool TWorkspace::DeleteEffectTrack() {
    if (!Enabled(TCommand::DeleteEffectTrack)) return false;
    TEffectTrack* et = Timeline.SelectedEffectTrack;
    const std::string question = TTimeline::DeleteTrackQuestion(*et);
    if (!question.empty() && questions_ && !questions_->Confirm(question, " Delete track")) return false;
    BeginEdit();
    Timeline.DeleteEffectTrack(et);
    EndEdit(TWorkspaceEvent::TracksChanged);
    Notify(TWorkspaceEvent::SelectionChanged);
    return true;
}

// Only a scene actually added leads to EndEdit and the master scene update.
bool TWorkspace::AddScene() {
    if (!Enabled(TCommand::AddScene)) return false;
    BeginEdit();
    if (!Timeline.AddScene()) return false;
    Timeline.UpdateMasterScene();
    // The new scene is the edited one: Delete now removes it.
    focus_ = TFocusArea::Timeline;
    EndEdit(TWorkspaceEvent::ScenesChanged);
    Notify(TWorkspaceEvent::SelectionChanged);
    return true;
}

// Selected scenes are deleted from a copy of the list, so the loop does not depend on how deleting
// changes the selection; scenes with no track are skipped. With no selection, the edited scene
// alone goes.
bool TWorkspace::DeleteScene() {
    if (!Enabled(TCommand::DeleteScene)) return false;
    BeginEdit();
    {
        auto lock = Timeline.StructureLock();
        if (!Timeline.SelectedScenes.empty()) {
            const std::vector<TScene*> doomed = Timeline.SelectedScenes;
            for (TScene* s : doomed)
                if (s->Track) Timeline.DeleteScene(s);
            Timeline.ClearSelection();
            Timeline.SetEditedEffect(nullptr);
        } else if (TScene* s = EditedScene()) {
            Timeline.DeleteScene(s);
        }
        Timeline.UpdateMasterScene();
    }
    EndEdit(TWorkspaceEvent::ScenesChanged);
    Notify(TWorkspaceEvent::SelectionChanged);
    return true;
}

// Derives framelistShowLock_ from the timeline, so undo and recovery restore the lock as well.
void TWorkspace::AfterShowRead() {
    // Files keep which track is the selected one, not the marks of the others.
    for (auto& t : Timeline.Tracks)
        t->Selected = t.get() == Timeline.SelectedTrack;
    framelistShowLock_ = Timeline.FramelistShow();
}

// A recovery point follows each undo, so a crash later recovers the undone state.
bool TWorkspace::Undo() {
    if (JobRunning() || !History.Undo()) return false;
    if (started_) History.WriteRecoveryPoint();
    AfterShowRead();
    FollowShowSong();
    Notify(TWorkspaceEvent::Reset);
    Notify(TWorkspaceEvent::CaptionChanged);
    return true;
}

// Mirrors Undo, with the same recovery point and refresh.
bool TWorkspace::Redo() {
    if (JobRunning() || !History.Redo()) return false;
    if (started_) History.WriteRecoveryPoint();
    AfterShowRead();
    FollowShowSong();
    Notify(TWorkspaceEvent::Reset);
    Notify(TWorkspaceEvent::CaptionChanged);
    return true;
}

// Copying is no edit, so no undo step is recorded, but SelectionChanged is sent even when it
// fails.
bool TWorkspace::CopyScenes() {
    if (!Enabled(TCommand::CopyScene)) return false;
    const TResult r = History.Copy();
    if (!r) SetStatus(r.Describe());
    Notify(TWorkspaceEvent::SelectionChanged);
    return r.Ok;
}

// A failed paste sets the status and records no edit; a successful one clears the focus area.
bool TWorkspace::PasteScenes(TShowHistory::TPasteFrom from, int32_t mouseTime, int32_t clickedTrack) {
    if (!Enabled(TCommand::PasteScene)) return false;
    BeginEdit();
    const TResult r = History.Paste(from, mouseTime, clickedTrack);
    if (!r) {
        SetStatus(r.Describe());
        return false;
    }
    focus_ = TFocusArea::None;
    EndEdit(TWorkspaceEvent::ScenesChanged);
    Notify(TWorkspaceEvent::SelectionChanged);
    return true;
}

// ---- the timeline view's edits

void TWorkspace::ClickScene(TScene* scene, bool ctrl, bool shift) {
    // Only Ctrl+Shift edits; an undo step is recorded only when the scene's start really moved. A
    // plain click only changes the selection.
    const bool closesGap = ctrl && shift;
    // No edit while a job works on the show or the show is a framelist's.
    if (closesGap && !Enabled(TCommand::AddScene)) return;
    const int32_t start = scene->Start;
    if (closesGap) BeginEdit();
    Timeline.SceneClick(scene, ctrl, shift);
    if (closesGap && scene->Start != start) EndEdit(TWorkspaceEvent::ScenesChanged);
    SelectionEdited();
}

// A refused drag returns an empty TDrag, whose null Grabbed makes DragScenes and EndSceneDrag
// return false.
TTimeline::TDrag TWorkspace::BeginSceneDrag(TScene* scene, TDragEdge edge) {
    dragMoved_ = false;
    if (!scene || JobRunning()) return {};
    BeginEdit();
    return Timeline.BeginDrag(scene, edge);
}

// dragMoved_ is set once the grabbed scene's start or length differs from before this step.
bool TWorkspace::DragScenes(TTimeline::TDrag& drag, int32_t delta, bool snap) {
    if (!drag.Grabbed) return false;
    const int32_t start = drag.Grabbed->Start, length = drag.Grabbed->Length;
    if (!Timeline.DragTo(drag, delta, snap)) return false;
    if (drag.Grabbed->Start != start || drag.Grabbed->Length != length) dragMoved_ = true;
    return true;
}

// The drag is reset on every path. std::exchange clears dragMoved_, and an undo step is recorded
// only when the drag moved a scene in time or onto another track.
bool TWorkspace::EndSceneDrag(TTimeline::TDrag& drag, int32_t trackDelta) {
    if (!drag.Grabbed) return false;
    if (trackDelta != 0 && Timeline.DropOnTrack(drag, trackDelta)) dragMoved_ = true;
    drag = {};
    if (!std::exchange(dragMoved_, false)) return false;
    Timeline.UpdateMasterScene();
    EndEdit(TWorkspaceEvent::ScenesChanged);
    return true;
}

// A scene the timeline refuses to delete records no undo step.
bool TWorkspace::DeleteOneScene(TScene* scene) {
    if (!scene || JobRunning()) return false;
    BeginEdit();
    {
        auto lock = Timeline.StructureLock();
        if (!Timeline.DeleteScene(scene)) return false;
        Timeline.UpdateMasterScene();
    }
    EndEdit(TWorkspaceEvent::ScenesChanged);
    Notify(TWorkspaceEvent::SelectionChanged);
    return true;
}

// Setting the flag it already has is no edit and returns false.
bool TWorkspace::SetUseTrack(TTrack* track, bool use) {
    if (!track || JobRunning() || bool(track->UseTrack) == use) return false;
    BeginEdit();
    track->UseTrack = use;
    EndEdit(TWorkspaceEvent::TracksChanged);
    return true;
}

// Refused on a show made from a framelist; the track stays but loses its scenes.
bool TWorkspace::ClearTrack(TTrack* track) {
    if (!track || JobRunning() || Timeline.FramelistShow()) return false;
    BeginEdit();
    {
        auto lock = Timeline.StructureLock();
        track->Clear();
        Timeline.Relayout();
        Timeline.UpdateMasterScene();
    }
    EndEdit(TWorkspaceEvent::TracksChanged);
    Notify(TWorkspaceEvent::SelectionChanged);
    return true;
}

// Scenes later in the list are drawn over earlier ones. With [A, B, C], B to the front gives [A,
// C, B] and B to the back gives [B, A, C]; a scene already in place records no step.
bool TWorkspace::RestackScene(TScene* scene, bool front) {
    if (!scene || !scene->Track || JobRunning()) return false;
    auto& list = scene->Track->Scenes;
    auto it = std::find_if(list.begin(), list.end(), [&](auto& p) { return p.get() == scene; });
    if (it == list.end()) return false;
    // Later scenes are drawn and played over earlier ones.
    const auto target = front ? list.end() - 1 : list.begin();
    if (it == target) return false;
    BeginEdit();
    {
        auto lock = Timeline.StructureLock();
        if (front)
            std::rotate(it, it + 1, list.end());
        else
            std::rotate(list.begin(), it, it + 1);
    }
    EndEdit(TWorkspaceEvent::ScenesChanged);
    return true;
}

// An empty projector name or a running job refuses the change, and a refused assignment records no
// undo step.
bool TWorkspace::AssignDevice(const std::string& projector, const std::string& driver, int32_t channel) {
    if (projector.empty() || JobRunning()) return false;
    BeginEdit();
    if (!Timeline.AssignDevice(projector, driver, channel)) return false;
    EndEdit(TWorkspaceEvent::TracksChanged);
    return true;
}

// Returns false when no track is selected, before any edit starts.
bool TWorkspace::AssignProjectorToSelectedTracks(const std::string& projector) {
    if (projector.empty() || JobRunning()) return false;
    bool any = false;
    for (auto& t : Timeline.Tracks)
        any = any || t->Selected;
    if (!any) return false;
    BeginEdit();
    Timeline.AssignProjectorToSelectedTracks(projector);
    EndEdit(TWorkspaceEvent::TracksChanged);
    return true;
}

// A running job gives a failed result; a grid that fails to apply records no undo step and returns
// that failure.
TResult TWorkspace::ApplyProjectorGrid(const TProjectorGrid& grid) {
    if (JobRunning()) return TResult::Fail({}, -1, "A job is running");
    BeginEdit();
    TResult r = grid.Apply(Timeline);
    if (!r) return r;
    EndEdit(TWorkspaceEvent::TracksChanged);
    return r;
}

// While effectDrag_ is above zero, no BeginEdit or EndEdit runs, so a slider drag does not make an
// undo step for each move.
bool TWorkspace::EditScene(TScene* scene, const std::function<void(TScene&)>& edit) {
    if (!scene || JobRunning()) return false;
    if (effectDrag_ == 0) BeginEdit();
    edit(*scene);
    scene->Changed();
    Timeline.UpdateMasterScene();
    if (effectDrag_ > 0) {
        // A slider dragged in the scene panel: one step when the drag ends.
        effectDragEdited_ = true;
        Notify(TWorkspaceEvent::ScenesChanged);
        return true;
    }
    EndEdit(TWorkspaceEvent::ScenesChanged);
    return true;
}

// The length is raised to at least MinSceneLength, so length 0 gives a scene MinSceneLength long.
// With scene overlap enabled, a range that meets another scene on the track is refused; ranges
// that only touch are allowed. Unchanged times return false with no edit.
bool TWorkspace::SetSceneTimes(TScene* scene, int64_t start, int32_t length) {
    if (!scene || JobRunning()) return false;
    const int64_t from = ClampStart(start);
    const int64_t to = from + std::max(length, MinSceneLength);
    if (Settings().sceneoverlap && scene->Track)
        for (auto& s : scene->Track->Scenes)
            if (s.get() != scene && from < s->End() && s->Start < to) return false;
    if (from == scene->Start && to - from == scene->Length) return false;
    return EditScene(scene, [&](TScene& s) {
        s.SetStart(start);
        s.SetLength(int32_t(to - from));
    });
}

// Needs selected scenes or effect scenes; an empty name asks for a file, and no file means no
// save.
bool TWorkspace::SaveScenes(const std::string& name) {
    if (Timeline.SelectedScenes.empty() && Timeline.SelectedEffectScenes.empty()) return false;
    const std::string file = !name.empty() ? name : questions_ ? questions_->SaveShowFile({}) : std::string();
    if (file.empty()) return false;
    const TResult r = History.SaveScenes(file);
    if (!r) SetStatus(r.Describe());
    return r.Ok;
}

// Refused on a show made from a framelist; a successful add sends Reset as well as TracksChanged.
bool TWorkspace::AddShow(const std::string& name) {
    if (JobRunning() || Timeline.FramelistShow()) return false;
    const std::string file = !name.empty() ? name : questions_ ? questions_->OpenShowFile() : std::string();
    if (file.empty()) return false;
    BeginEdit();
    const TResult r = History.AddShow(file);
    if (!r) {
        SetStatus(r.Describe());
        return false;
    }
    EndEdit(TWorkspaceEvent::TracksChanged);
    Notify(TWorkspaceEvent::Reset);
    return true;
}

// ---- markers and play selection

int32_t TWorkspace::ShowTime() const {
    // While playing, the engine's time is rounded to whole ticks; otherwise the cursor counts.
    if (Engine.Playing()) return int32_t(std::lround(Engine.ShowTime()));
    return Timeline.CursorTime;
}

// The time is clamped to 0 to ShowLength, and CursorChanged is sent only when the cursor or the
// scroll position really moved.
void TWorkspace::SetShowTime(int32_t ticks) {
    const int32_t cursor = Timeline.CursorTime, scroll = Timeline.ScrollX;
    Timeline.SetCursor(std::clamp(ticks, 0, int32_t(Timeline.ShowLength)), Settings().autoscroll);
    if (Timeline.CursorTime != cursor || Timeline.ScrollX != scroll) Notify(TWorkspaceEvent::CursorChanged);
}

// Returns false when the markers stay where they were. In marked-area mode, the play range follows
// the new markers at once.
bool TWorkspace::SetMarkers(int32_t b, int32_t e, bool endSet) {
    int32_t begin = File.BeginMarker, end = File.EndMarker;
    PlaceMarkers(b, e, endSet, begin, end);
    if (begin == File.BeginMarker && end == File.EndMarker) return false;
    File.BeginMarker = begin;
    File.EndMarker = end;
    if (playMode_ == pmMarkedArea) ApplyPlayRange();
    Notify(TWorkspaceEvent::MarkersChanged);
    return true;
}

// The end marker stays put, so a begin set past it collapses both onto the begin.
bool TWorkspace::SetBeginMarkerNow() { return SetMarkers(ShowTime(), File.EndMarker, false); }

// A time before the begin marker collapses both markers onto the begin marker.
bool TWorkspace::SetEndMarkerNow() { return SetMarkers(File.BeginMarker, ShowTime(), false); }

// The ranges: the current scene gives Start to Start+Length, e.g. 200 to 250; the whole show gives
// the updated master scene; the marked area gives the markers. With no edited scene, and in
// editor-frame mode, the previous range is kept. Outside editor-frame mode, a show time outside
// the range moves to its start: 300 becomes 200.
void TWorkspace::ApplyPlayRange() {
    switch (playMode_) {
    case pmCurrentScene:
        if (TScene* s = EditedScene()) {
            playStart_ = s->Start;
            playEnd_ = double(s->Start) + s->Length;
        }
        break;
    case pmWholeShow:
        Timeline.UpdateMasterScene();
        playStart_ = Timeline.MasterScene->Start;
        playEnd_ = double(Timeline.MasterScene->Start) + Timeline.MasterScene->Length;
        break;
    case pmMarkedArea:
        playStart_ = File.BeginMarker;
        playEnd_ = File.EndMarker;
        break;
    default: break;
    }
    Engine.Mode = playMode_;
    Engine.T0 = playStart_;
    Engine.TEnd = playEnd_;
    if (playMode_ != pmEditorFrame) {
        const int32_t t = ShowTime();
        if (t < playStart_ || t > playEnd_) SetShowTime(int32_t(playStart_));
    }
}

// Index 0 is the editor frame, 1 the current scene, 2 the whole show and 3 the marked area; any
// other value is refused.
bool TWorkspace::SetPlaySelection(TPlaySelection selection) {
    static constexpr std::array<int32_t, 4> modes = {pmEditorFrame, pmCurrentScene, pmWholeShow, pmMarkedArea};
    const auto i = size_t(selection);
    if (i >= modes.size()) return false;
    selection_ = selection;
    playMode_ = modes[i];
    ApplyPlayRange();
    Notify(TWorkspaceEvent::PlayModeChanged);
    return true;
}

// ---- focus

void TWorkspace::SetFocusArea(TFocusArea area) {
    // Setting the area it already has sends no notice.
    if (area == focus_) return;
    focus_ = area;
    Notify(TWorkspaceEvent::FocusChanged);
}

// Delete acts on the focused area: scenes on the timeline, the edited effect collection, or the
// editor's selection. With no focus, nothing is deleted.
bool TWorkspace::DeleteByFocus() {
    switch (focus_) {
    case TFocusArea::Timeline:
        if (Timeline.EditedEffect || !Timeline.SelectedScenes.empty()) return DeleteScene();
        return false;
    case TFocusArea::Collection: {
        auto* c = dynamic_cast<TEffectCollection*>(Timeline.EditedEffect);
        if (!c || JobRunning()) return false;
        BeginEdit();
        if (!Timeline.DeleteCollection(c)) return false;
        EndEdit(TWorkspaceEvent::ScenesChanged);
        return true;
    }
    case TFocusArea::Editor: return !JobRunning() && Editor.Controller->DeleteSelection();
    case TFocusArea::None: break;
    }
    return false;
}

// ---- framelists

bool TWorkspace::OpenFramelist(const std::string& name) {
    // Every chosen file enters the recent list, even one that then fails to open. An open file
    // switches to its tab, and other files need a known framelist extension. A new source's
    // TabIndex is its index in sources_.
    std::vector<std::string> files;
    if (!name.empty()) files.push_back(name);
    else if (questions_) files = questions_->OpenFramelistFiles();
    bool opened = false;
    for (const std::string& file : files) {
        EnterRecentFramelist(file);
        bool open = false;
        for (size_t i = 0; i < sources_.size() && !open; ++i)
            if (sources_[i]->GetFileName() == file) open = SelectSource(int32_t(i));
        if (open) {
            opened = true;
            continue;
        }
        if (!IsFramelistFileName(file)) {
            if (questions_) questions_->Inform("No frame file.", "Loading");
            continue;
        }
        TResult why;
        auto source = OpenSource(file, &Editor, &why);
        if (!source) {
            SetStatus(why.Describe());
            continue;
        }
        sources_.push_back(std::move(source));
        sources_.back()->TabIndex = int32_t(sources_.size()) - 1;
        current_ = int32_t(sources_.size()) - 1;
        // Scenes left waiting when this framelist was closed play it again.
        if (Timeline.SourceReopened(sources_.back().get()) > 0) Notify(TWorkspaceEvent::ScenesChanged);
        opened = true;
    }
    if (opened) Notify(TWorkspaceEvent::SourcesChanged);
    return opened;
}

// Shows are tried before framelists; any other file name is refused.
bool TWorkspace::OpenArgument(const std::string& file) {
    if (IsShowFileName(file)) return OpenShow(file);
    if (IsFramelistFileName(file)) return OpenFramelist(file);
    return false;
}

// An index past the list returns false.
bool TWorkspace::OpenRecentFramelist(size_t index) {
    if (index >= recentFramelists_.size()) return false;
    return OpenFramelist(recentFramelists_[index]);
}

// The editor reopens the frame the tab last showed, under the structure lock, only for sources
// bound to this editor and shown in a frame view.
bool TWorkspace::SelectSource(int32_t index) {
    if (index < 0 || index >= int32_t(sources_.size())) return false;
    current_ = index;
    // The editor works on the selected tab's frames, at the frame it showed there.
    if (TFrameView* v = FrameView(index); v && Editor.Controller && sources_[size_t(index)]->Editor == &Editor) {
        auto lock = Timeline.StructureLock();
        Editor.Controller->OpenFrame(*sources_[size_t(index)], v->EditorFrame);
    }
    Notify(TWorkspaceEvent::SourcesChanged);
    return true;
}

// The list is capped by the configured show count.
void TWorkspace::EnterRecentShow(const std::string& file) {
    EnterRecent(recentShows_, file, Settings().numshows);
    Notify(TWorkspaceEvent::RecentChanged);
}

// A bare file name gets the current folder prefixed, so the recent entry can be opened from
// elsewhere later.
void TWorkspace::EnterRecentFramelist(const std::string& file) {
    std::string full = file;
    if (std::filesystem::path(file).parent_path().empty()) full = (std::filesystem::current_path() / file).string();
    EnterRecent(recentFramelists_, full, Settings().numframes);
    Notify(TWorkspaceEvent::RecentChanged);
}

// ---- enabling and caption

bool TWorkspace::Enabled(TCommand c) const {
    // The error_code overload keeps is_regular_file from throwing. DeleteTrack on the only track
    // needs content, since that track is cleared, not removed.
    std::error_code ec;
    const bool idle = !JobRunning();
    const TTrack* selected = Timeline.SelectedTrack;
    switch (c) {
    case TCommand::OpenShow:
    case TCommand::NewShow:
    case TCommand::ShowFromFramelist:
    case TCommand::SaveShow:
    case TCommand::SaveShowAs:
    case TCommand::EditShowInfo: return idle;
    case TCommand::ReleaseShow: return idle && !framelistShowLock_;
    case TCommand::ShowInfo: return !File.ShowInfo.empty();
    case TCommand::AddTrack:
    case TCommand::AddScene: return idle && !framelistShowLock_;
    case TCommand::AddEffectTrack: return idle && !framelistShowLock_ && selected;
    case TCommand::DeleteTrack:
        return idle && selected && (Timeline.Tracks.size() > 1 || selected->HasContent());
    case TCommand::DeleteEffectTrack:
    case TCommand::AddEffect: return idle && Timeline.SelectedEffectTrack;
    case TCommand::DeleteEffect: return idle && dynamic_cast<TEffectCollection*>(Timeline.EditedEffect);
    case TCommand::DeleteScene: return idle && (!Timeline.SelectedScenes.empty() || EditedScene());
    case TCommand::UndoScene: return idle && History.CanUndo();
    case TCommand::Redo: return idle && History.CanRedo();
    case TCommand::CopyScene: return idle && (!Timeline.SelectedScenes.empty() || !Timeline.SelectedEffectScenes.empty());
    case TCommand::PasteScene:
        return idle && !framelistShowLock_ && std::filesystem::is_regular_file(History.ClipboardName(), ec);
    case TCommand::OpenFramelist: return idle;
    case TCommand::SetMarkers:
    case TCommand::PlaySelection: return true;
    case TCommand::Delete: return idle && focus_ != TFocusArea::None;
    case TCommand::Count: break;
    }
    return false;
}

// Only the file name without its folder follows the title.
std::string TWorkspace::Caption() const {
    std::string caption = Title;
    if (!File.FileName.empty()) caption += "   " + std::filesystem::path(File.FileName).filename().string();
    return caption;
}

// ---- the show's font

int32_t TWorkspace::ApplyFont(const TShowFont& font) {
    // A vector font without a size uses 48, and an outline font without one keeps TOutlineFont's
    // default. A font that cannot be built, or an unnamed non-vector font, falls back to the
    // default glyphs but still returns its missing code, which is 0 for the unnamed font. After
    // the swap under the lock, next holds the previous glyph set, which is freed when the function
    // returns, after the lock is released.
    auto glyphs = std::make_shared<TFontAnim>();
    int32_t code = 0;
    TResult r = TResult::Fail("", 0, "no font");
    if (font.VectorFont) {
        const std::string path = FindStoredVectorFont(font.Name);
        if (!path.empty()) r = BuildFromVectorFont(path, font.Size > 0 ? font.Size : 48, *glyphs, false);
        if (!r) code = kVectorFontMissing;
    } else if (!font.Name.empty()) {
        TOutlineFont f;
        f.Name = font.Name;
        f.Size = font.Size > 0 ? font.Size : f.Size;
        f.Charset = font.Charset;
        f.StyleBits = font.Style;
        r = BuildFromFont(f, *glyphs, false);
        if (!r) code = kFontMissing;
    }
    if (!r) {
        glyphs = std::make_shared<TFontAnim>();
        if (!BuildDefaultGlyphs(*glyphs)) return code ? code : kFontMissing;
    }
    auto next = std::make_unique<TShowGlyphs>(glyphs);
    {
        auto lock = Timeline.StructureLock();
        Timeline.TextFont = next.get();
        std::swap(font_, next);
        fontGlyphs_ = glyphs;
    }
    return code;
}

} // namespace corva
