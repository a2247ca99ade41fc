// The workspace's commands that take the whole show somewhere else: the release and "Save output
// to file".
#include <algorithm>

#include "app/JobProgress.h"
#include "app/Release.h"
#include "app/SaveOutput.h"
#include "app/Workspace.h"
#include "core/Progress.h"
#include "core/Settings.h"

namespace corva {

namespace {

// Long jobs report through the process-wide progress callback too (framelist savers): while one
// runs, that goes to the job's file bar.
struct TProgressRoute {
    // Installs the route only when a progress object is given and no process-wide callback is set
    // yet, so an outer route stays in place. The lambda keeps the raw pointer, so the progress
    // object must outlive this route.
    explicit TProgressRoute(IJobProgress* progress) : active(progress && !HasProgress()) {
        if (active) SetProgress([progress](void*, int percent) { progress->Percent(percent); }, nullptr);
    }
    ~TProgressRoute() {
        // Clears the callback only if this instance installed it, leaving any earlier route
        // untouched.
        if (active) SetProgress({}, nullptr);
    }
    // Copying is deleted so that two destructors can never both clear the one callback.
    TProgressRoute(const TProgressRoute&) = delete;
    TProgressRoute& operator=(const TProgressRoute&) = delete;
    bool active;
};

} // namespace

// Builds the dialog's choice from the sources the timeline uses, asks, turns the answer into a
// request and runs Release, reporting the outcome in the status line. Returns false when the
// command is disabled, there is no question interface, the user cancels or the release fails.
bool TWorkspace::ReleaseShow(IJobProgress* progress) {
    if (!Enabled(TCommand::ReleaseShow) || !questions_) return false;
    const std::vector<IFrameSource*> used = UsedSources(Timeline);
    TReleaseChoice choice;
    // The first source is listed as "Unnamed" while it has no saved name; every other source
    // appears under its file name.
    for (IFrameSource* s : used)
        choice.Framelists.push_back(s == sources_.front().get() && sources_.front()->SavedName.empty()
                                        ? std::string("Unnamed")
                                        : s->GetFileName());
    // One merge flag per listed framelist, all off by default; they are matched back to `used` by
    // index.
    choice.Merge.assign(used.size(), false);
    choice.Name = DefaultReleaseName(File.FileName);
    choice.HasMusic = !Timeline.SongFile.empty();
    choice.IncludeMusic = choice.HasMusic;
    if (!questions_->AskRelease(choice)) return false;

    TReleaseRequest request;
    request.Name = choice.Name;
    request.Format = choice.Format;
    // Music is requested only when the timeline has a song, whatever the dialog returned for
    // IncludeMusic.
    request.IncludeMusic = choice.HasMusic && choice.IncludeMusic;
    // Bounded by both sizes: extra flags are ignored, and missing flags count as not merged.
    for (size_t i = 0; i < used.size() && i < choice.Merge.size(); ++i)
        if (choice.Merge[i]) request.Merge.push_back(used[i]);
    // If several framelist scenes have a source, the last one met in track and scene order sets
    // IldaShowFile.
    if (Timeline.FramelistShow())
        for (auto& t : Timeline.Tracks)
            for (auto& s : t->Scenes)
                if (IFrameSource* src = s->Source.load(); s->SceneKind == skShowFromFramelist && src)
                    request.IldaShowFile = src->GetFileName();
    TReleaseReport report;
    if (const TResult r = Release(request, progress, &report); !r) {
        SetStatus(r.Describe());
        return false;
    }
    SetStatus("Released to " + report.Folder);
    return true;
}

// Wires the release's callbacks to this workspace and runs it inside a job. Sources are closed or
// added through the callbacks. SourcesChanged is sent afterwards if any were, even when the run
// fails.
TResult TWorkspace::Release(const TReleaseRequest& request, IJobProgress* progress, TReleaseReport* report) {
    if (!Enabled(TCommand::ReleaseShow)) return TResult::Fail(request.Name, -1, "the show cannot be released now");
    TRelease release(Timeline, &Editor);
    release.WriteShow = ExportShowWriter(File);
    // Merged framelists with unsaved changes are offered for saving before they leave; Cancel
    // keeps them all open.
    release.OfferModified = [this](const std::vector<TDisplayableObject*>& modified) {
        // Without a question interface the answer is false, the same as Cancel.
        if (!questions_) return false;
        std::vector<std::string> names;
        for (TDisplayableObject* d : modified)
            names.push_back(d->FileName.empty() || d->FileName == "Editor" ? "Unnamed" : d->GetFileName());
        switch (questions_->ChangedFramelists(names)) {
        case TAnswer::Cancel: return false;
        case TAnswer::No: return true;
        case TAnswer::Yes: break;
        }
        for (TDisplayableObject* d : modified) {
            // Under its own file: a save in export mode (the release's own copies, the merged
            // framelist written into the staging folder) leaves SavedName elsewhere.
            const bool unnamed = d->FileName.empty() || d->FileName == "Editor";
            const std::string name = unnamed ? questions_->SaveFramelistFile("Unnamed") : d->FileName;
            // An empty name from the save dialog stops the release like Cancel. Framelists already
            // saved earlier in this loop stay saved.
            if (name.empty()) return false;
            if (const TResult r = d->Save(name); !r) {
                SetStatus(r.Describe());
                return false;
            }
        }
        return true;
    };
    bool sourcesChanged = false;
    release.CloseSource = [this, &sourcesChanged](IFrameSource* s) {
        // The editor's own document is never closed: the editor works in it.
        if (s == sources_.front().get()) return;
        // Sources are found by pointer; a source not in the list is ignored.
        auto it = std::find_if(sources_.begin(), sources_.end(), [s](const auto& p) { return p.get() == s; });
        if (it == sources_.end()) return;
        const int32_t index = int32_t(it - sources_.begin());
        {
            // Only the erase runs under the timeline's structure lock; the current index is
            // adjusted after the lock is released.
            auto lock = Timeline.StructureLock();
            sources_.erase(it);
        }
        // Keeps current_ on the same entry or the one before it. For example, current 3 with index
        // 1 closed gives 2; closing index 3 itself gives 2; current 0 with index 0 closed stays 0.
        if (current_ >= index) current_ = std::max(0, current_ - 1);
        sourcesChanged = true;
    };
    release.AddSource = [this, &sourcesChanged](std::unique_ptr<TDisplayableObject> s) {
        // A source added by the release becomes the current one.
        sources_.push_back(std::move(s));
        current_ = int32_t(sources_.size()) - 1;
        sourcesChanged = true;
    };
    release.StopRequested = [progress] { return progress && progress->StopRequested(); };
    release.OnProgress = [progress](const std::string& file, const std::string& phase, int percent) {
        if (!progress) return;
        progress->Show(phase, file);
        progress->Percent(percent);
    };

    // Merging renumbers the show's scenes: that is an edit of the show.
    if (!request.Merge.empty()) BeginEdit();
    BeginJob(request.Name);
    TResult r;
    {
        // The route is scoped to Run, so the process-wide callback is cleared before EndJob.
        TProgressRoute route(progress);
        r = release.Run(request, report);
    }
    EndJob();
    if (r && !request.Merge.empty()) EndEdit(TWorkspaceEvent::ScenesChanged);
    if (sourcesChanged) Notify(TWorkspaceEvent::SourcesChanged);
    return r;
}

bool TWorkspace::CanSaveOutput() const { return !JobRunning(); }

bool TWorkspace::SaveOutput(IJobProgress* progress) {
    if (!CanSaveOutput() || !questions_) return false;
    // The dialog opens on the filter that matches the default export format setting.
    int32_t filter = ExportFilterIndex(Settings().defformatExport);
    const TOutputFile target = AskOutputFile(*questions_, filter);
    // An empty file means the dialog was cancelled; no status is set.
    if (target.File.empty()) return false;
    if (const TResult r = SaveOutputTo(target, progress); !r) {
        SetStatus(r.Describe());
        return false;
    }
    return true;
}

TResult TWorkspace::SaveOutputTo(const TOutputFile& target, IJobProgress* progress) {
    // Checked again because this can be called directly, without SaveOutput.
    if (!CanSaveOutput()) return TResult::Fail(target.File, -1, "another job runs");
    const TSettingsValues& s = Settings();
    TRecordOptions options;
    // Records only the play range, with scan speed, no-return and correction read from the
    // settings once, before the job starts.
    options.From = playStart_;
    options.To = playEnd_;
    options.ScanSpeed = s.scanspeed.load();
    options.NoReturn = s.noreturn.load();
    options.UseCorrection = s.useUGCOnExport;
    BeginJob(target.File);
    TResult r;
    {
        TProgressRoute route(progress);
        r = RecordOutputFile(Timeline, target, options, progress);
    }
    EndJob();
    return r;
}

} // namespace corva
