/*
 * Runs a projector's correction chain over output positions in the 0..4096 drawing space. It also
 * builds the colour lookup tables from minimum and maximum values and maintains the 256 x 256
 * attenuation map. It moves all of this to and from a key/value profile and a binary map file. The
 * key tables pair each profile key with a member pointer and a default, so loading, saving and
 * resetting walk the same lists. Loading ends in ClampProjectorSettings, which rebuilds the
 * derived state (tables, position offsets) that the point path only reads.
 */
#include "output/devices/ProjectorSettings.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "core/Error.h"
#include "core/FileIO.h"
#include "core/Frame.h"
#include "core/Geometry.h"
#include "core/IniFile.h"

namespace corva {

namespace {

constexpr int kSide = AttenuationSide;

// A step's result back to an integer coordinate; false when it is not a finite 32-bit value, the
// arithmetic fault of the correction.
bool ToInt(double v, int32_t& out) {
    // Truncates toward zero and checks the range on the truncated value. So 2147483647.9 still
    // fits, while NaN, infinities and 2147483648.0 fail and leave out untouched.
    if (!std::isfinite(v)) return false;
    const double t = std::trunc(v);
    if (t > double(INT32_MAX) || t < double(INT32_MIN)) return false;
    out = static_cast<int32_t>(t);
    return true;
}

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) {
    return std::min(std::max(v, lo), hi);
}

// Linearity on one axis: x = 0 and x = 4096 stay where they are.
bool Linearity(int32_t& v, int32_t l) {
    // 0.0069314 equals ln 2 / 100 to that precision, so at x = 4096 the log term and the
    // denominator cancel and the point stays put. With l = 100, x = 2048 gives 2048 * 1.405465 /
    // 1.69314, about 1700. A negative l applies the inverse curve.
    const double x = v;
    if (l > 0) return ToInt(x * (1.0 + l * std::log(1.0 + x / 4096.0) / 100.0) / (1.0 + 0.0069314 * l), v);
    const int32_t m = -l;
    return ToInt(x * (1.0 + 0.0069314 * m) / (1.0 + m * std::log(1.0 + x / 4096.0) / 100.0), v);
}

// Keystone: the axis `v` is squeezed towards the centre by a factor that depends on `other`.
bool Keystone(int32_t& v, int32_t other, int32_t key) {
    // g is the scale, in 4096ths, at the squeezed edge, and f runs from g/4096 there to 1 at the
    // opposite edge. With key = 100, g is 0: a point with other = 4096 collapses onto 2048, while
    // one with other = 0 is unchanged. A negative key swaps the two edges.
    const int32_t g = static_cast<int32_t>(Truncate((100 - std::abs(key)) * 40.96));
    const double along = key < 0 ? other / 4096.0 : (4096.0 - other) / 4096.0;
    const float f = static_cast<float>(g / 4096.0 + (4096 - g) / 4096.0 * along);
    return ToInt((v - 2048.0) * double(f) + 2048.0, v);
}

// Shear: the axis `v` is displaced in proportion to `other`.
bool Shear(int32_t& v, int32_t other, int32_t shear) {
    // t is v moved by m * (other/4096 - 1/2), so points with other = 2048 are not displaced. The
    // result is then scaled about 2048 by 1 / (1 + |shear| / 200).
    int32_t m = 0, t = 0;
    if (!ToInt(4096.0 - (100.0 - shear / 2.0) * 40.96, m)) return false;
    if (!ToInt(m / 4096.0 * other + v - m / 2.0, t)) return false;
    return ToInt((t - 2048.0) / (std::abs(shear) / 200.0 + 1.0) + 2048.0, v);
}

bool SizeCompensation(int32_t& v, int32_t d, int32_t pin) {
    // A positive pin enlarges d's distance from the centre by 0.5% per unit, and a negative one
    // shrinks it by 0.7% per unit. Zero copies d unchanged.
    if (pin > 0) return ToInt((1.0 + 0.005 * pin) * (d - 2048.0) + 2048.0, v);
    if (pin < 0) return ToInt((d - 2048.0) * (1.0 - 0.007 * std::abs(pin)) + 2048.0, v);
    v = d;
    return true;
}

std::optional<int32_t> ParseInt(const std::string& text) {
    // Allows surrounding spaces and tabs, a trailing CR and one leading "+". The rest must be a
    // whole base-10 int32, so " +42\r" gives 42, while "", "4x" and "3000000000" give nullopt.
    size_t b = 0, e = text.size();
    while (b < e && (text[b] == ' ' || text[b] == '\t'))
        ++b;
    while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t' || text[e - 1] == '\r'))
        --e;
    if (b < e && text[b] == '+') ++b;
    int32_t v = 0;
    auto [p, ec] = std::from_chars(text.data() + b, text.data() + e, v);
    if (ec != std::errc() || p != text.data() + e || b == e) return std::nullopt;
    return v;
}

// A profile key, the member it fills, and the value used when the key is missing or not a number.
struct TIntKey {
    const char* Key;
    TShared<int32_t> TProjectorSettings::*Field;
    int32_t Default;
};
struct TBoolKey {
    const char* Key;
    TShared<bool> TProjectorSettings::*Field;
};

const TIntKey kGeometryKeys[] = {
    {"KeyX", &TProjectorSettings::KeyX, 0},     {"KeyY", &TProjectorSettings::KeyY, 0},
    {"ShearX", &TProjectorSettings::ShearX, 0}, {"ShearY", &TProjectorSettings::ShearY, 0},
    {"LinX", &TProjectorSettings::LinX, 0},     {"LinY", &TProjectorSettings::LinY, 0},
    {"PinX", &TProjectorSettings::PinX, 0},     {"PinY", &TProjectorSettings::PinY, 0},
    {"SkaleX", &TProjectorSettings::SkaleX, 0}, {"SkaleY", &TProjectorSettings::SkaleY, 0},
    {"PosX", &TProjectorSettings::PosX, 0},     {"PosY", &TProjectorSettings::PosY, 0},
};
const TBoolKey kGeometryFlags[] = {
    {"InvertX", &TProjectorSettings::InvertX},
    {"InvertY", &TProjectorSettings::InvertY},
    {"ChangeXY", &TProjectorSettings::ChangeXY},
};
const TIntKey kColourKeys[] = {
    {"IntMin", &TProjectorSettings::IntMin, 0},       {"RedMin", &TProjectorSettings::RedMin, 0},
    {"GreenMin", &TProjectorSettings::GreenMin, 0},   {"BlueMin", &TProjectorSettings::BlueMin, 0},
    {"IntMax", &TProjectorSettings::IntMax, 255},     {"RedMax", &TProjectorSettings::RedMax, 255},
    {"GreenMax", &TProjectorSettings::GreenMax, 255}, {"BlueMax", &TProjectorSettings::BlueMax, 255},
    {"IntGam", &TProjectorSettings::IntGam, -1},      {"RedGam", &TProjectorSettings::RedGam, -1},
    {"GreenGam", &TProjectorSettings::GreenGam, -1},  {"BlueGam", &TProjectorSettings::BlueGam, -1},
};

} // namespace

// Identity tables and a map of 1.0 let a fresh projector pass colours and brightness unchanged.
TProjectorSettings::TProjectorSettings() {
    for (auto& table : Tables)
        for (int i = 0; i < 256; ++i)
            table[size_t(i)] = uint8_t(i);
    for (auto& a : Attenuation)
        a = 1.0f;
}

TProjectorSettings& StandardProjector() {
    // A function-local static is built on the first call, and the language guarantees a single
    // construction even with concurrent callers.
    static TProjectorSettings settings;
    return settings;
}

TCorrected CorrectPoint(const TProjectorSettings& s, bool physical, int32_t x, int32_t y) noexcept {
    int32_t X = x, Y = y;
    // The geometry values are loaded once into locals, so one point uses a single value of each
    // even while the interface thread edits them. The order is linearity, keystone (Y first, using
    // X as already corrected), shear, pincushion, scale, position, then inversion and swap.
    const int32_t linX = s.LinX, linY = s.LinY, keyX = s.KeyX, keyY = s.KeyY;
    const int32_t shearX = s.ShearX, shearY = s.ShearY, pinX = s.PinX, pinY = s.PinY;
    const int32_t skaleX = s.SkaleX, skaleY = s.SkaleY;

    // The first steps cannot fault for positions near the drawing space; for absurd ones the point
    // passes with the values reached so far, as the later steps do.
    if (linX != 0 && !Linearity(X, linX)) return {X, Y};
    if (linY != 0 && !Linearity(Y, linY)) return {X, Y};
    if (keyY != 0 && !Keystone(Y, X, keyY)) return {X, Y};
    if (keyX != 0 && !Keystone(X, Y, keyX)) return {X, Y};
    if (shearX != 0 && !Shear(X, Y, shearX)) return {X, Y};
    if (shearY != 0 && !Shear(Y, X, shearY)) return {X, Y};

    if (pinX != 0 || pinY != 0) {
        const double dx = double(X) - 2048.0, dy = double(Y) - 2048.0;
        const double r = std::sqrt(dx * dx + dy * dy);
        // R is the half-diagonal, 2048 * sqrt 2, about 2896.3. Example with pinX = pinY = 100 at
        // (4096, 4096): r = R, so f = 1 - 1/1.5 = 1/3 and d = trunc(2048/3 + 2048) = 2730.
        // SizeCompensation then gives 1.5 * 682 + 2048 = 3071.
        const double R = std::sqrt(2048.0 * 2048.0 * 2.0);
        double fx = 1.0, fy = 1.0;
        if (pinX != 0) fx = 1.0 - r / (R * (100.0 / pinX + 0.5));
        if (pinY != 0) fy = 1.0 - r / (R * (100.0 / pinY + 0.5));
        if (!std::isfinite(fx) || !std::isfinite(fy)) {
            RecordError(physical ? 46 : 43);
            return {X, Y};
        }
        int32_t d = 0, e = 0;
        if (!ToInt(dx * fx + 2048.0, d) || !ToInt(dy * fy + 2048.0, e)) {
            RecordError(physical ? 47 : 44);
            return {X, Y};
        }
        int32_t nx = X, ny = Y;
        if (!SizeCompensation(nx, d, pinX) || !SizeCompensation(ny, e, pinY)) {
            RecordError(physical ? 48 : 45);
            return {X, Y};
        }
        X = nx;
        Y = ny;
    }

    // After clamping, Skale is -95..0, so the factor is 1 - |skale| / 100. skaleX = -50 maps X =
    // 4096 to 3072 and keeps 2048 fixed.
    if (skaleX != 0 && !ToInt((1.0 - std::abs(skaleX) / 100.0) * (X - 2048.0) + 2048.0, X)) return {X, Y};
    if (skaleY != 0 && !ToInt((1.0 - std::abs(skaleY) / 100.0) * (Y - 2048.0) + 2048.0, Y)) return {X, Y};

    // The sum is formed in 64 bits, so adding the offset cannot overflow before ClampToInt.
    if (s.PosX != 0) X = ClampToInt(int64_t(X) + s.PosOffsetX);
    if (s.PosY != 0) Y = ClampToInt(int64_t(Y) + s.PosOffsetY);

    // 4095 - X maps 0 to 4095 and 4095 to 0, again computed in 64 bits.
    if (s.InvertX) X = ClampToInt(4095 - int64_t(X));
    if (s.InvertY) Y = ClampToInt(4095 - int64_t(Y));
    if (s.ChangeXY) std::swap(X, Y);
    return {X, Y};
}

void BuildTable(TLookupTable& table, int32_t min, int32_t max) noexcept {
    // Only the low byte of min and max counts. With min 10 and max 20, entry 0 is 10, entry 255 is
    // 20 and entry 128 is Nearest(15.02). Min 0 and max 255 give the identity, and a max of 0
    // becomes 1, so the table spans 0..1.
    const int M = uint8_t(max) == 0 ? 1 : uint8_t(max);
    const int m = uint8_t(min) > M ? M - 1 : uint8_t(min);
    for (int i = 0; i < 256; ++i)
        table[size_t(i)] = uint8_t(Nearest(m + i * double(M - m) / 255.0));
}

void RebuildTables(TProjectorSettings& s) noexcept {
    BuildTable(s.Tables[TableIntensity], s.IntMin, s.IntMax);
    BuildTable(s.Tables[TableRed], s.RedMin, s.RedMax);
    BuildTable(s.Tables[TableGreen], s.GreenMin, s.GreenMax);
    BuildTable(s.Tables[TableBlue], s.BlueMin, s.BlueMax);
}

void UpdatePosition(TProjectorSettings& s) noexcept {
    // The shift is limited by the shrink. SkaleX = -30 allows PosX in -30..30, and PosX = 30 gives
    // an offset of trunc(614.4) = 614. Added to the scaled half-width of 0.7 * 2048 = 1433.6, that
    // still stays within 2048 of the centre.
    const int32_t limX = std::abs(int32_t(s.SkaleX)), limY = std::abs(int32_t(s.SkaleY));
    s.PosX = Clamp(s.PosX, -limX, limX);
    s.PosY = Clamp(s.PosY, -limY, limY);
    s.PosOffsetX = int32_t(Truncate(s.PosX * 2048.0 / 100.0));
    s.PosOffsetY = int32_t(Truncate(s.PosY * 2048.0 / 100.0));
}

void ClampProjectorSettings(TProjectorSettings& s) noexcept {
    for (auto* f : {&s.KeyX, &s.KeyY, &s.ShearX, &s.ShearY, &s.LinX, &s.LinY, &s.PinX, &s.PinY})
        *f = Clamp(*f, -100, 100);
    // Skale must be clamped before UpdatePosition, which derives the position limits from it.
    s.SkaleX = Clamp(s.SkaleX, -95, 0);
    s.SkaleY = Clamp(s.SkaleY, -95, 0);
    s.PosX = Clamp(s.PosX, -100, 100);
    s.PosY = Clamp(s.PosY, -100, 100);
    for (auto* f :
         {&s.IntMin, &s.IntMax, &s.RedMin, &s.RedMax, &s.GreenMin, &s.GreenMax, &s.BlueMin, &s.BlueMax})
        *f = Clamp(*f, 0, 255);
    UpdatePosition(s);
    RebuildTables(s);
}

float AttenuationAt(const TProjectorSettings& s, int32_t x, int32_t y) noexcept {
    // Integer division truncates toward zero, so x from -15 to 15 all land in column 0. Anything
    // beyond the space is clamped to the border entry.
    const int32_t i = Clamp(x / 16, 0, kSide - 1), j = Clamp(y / 16, 0, kSide - 1);
    return s.Attenuation[size_t(i) * kSide + size_t(j)];
}

void SetAttenuationZone(TProjectorSettings& s, bool physical, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                        int32_t percent) noexcept {
    // The corners go through the same correction as drawn points, so the cells match where those
    // positions land. Example: corrected corners (0,0) and (100,40) give cells 0..6 and 0..2,
    // widened by the +1 to i 0..7 and j 0..3, both inclusive.
    const TCorrected a = CorrectPoint(s, physical, x1, y1), b = CorrectPoint(s, physical, x2, y2);
    const int32_t ax = a.X / 16, ay = a.Y / 16, bx = b.X / 16, by = b.Y / 16;
    const int32_t i0 = Clamp(std::min(ax, bx), 0, kSide - 1), i1 = Clamp(std::max(ax, bx) + 1, 0, kSide - 1);
    const int32_t j0 = Clamp(std::min(ay, by), 0, kSide - 1), j1 = Clamp(std::max(ay, by) + 1, 0, kSide - 1);
    const float value = float(Clamp(percent, 0, 100)) / 100.0f;
    for (int32_t i = i0; i <= i1; ++i)
        for (int32_t j = j0; j <= j1; ++j)
            s.Attenuation[size_t(i) * kSide + size_t(j)] = value;
}

std::array<uint8_t, 128 * 128> AttenuationPreview(const TProjectorSettings& s) {
    std::array<uint8_t, 128 * 128> image{};
    // Four map cells share one pixel, and the pixel keeps the last write, from odd i and odd j.
    // The map's x index i becomes the image column.
    for (int i = 0; i < kSide; ++i)
        for (int j = 0; j < kSide; ++j) {
            const float v = std::clamp(float(s.Attenuation[size_t(i) * kSide + size_t(j)]), 0.0f, 1.0f);
            image[size_t(j / 2) * 128 + size_t(i / 2)] = uint8_t(Nearest(v * 255.0));
        }
    return image;
}

void ResetProjectorPage(TProjectorSettings& s, int page) noexcept {
    if (page == PageAll || page == PageGeometry) {
        // Zeroing includes PosX and PosY, and UpdatePosition then recomputes the offsets from
        // them.
        for (const auto& k : kGeometryKeys)
            s.*(k.Field) = 0;
        for (const auto& k : kGeometryFlags)
            s.*(k.Field) = false;
        UpdatePosition(s);
    }
    if (page == PageAll || page == PageColour) {
        for (auto* f : {&s.IntMin, &s.RedMin, &s.GreenMin, &s.BlueMin})
            *f = 0;
        for (auto* f : {&s.IntMax, &s.RedMax, &s.GreenMax, &s.BlueMax})
            *f = 255;
        for (auto* f : {&s.IntGam, &s.RedGam, &s.GreenGam, &s.BlueGam})
            *f = 5;
        RebuildTables(s);
    }
    if (page == PageAll || page == PageAttenuation)
        for (auto& a : s.Attenuation)
            a = 1.0f;
}

std::optional<std::string> TMemoryProfile::ReadValue(const std::string& section,
                                                     const std::string& key) const {
    auto s = Sections.find(section);
    if (s == Sections.end()) return std::nullopt;
    auto k = s->second.find(key);
    if (k == s->second.end()) return std::nullopt;
    return k->second;
}

bool TMemoryProfile::WriteValue(const std::string& section, const std::string& key,
                                const std::string& value) {
    // operator[] creates the section and key as needed, so a write always succeeds and replaces
    // any earlier value.
    Sections[section][key] = value;
    return true;
}

std::optional<std::string> TIniProfile::ReadValue(const std::string& section, const std::string& key) const {
    return file_.Find(section, key);
}

bool TIniProfile::WriteValue(const std::string& section, const std::string& key, const std::string& value) {
    return file_.WriteString(section, key, value);
}

std::string ProjectorSection(const std::string& deviceName, int32_t channel) {
    return deviceName + " ch: " + std::to_string(channel);
}

std::string StandardProjectorSection() {
    return "Standard projector";
}

std::string ProjectorMapFile(const std::string& folder, const std::string& section) {
    std::string name = section;
    // Example: folder "maps" and section "Laser ch: 1" give "maps/Laser ch_ 1.map". An empty
    // folder gives a bare name, resolved against the working directory.
    for (char& c : name)
        if (c == ':' || c == '/' || c == '\\' || static_cast<unsigned char>(c) < 32) c = '_';
    if (folder.empty()) return name + ".map";
    return folder + (folder.back() == '/' ? "" : "/") + name + ".map";
}

TResult ReadAttenuationMap(TProjectorSettings& s, const uint8_t* data, size_t size, const std::string& name) {
    // The size is checked before anything is stored, so a wrongly sized buffer leaves the map as
    // it was.
    if (int64_t(size) != AttenuationFileSize)
        return TResult::Fail(name, 0,
                             "attenuation map has " + std::to_string(size) + " bytes, expected " +
                                 std::to_string(AttenuationFileSize));
    // One pass of plain arithmetic over the 65536 factors: a map is read whole whenever one is
    // loaded or chosen, and the fuzz target reads one per input.
    TShared<float>* out = s.Attenuation.data();
    for (size_t i = 0; i < size_t(kSide) * kSide; ++i, data += 4) {
        // The bytes are assembled little-endian by shifts, so the result does not depend on the
        // host's byte order.
        const uint32_t bits = uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 |
                              uint32_t(data[3]) << 24;
        // Cases: 0.4 stays, 1.5 and +inf become 1, and -0.25 becomes 0. NaN and -inf fail both
        // comparisons and become 1.
        const float v = std::bit_cast<float>(bits);
        // A map only ever dims: anything else from a file is limited, and garbage (infinities and
        // NaN) is unattenuated.
        out[i].store(v >= 0.0f ? (v <= 1.0f ? v : 1.0f) : (v >= -std::numeric_limits<float>::max() ? 0.0f : 1.0f));
    }
    return TResult::Success();
}

TResult LoadAttenuationMap(TProjectorSettings& s, const std::string& path) {
    TReadFile file;
    if (TResult r = file.Open(path); !r) return r;
    // Checking the size before allocating means a wrongly sized file is rejected without being
    // read.
    if (file.Size() != AttenuationFileSize)
        return TResult::Fail(path, 0,
                             "attenuation map has " + std::to_string(file.Size()) + " bytes, expected " +
                                 std::to_string(AttenuationFileSize));
    std::vector<uint8_t> bytes(static_cast<size_t>(AttenuationFileSize));
    TResult why;
    if (!file.ReadAt(0, bytes.data(), bytes.size(), &why)) return why;
    return ReadAttenuationMap(s, bytes.data(), bytes.size(), path);
}

TResult SaveAttenuationMap(const TProjectorSettings& s, const std::string& path) {
    TAtomicFile file;
    if (TResult r = file.Open(path); !r) return r;
    for (size_t i = 0; i < size_t(kSide) * kSide; ++i) {
        const float v = s.Attenuation[i];
        uint32_t bits;
        // memcpy keeps the float's exact bits, the counterpart of bit_cast on loading.
        std::memcpy(&bits, &v, sizeof bits);
        file.WriteU32(bits);
    }
    return file.Commit();
}

TResult LoadProjectorSettings(TProjectorSettings& s, bool physical, const std::string& section,
                              const IProfile& profile, const std::string& mapFolder, int page) {
    // A missing key and an unparsable value both fall back to the default. The flags below take
    // any nonzero number as true and everything else as false.
    auto readInt = [&](const TIntKey& k) {
        const auto text = profile.ReadValue(section, k.Key);
        const auto v = text ? ParseInt(*text) : std::nullopt;
        s.*(k.Field) = v ? *v : k.Default;
    };
    if (page == PageAll || page == PageGeometry) {
        for (const auto& k : kGeometryKeys)
            readInt(k);
        for (const auto& k : kGeometryFlags) {
            const auto text = profile.ReadValue(section, k.Key);
            const auto v = text ? ParseInt(*text) : std::nullopt;
            s.*(k.Field) = v && *v != 0;
        }
    }
    if (page == PageAll || page == PageColour)
        for (const auto& k : kColourKeys)
            readInt(k);
    // Clamping runs for every page, so it also rebuilds tables and position offsets after a
    // geometry-only or colour-only load. It runs before the map is read, so values are clamped
    // even when the map then fails.
    ClampProjectorSettings(s);

    if (page == PageAll || page == PageAttenuation) {
        // On failure the profile values above are already applied; only the map stays as it was.
        TResult r = LoadAttenuationMap(s, ProjectorMapFile(mapFolder, section));
        if (!r) {
            RecordError(physical ? 83 : 84);
            return r;
        }
    }
    return TResult::Success();
}

TResult SaveProjectorSettings(const TProjectorSettings& s, bool physical, const std::string& section,
                              IProfile& profile, const std::string& mapFolder) {
    bool written = true;
    for (const auto& k : kGeometryKeys)
        written = profile.WriteValue(section, k.Key, std::to_string(int32_t(s.*(k.Field)))) && written;
    for (const auto& k : kGeometryFlags)
        written = profile.WriteValue(section, k.Key, bool(s.*(k.Field)) ? "1" : "0") && written;
    for (const auto& k : kColourKeys)
        written = profile.WriteValue(section, k.Key, std::to_string(int32_t(s.*(k.Field)))) && written;
    // A map failure is returned in preference to a refused key.
    TResult r = SaveAttenuationMap(s, ProjectorMapFile(mapFolder, section));
    if (!r) {
        RecordError(physical ? 85 : 86);
        return r;
    }
    if (!written)
        return TResult::Fail({}, -1, "the settings file cannot hold the section \"" + section + "\"");
    return r;
}

void BuildTestFrame(TFrameObj& frame) {
    frame.Clear();
    // Draws five lines each way, at 0, 1024, 2048, 3072 and 4095. Each line starts with a point
    // whose colour values are all 0 and ends with one whose values are all 255, with the third
    // coordinate at 2048.
    constexpr float lines[] = {0.0f, 1024.0f, 2048.0f, 3072.0f, 4095.0f};
    for (float y : lines) {
        frame.AddPoint(0, 0, 0.0f, y, 2048.0f, 0, 0, 0, 0);
        frame.AddPoint(1, 0, 4095.0f, y, 2048.0f, 255, 255, 255, 255);
    }
    for (float x : lines) {
        frame.AddPoint(0, 0, x, 0.0f, 2048.0f, 0, 0, 0, 0);
        frame.AddPoint(1, 0, x, 4095.0f, 2048.0f, 255, 255, 255, 255);
    }
}

} // namespace corva
