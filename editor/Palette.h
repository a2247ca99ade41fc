// The editor's colour palette: 72 swatches in 18 columns and 4 rows, and the ".kvp" palette files
// (filter "Kestavel Palette") that save and restore it.
//
// A palette file is text: the first line holds the list position of the raised swatch (-1 when
// none), then one line per swatch with its colour as a decimal integer (red in the low byte,
// blue in bits 16-23), in list order.
//
// Threads: user-interface thread only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/Canvas.h"
#include "core/Result.h"

namespace corva {

class TPalette {
public:
    static constexpr int32_t Count = 72;
    static constexpr int32_t Columns = 18;
    static constexpr int32_t Rows = 4;
    static constexpr int32_t SwatchSize = 10;
    // White: the swatch chosen at start, so new objects are white.
    static constexpr int32_t StartSwatch = 64;
    // Larger palette files are refused unread: a real one is well under a kilobyte.
    static constexpr size_t MaxFileSize = 64 * 1024;

    TPalette() { Reset(); }

    // The built-in colours with the white swatch raised.
    void Reset();
    // Column 1..18 and row 0..3 of the swatch at a list position.
    static int32_t ColumnOf(int32_t index);
    static int32_t RowOf(int32_t index);
    static int32_t IndexOf(int32_t column, int32_t row);
    static TColor DefaultColor(int32_t index);
    // The swatch's rectangle on a tool panel of the given height, anchored to its bottom
    // (right and bottom exclusive).
    static void SwatchRect(int32_t index, int32_t panelHeight, int32_t& left, int32_t& top, int32_t& right,
                           int32_t& bottom);
    // The swatch under a point of the panel, or -1.
    static int32_t SwatchAt(int32_t x, int32_t y, int32_t panelHeight);

    // Reads a palette file into a scratch copy: on failure the palette is unchanged. Colours are
    // assigned in list order until the file or the swatches run out.
    TResult ReadFromBytes(const uint8_t* data, size_t size, const std::string& name);
    TResult LoadFromFile(const std::string& path);
    std::string ToText() const;
    // Replaces the file only once the new one is complete.
    TResult SaveToFile(const std::string& path) const;

    std::array<TColor, Count> Colors{};
    // The raised swatch, -1 when none.
    int32_t Raised = StartSwatch;
};

} // namespace corva
