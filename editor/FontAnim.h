// Glyph framelists: one laser frame per character, with blanking, dwell and advance ready-made,
// built from an outline font or a vector font. Text scenes of a show and text objects take their
// letters from here.
#pragma once

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/Anim.h"
#include "editor/OutlineFont.h"
#include "editor/VectorFont.h"

namespace corva {

// How a font size (points) maps glyphs into frames.
struct TFontScale {
    double S = 1;        // frame units per font unit: size / 48
    int32_t Spacing = 200; // glyph point spacing in frame units
    int32_t Precision = 2; // curve steps of the outline converter
};
TFontScale FontScaleFor(int32_t size);

// The standard character set in frame order (a code listed twice gets two frames).
const std::vector<int>& StandardCharacterOrder();

class TFontAnim : public TAnim {
public:
    static constexpr uint16_t NotBuilt = 65535;

    TFontAnim();
    ~TFontAnim() override;

    TFrameObj* GetFrame(int32_t index) override;
    void Clear() override;
    // The frame of a character; for an outline font a character not built yet is built and
    // appended first. None when there is no glyph frame for the code.
    TFrameObj* GetGlyph(uint32_t code);
    // Advance of a character in frame units (the glyph frame ends there), 0 when not built.
    int32_t AdvanceOf(uint32_t code);
    // Left bearing and advance of a character in quarter frame units, built first as GetGlyph does;
    // false (both 0) when there is no glyph frame for the code.
    bool GlyphMetrics(uint32_t code, int32_t& leftBearing, int32_t& advance);

    std::array<int32_t, 256> BuildIndex;
    std::array<float, 256> GlyphWidth{};
    std::array<int32_t, 256> GlyphAdvance{};
    // The frame index of a code, NotBuilt when none.
    uint16_t FrameOf(uint32_t code);
    std::vector<int32_t> LeftBearings, Advances; // frame units / 4, one per frame
    bool IsVectorFont = false;
    std::string FontFile;
    int32_t FontFileSize = 0;
    TOutlineFont Font;

    // Builders keep what lazy building needs.
    std::unique_ptr<TTTFToVectorConverter> Converter;
    TVectorFont Vector;

    // Appends the glyph frame of a code (builders and lazy building); the index of the new frame.
    int32_t BuildOutlineGlyph(uint32_t code);
    int32_t BuildVectorGlyph(int code);

private:
    std::recursive_mutex mutex_; // the play thread may ask for a glyph that is not built yet

    // The frame of each code (NotBuilt when none), only as long as the highest code built needs
    // (and at least the 256 codes of a font).
    std::vector<uint16_t> charFrame_;
    void SetFrameOf(uint32_t code, int32_t index);
    // Glyphs are built one after the other: room for a whole font's 256 is made at once.
    void MakeRoomForGlyph();
};

// Builds a glyph framelist from an outline font: all codes 0..255 in order, or the standard set.
TResult BuildFromFont(const TOutlineFont& font, TFontAnim& glyphs, bool allCodes);
// The same from an outline font file.
TResult BuildFromFontFile(const std::string& file, int32_t size, TFontAnim& glyphs, bool allCodes);
// The same from a vector font file at a size in points.
TResult BuildFromVectorFont(const std::string& file, int32_t size, TFontAnim& glyphs, bool allCodes);

// Lays a text out as one frame from a glyph framelist: the glyph frames one after the other,
// each moved by the advances before it, the whole centred on the screen.
void BuildTextFrame(TFontAnim& glyphs, const std::u32string& text, TFrameObj& out);

// UTF-8 to code points (invalid bytes become U+FFFD).
std::u32string Utf8ToCodePoints(const std::string& s);

} // namespace corva
