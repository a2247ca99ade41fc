// Vector font files: any bytes must load or fail cleanly, and every glyph stays in bounds.
// fuzz-libs: corva_editor
#include <cstddef>
#include <cstdint>

#include "editor/FontAnim.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    corva::TFontAnim glyphs;
    if (!glyphs.Vector.LoadFromBytes(data, size, "fuzz.kvf")) return 0;
    glyphs.IsVectorFont = true;
    glyphs.FontFileSize = 24;
    // Codes outside the font's range all build the same empty glyph: the ones just outside it
    // stand for the rest.
    for (int code = corva::TVectorFont::FirstCode - 1; code <= corva::TVectorFont::LastCode + 1; ++code)
        glyphs.BuildVectorGlyph(code);
    return 0;
}
