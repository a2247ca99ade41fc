/*
 * Builds the 72 default colours, maps list positions to swatch columns, rows and panel rectangles,
 * and reads and writes palette text. ColumnOf, RowOf and IndexOf invert each other: each run of
 * eight list positions fills rows 0..3 of one left-half column (1..9), then the same rows of one
 * right-half column (10..18). Loading parses into a scratch copy that is assigned only when every
 * line read is valid, and saving goes through an atomic file.
 */
#include "editor/Palette.h"

#include <charconv>
#include <cstdio>
#include <string_view>

#include "core/FileIO.h"
#include "core/Geometry.h"

namespace corva {

namespace {

// Scales a step 0..9 to a byte: n=9 gives 255, n=4 gives 113 (113.3 truncated), n=1 gives 28.
uint8_t Level(int32_t n) {
    return static_cast<uint8_t>(Truncate(double(n) * 255.0 / 9.0));
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// An optional leading '+' is removed here because from_chars accepts only '-'. Fails on empty
// text, on int64 overflow and on any character left after the number.
bool ParseInt(std::string_view s, int64_t& v) {
    s = Trim(s);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return false;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    return ec == std::errc() && end == s.data() + s.size();
}

} // namespace

// Positions 0..3 go to column 1, 4..7 to column 10, 8..11 to column 2 and so on; position 12 gives
// n=2 and 12%8=4, so column 11.
int32_t TPalette::ColumnOf(int32_t index) {
    const int32_t n = index / 8 + 1;
    return index % 8 < 4 ? n : n + 9;
}

int32_t TPalette::RowOf(int32_t index) {
    return index % 4;
}

// Returns -1 outside 1..18 by 0..3; column 11, row 0 gives (11-10)*8+4 = 12, inverting the example
// above.
int32_t TPalette::IndexOf(int32_t column, int32_t row) {
    if (column < 1 || column > Columns || row < 0 || row >= Rows) return -1;
    return column <= 9 ? (column - 1) * 8 + row : (column - 10) * 8 + 4 + row;
}

TColor TPalette::DefaultColor(int32_t index) {
    if (index < 0 || index >= Count) return 0;
    const int32_t column = ColumnOf(index), row = RowOf(index);
    // Left half: row 0 is greys from black (column 1 is forced to pure black instead of Level(1))
    // up to white at column 9, then red, green and blue ramps. StartSwatch 64 is column 9, row 0,
    // hence white.
    if (column <= 9) {
        const uint8_t v = Level(column);
        switch (row) {
        case 0:
            return column == 1 ? Rgb(0, 0, 0) : Rgb(v, v, v);
        case 1:
            return Rgb(v, 0, 0);
        case 2:
            return Rgb(0, v, 0);
        default:
            return Rgb(0, 0, v);
        }
    }
    // The right half uses steps 1..9 for cyan, magenta, yellow and a red ramp with half-step
    // green; n=9 gives Rgb(255, 113, 0) since n/2 is 4.
    const int32_t n = column - 9;
    const uint8_t v = Level(n);
    switch (row) {
    case 0:
        return Rgb(0, v, v);
    case 1:
        return Rgb(v, 0, v);
    case 2:
        return Rgb(v, v, 0);
    default:
        return Rgb(v, Level(n / 2), 0);
    }
}

void TPalette::Reset() {
    for (int32_t i = 0; i < Count; ++i)
        Colors[size_t(i)] = DefaultColor(i);
    Raised = StartSwatch;
}

// Rows stack upward from the panel bottom: row 0 starts 40 above it and row 3 ends at it. Index 12
// on a 100-high panel gives left 102, top 60, right 112, bottom 70.
void TPalette::SwatchRect(int32_t index, int32_t panelHeight, int32_t& left, int32_t& top, int32_t& right,
                          int32_t& bottom) {
    left = SwatchSize * (ColumnOf(index) - 1) + 2;
    top = panelHeight - (40 - SwatchSize * RowOf(index));
    right = left + SwatchSize;
    bottom = top + SwatchSize;
}

int32_t TPalette::SwatchAt(int32_t x, int32_t y, int32_t panelHeight) {
    for (int32_t i = 0; i < Count; ++i) {
        int32_t l, t, r, b;
        SwatchRect(i, panelHeight, l, t, r, b);
        if (x >= l && x < r && y >= t && y < b) return i;
    }
    return -1;
}

TResult TPalette::ReadFromBytes(const uint8_t* data, size_t size, const std::string& name) {
    if (size > MaxFileSize) return TResult::Fail(name, 0, "too large for a palette file");
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::array<TColor, Count> colors = Colors;
    int64_t raised = -1;
    size_t pos = 0;
    int32_t line = 0; // 0 is the raised swatch, then the swatches
    // Reads at most Count+1 lines (the raised line and 72 colours); later lines are ignored, and
    // when fewer are present the remaining swatches keep their current colours.
    while (pos < text.size() && line <= Count) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view s = Trim(text.substr(pos, end - pos));
        const size_t at = pos;
        pos = end + 1;
        // Only a blank final segment with no newline after it ends reading; a blank line anywhere
        // else fails as not a whole number. Error offsets are where the bad line starts.
        if (s.empty() && end == text.size()) break; // the newline after the last line
        int64_t v = 0;
        if (!ParseInt(s, v)) return TResult::Fail(name, int64_t(at), "not a whole number");
        if (line == 0) {
            raised = v;
        } else {
            if (v < 0 || v > 0xFFFFFF) return TResult::Fail(name, int64_t(at), "not a colour");
            colors[size_t(line - 1)] = static_cast<TColor>(v);
        }
        ++line;
    }
    // Rejects only input where no line was read at all: empty, or a lone blank final segment.
    if (line == 0) return TResult::Fail(name, 0, "empty palette file");
    Colors = colors;
    // An out-of-range raised index does not fail the load; it is stored as -1.
    Raised = raised >= 0 && raised < Count ? int32_t(raised) : -1;
    return TResult::Success();
}

TResult TPalette::LoadFromFile(const std::string& path) {
    TReadFile f;
    if (TResult r = f.Open(path); !r) return r;
    // The size is checked before allocating, so an oversized file is never read; a zero-size file
    // skips the read and then fails as empty.
    const int64_t size = f.Size();
    if (size < 0 || uint64_t(size) > MaxFileSize)
        return TResult::Fail(path, 0, "too large for a palette file");
    std::string bytes(size_t(size), '\0');
    TResult why;
    if (size > 0 && !f.ReadAt(0, bytes.data(), bytes.size(), &why)) return why;
    return ReadFromBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), path);
}

std::string TPalette::ToText() const {
    // Windows line ends, as the palette files have always had.
    std::string s = std::to_string(Raised) + "\r\n";
    for (TColor c : Colors)
        s += std::to_string(c) + "\r\n";
    return s;
}

TResult TPalette::SaveToFile(const std::string& path) const {
    TAtomicFile f;
    if (TResult r = f.Open(path); !r) return r;
    const std::string text = ToText();
    f.Write(text.data(), text.size());
    return f.Commit();
}

} // namespace corva
