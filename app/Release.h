// "Create releaseable show": a folder named after the release below the release folder with the
// framelists the show uses (copied each under its own name, or merged into one "NAME_list"
// framelist), the song when asked for, the framelist of a show built on one ILDA file, and the
// show itself packaged as "NAME.mrs" (one chunk 4710 holding the show file written in export mode).
//
// The release is built in a fresh folder beside its final place and then takes that place in one
// step, so a release that fails leaves an earlier release of the same name as it was, and
// releasing again leaves no files of the earlier release behind. A failure before that step also
// puts the show's scenes back on their own framelists.
//
// Export mode is on for the whole release: saving a framelist into the release does not rename
// the open framelist.
//
// Threads: user-interface thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/Merge.h"
#include "core/Result.h"
#include "show/ShowFile.h"

namespace corva {

// Why a release name cannot be used ("" when it can): it must not be empty and must stay inside
// the release folder (no "/", "\", ".." and no control characters).
std::string ReleaseNameProblem(const std::string& name);

// The name the release dialog starts with: the show's file name without folder and extension.
std::string DefaultReleaseName(const std::string& showFile);

// The file name a copied source gets in the release: its own file name, or "unnamed.fra" for the
// editor's own document and a source without a file.
std::string ReleasedFileName(IFrameSource* source);

// What writing the frames of sources into a merged framelist of this format and reading it back
// would change ("colours", "repeats", ...), found by doing it in the scratch folder; empty when
// the format holds the frames as the show plays them.
std::vector<std::string> MergeFormatLosses(const std::vector<IFrameSource*>& sources, TMergeFormat format,
                                           const std::string& scratchFolder);

using TReleaseShowWriter = std::function<TResult(std::vector<uint8_t>& bytes, bool includeMusic)>;
// The release's show writer for the show of file: its bytes in export mode; a failure the writer
// recorded in the error state is reported, not packaged.
TReleaseShowWriter ExportShowWriter(TShowFile& file);

struct TReleaseRequest {
    std::string Name;
    // The used sources to merge (the checked ones, in the dialog's order); the other used sources
    // are copied. Empty: no merged framelist.
    std::vector<IFrameSource*> Merge;
    TMergeFormat Format = TMergeFormat::Fra;
    bool IncludeMusic = false;
    // The framelist file of a show built directly on one ILDA file ("" when the show is not).
    std::string IldaShowFile;
};

// What the release dialog shows and the user chooses: the used framelists by file name (checked
// ones are merged, in this order), the merged framelist's format, the release's name and the music.
struct TReleaseChoice {
    std::vector<std::string> Framelists;
    std::vector<bool> Merge;
    TMergeFormat Format = TMergeFormat::Fra;
    std::string Name;
    bool HasMusic = false; // "Include music" can be checked
    bool IncludeMusic = false;
};

struct TReleaseReport {
    std::string Folder;             // the release's folder
    std::string Package;            // NAME.mrs
    std::string MergedFile;         // NAME_list.ext, "" when nothing was merged
    std::vector<std::string> Files; // every file written, by its name in the folder
};

class TRelease {
public:
    TRelease(TTimeline& timeline, TEditorProg* editor) : Timeline(timeline), Editor(editor) {}

    // Writes the show in export mode (sources as ".\" and their file name; the song only with
    // includeMusic) into bytes. A failure of the writer must be reported, not returned as bytes.
    TReleaseShowWriter WriteShow;
    // Cleaning up after a merge: the merged sources that are modified are offered for saving (the
    // open-framelists dialog); false when the user cancelled, which keeps every merged source open.
    // Unset: nothing is saved and the merged sources stay open.
    std::function<bool(const std::vector<TDisplayableObject*>& modified)> OfferModified;
    // A merged source is closed: its tab goes and it is freed (after the show forgot it).
    std::function<void(IFrameSource* source)> CloseSource;
    // The merged framelist gets a tab and becomes the current one. Unset: it stays in NewSource.
    std::function<void(std::unique_ptr<TDisplayableObject> source)> AddSource;
    // Progress: the file line, the phase's text and its percentage.
    std::function<void(const std::string& file, const std::string& phase, int percent)> OnProgress;
    // Asked between the steps until the release takes its place (Esc): true stops it with nothing
    // written and the show as it was.
    std::function<bool()> StopRequested;

    // The folder the release folders go into; ReleaseFolder() when empty.
    std::string Root;

    // The whole release. Failures of saving, copying and writing are returned (wrapping the show
    // also records error 112).
    TResult Run(const TReleaseRequest& request, TReleaseReport* report = nullptr);

    TTimeline& Timeline;
    TEditorProg* Editor;
    // The merged framelist when AddSource is unset.
    std::unique_ptr<TDisplayableObject> NewSource;
};

} // namespace corva
