// The show's text font: the letters of text and clock scenes taken from a glyph framelist.
//
// Threads: the play thread and the user-interface thread may ask at once; the glyph framelist
// locks itself and builds a missing outline glyph under that lock.
#pragma once

#include <memory>

#include "editor/FontAnim.h"
#include "show/Scene.h"

namespace corva {

class TShowGlyphs : public IGlyphSource {
public:
    explicit TShowGlyphs(std::shared_ptr<TFontAnim> glyphs) : glyphs_(std::move(glyphs)) {}

    TFrameObj* GlyphFrame(char32_t c) override;
    // The glyph frame's advance in quarter units; 0 for a character without a glyph.
    int32_t GlyphWidth(char32_t c) override;
    // The glyph's left bearing in quarter units (0 for vector fonts); 0 without a glyph.
    int32_t GlyphGap(char32_t c) override;

    const std::shared_ptr<TFontAnim>& Glyphs() const { return glyphs_; }

private:
    std::shared_ptr<TFontAnim> glyphs_;
};

} // namespace corva
