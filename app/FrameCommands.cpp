/*
 * Implements the framelist tabs: per-tab view state with its clamping rules, thumbnail grid
 * geometry, the mapping between save filters and file extensions, the changed-framelists dialog's
 * save loop, and the TWorkspace commands that insert, delete, clear, copy, paste, save and close
 * framelists. Frame edits funnel into InsertScenes, DeleteScenes or ClearScenes. These change the
 * source's scene list under the timeline's structure lock and keep the editor's and the timeline's
 * frame indices in step. They shift the tab's view the same way and finish in FramesEdited, which
 * marks the source modified, refits its view and takes an undo step only when show scenes use that
 * source. Views live in frames_.Views, keyed by source address, and FrameView creates them on
 * first use.
 */
#include "app/FrameCommands.h"

#include <algorithm>
#include <filesystem>

#include "app/Workspace.h"
#include "core/Error.h"
#include "core/FileIO.h"
#include "editor/EditorController.h"
#include "editor/GRScene.h"

namespace corva {

namespace fs = std::filesystem;

namespace {

// Error codes the window records for the framelist commands.
constexpr int32_t kFramelistSaveFailed = 56;

// Only the last path component, used as the dialog's label for a changed framelist; for example
// "shows/a.ild" gives "a.ild".
std::string BaseName(const std::string& file) {
    return fs::path(file).filename().string();
}

} // namespace

// ---- view state

void TFrameView::SetMark(int32_t a, int32_t b, int32_t frameCount) {
    // Swapping first lets callers pass a backwards range, so a scene running from frame 9 to 3
    // marks 3..9, before both ends are cut to 0..frameCount-1.
    if (a > b) std::swap(a, b);
    a = std::max(a, 0);
    b = std::min(b, frameCount - 1);
    // Still reversed after cutting means no frame of the range is inside: a=12, b=15 with 10
    // frames gives b=9 < a, so the mark is cleared; with frameCount 0, b becomes -1 and every
    // range is cleared.
    if (a > b)
        ClearMark();
    else
        MarkFirst = a, MarkLast = b;
}

bool TFrameView::Press(int64_t index, int32_t frameCount, bool shift) {
    // An empty framelist resets the view to its no-frame state, keeping the rule that CurrentFrame
    // is -1 only without frames.
    if (frameCount <= 0) {
        CurrentFrame = Anchor = -1;
        ClearMark();
        return false;
    }
    // Taken before clamping, so a press on an empty cell past the end still selects the last frame
    // but reports it; PasteFrames then inserts after that frame instead of before it.
    const bool pastEnd = index >= frameCount;
    // The 64-bit index lets a cell number far past the end clamp instead of overflowing; index 40
    // with 25 frames gives frame 24.
    CurrentFrame = int32_t(std::clamp<int64_t>(index, 0, frameCount - 1));
    // Shift extends from the anchor only when the anchor is a frame of this framelist; otherwise
    // the press acts as a plain click and becomes the new anchor.
    if (shift && Anchor >= 0 && Anchor < frameCount) {
        SetMark(Anchor, CurrentFrame, frameCount);
    } else {
        Anchor = CurrentFrame;
        // A plain click marks just the clicked frame, so the range commands work on it at once.
        MarkFirst = MarkLast = CurrentFrame;
    }
    return pastEnd;
}

void TFrameView::Fit(int32_t frameCount) {
    // No frames: CurrentFrame and Anchor go to -1, while EditorFrame and ScrollPosition go to 0.
    if (frameCount <= 0) {
        CurrentFrame = Anchor = -1;
        EditorFrame = 0;
        ScrollPosition = 0;
        ClearMark();
        return;
    }
    // Here frameCount-1 is at least 0, so a CurrentFrame of -1 left from an empty state becomes 0.
    CurrentFrame = std::clamp(CurrentFrame, 0, frameCount - 1);
    // Anchor is only cut from above, so -1 (no anchor) survives and the next Shift-click acts as a
    // plain click.
    if (Anchor >= frameCount) Anchor = frameCount - 1;
    EditorFrame = std::clamp(EditorFrame, 0, frameCount - 1);
    ScrollPosition = std::clamp(ScrollPosition, 0, frameCount - 1);
    // Re-running SetMark cuts a mark that now reaches past the end, or clears it when none of it
    // is left; mark 8..12 with 10 frames becomes 8..9.
    if (HasMark())
        SetMark(MarkFirst, MarkLast, frameCount);
    else
        ClearMark();
}

TThumbnailGrid TThumbnailGrid::ForSize(int32_t width, int32_t height, int32_t cell) {
    TThumbnailGrid g;
    // Guards the divisions below against a zero or negative cell size.
    cell = std::max(cell, 1);
    // Two pixels are taken off before dividing into whole cells: width 252 with 50-pixel cells
    // gives 5 columns, and any width under 52 still gives 1.
    g.Columns = std::max(1, (width - 2) / cell);
    g.Rows = std::max(1, (height - 2) / cell);
    return g;
}

int32_t TThumbnailGrid::Follow(int32_t position, int32_t current) const {
    // Without a current frame the position stays, raised to 0 if negative.
    if (current < 0) return std::max(position, 0);
    // A current frame before the position, or beyond position + LargeStep, becomes the new
    // position. With 4 columns and 3 rows LargeStep is 8, so at position 20 frame 30 moves the
    // position to 30 while frame 25 keeps 20.
    if (current < position || current > position + LargeStep()) return current;
    return position;
}

// ---- save filters

TSaveTarget SaveTarget(const std::string& chosen, int32_t filter) {
    TSaveTarget t;
    const char* ext = ".fra";
    // An unknown filter, ffFra included, keeps ".fra"; the two ILDA filters share ".ild" and
    // differ only in TrueColor.
    switch (filter) {
    case ffIldaTrueColor:
        ext = ".ild", t.TrueColor = true;
        break;
    case ffIlda:
        ext = ".ild";
        break;
    case ffFlc:
        ext = ".flc";
        break;
    case ffFlx:
        ext = ".flx";
        break;
    case ffFla:
        ext = ".fla";
        break;
    default:
        break;
    }
    // replace_extension swaps whatever extension was typed: "show.fra" saved with the FLC filter
    // becomes "show.flc", and a name without one gets it appended.
    t.File = fs::path(chosen).replace_extension(ext).string();
    return t;
}

int32_t FilterForFile(const std::string& file, bool trueColor) {
    // Upper-casing makes ".ild" and ".ILD" match alike.
    const std::string ext = UpperAscii(fs::path(file).extension().string());
    // The extension can't tell the two ILDA filters apart, so the source's true-colour flag picks
    // one.
    if (ext == ".ILD") return trueColor ? ffIldaTrueColor : ffIlda;
    if (ext == ".FLC") return ffFlc;
    if (ext == ".FLX") return ffFlx;
    if (ext == ".FLA") return ffFla;
    // An unknown extension, or none, starts the dialog on the .fra filter.
    return ffFra;
}

// ---- "  Changed framelists"

TChangedFramelists::TChangedFramelists(std::vector<std::string> names)
    : Names(std::move(names)), Checked(Names.size(), true) {}

TChangedFramelists::TOutcome TChangedFramelists::SaveSelected(IQuestions* questions) {
    // With nothing checked a confirmation is asked: declining keeps the dialog open; accepting, or
    // having no questions object, ends Ok without saving anything.
    if (std::none_of(Checked.begin(), Checked.end(), [](bool c) { return c; }) && questions &&
        !questions->Confirm("Nothing selected. Exit anyway?", "Are you sure?"))
        return TOutcome::StayOpen;
    // Saves stop at the first one that fails or is cancelled and keep the dialog open; earlier
    // saves in list order have already been written. An unset Save callback counts as success.
    for (size_t i = 0; i < Names.size(); ++i)
        if (Checked[i] && Save && !Save(i)) return TOutcome::StayOpen;
    return TOutcome::Ok;
}

TChangedFramelists::TOutcome TChangedFramelists::SaveAll() {
    // Unlike SaveSelected, Checked is ignored and nothing is asked first.
    for (size_t i = 0; i < Names.size(); ++i)
        if (Save && !Save(i)) return TOutcome::StayOpen;
    return TOutcome::Ok;
}

void TChangedFramelists::SelectAll() {
    std::fill(Checked.begin(), Checked.end(), true);
}

void TChangedFramelists::InvertSelection() {
    // vector<bool>::flip toggles every check box in place.
    Checked.flip();
}

// Defined here, where TGRScene is complete, so the unique_ptr clipboard can destroy its scenes;
// the header only forward-declares TGRScene.
TFramelistState::TFramelistState() = default;
TFramelistState::~TFramelistState() = default;

// ---- the questions' defaults, for answerers that only know the single-file questions

std::vector<std::string> IQuestions::OpenFramelistFiles() {
    // An empty answer means the open dialog was cancelled and gives no files.
    std::string f = OpenFramelistFile();
    if (f.empty()) return {};
    return {f};
}

std::string IQuestions::SaveFramelistFileAs(const std::string& start, int32_t& filter) {
    std::string f = SaveFramelistFile(start);
    // The filter follows the typed extension, keeping true colour only if the filter was already
    // ILDA RGB; a name without an extension leaves the filter as it was.
    if (!f.empty() && fs::path(f).has_extension()) filter = FilterForFile(f, filter == ffIldaTrueColor);
    return f;
}

bool IQuestions::OverwriteFile(const std::string&) {
    // The file name is not used; a generic yes/no confirmation decides.
    return Confirm("Overwrite file", "File existst. Overwrite?");
}

bool IQuestions::ChangedFramelistsDialog(TChangedFramelists& dialog) {
    // Yes saves every listed framelist and succeeds only if all saves did; No goes on without
    // saving; Cancel returns false so the caller stops.
    switch (ChangedFramelists(dialog.Names)) {
    case TAnswer::Yes:
        return dialog.SaveAll() == TChangedFramelists::TOutcome::Ok;
    case TAnswer::No:
        return true;
    case TAnswer::Cancel:
        break;
    }
    return false;
}

// ---- the workspace's framelist tabs

TFrameView* TWorkspace::FrameView(int32_t source) {
    // An index outside the tabs gives null.
    if (source < 0 || source >= int32_t(sources_.size())) return nullptr;
    TDisplayableObject* s = sources_[size_t(source)].get();
    // try_emplace keys the view by the source's address and creates it on first use. Fit runs on
    // every call, so any lookup through FrameView re-clamps the indices after frames changed.
    auto [it, made] = frames_.Views.try_emplace(s);
    // A view made for a source that went away and whose address came back is fitted again.
    it->second.Fit(s->GetFrameCount());
    if (made && s->GetFrameCount() > 0) it->second.CurrentFrame = 0;
    return &it->second;
}

TDisplayableObject* TWorkspace::CurrentSourcePtr() const {
    // A current_ of -1, or one past the tabs, gives null.
    return current_ >= 0 && current_ < int32_t(sources_.size()) ? sources_[size_t(current_)].get() : nullptr;
}

bool TWorkspace::Enabled(TFrameCommand c) const {
    const bool idle = !JobRunning();
    TDisplayableObject* src = CurrentSourcePtr();
    // Every frame command is disabled while a job runs or no tab is current.
    if (!idle || !src) return false;
    auto it = frames_.Views.find(src);
    const bool marked = it != frames_.Views.end() && it->second.HasMark();
    const bool frame = src->GetFrameCount() > 0;
    switch (c) {
    case TFrameCommand::SaveFramelist:
    case TFrameCommand::SaveFramelistAs:
    case TFrameCommand::InsertFramelists:
    case TFrameCommand::NewFrame:
        return true;
    case TFrameCommand::CloseFramelist:
        // Tab 0 holds the editor's document and is never closed, so another tab must be current.
        return current_ > 0 && sources_.size() >= 2;
    case TFrameCommand::CloseAllFramelists:
        return sources_.size() >= 2;
    case TFrameCommand::ClearFrame:
    case TFrameCommand::DeleteFrame:
        // Single-frame commands need a frame; the range commands below need a mark in a view that
        // already exists.
        return frame;
    case TFrameCommand::CopyFrames:
    case TFrameCommand::CutFrames:
    case TFrameCommand::DeleteSelectedFrames:
    case TFrameCommand::ClearSelectedFrames:
        return marked;
    case TFrameCommand::PasteFrames:
        // Paste needs only a filled clipboard, even into an empty framelist.
        return !frames_.Clipboard.empty();
    }
    return false;
}

bool TWorkspace::PressFrame(int64_t index, bool shift) {
    TDisplayableObject* src = CurrentSourcePtr();
    TFrameView* v = CurrentView();
    if (!src || !v) return false;
    const int32_t n = src->GetFrameCount();
    // The view changes even for an empty framelist, since Press resets it; the past-the-end flag
    // is kept for PasteFrames.
    frames_.ClickedPastEnd = v->Press(index, n, shift);
    if (n <= 0) return false;
    // The timeline takes frames dropped on it from here.
    Timeline.DragSource = src;
    Timeline.DragFrame = v->CurrentFrame;
    return true;
}

void TWorkspace::MarkEditedScene() {
    TScene* scene = EditedScene();
    // Nothing is marked when no scene is edited or its source is not an open tab; the tab is found
    // by comparing addresses.
    IFrameSource* src = scene ? scene->Source.load() : nullptr;
    if (!src) return;
    for (int32_t i = 0; i < int32_t(sources_.size()); ++i)
        if (sources_[size_t(i)].get() == src) {
            // Kept normalised and inside the framelist: a scene may run backwards or past the end.
            if (TFrameView* v = FrameView(i)) v->SetMark(scene->FirstFrame, scene->LastFrame, src->GetFrameCount());
        }
}

bool TWorkspace::OpenCurrentFrameInEditor() {
    TDisplayableObject* src = CurrentSourcePtr();
    TFrameView* v = CurrentView();
    if (!src || !v || v->CurrentFrame < 0) return false;
    v->EditorFrame = v->CurrentFrame;
    v->EditorShown = true;
    // The editor opens the frame before listeners hear SourcesChanged.
    if (Editor.Controller) Editor.Controller->OpenFrame(*src, v->EditorFrame);
    Notify(TWorkspaceEvent::SourcesChanged);
    return true;
}

void TWorkspace::FramesEdited(TDisplayableObject& source, bool showAffected) {
    source.Modified = true;
    for (int32_t i = 0; i < int32_t(sources_.size()); ++i)
        if (sources_[size_t(i)].get() == &source) FrameView(i);
    // The frames themselves are not part of the show's history; the scenes that followed them
    // are, so the state now is what the next undo step starts from.
    if (showAffected) EndEdit(TWorkspaceEvent::ScenesChanged);
    Notify(TWorkspaceEvent::SourcesChanged);
}

bool TWorkspace::InsertScenes(TDisplayableObject& source, int32_t at,
                              std::vector<std::unique_ptr<TGRScene>> scenes) {
    if (scenes.empty()) return false;
    const auto n = int32_t(scenes.size());
    // at is kept in 0..frameCount, where frameCount appends: at 99 into 10 frames inserts at 10.
    at = std::clamp(at, 0, source.GetFrameCount());
    // Counted before the insert; it decides whether FramesEdited takes an undo step.
    const bool used = Timeline.ScenesUsing(&source) > 0;
    {
        auto lock = Timeline.StructureLock();
        auto& list = *source.Scenes;
        for (auto& s : scenes) {
            s->Modified = true;
            if (s->Editor) s->Screen = &s->Editor->Screen;
        }
        list.insert(list.begin() + at, std::make_move_iterator(scenes.begin()),
                    std::make_move_iterator(scenes.end()));
        // The editor keeps showing the same scene, so an index at or after at moves up by n; the
        // size check skips this when the list was empty before, leaving the index at 0.
        if (Editor.Scenes == source.Scenes && Editor.SceneIndex >= at && int32_t(list.size()) > n)
            Editor.SceneIndex += n;
        // Told under the same lock as the insert, so the play thread never sees the list and the
        // timeline's frame numbers disagree.
        Timeline.FramesInserted(&source, at, n);
    }
    for (int32_t i = 0; i < int32_t(sources_.size()); ++i)
        if (sources_[size_t(i)].get() == &source) {
            TFrameView* v = FrameView(i);
            // The tab's editor frame shifts the same way, again only when the source had frames
            // before.
            if (v->EditorFrame >= at && source.GetFrameCount() > n) v->EditorFrame += n;
            // A view of a formerly empty source gets its first current frame.
            if (v->CurrentFrame < 0) v->CurrentFrame = at;
            // Mark ends at or after the insertion point move up by n: inserting 2 frames at 4
            // turns mark 3..6 into 3..8 and mark 5..6 into 7..8.
            if (v->HasMark())
                v->SetMark(v->MarkFirst >= at ? v->MarkFirst + n : v->MarkFirst,
                           v->MarkLast >= at ? v->MarkLast + n : v->MarkLast, source.GetFrameCount());
        }
    FramesEdited(source, used);
    return true;
}

bool TWorkspace::DeleteScenes(TDisplayableObject& source, int32_t first, int32_t last) {
    const int32_t count = source.GetFrameCount();
    if (first > last) std::swap(first, last);
    first = std::max(first, 0);
    last = std::min(last, count - 1);
    // An empty source, or a range wholly outside the framelist, deletes nothing.
    if (first > last) return false;
    const bool used = Timeline.ScenesUsing(&source) > 0;
    {
        auto lock = Timeline.StructureLock();
        const bool edited = Editor.Scenes == source.Scenes;
        // Drawing in progress is finished and the selection dropped before the scenes they may
        // point at are erased.
        if (edited) {
            if (Editor.Controller) Editor.Controller->FinishDrawing();
            Editor.ClearSelection();
        }
        auto& list = *source.Scenes;
        // erase takes a half-open range, hence last + 1.
        list.erase(list.begin() + first, list.begin() + last + 1);
        if (edited) {
            // The editor's index follows its scene: past the range it drops by the count, and
            // inside the range it lands on first, or on the new last frame. With 10 frames,
            // deleting 3..5 moves index 7 to 4, and deleting 8..9 moves index 9 to 7.
            if (Editor.SceneIndex > last)
                Editor.SceneIndex -= last - first + 1;
            else if (Editor.SceneIndex >= first)
                Editor.SceneIndex = std::min(first, int32_t(list.size()) - 1);
            Editor.SceneIndex = std::max(Editor.SceneIndex, 0);
        }
        Timeline.FramesDeleted(&source, first, last);
    }
    for (int32_t i = 0; i < int32_t(sources_.size()); ++i)
        if (sources_[size_t(i)].get() == &source) {
            // operator[] creates the view if it is missing; the shifts here have no upper clamp,
            // and FramesEdited's FrameView call fits them afterwards.
            TFrameView& v = frames_.Views[&source];
            if (v.EditorFrame > last)
                v.EditorFrame -= last - first + 1;
            else if (v.EditorFrame >= first)
                v.EditorFrame = first;
            if (v.CurrentFrame > last)
                v.CurrentFrame -= last - first + 1;
            else if (v.CurrentFrame >= first)
                v.CurrentFrame = first;
            // Mark and anchor are dropped because their frames may be gone.
            v.ClearMark();
            v.Anchor = -1;
        }
    FramesEdited(source, used);
    return true;
}

void TWorkspace::ClearScenes(TDisplayableObject& source, int32_t first, int32_t last) {
    if (first > last) std::swap(first, last);
    first = std::max(first, 0);
    // A range lying wholly outside leaves first > last, so the loop below does nothing.
    last = std::min(last, source.GetFrameCount() - 1);
    {
        auto lock = Timeline.StructureLock();
        if (Editor.Scenes == source.Scenes) Editor.ClearSelection();
        for (int32_t i = first; i <= last; ++i) {
            TGRScene* s = (*source.Scenes)[size_t(i)].get();
            // Each scene's own recursive mutex is held as well as the structure lock while its
            // content is emptied.
            std::lock_guard<std::recursive_mutex> sceneLock(s->Mutex());
            if (s->NativeFrame) s->NativeFrame->Clear();
            s->Clear();
            s->Invalidate();
            s->Modified = true;
        }
    }
    // Clearing keeps the frame count, so the show's scenes are untouched and no undo step is
    // taken.
    FramesEdited(source, false);
}

bool TWorkspace::NewFrame() {
    TDisplayableObject* src = CurrentSourcePtr();
    if (!src || !src->Editor || JobRunning()) return false;
    TFrameView* v = CurrentView();
    // The new frame goes after the current frame, or at the end when there is none.
    const int32_t at = v->CurrentFrame < 0 ? src->GetFrameCount() : v->CurrentFrame + 1;
    std::vector<std::unique_ptr<TGRScene>> one;
    one.push_back(std::make_unique<TGRScene>(src->Editor));
    if (!InsertScenes(*src, at, std::move(one))) return false;
    v = CurrentView();
    // After the insert the new frame becomes current, anchor, editor frame and the one-frame mark.
    v->CurrentFrame = v->Anchor = v->EditorFrame = at;
    v->MarkFirst = v->MarkLast = at;
    Notify(TWorkspaceEvent::SourcesChanged);
    return true;
}

bool TWorkspace::ClearFrame() {
    TDisplayableObject* src = CurrentSourcePtr();
    TFrameView* v = CurrentView();
    if (!src || !v || v->CurrentFrame < 0 || JobRunning()) return false;
    ClearScenes(*src, v->CurrentFrame, v->CurrentFrame);
    return true;
}

bool TWorkspace::DeleteFrame() {
    TDisplayableObject* src = CurrentSourcePtr();
    TFrameView* v = CurrentView();
    if (!src || !v || v->CurrentFrame < 0 || JobRunning()) return false;
    // The only frame of a source is cleared instead.
    if (src->GetFrameCount() == 1) {
        ClearScenes(*src, 0, 0);
        return true;
    }
    const int32_t current = v->CurrentFrame;
    if (!DeleteScenes(*src, current, current)) return false;
    v = CurrentView();
    // The anchor follows the frame that now holds the current index, so a Shift-click extends from
    // it.
    v->Anchor = v->CurrentFrame;
    return true;
}

bool TWorkspace::CopyFrames() {
    TDisplayableObject* src = CurrentSourcePtr();
    TFrameView* v = CurrentView();
    if (!src || !v || !v->HasMark()) return false;
    std::vector<std::unique_ptr<TGRScene>> copies;
    for (int32_t i = v->MarkFirst; i <= v->MarkLast; ++i) {
        auto c = (*src->Scenes)[size_t(i)]->CloneScene();
        // A failed clone returns before the clipboard is touched, so its old content stays.
        if (!c) return false;
        copies.push_back(std::move(c));
    }
    // The old clipboard's scenes are freed as it is replaced.
    frames_.Clipboard = std::move(copies);
    Notify(TWorkspaceEvent::SourcesChanged);
    return true;
}

bool TWorkspace::CutFrames() {
    TDisplayableObject* src = CurrentSourcePtr();
    TFrameView* v = CurrentView();
    // The copy comes first; if it fails, the frames stay in place.
    if (JobRunning() || !src || !v || !v->HasMark() || !CopyFrames()) return false;
    return DeleteScenes(*src, v->MarkFirst, v->MarkLast);
}

bool TWorkspace::PasteFrames() {
    TDisplayableObject* src = CurrentSourcePtr();
    TFrameView* v = CurrentView();
    if (JobRunning() || !src || !v || frames_.Clipboard.empty()) return false;
    std::vector<std::unique_ptr<TGRScene>> copies;
    // The clipboard keeps its own scenes and each paste inserts fresh clones, so one copy can be
    // pasted many times.
    for (auto& s : frames_.Clipboard) {
        auto c = s->CloneScene();
        if (!c) return false;
        copies.push_back(std::move(c));
    }
    const int32_t count = src->GetFrameCount();
    // Paste goes before the current frame, or after it when the last press fell past the end: with
    // 10 frames, a press past the end selects frame 9, and the paste then inserts at 10,
    // appending.
    int32_t at = v->CurrentFrame < 0 ? count : v->CurrentFrame + (frames_.ClickedPastEnd ? 1 : 0);
    return InsertScenes(*src, std::min(at, count), std::move(copies));
}

bool TWorkspace::DeleteSelectedFrames() {
    TDisplayableObject* src = CurrentSourcePtr();
    TFrameView* v = CurrentView();
    if (JobRunning() || !src || !v || !v->HasMark()) return false;
    return DeleteScenes(*src, v->MarkFirst, v->MarkLast);
}

bool TWorkspace::ClearSelectedFrames() {
    TDisplayableObject* src = CurrentSourcePtr();
    TFrameView* v = CurrentView();
    if (JobRunning() || !src || !v || !v->HasMark()) return false;
    ClearScenes(*src, v->MarkFirst, v->MarkLast);
    return true;
}

bool TWorkspace::InsertFramelists(std::vector<std::string> files) {
    TDisplayableObject* src = CurrentSourcePtr();
    if (JobRunning() || !src) return false;
    // With no files given the user is asked; an empty answer leaves nothing to insert and returns
    // false.
    if (files.empty() && questions_) files = questions_->OpenFramelistFiles();
    std::vector<std::unique_ptr<TGRScene>> copies;
    for (const std::string& file : files) {
        // A source made for the editor takes over the editor's scene list: the tab being worked
        // on gets it back before the temporary source goes.
        auto editedScenes = Editor.Scenes;
        const int32_t editedIndex = Editor.SceneIndex;
        TResult why;
        std::unique_ptr<TDisplayableObject> temp = OpenSource(file, &Editor, &why);
        {
            auto lock = Timeline.StructureLock();
            Editor.Scenes = editedScenes;
            Editor.SceneIndex = editedIndex;
        }
        // A file that fails is skipped while the rest still load; the message goes to a dialog
        // when there are questions and an error, otherwise to the status line.
        if (!temp) {
            if (questions_ && why)
                questions_->Inform("No frame file.", "Loading");
            else
                SetStatus(why.Describe());
            continue;
        }
        // The clones outlive temp, which frees its scenes at the end of each pass; a failed clone
        // drops only that frame.
        for (auto& s : *temp->Scenes)
            if (auto c = s->CloneScene()) copies.push_back(std::move(c));
    }
    if (copies.empty()) return false;
    TFrameView* v = CurrentView();
    // The frames go before the current frame, or at 0 without one.
    return InsertScenes(*src, v->CurrentFrame < 0 ? 0 : v->CurrentFrame, std::move(copies));
}

// ---- saving and closing

TWorkspace::TSaveOutcome TWorkspace::SaveSource(size_t index, bool as) {
    if (index >= sources_.size()) return TSaveOutcome::Failed;
    TDisplayableObject& src = *sources_[index];
    // The editor's document is known by its object or the file name "Editor"; having no file of
    // its own, it always goes through Save As.
    const bool editorDocument = &src == Editor.OwnSource || src.GetFileName() == "Editor";
    auto save = [&](const std::string& file) {
        const std::string before = src.FileName;
        if (TResult r = src.Save(file); !r) {
            // A failed save keeps the name the source had.
            src.FileName = before;
            RecordError(kFramelistSaveFailed);
            SetStatus(r.Describe());
            return false;
        }
        return true;
    };
    // A plain save of a named framelist writes in place and enters its name in the recent list.
    if (!as && !editorDocument) {
        if (!save(src.FileName)) return TSaveOutcome::Failed;
        EnterRecentFramelist(src.FileName);
        Notify(TWorkspaceEvent::SourcesChanged);
        return TSaveOutcome::Saved;
    }
    // Without a questions object no name can be asked, so Save As is cancelled.
    if (!questions_) return TSaveOutcome::Cancelled;
    std::string start;
    // The dialog starts at the source's file, or, for the editor's document, in the folder of the
    // show's file.
    if (!editorDocument)
        start = src.FileName;
    else if (!File.FileName.empty())
        start = (fs::path(File.FileName).parent_path() / "").string();
    int32_t filter = FilterForFile(editorDocument ? std::string() : src.FileName, src.IldaTrueColor);
    TSaveTarget target;
    // The dialog repeats, starting from the last choice, until the name is new or an overwrite is
    // confirmed; an empty name cancels.
    for (;;) {
        const std::string chosen = questions_->SaveFramelistFileAs(start, filter);
        if (chosen.empty()) return TSaveOutcome::Cancelled;
        target = SaveTarget(chosen, filter);
        std::error_code ec;
        // Every format asks before it replaces a file, not only the editor's own.
        if (!fs::exists(target.File, ec) || questions_->OverwriteFile(target.File)) break;
        start = chosen;
    }
    // The true-colour flag changes only when an ILDA filter was chosen.
    if (filter == ffIlda || filter == ffIldaTrueColor) src.IldaTrueColor = target.TrueColor;
    if (!editorDocument) {
        const std::string previous = src.FileName;
        if (!save(target.File)) return TSaveOutcome::Failed;
        // The name the source had before the save goes to the recent list.
        EnterRecentFramelist(previous);
        Notify(TWorkspaceEvent::SourcesChanged);
        return TSaveOutcome::Saved;
    }
    // The editor's document becomes an ordinary framelist under its new name; the editor starts
    // a new empty document of one frame as source 0.
    if (!save(target.File)) return TSaveOutcome::Failed;
    EnterRecentFramelist(target.File);
    // The saved document leaves its slot, and a fresh one-frame editor document takes that slot
    // under the structure lock.
    std::unique_ptr<TDisplayableObject> saved = std::move(sources_[index]);
    {
        auto lock = Timeline.StructureLock();
        Editor.ClearSelection();
        if (Editor.Controller) Editor.Controller->FinishDrawing();
        Editor.OwnSource = nullptr;
        Editor.Scenes = std::make_shared<TSceneList>();
        Editor.SceneIndex = 0;
        sources_[index] = std::make_unique<TDisplayableObject>(&Editor);
        Editor.InsertScenes(0, 1);
    }
    const std::string savedView = saved->FileName;
    // The saved document's view is copied out and re-entered under the same object once it sits in
    // its final slot.
    TFrameView view = frames_.Views[saved.get()];
    frames_.Views.erase(saved.get());
    // The show's scenes that played the editor's document now play the saved framelist, which
    // the show names by its file: the show changed.
    const bool used = Timeline.ScenesUsing(saved.get()) > 0;
    for (auto& t : Timeline.Tracks)
        for (auto& s : t->Scenes)
            if (s->Source.load() == saved.get()) s->Changed();
    // A tab already open on the saved file (searched from 1, the last match winning) is replaced;
    // otherwise the saved document is appended as a new tab.
    size_t at = sources_.size();
    for (size_t i = 1; i < sources_.size(); ++i)
        if (sources_[i]->GetFileName() == savedView) at = i;
    {
        auto lock = Timeline.StructureLock();
        if (at < sources_.size()) {
            // The open tab of the same file is replaced; its scenes take the saved document.
            Timeline.SourceClosed(sources_[at].get());
            frames_.Views.erase(sources_[at].get());
            sources_[at] = std::move(saved);
        } else {
            sources_.push_back(std::move(saved));
        }
        Timeline.SourceReopened(sources_[at].get());
    }
    frames_.Views[sources_[at].get()] = view;
    // The saved framelist's tab becomes current and is activated.
    current_ = int32_t(at);
    sources_[at]->Activate();
    if (used) EndEdit(TWorkspaceEvent::ScenesChanged);
    Notify(TWorkspaceEvent::SourcesChanged);
    return TSaveOutcome::Saved;
}

bool TWorkspace::SaveFramelist(bool as) {
    if (JobRunning() || !CurrentSourcePtr()) return false;
    return SaveSource(size_t(current_), as) == TSaveOutcome::Saved;
}

bool TWorkspace::AskChangedFramelists(const std::vector<size_t>& candidates) {
    std::vector<TDisplayableObject*> changed;
    std::vector<std::string> names;
    for (size_t i : candidates)
        if (i < sources_.size() && sources_[i]->IsModified()) {
            changed.push_back(sources_[i].get());
            // The editor's document is listed as "Unnamed"; the others are listed by file name.
            const bool own = sources_[i].get() == Editor.OwnSource || sources_[i]->GetFileName() == "Editor";
            names.push_back(own ? "Unnamed" : BaseName(sources_[i]->GetFileName()));
        }
    // Nothing changed, or nothing can be asked: the caller may go on.
    if (changed.empty() || !questions_) return true;
    TChangedFramelists dialog(names);
    // Each call finds the k-th changed object's index again, since an earlier save of the editor's
    // document can move it; an object no longer found counts as saved.
    dialog.Save = [&](size_t k) {
        // Saving the editor's document moves it, so each is found again by its object.
        for (size_t i = 0; i < sources_.size(); ++i)
            if (sources_[i].get() == changed[k]) return SaveSource(i, false) == TSaveOutcome::Saved;
        return true;
    };
    return questions_->ChangedFramelistsDialog(dialog);
}

void TWorkspace::RemoveSource(size_t index) {
    // Source 0 and indices past the end are ignored.
    if (index == 0 || index >= sources_.size()) return;
    std::unique_ptr<TDisplayableObject> gone;
    {
        auto lock = Timeline.StructureLock();
        Timeline.SourceClosed(sources_[index].get());
        if (File.CurrentFramelist == sources_[index].get()) File.CurrentFramelist = nullptr;
        gone = std::move(sources_[index]);
        sources_.erase(sources_.begin() + std::ptrdiff_t(index));
        // The tabs after the removed one renumber their TabIndex.
        for (size_t i = 0; i < sources_.size(); ++i)
            sources_[i]->TabIndex = int32_t(i);
        frames_.Views.erase(gone.get());
        // Removing the current tab, or one before it, moves current_ left but never below 0: with
        // current 3, removing 3 makes 2 current.
        if (current_ >= int32_t(index)) current_ = std::max(0, current_ - 1);
        if (Editor.Scenes == gone->Scenes) {
            // The editor goes back to the tab now selected before the source's scenes are freed.
            Editor.ClearSelection();
            if (Editor.Controller) Editor.Controller->FinishDrawing();
            sources_[size_t(current_)]->Activate();
        }
        // Freed while the lock is still held, after the editor has moved off its scenes.
        gone.reset();
    }
}

bool TWorkspace::CloseFramelist() {
    if (JobRunning() || current_ <= 0 || sources_.size() < 2) return false;
    const auto index = size_t(current_);
    TDisplayableObject* src = sources_[index].get();
    // A changed framelist is saved without a question; a cancelled save keeps it open.
    if (src->IsModified() && SaveSource(index, false) != TSaveOutcome::Saved) return false;
    // Counted before the removal; when any show scene uses the source, the close must be confirmed
    // and becomes an undo step.
    const int32_t users = Timeline.ScenesUsing(src);
    if (users > 0 && questions_ &&
        !questions_->Confirm("Scenes of the show use this framelist. Close it anyway?", "Close framelist"))
        return false;
    RemoveSource(index);
    if (users > 0) EndEdit(TWorkspaceEvent::ScenesChanged);
    Notify(TWorkspaceEvent::SourcesChanged);
    return true;
}

bool TWorkspace::CloseAllFramelists() {
    if (JobRunning() || sources_.size() < 2) return false;
    std::vector<size_t> all;
    for (size_t i = 0; i < sources_.size(); ++i)
        all.push_back(i);
    // Every tab, the editor's document included, is offered to the changed-framelists dialog, and
    // cancelling stops the close.
    if (!AskChangedFramelists(all)) return false;
    int32_t users = 0;
    // Users are counted only for tabs 1 and up, the ones that will be closed.
    for (size_t i = 1; i < sources_.size(); ++i)
        users += Timeline.ScenesUsing(sources_[i].get());
    if (users > 0 && questions_ &&
        !questions_->Confirm("Scenes of the show use these framelists. Close them anyway?",
                             "Close framelists"))
        return false;
    // Removing from the end keeps the remaining indices stable.
    while (sources_.size() > 1)
        RemoveSource(sources_.size() - 1);
    current_ = 0;
    if (users > 0) EndEdit(TWorkspaceEvent::ScenesChanged);
    Notify(TWorkspaceEvent::SourcesChanged);
    return true;
}

} // namespace corva
