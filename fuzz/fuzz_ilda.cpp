// fuzz-libs: corva_core
// The ILDA reader on arbitrary bytes: index, every frame, then a save and a second read that must
// find the same frames.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "core/Anim.h"
#include "core/Settings.h"

using namespace corva;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string base = "/tmp/fuzz_ilda_" + std::to_string(::getpid());
    const std::string in = base + "_in.ild", out = base + "_out.ild";
    FILE* f = std::fopen(in.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    // The last byte picks the loader's interpolation, the writer's format and whether to write at
    // all (writing syncs the file, so only a quarter of the inputs do).
    const uint8_t knob = size ? data[size - 1] : 0;
    Settings().interpolatenative = (knob & 1) != 0;
    Settings().blankmaxdist = 20 + 10 * (knob >> 1 & 7);
    static const int formats[] = {0, 1, 4, 5};

    TAnim anim;
    if (!anim.LoadFromFile(in)) return 0;
    for (int32_t i = 0; i < anim.GetFrameCount(); ++i) {
        TFrameObj* frame = anim.GetFrame(i);
        if (!frame || frame->GetCount() <= 0) std::abort(); // every indexed frame has whole records
    }
    if (knob >> 6) return 0;
    anim.IldaFormat = formats[knob >> 4 & 3];
    if (!anim.SaveToFile(out)) return 0; // interpolation may make a frame too long to write
    TAnim back;
    if (!back.LoadFromFile(out) || back.GetFrameCount() != anim.GetFrameCount()) std::abort();
    for (int32_t i = 0; i < back.GetFrameCount(); ++i)
        if (!back.GetFrame(i)) std::abort();
    return 0;
}
