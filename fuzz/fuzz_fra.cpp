// The .FRA document reader: any bytes must read, render and write back without a fault.
// fuzz-libs: corva_editor corva_core
#include <cstdint>
#include <vector>

#include "core/Chunks.h"
#include "editor/DisplayableObject.h"

using namespace corva;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TEditorProg editor;
    editor.SetTempFolder("/nonexistent-corva-fuzz"); // undo files are never written here
    TDisplayableObject own(&editor);
    TDisplayableObject source(&editor);
    source.ReadFraData(std::vector<uint8_t>(data, data + size), "fuzz.fra");
    TFrameObj copy;
    for (int i = 0; i < source.GetFrameCount() && i < 64; ++i)
        source.CopyFrame(i, copy);
    TChunkWriter w;
    for (auto& s : *source.Scenes)
        s->SaveRecord(w);
    return 0;
}
