// The scene-chunk reader (undo files, scene copies, document records): any bytes must read,
// render, copy and write back without a fault.
// fuzz-libs: corva_editor corva_core
#include <cstdint>
#include <vector>

#include "core/Chunks.h"
#include "editor/EditorProg.h"

using namespace corva;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TEditorProg editor;
    editor.InsertScenes(0, 1);
    TGRScene* scene = editor.CurrentScene();
    TFrameObj native;
    native.AddMonoPoint(1, 0, 10, 10, 10);
    native.AddMonoPoint(1, 0, 20, 20, 20);
    scene->SetNativeFrame(&native, false);
    TChunkReader r(std::vector<uint8_t>(data, data + size), "fuzz");
    scene->LoadFromStream(r);
    scene->GetOutput();
    std::unique_ptr<TGRScene> copy = scene->CloneScene();
    TChunkWriter w;
    scene->SaveToStream(w);
    if (!scene->Objects.empty()) {
        editor.Select(scene->Objects.front().get());
        editor.Copy();
        editor.Paste();
    }
    copy.reset();
    editor.Scenes->clear();
    return 0;
}
