// Show files: the chunk file of a show (.shw, also .ani and .mrs), packaged shows, and the same
// reader and writer for saving a selection, the scene clipboard and undo snapshots.
//
// Chunks (16-byte header 0, tag, size, 1; no file header), in the order written: per track 42
// (size 1, two payload bytes: disabled, selected), per scene 10 (scene record), 21 (effect
// record), 24 (effect extension), 50 or 51 (text); per effect track 46, each collection a 60
// (size 32, 33 payload bytes, then its single effects 70..74); per projector of the track 242.
// Then per logical projector 310 with its devices 316/317, and 510 remark, 530 song, 550 length
// and markers, 560 show information, 540 font. Older files also hold 20, 40, 41, 45, 240 and 311.
// A packaged show is one chunk 4710 whose payload is a show file.
//
// Readers trust no size or count: a chunk that runs past the end of the file (or of the packaged
// chunk) ends the reading, every string stays inside its chunk, and sub-chunk lists stop at the
// end of the data or at a chunk that belongs to the top level. A chunk that cannot be used
// records its code (113..129) in the error state and the reading goes on.
//
// Error codes while reading: 113 scene (10), 114 effect record (20, 21), 115 effect extension
// (24), 116 text (50, 51), 117 track (40, 41, 42), 118 effect track (45, 46), 119 collection
// (60), 120 single effect (70..74), 121 track projector (240, 242), 122 logical projector (310),
// 123 device entry (311, 316, 317), 124 remark (510), 125 song (530), 126 vector font file,
// 127 font, 128 length and markers (550), 129 show information (560).
// While saving: 1 selection scan, 2 a scene, 3 an effect track, 222 a projector assignment, 31 a
// track, 5 a logical projector, 6 the tail, 7 the file itself (written, synced and renamed).
//
// Threads: user-interface thread only; loading holds the timeline's structure lock throughout.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/Result.h"
#include "show/Timeline.h"

namespace corva {

enum class TSaveMode { Full, Selection, Snapshot, Export };
enum class TLoadMode { Plain, Add, Paste, Snapshot };

// What the reader asks of the program to give a scene its framelist.
struct TFramelistQuery {
    enum TKind {
        Editor, // the editor's own framelist (stored name "Editor")
        Open,   // open File, an existing file, or reuse the source already open under that name
        Ask,    // let the user choose a file; File is the stored name's file name for the dialog
    };
    TKind Kind = Open;
    std::string File;
    std::string Stored;    // the name as the show file holds it
    bool IldaShow = false; // kind 9: the framelist is shown as "Show from ILDA framelist"
};
// Returns the source, or none ("not found"). The command line answers none to everything.
using TFramelistFinder = std::function<IFrameSource*(const TFramelistQuery&)>;

// The font of text scenes (tag 540).
struct TShowFont {
    bool VectorFont = false; // a vector font file in the fonts folder, else a system font
    int32_t Size = 0;
    uint8_t Charset = 0;
    uint8_t Style = 0; // bold, italic, underline, strikeout as bits 0..3
    std::string Name;  // for a vector font its file name without folder
};

// A failure met while reading: its code, the chunk's offset and what went wrong.
struct TShowFileProblem {
    int32_t Code = 0;
    int64_t Offset = 0;
    std::string What;
};

struct TShowSaveOptions {
    int32_t Offset = 0;       // selection mode: subtracted from every start
    bool FromDialog = false;  // a path into the temporary folder is redirected
    bool IncludeMusic = true; // export mode: the song is written only with this
};

// The show's file state beside the timeline: what the main window keeps and the file stores.
class TShowFile {
public:
    explicit TShowFile(TTimeline& timeline) : Timeline(timeline) {}

    using TSaveOptions = TShowSaveOptions;
    // Writes the show atomically; a failure leaves the old file and reports
    // "An error (%d) occured while saving" through OnStatus and in the result.
    TResult SaveShow(const std::string& file, TSaveMode mode, const TSaveOptions& options);
    TResult SaveShow(const std::string& file, TSaveMode mode = TSaveMode::Full) {
        return SaveShow(file, mode, TShowSaveOptions());
    }
    // The show's bytes as SaveShow writes them (no file, no backups, nothing renamed).
    // error: the writer's error code, 0 when the bytes are complete.
    std::vector<uint8_t> ShowBytes(TSaveMode mode, const TShowSaveOptions& options = TShowSaveOptions(),
                                   int32_t* error = nullptr);

    // Reads a show (a ".SHO" name goes to the legacy reader in plain mode). Fails only when the
    // file cannot be read or is no chunk file, and then leaves the timeline as it was; problems
    // inside it are in Problems and the error state.
    TResult LoadShow(const std::string& file, TLoadMode mode = TLoadMode::Plain, int32_t timeOffset = 0,
                     int32_t trackOffset = 0);
    // Reads a show held in memory; name is used in messages.
    void LoadShowBytes(const std::vector<uint8_t>& bytes, const std::string& name, TLoadMode mode,
                       int32_t timeOffset = 0, int32_t trackOffset = 0);
    // The legacy ".SHO" reader.
    TResult ImportLegacyShow(const std::string& file);
    // The same on a file's bytes in memory; name is used in messages and becomes FileName.
    void ImportLegacyShowBytes(const uint8_t* data, size_t size, const std::string& name);

    TTimeline& Timeline;
    TFramelistFinder FindFramelist;
    // Tag 530 outside add mode: the song to load.
    std::function<void(const std::string& file)> LoadSong;
    // Tag 540 outside add mode: applies the font; returns 0, or 126/127 when the default font
    // had to be used instead.
    std::function<int32_t(const TShowFont& font)> ApplyFont;
    // The status label's text ("An error (%d) occured while saving").
    std::function<void(const std::string& text)> OnStatus;
    // A message box: text and caption.
    std::function<void(const std::string& text, const std::string& caption)> OnMessage;

    std::string FileName; // the show's file name
    int32_t BeginMarker = 0, EndMarker = 100;
    std::u32string ShowInfo;
    TShowFont Font;
    bool Changed = false;
    // Legacy import: the main window's current framelist.
    IFrameSource* CurrentFramelist = nullptr;
    // The scenes and effect scenes the last load in add or paste mode created.
    std::vector<TScene*> Loaded;
    std::vector<TShowFileProblem> Problems;

private:
    // Reads the records of a legacy show file of fileSize bytes, of which data holds at least
    // every record read.
    void ImportLegacyRecords(int64_t fileSize, const uint8_t* data, const std::string& name);
};

// Whether bytes can be a show file at all: a first chunk with a whole header that fits. A load
// checks this before it clears anything.
TResult CheckShowBytes(const std::vector<uint8_t>& bytes, const std::string& name);

// Reads a show into the timeline in plain mode (the command line's and the renderer's way in).
TResult LoadShowFile(TTimeline& timeline, const std::string& file, const TFramelistFinder& finder);

// Wraps a show file's bytes into a packaged show (one chunk 4710).
std::vector<uint8_t> PackageShow(const std::vector<uint8_t>& show);

// "a.shw" -> "a.~shw": the name a backup of file gets.
std::string BackupName(const std::string& file);

} // namespace corva
