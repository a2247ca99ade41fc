// fuzz-libs: corva_core
// The ILDA reader on arbitrary bytes: index, every frame, then a save and a second read that must
// find the same frames.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/Anim.h"
#include "core/Settings.h"

using namespace corva;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The last byte picks the loader's interpolation, the writer's format and whether to write.
    const uint8_t knob = size ? data[size - 1] : 0;
    Settings().interpolatenative = (knob & 1) != 0;
    Settings().blankmaxdist = 20 + 10 * (knob >> 1 & 7);
    static const int formats[] = {0, 1, 4, 5};

    TAnim anim;
    if (!anim.LoadFromBytes(std::vector<uint8_t>(data, data + size), "fuzz.ild")) return 0;
    for (int32_t i = 0; i < anim.GetFrameCount(); ++i) {
        TFrameObj* frame = anim.GetFrame(i);
        if (!frame || frame->GetCount() <= 0) std::abort(); // every indexed frame has whole records
    }
    if (knob >> 6) return 0;
    anim.IldaFormat = formats[knob >> 4 & 3];
    std::vector<uint8_t> saved;
    if (!anim.SaveToBytes("fuzz.ild", saved)) return 0; // interpolation may make a frame too long to write
    TAnim back;
    if (!back.LoadFromBytes(std::move(saved), "fuzz.ild") || back.GetFrameCount() != anim.GetFrameCount())
        std::abort();
    for (int32_t i = 0; i < back.GetFrameCount(); ++i)
        if (!back.GetFrame(i)) std::abort();
    return 0;
}
