#include "show/ShowFileHistory.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/FileIO.h"
#include "core/Settings.h"

namespace corva {

namespace fs = std::filesystem;

std::string TShowHistory::SnapshotName(int32_t index) const {
    return Folder + "/sic" + std::to_string(index);
}

void TShowHistory::MarkEdit(bool undoOrRedo) {
    Pending = true;
    fresh_ = false;
    if (!undoOrRedo) RedoLimit = Counter;
}

bool TShowHistory::WritePending() {
    if (!Pending) return true;
    // Written again even after a recovery point: the show may have changed since without an edit
    // of its own (a scene added by the program, not by a command).
    const TResult r = File.SaveShow(SnapshotName(Counter), TSaveMode::Snapshot);
    if (!r) {
        // The step stays pending; the next chance to write it tries again.
        LastFailure = r.Describe();
        return false;
    }
    ++Counter;
    Pending = false;
    fresh_ = false;
    return true;
}

bool TShowHistory::WriteRecoveryPoint() {
    if (!Pending || fresh_) return true;
    if (nameWritten_ != File.FileName) {
        TAtomicFile name;
        TResult r = name.Open(NameFile());
        if (r) {
            name.Write(File.FileName.data(), File.FileName.size());
            r = name.Commit();
        }
        if (r) nameWritten_ = File.FileName;
    }
    const TResult r = File.SaveShow(SnapshotName(Counter), TSaveMode::Snapshot);
    if (!r) {
        LastFailure = r.Describe();
        return false;
    }
    fresh_ = true;
    return true;
}

bool TShowHistory::Load(int32_t index) {
    const std::string keep = File.FileName;
    const TResult r = File.LoadShow(SnapshotName(index), TLoadMode::Snapshot);
    if (!r) {
        LastFailure = r.Describe();
        return false;
    }
    File.FileName = keep;
    File.Changed = true;
    MarkEdit(true);
    return true;
}

bool TShowHistory::Undo() {
    const int32_t before = Counter;
    const bool wasPending = Pending;
    // Without the snapshot of the state being left, redo could not come back to it.
    if (!WritePending()) return false;
    // The snapshot just written is the state being left: redo comes back to it. When there is
    // nothing to go back to, the counters stay as they were, the step still pending.
    const int32_t current = Counter > before ? Counter - 1 : Counter;
    if (current <= 0 || !Load(current - 1)) {
        Counter = before;
        Pending = wasPending;
        return false;
    }
    Counter = current - 1;
    return true;
}

bool TShowHistory::Redo() {
    if (Counter >= RedoLimit) return false;
    if (!Load(Counter + 1)) return false;
    ++Counter;
    return true;
}

bool TShowHistory::Recover() {
    std::error_code ec;
    fs::path newest;
    fs::file_time_type newestTime{};
    long newestIndex = -1;
    for (const auto& e : fs::directory_iterator(Folder, ec)) {
        const std::string name = e.path().filename().string();
        if (!e.is_regular_file(ec) || name.rfind("sic", 0) != 0) continue;
        const auto t = e.last_write_time(ec);
        // Snapshots written within one tick of the file clock have the same time: the later
        // step has the higher number.
        const long index = std::strtol(name.c_str() + 3, nullptr, 10);
        if (newest.empty() || t > newestTime || (t == newestTime && index > newestIndex))
            newest = e.path(), newestTime = t, newestIndex = index;
    }
    bool loaded = false;
    if (!newest.empty()) loaded = File.LoadShow(newest.string(), TLoadMode::Snapshot).Ok;
    if (loaded) {
        // The name of the show that was being edited, so that saving goes where the user expects;
        // a name that is no show file's (damaged, a folder) is not taken.
        std::ifstream in(NameFile(), std::ios::binary);
        std::string name(4096, '\0');
        in.read(name.data(), std::streamsize(name.size()));
        name.resize(size_t(in.gcount()));
        if (in.eof() && name.find('\0') == std::string::npos && name.find('\n') == std::string::npos &&
            (name.empty() || fs::is_regular_file(name, ec)))
            File.FileName = name;
    }
    CleanUp();
    return loaded;
}

void TShowHistory::CleanUp() {
    std::error_code ec;
    std::vector<fs::path> doomed;
    for (const auto& e : fs::directory_iterator(Folder, ec)) {
        if (!e.is_regular_file(ec)) continue;
        const std::string ext = UpperAscii(e.path().extension().string());
        if (ext.empty() || ext == ".TMP") doomed.push_back(e.path());
    }
    for (const auto& p : doomed)
        fs::remove(p, ec);
    Counter = 0;
    RedoLimit = 0;
    Pending = false;
    fresh_ = false;
    nameWritten_.reset();
}

TResult TShowHistory::Copy(int32_t clickedTrack) {
    TTimeline& t = File.Timeline;
    int64_t first = INT64_MAX, last = INT64_MIN;
    Copied.clear();
    auto span = [&](const TScene& s) {
        first = std::min<int64_t>(first, s.Start);
        last = std::max<int64_t>(last, int64_t(s.Start) + s.Length);
    };
    for (TScene* s : t.SelectedScenes) {
        span(*s);
        auto copy = std::make_unique<TScene>(&t);
        copy->CopyFrom(*s);
        Copied.push_back(std::move(copy));
    }
    for (TEffectScene* s : t.SelectedEffectScenes)
        span(*s);
    if (first == INT64_MAX) return TResult::Fail("", -1, "no scene is selected");
    BlockLength = int32_t(last - first);
    CopiedTrack = clickedTrack;
    NextKeyPaste = -1;
    TShowSaveOptions o;
    o.Offset = int32_t(first);
    return File.SaveShow(ClipboardName(), TSaveMode::Selection, o);
}

TResult TShowHistory::Paste(TPasteFrom from, int32_t mouseTime, int32_t clickedTrack) {
    TTimeline& t = File.Timeline;
    int32_t time = 0, trackOffset = 0;
    switch (from) {
    case TPasteFrom::Menu:
        time = mouseTime;
        if (Settings().relativecopy && CopiedTrack >= 0 && clickedTrack >= 0)
            trackOffset = clickedTrack - CopiedTrack;
        break;
    case TPasteFrom::Keyboard: {
        const TBaseEffect* edited = t.EditedEffect;
        if (NextKeyPaste >= 0 && edited == KeyPasteEffect) {
            time = NextKeyPaste;
        } else {
            const TScene* s = edited ? edited->Scene : nullptr;
            time = s ? s->End() : 0;
        }
        break;
    }
    case TPasteFrom::Toolbar:
        time = t.CursorTime;
        break;
    }
    t.ClearSelection();
    const TResult r = File.LoadShow(ClipboardName(), TLoadMode::Paste, time, trackOffset);
    if (from == TPasteFrom::Keyboard && r) {
        NextKeyPaste = int32_t(std::min<int64_t>(int64_t(time) + BlockLength, INT32_MAX));
        KeyPasteEffect = t.EditedEffect;
    } else {
        NextKeyPaste = -1;
    }
    return r;
}

TResult TShowHistory::SaveScenes(const std::string& file) {
    return File.SaveShow(file, TSaveMode::Selection, TShowSaveOptions{0, true, true});
}

TResult TShowHistory::AddShow(const std::string& file) {
    return File.LoadShow(file, TLoadMode::Add, 0, 0);
}

} // namespace corva
