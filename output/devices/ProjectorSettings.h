// Projector settings: the geometric correction, colour calibration tables and attenuation map of
// one projector (the standard projector or a physical projector), and their storage.
//
// Threads: the user-interface thread edits the values (panel, loading); the play thread reads them
// for every point. Every field is a relaxed atomic, so an edit takes effect with the next point and
// reading never waits. A point may see a half-finished edit of several fields; that is harmless.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "core/Result.h"
#include "core/Settings.h"

namespace corva {

class TFrameObj;

enum TColourTable { TableIntensity = 0, TableRed = 1, TableGreen = 2, TableBlue = 3 };

using TLookupTable = std::array<TShared<uint8_t>, 256>;

// Side of the attenuation map; each entry covers 16 x 16 units of the drawing space.
constexpr int AttenuationSide = 256;
// Bytes of a ".map" file: 256 x 256 little-endian floats, x major.
constexpr int64_t AttenuationFileSize = int64_t(AttenuationSide) * AttenuationSide * 4;

struct TProjectorSettings {
    TProjectorSettings();

    TShared<int32_t> PosOffsetX = 0, PosOffsetY = 0;
    TShared<int32_t> PosX = 0, PosY = 0;
    TShared<int32_t> KeyX = 0, KeyY = 0;
    TShared<int32_t> ShearX = 0, ShearY = 0;
    TShared<int32_t> LinX = 0, LinY = 0;
    TShared<int32_t> PinX = 0, PinY = 0;
    TShared<int32_t> SkaleX = 0, SkaleY = 0;
    TShared<int32_t> IntMin = 0, IntMax = 255, IntGam = -1;
    TShared<int32_t> RedMin = 0, RedMax = 255, RedGam = -1;
    TShared<int32_t> BlueMin = 0, BlueMax = 255, BlueGam = -1;
    TShared<int32_t> GreenMin = 0, GreenMax = 255, GreenGam = -1;
    TShared<bool> InvertX = false, InvertY = false, ChangeXY = false;
    // Intensity, red, green, blue; identity after creation.
    std::array<TLookupTable, 4> Tables;
    // [x div 16][y div 16] at index x * 256 + y; 1.0 is unattenuated.
    std::array<TShared<float>, AttenuationSide * AttenuationSide> Attenuation;
};

// The standard projector's settings (the output of the standard device).
TProjectorSettings& StandardProjector();

struct TCorrected {
    int32_t X, Y;
};

// The geometric correction of one output position; the result is not clipped. physical selects
// the error codes of a physical projector (46..48) instead of the standard projector's (43..45).
TCorrected CorrectPoint(const TProjectorSettings& s, bool physical, int32_t x, int32_t y) noexcept;

// entry i := Nearest(m + i * (M - m) / 255), M := max or 1 when max is 0, m := min or M - 1 when
// min > M; min and max are taken as bytes.
void BuildTable(TLookupTable& table, int32_t min, int32_t max) noexcept;
// Rebuilds the four tables from the projector's minimum and maximum values.
void RebuildTables(TProjectorSettings& s) noexcept;
// Limits PosX, PosY to the size left by SkaleX, SkaleY and recomputes the offsets.
void UpdatePosition(TProjectorSettings& s) noexcept;
// Limits every value to its slider's range (values from files), then rebuilds tables and offsets.
void ClampProjectorSettings(TProjectorSettings& s) noexcept;

// The attenuation factor at an output position; positions outside the drawing space use the
// nearest border entry.
float AttenuationAt(const TProjectorSettings& s, int32_t x, int32_t y) noexcept;
// "Use" on the "Userzone" page: the rectangle between the two corners (drawing coordinates, before
// correction) is corrected, and every map entry it covers is set to percent / 100.
void SetAttenuationZone(TProjectorSettings& s, bool physical, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                        int32_t percent) noexcept;
// 128 x 128 grey levels of the map for the "Userzone" page, row major ([j/2][i/2] at j/2*128+i/2).
std::array<uint8_t, 128 * 128> AttenuationPreview(const TProjectorSettings& s);

// Pages of the projector-settings panel; 0 stands for all of them.
enum TProjectorPage { PageAll = 0, PageGeometry = 1, PageColour = 2, PageAttenuation = 3 };
// "Reset values" of one page (or all).
void ResetProjectorPage(TProjectorSettings& s, int page) noexcept;

// Where projector sections live: a key/value view of the settings file, so that the INI store can
// serve it. Keys and sections are compared exactly.
class IProfile {
public:
    virtual ~IProfile() = default;
    virtual std::optional<std::string> ReadValue(const std::string& section,
                                                 const std::string& key) const = 0;
    // false when the store refuses the value (one it could not read back as written).
    virtual bool WriteValue(const std::string& section, const std::string& key, const std::string& value) = 0;
};

class TIniFile;

// The projector sections of "corva.ini" (the settings store's File()).
class TIniProfile : public IProfile {
public:
    explicit TIniProfile(TIniFile& file) : file_(file) {}
    std::optional<std::string> ReadValue(const std::string& section, const std::string& key) const override;
    bool WriteValue(const std::string& section, const std::string& key, const std::string& value) override;

private:
    TIniFile& file_;
};

// A profile in memory, for tests and for callers that fill an INI store from it.
class TMemoryProfile : public IProfile {
public:
    std::optional<std::string> ReadValue(const std::string& section, const std::string& key) const override;
    bool WriteValue(const std::string& section, const std::string& key, const std::string& value) override;
    std::map<std::string, std::map<std::string, std::string>> Sections;
};

// "Standard projector", or "%s ch: %d" of a physical projector's device name and channel.
std::string ProjectorSection(const std::string& deviceName, int32_t channel);
std::string StandardProjectorSection();
// The map file of a section in folder: the section with ".map"; characters that are not safe in a
// file name (":", "/", "\", control characters) become "_", so "Laser ch: 1" uses "Laser ch_ 1.map".
std::string ProjectorMapFile(const std::string& folder, const std::string& section);

// Reads the keys of one page (or all) and, for page 3 or all, the map file. A missing key or a
// value that is not a number keeps the key's default; the values are then limited to their ranges
// and tables and offsets rebuilt. A missing, unreadable or wrongly sized map file leaves the map
// unchanged and records 83 (physical) or 84 (standard); the result then says why.
TResult LoadProjectorSettings(TProjectorSettings& s, bool physical, const std::string& section,
                              const IProfile& profile, const std::string& mapFolder, int page = PageAll);
// Writes every key and the map file (atomically); a failed map write records 85 (physical) or
// 86 (standard). A section the profile refuses (a device name with "]") fails the result too.
TResult SaveProjectorSettings(const TProjectorSettings& s, bool physical, const std::string& section,
                              IProfile& profile, const std::string& mapFolder);
TResult LoadAttenuationMap(TProjectorSettings& s, const std::string& path);
// The same from the bytes of a map file held in memory; name is used in error messages.
TResult ReadAttenuationMap(TProjectorSettings& s, const uint8_t* data, size_t size, const std::string& name);
TResult SaveAttenuationMap(const TProjectorSettings& s, const std::string& path);

// The test grid shown while "Show testframe" is checked: the border of the drawing space and a
// 4 x 4 grid inside it, with blanked moves between the lines.
void BuildTestFrame(TFrameObj& frame);

} // namespace corva
