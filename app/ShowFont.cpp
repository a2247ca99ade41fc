/*
 * Answers the font's glyph queries from the shared glyph framelist, giving a null frame or 0 when
 * there is no framelist or no glyph.
 */
#include "app/ShowFont.h"

namespace corva {

TFrameObj* TShowGlyphs::GlyphFrame(char32_t c) {
    return glyphs_ ? glyphs_->GetGlyph(uint32_t(c)) : nullptr;
}

int32_t TShowGlyphs::GlyphWidth(char32_t c) {
    int32_t bearing = 0, advance = 0;
    if (glyphs_) glyphs_->GlyphMetrics(uint32_t(c), bearing, advance);
    return advance;
}

int32_t TShowGlyphs::GlyphGap(char32_t c) {
    int32_t bearing = 0, advance = 0;
    if (glyphs_) glyphs_->GlyphMetrics(uint32_t(c), bearing, advance);
    return bearing;
}

} // namespace corva
