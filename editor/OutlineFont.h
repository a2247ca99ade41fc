// Outline (TrueType/OpenType) fonts as laser strokes, through FreeType and fontconfig.
//
// A glyph's contours are taken at size 1024 and turned into straight strokes: lines as they are,
// quadratic and cubic curves sampled with the converter's precision. Coordinates are glyph units
// with y up.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corva {

// One straight stroke of a glyph's outline.
struct TStroke {
    int32_t Contour = 0;
    int32_t X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
};

class TStrokeCollection {
public:
    std::vector<TStroke> Items;

    int32_t Count() const { return int32_t(Items.size()); }
    // Last stroke's contour + 1; 0 when empty.
    int32_t ContourCount() const { return Items.empty() ? 0 : Items.back().Contour + 1; }
    // First stroke of contour c; -1 when c is out of range.
    int32_t FirstStroke(int32_t c) const;
    // The stroke at index, or none when out of range.
    std::optional<TStroke> GetStroke(int32_t index) const;
};

// What names an outline font: family, style bits and size in points.
struct TOutlineFont {
    enum Style : uint8_t { Bold = 1, Italic = 2, Underline = 4, StrikeOut = 8 };
    std::string Name = "Arial";
    int32_t Size = 28;
    uint8_t Charset = 0;
    uint8_t StyleBits = 0;
    bool operator==(const TOutlineFont&) const = default;
};

// A, B and C widths of a character: space before the ink, the ink, space after it.
struct TAbcWidths {
    int32_t A = 0, B = 0, C = 0;
};

class TTTFToVectorConverter {
public:
    TTTFToVectorConverter();
    ~TTTFToVectorConverter();
    TTTFToVectorConverter(const TTTFToVectorConverter&) = delete;
    TTTFToVectorConverter& operator=(const TTTFToVectorConverter&) = delete;

    // Finds the font by family and style (the closest installed match); false when no font file
    // can be opened at all.
    bool SetFont(const TOutlineFont& font);
    // Opens a font file directly.
    bool SetFontFile(const std::string& path);
    const TOutlineFont& Font() const { return font_; }
    const std::string& FontFile() const { return file_; }
    bool HasFace() const;

    int32_t Precision() const { return precision_; }
    // Accepts 1..100; other values are ignored.
    void SetPrecision(int32_t p) {
        if (p >= 1 && p <= 100) precision_ = p;
    }

    // The glyph of a character code as strokes at size 1024; none without a face or glyph.
    std::optional<TStrokeCollection> GetGlyphStrokes(uint32_t code);
    // A, B and C widths of a character with the font at the given size (pixels per em).
    std::optional<TAbcWidths> GetAbcWidths(uint32_t code, int32_t size);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    TOutlineFont font_;
    std::string file_;
    int32_t precision_ = 8;
};

// The font file fontconfig chooses for a family and style; empty when none.
std::string FindFontFile(const TOutlineFont& font);

} // namespace corva
