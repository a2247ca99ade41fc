// Undo and redo through snapshots of the show, and copying and pasting scenes through a file,
// both in the program's temporary folder.
//
// Snapshots are whole shows written in snapshot mode as "sic0", "sic1", ... (no extension).
// The counter c counts the snapshots written; r is the redo limit. Every edit marks a snapshot as
// pending (and, unless it is an undo or redo, sets r := c); the pending snapshot is written before
// the edits that start something new (adding a scene, dropping frames, a crossfade marker, a new
// edited scene or effect) and before an undo.
//
// Copying writes the selected scenes and effect scenes to "scenes.tmp" with their times relative
// to the earliest of them; pasting reads that file in paste mode at a time and track offset.
//
// Threads: user-interface thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Result.h"
#include "show/ShowFile.h"

namespace corva {

class TShowHistory {
public:
    // folder: where snapshots and the scene copy live (the temporary folder).
    TShowHistory(TShowFile& file, std::string folder) : File(file), Folder(std::move(folder)) {}

    // ---- undo and redo
    // An edit happened; undoOrRedo for the edits that undo and redo themselves make.
    void MarkEdit(bool undoOrRedo = false);
    // Writes the pending snapshot, if any (the timeline's OnSnapshot and the selection callback);
    // false, with the step still pending and the reason in LastFailure, when it cannot be written.
    bool WritePending();
    bool CanUndo() const { return Counter > 0; }
    bool CanRedo() const { return Counter < RedoLimit; }
    // Both fail, leaving the show and the counters as they were, when a snapshot cannot be
    // written or read.
    bool Undo();
    bool Redo();
    // After an edit: writes the state where the pending snapshot goes, without closing the step,
    // so that a start after a crash finds the latest edit; once per edit. Also keeps the show's
    // file name beside the snapshots. false when it cannot be written (the step stays pending).
    bool WriteRecoveryPoint();
    // Start-up: loads the newest snapshot an earlier run left, with the file name of the show it
    // was, then removes every file without extension and every ".TMP" file of the folder; true when
    // a snapshot was loaded.
    bool Recover();
    // Removes the snapshots and temporary files (shut-down).
    void CleanUp();
    std::string SnapshotName(int32_t index) const;

    // ---- copy and paste
    enum class TPasteFrom { Menu, Keyboard, Toolbar };
    // Copies the selected scenes and effect scenes; clickedTrack is the track clicked when the
    // copy came from the track's context menu (-1 otherwise).
    TResult Copy(int32_t clickedTrack = -1);
    // Pastes "scenes.tmp": from the context menu at mouseTime, with the track offset of
    // "relativecopy"; from the keyboard after the edited scene (and then after the block pasted
    // before); from the toolbar at the play cursor. The pasted items end up selected.
    TResult Paste(TPasteFrom from, int32_t mouseTime = 0, int32_t clickedTrack = -1);
    // "Sa&ve scenes": the selection with absolute times.
    TResult SaveScenes(const std::string& file);
    // "Add sho&w": another show into this one at time 0 and track 0.
    TResult AddShow(const std::string& file);
    std::string ClipboardName() const { return Folder + "/scenes.tmp"; }

    TShowFile& File;
    std::string Folder;
    int32_t Counter = 0, RedoLimit = 0;
    bool Pending = false;
    std::string LastFailure;
    // In-memory copies of the copied scenes.
    std::vector<std::unique_ptr<TScene>> Copied;
    int32_t CopiedTrack = -1;
    int32_t BlockLength = 0;

private:
    bool Load(int32_t index);
    std::string NameFile() const { return Folder + "/showname.tmp"; }
    // The recovery point of the last edit is written.
    bool fresh_ = false;
    std::optional<std::string> nameWritten_; // the file name beside the snapshots, once written
    // The end of the last keyboard paste while the edited effect stays the same.
    int32_t NextKeyPaste = -1;
    const TBaseEffect* KeyPasteEffect = nullptr;
};

} // namespace corva
