// Vector font files (.kvf): polylines per character, read as big-endian 16-bit words.
//
// Word c (c = 33..200) holds the word offset of character c's glyph; a glyph is three unused
// words, its polyline count, then per polyline a point count and three words per point (unused,
// x, y). Coordinates are stored in half font units, y downwards. Every offset and count is checked
// against the file: a damaged glyph reads as no glyph, never past the end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/Result.h"

namespace corva {

struct TVectorPoint {
    int32_t X = 0, Y = 0; // stored values (half font units)
};
using TVectorPolyline = std::vector<TVectorPoint>;

class TVectorFont {
public:
    static constexpr int FirstCode = 33;
    static constexpr int LastCode = 200;

    TResult Load(const std::string& path);
    TResult LoadFromBytes(const uint8_t* data, size_t size, const std::string& name);

    // The polylines of a character; none for codes outside 33..200 and for damaged glyphs.
    std::optional<std::vector<TVectorPolyline>> Glyph(int code) const;
    // The same into arrays the caller keeps, so that building many glyphs allocates nothing each
    // time: the points of every polyline one after the other, and where each polyline ends in
    // points. False, with both empty, where Glyph gives none.
    bool GlyphInto(int code, std::vector<TVectorPoint>& points, std::vector<size_t>& ends) const;
    const std::string& FileName() const { return file_; }

private:
    // The file's whole words as stored (big-endian): a glyph's words are decoded when it is read,
    // so loading is one copy however large the file.
    std::vector<uint8_t> bytes_;
    std::string file_;
};

} // namespace corva
