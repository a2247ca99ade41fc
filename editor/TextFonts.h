// Letters of editor texts from glyph framelists: a text's letters come from the outline font or
// the vector font its glyph framelist was built from. Also the program's default glyph framelist
// and the fonts a text names in a file.
//
// Threads: letter sources are used on the user-interface thread; the glyph framelist they share may
// be read by the play thread at the same time (it locks itself). DefaultLetterSource and the font
// cache are safe to call from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/Result.h"
#include "editor/FontAnim.h"
#include "editor/Shapes.h"

namespace corva {

// Fills a letter from an outline glyph at a font size in points: per contour a blank point at its
// start, the start again and every stroke's start as visible points, the start once more visible
// and then blank; a space gives a blank point at 0 and one at its advance. Coordinates are relative
// to the letter's position, rounded. False when the font has no glyph (the letter stays empty).
bool BuildLetterFromFont(TTTFToVectorConverter& font, int32_t size, uint32_t code, TGRLetter& letter);
// Fills a letter from a vector glyph: per polyline its first point blank twice, every point visible,
// the last point blank. False when the font has no glyph for the code.
bool BuildLetterFromVectorFont(const TVectorFont& font, int32_t size, int code, TGRLetter& letter);

// Letters from one glyph framelist (vector or outline).
class TGlyphLetters : public ILetterSource {
public:
    explicit TGlyphLetters(std::shared_ptr<TFontAnim> glyphs);
    TLetterWidths Measure(const TGRText& text, char32_t ch) override;
    bool BuildLetter(const TGRText& text, char32_t ch, TGRLetter& letter) override;
    const TFontAnim* Glyphs() const override { return glyphs_.get(); }
    const std::shared_ptr<TFontAnim>& GlyphList() const { return glyphs_; }

private:
    std::shared_ptr<TFontAnim> glyphs_;
    // The letters' own face, so that measuring on the editing thread never waits for the play
    // thread building a glyph frame.
    std::unique_ptr<TTTFToVectorConverter> face_;
};

// The glyph framelist the program starts with: "sans.kvf" at size 48 (every code) from the fonts
// folders, else the installed outline font "Sans" at size 48 (the standard set, the rest built when
// asked for). `chosen` receives the vector font's path or the outline font's file.
TResult BuildDefaultGlyphs(TFontAnim& glyphs, std::string* chosen = nullptr);
// The default letters of this process, built on first use (again when the fonts folders change);
// none when no font at all can be found.
std::shared_ptr<TGlyphLetters> DefaultLetterSource();

// The vector font file a stored name means: its last path component (folders split on "/" and
// "\") as a regular file in one of the fonts folders; empty when there is none.
std::string FindStoredVectorFont(const std::string& storedName);

// Gives a text read from a file its glyphs: a name containing ".kvf" is a vector font in the fonts
// folders (error 168 when it cannot be built); any other name an outline font, built unless the
// editor's glyph framelist already comes from an equal font (error 169 when it cannot be built).
// On failure the text keeps its stored font name and uses the editor's letters, else the default
// letters. Glyph framelists of equal fonts are shared between texts.
void ResolveTextFont(TGRText& text, ILetterSource* editorLetters);

// The font a user picks for a text on the editor's text page; both rebuild the text's letters.
// An outline font gets a glyph framelist of every code; when it cannot be built the text falls back
// to the editor's letters, else the default ones (error 60).
bool SetTextOutlineFont(TGRText& text, const TOutlineFont& font, ILetterSource* editorLetters);
// A vector font by file name (looked up in the fonts folders) at a size, in the standard order.
// Error 90 when no such file is there, 91 when it is no vector font; the text then falls back as
// above.
bool SetTextVectorFont(TGRText& text, const std::string& name, int32_t size, ILetterSource* editorLetters);
// The vector font sizes the text page offers.
constexpr int32_t VectorFontSizes[] = {16, 24, 32, 48};
// The ".kvf" files of the fonts folders, by name, each name once.
std::vector<std::string> ListVectorFonts();

} // namespace corva
