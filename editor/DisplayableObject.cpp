/*
 * Opens, saves and serves the frames of one framelist or editor document shown in a tab. A source
 * either keeps a plain framelist in its TAnim, or is bound to the editor and holds one TGRScene
 * per frame in a scene list held through a shared_ptr, which the editor may share; GetFrame,
 * CopyFrame and PlayFrame then hand out the scenes' rendered output frames instead of the
 * framelist's. Loading a plain framelist while an editor exists turns every frame into a scene by
 * pointing the editor at this source's list for the duration of the loop. A .FRA document is a
 * chunk stream of records, each an optional native frame plus a scene, followed by layer chunks.
 * Saving picks .FRA or a framelist format from the file's name and makes a backup first; free
 * functions give the command line the same reading and writing on plain TAnim framelists.
 */
#include "editor/DisplayableObject.h"

#include <filesystem>

#include "core/Chunks.h"
#include "core/Error.h"
#include "core/FileIO.h"
#include "core/Progress.h"
#include "core/Settings.h"
#include "editor/Shapes.h"

namespace corva {

namespace fs = std::filesystem;

// A function-local static, so every caller reads and sets the same flag; Save consults it to
// decide whether FileName and Modified change.
bool& ExportMode() {
    static bool exporting = false;
    return exporting;
}

TDisplayableObject::TDisplayableObject(TEditorProg* editor)
    : Editor(editor), Framelist(std::make_unique<TAnim>()) {
    // Layers are named Layer1, Layer2 and so on, and only the first starts as the current one.
    for (size_t i = 0; i < Layers.size(); ++i) {
        Layers[i].Name = "Layer" + std::to_string(i + 1);
        Layers[i].Editor = editor;
        Layers[i].IsCurrent = i == 0 ? 1 : 0;
    }
    // The first source made for an editor that has no own source becomes it and shares the
    // editor's scene list; every later source gets a fresh empty list and switches the editor to
    // it at scene 0.
    if (editor && !editor->OwnSource) {
        editor->OwnSource = this;
        Scenes = editor->Scenes;
        FileName = "Editor";
    } else {
        Scenes = std::make_shared<TSceneList>();
        if (editor) {
            editor->Scenes = Scenes;
            editor->SceneIndex = 0;
        }
    }
}

TDisplayableObject::~TDisplayableObject() {
    if (Editor) {
        if (Editor->OwnSource == this) Editor->OwnSource = nullptr;
        // The editor must not keep working in a list whose frames go away with this source.
        if (Editor->Scenes == Scenes) {
            Editor->ClearSelection();
            // When this was the own source, OwnSource was just reset, so the editor falls back to
            // a new empty list.
            Editor->Scenes = Editor->OwnSource ? Editor->OwnSource->Scenes : std::make_shared<TSceneList>();
            Editor->SceneIndex = 0;
        }
    }
    // Scenes go before the framelist whose frames they edit.
    if (Scenes.use_count() == 1) Scenes->clear();
}

TFrameObj* TDisplayableObject::GetFrame(int index) {
    if (Bound()) {
        // Bound means an editor is attached or scenes exist; an index outside the scene list gives
        // nullptr rather than a frame.
        if (index < 0 || index >= int(Scenes->size())) return nullptr;
        return (*Scenes)[size_t(index)]->GetOutput();
    }
    return Framelist->GetFrame(index);
}

int TDisplayableObject::GetFrameCount() {
    return Bound() ? int(Scenes->size()) : Framelist->GetFrameCount();
}

bool TDisplayableObject::CopyFrame(int index, TFrameObj& dest) {
    if (Bound()) {
        // An out-of-range index leaves dest untouched and reports false.
        if (index < 0 || index >= int(Scenes->size())) return false;
        (*Scenes)[size_t(index)]->CopyOutput(dest);
        return true;
    }
    return IFrameSource::CopyFrame(index, dest);
}

TFrameObj* TDisplayableObject::PlayFrame(int index, TFrameObj& snapshot) {
    // An unbound source has no scene to re-render, so its framelist frame is handed out as it is.
    if (!Bound()) return GetFrame(index);
    if (index < 0 || index >= int(Scenes->size())) return nullptr;
    // An edit re-renders the scene's output frame in place: the play cycle walks its own copy.
    TGRScene* scene = (*Scenes)[size_t(index)].get();
    scene->CopyOutput(snapshot);
    snapshot.Render = RenderSceneProc;
    snapshot.SourceScene = scene;
    // The release store pairs with any acquire load of Dirty, so a reader that sees false also
    // sees the points CopyOutput wrote.
    snapshot.Dirty.store(false, std::memory_order_release);
    return &snapshot;
}

bool TDisplayableObject::IsModified() const {
    // The source's own flag covers changes that belong to no scene; otherwise any single modified
    // scene makes the document modified.
    if (Modified) return true;
    for (const auto& s : *Scenes)
        if (s->Modified) return true;
    return false;
}

void TDisplayableObject::DrawFrame(int index, ICanvas& canvas, int width, int height, int left, int top,
                                   bool highlighted) {
    if (TFrameObj* f = GetFrame(index)) f->Draw(canvas, width, height, left, top, highlighted);
}

void TDisplayableObject::Activate() {
    // Without an editor there is no list to switch, so nothing happens.
    if (!Editor) return;
    Editor->Scenes = Scenes;
    Editor->SceneIndex = 0;
    Editor->ClearSelection();
    int32_t current = 0;
    bool found = false;
    for (size_t i = 0; i < Layers.size(); ++i) {
        Editor->Layers[i].Name = Layers[i].Name;
        Editor->Layers[i].Active = Layers[i].Active.load();
        Editor->Layers[i].Visible = Layers[i].Visible.load();
        // The first layer flagged current wins; when none is flagged, layer 0 becomes current.
        if (!found && Layers[i].IsCurrent) current = int32_t(i), found = true;
    }
    CurrentLayer = current;
    Editor->SelectLayer(current);
}

TResult TDisplayableObject::Load(const std::string& file) {
    // The scenes of an earlier load edit frames of the framelist that is about to be replaced.
    if (Editor) Editor->ClearSelection();
    // The old scenes are dropped before either loader runs, so a failed load leaves the source
    // with no scenes.
    Scenes->clear();
    // Only the file's own name chooses the format, never a folder on its path.
    if (UpperAscii(fs::path(file).filename().string()).find(".FRA") != std::string::npos) {
        TResult r = ReadFra(file);
        FileName = file;
        return r;
    }
    // A failed framelist load returns before FileName and IldaTrueColor change.
    TResult r = Framelist->LoadFromFile(file);
    if (!r) return r;
    IldaTrueColor = Framelist->HasColorTable;
    FileName = file;
    if (Editor) {
        // Every frame becomes a scene of this source.
        std::shared_ptr<TSceneList> editorScenes = Editor->Scenes;
        // Pointing the editor at this source's list makes EditFrame work on it; the editor's own
        // list is put back after the loop.
        Editor->Scenes = Scenes;
        for (int32_t i = 0; i < Framelist->GetFrameCount(); ++i) {
            TFrameObj* f = Framelist->GetFrame(i);
            // Frames the framelist cannot give are skipped, and each frame is loaded before the
            // editor takes it.
            if (!f) continue;
            f->EnsureLoaded();
            Editor->EditFrame(f);
        }
        Editor->Scenes = editorScenes;
    }
    return TResult::Success();
}

namespace {

// The frame a scene was opened on, when the scene still shows just that frame, whole: saved as it
// is rather than as its render, whose blanked moves to and from the centre every later render adds
// again (a framelist opened and saved every day would grow by them).
TFrameObj* UneditedFrame(TGRScene& s) {
    // Each condition must hold: exactly one object, a native frame, that object a native line that
    // is not expanded, lies on a visible layer, draws from the scene's own native frame and spans
    // all of it. For a 120-point frame that means FirstIndex 0 and LastIndex 119; anything else
    // gives nullptr and the scene's render is saved instead.
    if (s.Objects.size() != 1 || !s.NativeFrame || s.Objects[0]->Kind() != TGRKind::NativeLine)
        return nullptr;
    const auto* line = static_cast<const TGRNativeLine*>(s.Objects[0].get());
    if (line->Expanded || !line->OnVisibleLayer() || line->SourceFrame != s.NativeFrame ||
        line->FirstIndex != 0 || line->LastIndex != s.NativeFrame->Count - 1)
        return nullptr;
    return s.NativeFrame;
}

// Keeps an existing file under its backup name: the extension becomes ".~" and the old
// extension without its point. The file itself stays until the new one replaces it (its frames
// may still be read from it); a backup that cannot be made stops the save.
TResult MakeBackup(const std::string& file) {
    std::error_code ec;
    // With backups switched off, or no regular file yet (an error counts as none), there is
    // nothing to keep and the save goes on.
    if (!Settings().backups || !fs::is_regular_file(file, ec)) return TResult::Success();
    fs::path p(file);
    std::string ext = p.extension().string();
    // The extension loses its point before it is appended: "show.ild" gives "ild" and the backup
    // "show.~ild"; a name without extension gets ".~".
    if (!ext.empty()) ext = ext.substr(1);
    fs::path backup = p;
    backup.replace_extension(".~" + ext);
    // An older backup is removed first, and a failure to remove it is ignored, since ec is
    // cleared.
    fs::remove(backup, ec);
    ec.clear();
    // A hard link keeps the old file without copying it; only when linking fails is the file
    // copied over any existing backup.
    fs::create_hard_link(p, backup, ec);
    if (ec) fs::copy_file(p, backup, fs::copy_options::overwrite_existing, ec);
    if (ec) return TResult::Fail(backup.string(), -1, "the backup copy could not be made: " + ec.message());
    return TResult::Success();
}

} // namespace

TResult TDisplayableObject::Save(const std::string& fileIn) {
    std::string file = fileIn;
    const std::string remembered = FileName;
    // In export mode the target name is kept in SavedName, while FileName goes back to the
    // remembered one once the save ends.
    if (ExportMode()) SavedName = file;
    FileName = file;
    const std::string name = fs::path(file).filename().string();
    TFramelistFormat format = TFramelistFormat::None;
    const bool fra = UpperAscii(name).find(".FRA") != std::string::npos;
    if (!fra) format = FormatFromName(name);
    // A name that is neither .FRA nor a known framelist format has its extension replaced:
    // "show.xyz" is saved as "show.FRA", with format still None so it is written as a document.
    if (!fra && format == TFramelistFormat::None) {
        file = fs::path(file).replace_extension(".FRA").string();
        FileName = file;
    }
    TResult r = MakeBackup(file);
    // A failed backup writes nothing and restores the remembered FileName.
    if (!r) {
        FileName = remembered;
        return r;
    }
    if (format == TFramelistFormat::None) {
        r = WriteFra(file);
    } else if (Bound()) {
        TAnim temp;
        // A bound source is written through a temporary framelist with one frame per scene: an
        // unedited scene gives its native points verbatim, any other its rendered output.
        for (size_t i = 0; i < Scenes->size(); ++i) {
            TGRScene& scene = *(*Scenes)[i];
            TFrameObj* into = temp.AddFrame();
            if (TFrameObj* frame = UneditedFrame(scene); frame && frame->EnsureLoaded())
                for (int32_t k = 0; k < frame->Count; ++k) {
                    const TFramePoint& p = frame->Points[size_t(k)];
                    into->AddPoint(p.Status, p.Repeat, p.X, p.Y, p.Z, p.R, p.G, p.B, p.Intensity);
                }
            else
                scene.CopyOutput(*into);
        }
        temp.HasColorTable = IldaTrueColor;
        r = temp.SaveToFile(file);
    } else {
        Framelist->HasColorTable = IldaTrueColor;
        r = Framelist->SaveToFile(file);
    }
    if (!r) {
        // Outside export mode FileName keeps the new name even though the save failed.
        if (ExportMode()) FileName = remembered;
        return r;
    }
    // After a successful save every scene is clean; in export mode the source's own Modified flag
    // and FileName are left as they were.
    for (auto& s : *Scenes)
        s->Modified = false;
    if (ExportMode())
        FileName = remembered;
    else
        Modified = false;
    return r;
}

TResult TDisplayableObject::ReadFra(const std::string& file) {
    TChunkReader r;
    TResult res = r.LoadFile(file);
    if (!res) return res;
    return ReadFraFrom(r, file);
}

TResult TDisplayableObject::ReadFraData(std::vector<uint8_t> bytes, const std::string& name) {
    TChunkReader r(std::move(bytes), name);
    return ReadFraFrom(r, name);
}

TResult TDisplayableObject::ReadFraFrom(TChunkReader& r, const std::string& file) {
    // With an editor, Activate first points it at this source's scenes and layers before any scene
    // is built.
    if (Editor) Activate();
    Framelist->Clear();
    bool any = false;
    int32_t tag = r.ReadHeader();
    // Each record opens with TagRecordStart. Inside it frame-start chunks are skipped, a
    // native-frame chunk becomes a new framelist frame, and a scene chunk creates a scene tied to
    // that frame, if one came first, which then reads to the record's end.
    while (tag == TagRecordStart) {
        any = true;
        TFrameObj* native = nullptr;
        for (;;) {
            tag = r.ReadHeader();
            if (tag == TagFrameStart) continue;
            if (tag == TagNativeFrame) {
                native = Framelist->AddFrame();
                TChunkPayload p = r.Payload();
                // A native frame whose payload does not match its point count stops the whole
                // load, reporting the chunk's offset.
                if (!ReadNativeFrame(p, *native))
                    return TResult::Fail(file, r.HeaderOffset(),
                                         "the native frame's point count disagrees with its length");
                continue;
            }
            if (tag == TagSceneStart) {
                auto scene = std::make_unique<TGRScene>(Editor);
                TGRScene* s = scene.get();
                Scenes->push_back(std::move(scene));
                if (native) s->SetNativeFrame(native, false);
                s->LoadFromStream(r); // reads up to and including the record's end
                break;
            }
            if (tag == TagRecordEnd) break;
            // A zero tag, a new record or a layer chunk ends the record without a record-end
            // chunk; Unread pushes it back so the loops below see it.
            if (tag == 0 || tag == TagRecordStart || tag == TagLayer) {
                r.Unread();
                break;
            }
        }
        if (r.Size() > 0) {
            // Progress is the share of bytes read: position 500 of 2000 gives 25.
            const int percent = int(r.Position() * 100 / r.Size());
            if (Progress) Progress(percent);
            ReportProgress(percent);
        }
        tag = r.ReadHeader();
    }
    size_t layer = 0;
    while (tag == TagLayer) {
        // At most Layers.size() layer chunks are applied; extra ones are still consumed, so the
        // loop ends at the first chunk that is not a layer.
        if (layer < Layers.size()) Layers[layer++].Read(r.Payload());
        tag = r.ReadHeader();
    }
    // Activate runs again only while the editor still shows this list, so that the layers just
    // read reach the editor's layers.
    if (Editor && Editor->Scenes == Scenes) Activate();
    // Scenes read before a truncated chunk stay loaded; the failure is still reported.
    if (r.Truncated()) return TResult::Fail(file, r.HeaderOffset(), "a chunk runs past the end of the file");
    if (!any) return TResult::Fail(file, 0, "the document holds no frame record");
    return TResult::Success();
}

TResult TDisplayableObject::WriteFra(const std::string& file) {
    TChunkWriter w;
    const size_t n = Scenes->size();
    for (size_t i = 0; i < n; ++i) {
        // A scene whose record cannot be written stops the save before anything reaches the file.
        if (!(*Scenes)[i]->SaveRecord(w))
            return TResult::Fail(file, -1, "frame " + std::to_string(i) + " has more than 65535 points");
        // Progress uses the count of scenes written so far: scene 1 of 4 gives 25.
        if (Progress) Progress(int(Nearest(double(i) * 100.0 / double(n))));
    }
    // The editor's layers are the live ones while this source is the editor's.
    const bool live = Editor && Editor->Scenes == Scenes;
    for (size_t i = 0; i < Layers.size(); ++i)
        (live ? Editor->Layers[i] : Layers[i]).Write(w);
    return w.SaveToFile(file);
}

std::unique_ptr<TDisplayableObject> OpenSource(const std::string& file, TEditorProg* editor, TResult* why) {
    // Unlike Load, only the exact last extension counts, uppercased: "a.ild" opens, "a.fra.bak"
    // gives no source and leaves *why unchanged.
    const std::string ext = UpperAscii(fs::path(file).extension().string());
    if (ext != ".FLA" && ext != ".FLX" && ext != ".FLM" && ext != ".FLC" && ext != ".ILD" && ext != ".FRA")
        return nullptr;
    auto source = std::make_unique<TDisplayableObject>(editor);
    TResult r = source->Load(file);
    if (!r) {
        if (why) *why = r;
        return nullptr;
    }
    return source;
}

namespace {

void CopyFramesInto(TDisplayableObject& source, TAnim& anim) {
    // CopyFrame is used so that a bound source gives the rendered output of each scene.
    anim.Clear();
    for (int i = 0; i < source.GetFrameCount(); ++i)
        source.CopyFrame(i, *anim.AddFrame());
}

} // namespace

TResult LoadFraIntoAnim(const std::string& file, TAnim& anim) {
    // A local editor makes the source bound, so frames come out as rendered scenes. The source is
    // declared after the editor and destroyed before it, so its destructor still finds the editor;
    // anim keeps only copies.
    TEditorProg editor;
    TDisplayableObject source(&editor);
    TResult r = source.Load(file);
    if (!r) return r;
    CopyFramesInto(source, anim);
    return TResult::Success();
}

TResult LoadFraBytesIntoAnim(std::vector<uint8_t> bytes, const std::string& name, TAnim& anim) {
    // The same as LoadFraIntoAnim, but reading the bytes held in memory.
    TEditorProg editor;
    TDisplayableObject source(&editor);
    TResult r = source.ReadFraData(std::move(bytes), name);
    if (!r) return r;
    CopyFramesInto(source, anim);
    return TResult::Success();
}

namespace {

bool SamePoints(const TFrameObj& a, const TFrameObj& b) {
    // Every field of every point must match exactly, floats included, for two frames to count as
    // the same.
    if (a.Count != b.Count) return false;
    for (int32_t k = 0; k < a.Count; ++k) {
        const TFramePoint& p = a.Points[size_t(k)];
        const TFramePoint& q = b.Points[size_t(k)];
        if (p.X != q.X || p.Y != q.Y || p.Z != q.Z || p.R != q.R || p.G != q.G || p.B != q.B ||
            p.Intensity != q.Intensity || p.Status != q.Status || p.Repeat != q.Repeat)
            return false;
    }
    return true;
}

// A frame read from an editor document is its render; with the return to the centre that render
// opens with a blanked centre point and ends with a blanked move back to it. The frame stored for
// it leaves out what its render adds again, so that the document does not grow on every round.
void WithoutRenderedReturn(const TFrameObj& f, TFrameObj& inner) {
    // inner starts as a full copy of f, which is what remains when no return can be found.
    inner.Count = 0;
    auto copy = [&](int32_t from, int32_t to) {
        inner.Count = 0;
        for (int32_t k = from; k < to; ++k) {
            const TFramePoint& p = f.Points[size_t(k)];
            inner.AddPoint(p.Status, p.Repeat, p.X, p.Y, p.Z, p.R, p.G, p.B, p.Intensity);
        }
    };
    copy(0, f.Count);
    const TSettingsValues& s = Settings();
    // With noreturn set, or fewer than three points, the frame carries no rendered return to
    // strip.
    if (s.noreturn || f.Count < 3) return;
    const TFramePoint& first = f.Points[0];
    // The frame must open with a status 0 point at 2047 in X, Y and Z; any other first point keeps
    // the full copy.
    if (first.Status != 0 || first.X != 2047 || first.Y != 2047 || first.Z != 2047) return;
    // The closing part: endblank points, the blanked move, startblank + 1 points, the centre point.
    const int32_t least = std::max(0, s.endblank.load()) + std::max(0, s.startblank.load()) + 2;
    // Tail lengths from least to least + 80 are tried while point 0 and the tail fit in the frame.
    // Each trial drops point 0 and the last tail points, round-trips the rest through a native
    // frame chunk, renders it as a one-line scene and compares that render with f; the first exact
    // match sets inner to the trial's points.
    for (int32_t tail = least; tail <= least + 80 && 1 + tail <= f.Count; ++tail) {
        TFrameObj trial;
        for (int32_t k = 1; k < f.Count - tail; ++k) {
            const TFramePoint& p = f.Points[size_t(k)];
            trial.AddPoint(p.Status, p.Repeat, p.X, p.Y, p.Z, p.R, p.G, p.B, p.Intensity);
        }
        // As the document will give it back.
        TChunkWriter w;
        TFrameObj stored;
        // A trial that cannot be written as a chunk ends the search with the full copy kept.
        if (!WriteNativeFrame(w, &trial)) return;
        TChunkReader r(w.Data);
        // ReadHeader steps over the chunk header so that Payload gives the frame's data.
        r.ReadHeader();
        ReadNativeFrame(r.Payload(), stored);
        TGRScene scene;
        scene.SetNativeFrame(&stored, false);
        scene.AddObject(std::make_unique<TGRNativeLine>(&stored, 0, stored.Count - 1), false);
        if (SamePoints(*scene.Render(nullptr), f)) {
            copy(1, f.Count - tail);
            return;
        }
    }
}

} // namespace

namespace {

TResult WriteAnimAsFra(TAnim& anim, const std::string& file, TChunkWriter& w) {
    for (int32_t i = 0; i < anim.GetFrameCount(); ++i) {
        TFrameObj* f = anim.GetFrame(i);
        // A frame that cannot be given or loaded stops the export and names its index.
        if (!f || !f->EnsureLoaded())
            return TResult::Fail(file, -1, "frame " + std::to_string(i) + " cannot be read");
        TFrameObj inner;
        WithoutRenderedReturn(*f, inner);
        TGRScene scene;
        // Numbered by the document, so that the same frames always give the same file.
        scene.SceneId = i;
        scene.SetNativeFrame(&inner, false);
        // An empty frame gives a scene with a native frame but no line object.
        if (inner.Count > 0)
            scene.AddObject(std::make_unique<TGRNativeLine>(&inner, 0, inner.Count - 1), false);
        if (!scene.SaveRecord(w))
            return TResult::Fail(file, -1, "frame " + std::to_string(i) + " has more than 65535 points");
    }
    // The document gets five default layers, Layer1 to Layer5, written after the records as
    // ReadFraFrom expects.
    TLayer layers[5];
    for (int i = 0; i < 5; ++i) {
        layers[i].Name = "Layer" + std::to_string(i + 1);
        layers[i].Write(w);
    }
    return TResult::Success();
}

} // namespace

TResult SaveAnimAsFra(TAnim& anim, const std::string& file) {
    TChunkWriter w;
    TResult r = WriteAnimAsFra(anim, file, w);
    // The file is written only when every frame was encoded.
    return r ? w.SaveToFile(file) : r;
}

TResult SaveAnimAsFraBytes(TAnim& anim, const std::string& name, std::vector<uint8_t>& out) {
    TChunkWriter w;
    TResult r = WriteAnimAsFra(anim, name, w);
    // On failure out is emptied, so it never holds a partial document.
    out = r ? std::move(w.Data) : std::vector<uint8_t>{};
    return r;
}

} // namespace corva
