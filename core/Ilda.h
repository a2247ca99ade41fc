// ILDA exchange files: palette, colour choice and coordinate mapping.
//
// The reader and writer themselves are LoadIlda and SaveIlda (core/Anim.h). Everything here is a
// pure function of its arguments and may be called from any thread.
//
// Sections understood by the reader:
//   0  3D points with colour index (8-byte records)      4  3D true-colour points (10 bytes)
//   1  2D points with colour index (6-byte records)      5  2D true-colour points (8 bytes)
//   2  palette (3-byte entries) for the indexed frames that follow
//   3  true-colour table (one triple per record) for the next indexed frame, in one of three
//      forms: 12-byte header with a 32-bit length then a 32-bit count (the form written here),
//      12-byte header with only the count, or the 32-byte header with the count at bytes 24-25
// All numbers are big-endian; a header with 0 records ends the file.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace corva {

struct TIldaColor {
    uint8_t R = 0, G = 0, B = 0;
    bool operator==(const TIldaColor&) const = default;
};

using TIldaPalette = std::array<TIldaColor, 256>;

// Status byte of a point record.
constexpr uint8_t kIldaBlanked = 0x40;
constexpr uint8_t kIldaLastPoint = 0x80;

// The header's reserved byte (31) of a frame written by this program whose runs of identical
// neighbouring records are the repeats of one point each; only set where no two neighbouring points
// give the same record, so reading the runs back as repeats is unambiguous. Other software writes
// 0 there and ignores the byte, and its files read record for record.
constexpr uint8_t kIldaRepeatRuns = 'R';
constexpr char kIldaCompany[8] = {'K', 'e', 's', 't', 'a', 'v', 'e', 'l'};

// The built-in 256-colour palette, used for writing and for every indexed frame that no palette
// section of its file covers.
const TIldaPalette& DefaultIldaPalette();

// The entry of palette nearest to (r, g, b) by squared distance; among equal distances the lowest
// index.
int NearestIldaColor(const TIldaPalette& palette, uint8_t r, uint8_t g, uint8_t b);

// Colour index k of a frame under a palette section of the file (entries 0..size-1); indices the
// section does not hold come from the default palette.
TIldaColor IldaPaletteColor(const std::vector<TIldaColor>* filePalette, uint8_t k);

// Bytes per point record of a point section format, 0 for other format codes.
int IldaRecordSize(int format);
inline bool IsIldaTrueColor(int format) {
    return format == 4 || format == 5;
}
inline bool IsIldaPointFormat(int format) {
    return IldaRecordSize(format) > 0;
}

// Coordinate mapping between ILDA's signed 16-bit values (y upwards, centre 0) and laser units
// (0..4095, y downwards, centre 2048). Writing limits laser units to 0..4095 first, so values never
// wrap.
inline int32_t IldaToLaserX(int16_t v) {
    return v / 16 + 2048;
}
inline int32_t IldaToLaserY(int16_t v) {
    return 2047 - v / 16;
}
inline int32_t IldaToLaserZ(int16_t v) {
    return v / 16 + 2048;
}
int16_t LaserToIldaX(float x);
int16_t LaserToIldaY(float y);
int16_t LaserToIldaZ(float z);

} // namespace corva
