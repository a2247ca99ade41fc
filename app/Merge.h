// Framelist merging: the frames a show plays from several framelists go into one new framelist,
// and the show's scenes are renumbered to play from it.
//
// Only frames some scene plays are taken (each once), source after source in the given order and
// in frame order within a source. A scene's range is taken from its lower to its upper frame
// (a backward range plays the same frames), limited to the frames the source has.
//
// Threads: user-interface thread only; the renumbering holds the timeline's structure lock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/Result.h"
#include "editor/DisplayableObject.h"
#include "show/Timeline.h"

namespace corva {

// The merged framelist's format, as the release dialog offers it.
enum class TMergeFormat { Fra, IldaRgb, Ilda, Flc, Flx, Fla };

struct TMergeFormatInfo {
    TMergeFormat Format;
    const char* Key;       // the command line's name: "fra", "ild-rgb", ...
    const char* Caption;   // the dialog's entry
    const char* Extension; // with its point
};
const std::vector<TMergeFormatInfo>& MergeFormats();
const TMergeFormatInfo& MergeFormatInfo(TMergeFormat f);

// Scenes of these kinds play frames of their source (play frames, pause, the two morphs and the
// show from a framelist).
bool TakesFrames(uint8_t kind);

// The sources the show's scenes take frames from, each once, in the order the tracks and their
// scenes first name them.
std::vector<IFrameSource*> UsedSources(const TTimeline& timeline);

// What one merge changed in the show, so that a release that fails later can put it back.
struct TRenumbered {
    TScene* Scene = nullptr;
    IFrameSource* Source = nullptr;
    int32_t FirstFrame = 0, LastFrame = 0;
};

class TMerge {
public:
    // editor: the frame editor the new framelist is bound to (none: a source of its own scenes).
    TMerge(TTimeline& timeline, TEditorProg* editor) : Timeline(timeline), Editor(editor) {}

    // Marks the played frames of sources: InUse, then NewIndex (-1 for frames left out).
    // Returns the number of frames of the merged framelist.
    int32_t Mark(const std::vector<IFrameSource*>& sources);
    // The new source of copies of the frames in use, in the order of their NewIndex.
    std::unique_ptr<TDisplayableObject> Build(const std::vector<IFrameSource*>& sources);
    // Every frame-taking scene on one of sources plays from target instead; the old state of every
    // changed scene is kept in Renumbered.
    void Renumber(const std::vector<IFrameSource*>& sources, IFrameSource* target);
    // Puts back what Renumber changed.
    void Restore();

    // The whole merge: mark, build, save to file (its extension gives the format; trueColor for
    // ILDA true-colour sections), renumber. The new source is in out; on failure the show is as it
    // was and out is empty.
    TResult Run(const std::vector<IFrameSource*>& sources, const std::string& file, bool trueColor,
                std::unique_ptr<TDisplayableObject>& out);

    // Progress: the phase's text ("checking scenes", ...) and the phase's percentage.
    std::function<void(const std::string& phase, int percent)> OnProgress;

    TTimeline& Timeline;
    TEditorProg* Editor;
    // Per source (in the order given to Mark): per frame InUse and NewIndex.
    std::vector<std::vector<bool>> InUse;
    std::vector<std::vector<int32_t>> NewIndex;
    std::vector<TRenumbered> Renumbered;

private:
    void Phase(const std::string& text, int percent) const {
        if (OnProgress) OnProgress(text, percent);
    }
    int SourceIndex(const std::vector<IFrameSource*>& sources, IFrameSource* s) const;
};

} // namespace corva
