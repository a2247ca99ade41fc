// Palette files: any bytes must read or fail cleanly, and a failure leaves the palette as it was.
// fuzz-libs: corva_editor
#include <cstddef>
#include <cstdint>

#include "editor/Palette.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    corva::TPalette palette;
    const corva::TPalette before = palette;
    const corva::TResult r = palette.ReadFromBytes(data, size, "fuzz.kvp");
    if (!r && (palette.Colors != before.Colors || palette.Raised != before.Raised)) __builtin_trap();
    if (palette.Raised < -1 || palette.Raised >= corva::TPalette::Count) __builtin_trap();
    for (corva::TColor c : palette.Colors)
        if (c > 0xFFFFFF) __builtin_trap();
    return 0;
}
