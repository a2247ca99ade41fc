/*
 * Reads vector font files and hands out a character's polylines. Load checks the file size and
 * reads the whole file; LoadFromBytes keeps its whole words undecoded. GlyphInto decodes one glyph
 * on demand, checking every offset and count against the words kept. Glyph splits that result into
 * polylines.
 */
#include "editor/VectorFont.h"

#include <cstring>

#include "core/FileIO.h"

namespace corva {

namespace {
// A font file is small; anything larger than the 16-bit offsets can address is not a font.
constexpr int64_t kMaxFontBytes = 2 * 65536 + 2 * 65536 * 8;
} // namespace

TResult TVectorFont::Load(const std::string& path) {
    TReadFile f;
    TResult r = f.Open(path);
    if (!r) return r;
    // The size is checked before the buffer is allocated. An empty file skips the read and then
    // fails in LoadFromBytes as too short.
    if (f.Size() > kMaxFontBytes) return TResult::Fail(path, 0, "too large for a vector font");
    std::vector<uint8_t> bytes(size_t(f.Size()));
    if (!bytes.empty() && !f.ReadAt(0, bytes.data(), bytes.size(), &r)) return r;
    return LoadFromBytes(bytes.data(), bytes.size(), path);
}

TResult TVectorFont::LoadFromBytes(const uint8_t* data, size_t size, const std::string& name) {
    // The name and words are reset before the length check. A failed load leaves a font with no
    // words, and GlyphInto then returns false for every code.
    file_ = name;
    bytes_.clear();
    const size_t n = size / 2; // an odd last byte belongs to no word
    // Words 0..200 of the character table must exist, so at least 402 bytes are needed.
    if (n <= size_t(LastCode)) return TResult::Fail(name, int64_t(size), "too short for the character table of a vector font");
    bytes_.resize(2 * n);
    std::memcpy(bytes_.data(), data, 2 * n);
    return TResult::Success();
}

std::optional<std::vector<TVectorPolyline>> TVectorFont::Glyph(int code) const {
    std::vector<TVectorPoint> points;
    std::vector<size_t> ends;
    if (!GlyphInto(code, points, ends)) return std::nullopt;
    std::vector<TVectorPolyline> out;
    out.reserve(ends.size());
    size_t begin = 0;
    // ends holds cumulative point counts: with ends {2, 5}, polylines take points 0..1 and 2..4.
    for (size_t end : ends) {
        out.emplace_back(points.begin() + std::ptrdiff_t(begin), points.begin() + std::ptrdiff_t(end));
        begin = end;
    }
    return out;
}

bool TVectorFont::GlyphInto(int code, std::vector<TVectorPoint>& points, std::vector<size_t>& ends) const {
    points.clear();
    ends.clear();
    const size_t n = bytes_.size() / 2;
    // Also false for an unloaded font, whose word count is below the table size.
    if (code < FirstCode || code > LastCode || n <= size_t(LastCode)) return false;
    const uint8_t* bytes = bytes_.data();
    auto word = [bytes](size_t i) { return LoadU16BE(bytes + 2 * i); };
    const size_t start = word(size_t(code));
    // The three unused words and the polyline count must lie inside the file. For example, with n
    // = 300, start 297 fails because 297 + 4 > 300.
    if (start + 4 > n) return false;
    const size_t polylines = word(start + 3);
    // The whole glyph is checked and measured before anything is copied, so a damaged glyph leaves
    // nothing behind and the arrays are sized once.
    size_t at = start + 4, total = 0;
    for (size_t p = 0; p < polylines; ++p) {
        if (at >= n) return false;
        const size_t m = word(at++);
        // Written as a subtraction so it cannot overflow; at never exceeds n here, because it was
        // below n before the increment.
        if (m * 3 > n - at) return false;
        at += 3 * m;
        total += m;
    }
    points.resize(total);
    ends.resize(polylines);
    TVectorPoint* out = points.data();
    size_t* end = ends.data();
    at = start + 4;
    size_t done = 0;
    for (size_t p = 0; p < polylines; ++p) {
        const size_t m = word(at++);
        for (size_t k = 0; k < m; ++k, at += 3)
            out[done + k] = TVectorPoint{int16_t(word(at + 1)), int16_t(word(at + 2))};
        done += m;
        end[p] = done;
    }
    return true;
}

} // namespace corva
