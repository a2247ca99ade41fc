/*
 * Checks the projector correction and its stored settings. CorrectPoint maps one point through a
 * TProjectorSettings and, when a stage faults, records an error and hands the point back.
 * BuildTable fills a 256-entry byte table between a low and a high level. SaveProjectorSettings
 * and LoadProjectorSettings write and read a profile section plus a binary attenuation map file
 * named after it, and a load can be limited to one page. Errors() is cleared before each call
 * whose code is compared afterwards.
 */
#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "../core/TestSupport.h"
#include "core/Error.h"
#include "core/Frame.h"
#include "core/IniFile.h"
#include "output/devices/ProjectorSettings.h"

namespace corva {
namespace {

using test::ScratchDir;

// Each case starts from default settings, so an empty setup gives the identity. Inverting x maps
// 100 to 4095 - 100 = 3995. Inverting both axes turns (100, 200) into (3995, 3895), and the swap
// then gives (3895, 3995). Halving the x scale takes 4095, which is 2047 from the centre 2048, to
// 2048 + 1023.5, expected as 3071. Inversion does not clip, so 5000 becomes -905.
TEST(CorrectPoint, EdgeCases) {
    struct Case {
        const char* what;
        void (*setup)(TProjectorSettings&);
        int32_t x, y, wantX, wantY;
    };
    const Case cases[] = {
        {"identity", [](TProjectorSettings&) {}, 123, 4000, 123, 4000},
        {"identity at the corner", [](TProjectorSettings&) {}, 4095, 0, 4095, 0},
        {"invert x", [](TProjectorSettings& s) { s.InvertX = true; }, 100, 200, 3995, 200},
        {"invert then swap", [](TProjectorSettings& s) { s.InvertX = s.InvertY = s.ChangeXY = true; }, 100,
         200, 3895, 3995},
        {"linearity keeps 0", [](TProjectorSettings& s) { s.LinX = 100; }, 0, 7, 0, 7},
        {"linearity keeps 4096", [](TProjectorSettings& s) { s.LinX = 100; }, 4096, 7, 4096, 7},
        {"linearity moves the centre", [](TProjectorSettings& s) { s.LinX = 100; }, 2048, 7,
         int32_t(std::trunc(2048 * (1 + std::log(1.5)) / (1 + 0.69314))), 7},
        {"keystone collapses at x 0", [](TProjectorSettings& s) { s.KeyY = -100; }, 0, 100, 0, 2048},
        {"keystone keeps x 4096", [](TProjectorSettings& s) { s.KeyY = -100; }, 4096, 100, 4096, 100},
        {"scale halves", [](TProjectorSettings& s) { s.SkaleX = -50; }, 4095, 4095, 3071, 4095},
        {"position",
         [](TProjectorSettings& s) {
             // UpdatePosition must run after PosX and SkaleX are set, because CorrectPoint adds
             // the offset it derives. Here that offset is 409, and PosX 50 is limited to 20 by the
             // scale, as the position test below shows.
             s.SkaleX = -20;
             s.PosX = 50;
             UpdatePosition(s);
         },
         2048, 2048, 2048 + 409, 2048},
        {"not clipped", [](TProjectorSettings&) {}, -100, 5000, -100, 5000},
        {"not clipped after inversion", [](TProjectorSettings& s) { s.InvertX = true; }, 5000, 0, -905, 0},
    };
    for (const auto& c : cases) {
        // A fresh settings object per case keeps one case's setup from leaking into the next.
        TProjectorSettings s;
        c.setup(s);
        const TCorrected r = CorrectPoint(s, false, c.x, c.y);
        EXPECT_EQ(r.X, c.wantX) << c.what;
        EXPECT_EQ(r.Y, c.wantY) << c.what;
    }
}

// The centre may move by at most 2 units, while the corner (0, 0) must change, so stages that did
// nothing would fail.
TEST(CorrectPoint, ShearAndPincushionStayNearTheCentre) {
    // The centre is a fixed point of shear and pincushion; the borders move.
    TProjectorSettings s;
    s.ShearX = 40;
    s.PinX = 30;
    s.PinY = -30;
    const TCorrected centre = CorrectPoint(s, false, 2048, 2048);
    EXPECT_NEAR(centre.X, 2048, 2);
    EXPECT_NEAR(centre.Y, 2048, 2);
    const TCorrected corner = CorrectPoint(s, false, 0, 0);
    EXPECT_NE(corner.X, 0);
}

// With PinX 100, coordinates of two thousand million make a stage fault. The recorded code tells
// the mode: 44 when physical is false and 47 when it is true. The input X comes back unchanged.
// Errors() is cleared in each pass so that the second code is checked on its own.
TEST(CorrectPoint, ArithmeticFaultRecordsTheStageAndPassesThePoint) {
    TProjectorSettings s;
    s.PinX = 100;
    for (bool physical : {false, true}) {
        Errors().Clear();
        const TCorrected r = CorrectPoint(s, physical, 2'000'000'000, 2'000'000'000);
        EXPECT_EQ(Errors().Code(), physical ? 47 : 44);
        EXPECT_EQ(r.X, 2'000'000'000);
    }
}

// Each case builds a table for min..max and checks one of its 256 entries. With max 0, entries are
// 0 below index 128 and 1 from 128 on. A min of 266 gives the same entry as 10, because only its
// low byte counts.
TEST(BuildTable, Cases) {
    struct Case {
        int32_t min, max;
        int index;
        uint8_t want;
    };
    const Case cases[] = {
        {0, 255, 0, 0},    {0, 255, 77, 77},     {0, 255, 255, 255},                    // identity
        {0, 0, 0, 0},      {0, 0, 127, 0},       {0, 0, 128, 1},        {0, 0, 255, 1}, // max 0: 0 or 1
        {200, 100, 0, 99}, {200, 100, 255, 100},                                        // min above max
        {10, 20, 255, 20}, {10, 20, 0, 10},      {256 + 10, 20, 0, 10},                 // taken as bytes
    };
    for (const auto& c : cases) {
        TLookupTable t;
        BuildTable(t, c.min, c.max);
        EXPECT_EQ(t[size_t(c.index)], c.want) << c.min << ".." << c.max << " [" << c.index << "]";
    }
}

// UpdatePosition limits each position by its scale. PosX 50 falls to 20 under SkaleX -20, and PosY
// -30 falls to 0 under the default y scale. PosOffsetX, the shift that CorrectPoint applies,
// becomes 409.
TEST(ProjectorSettings, PositionIsLimitedByScale) {
    TProjectorSettings s;
    s.SkaleX = -20;
    s.PosX = 50;
    s.PosY = -30;
    UpdatePosition(s);
    EXPECT_EQ(s.PosX, 20);
    EXPECT_EQ(s.PosY, 0);
    EXPECT_EQ(s.PosOffsetX, 409);
}

// Saves non-default values and the map, then loads them into fresh settings. The map file is named
// after the section with ':' replaced by '_' and holds exactly AttenuationFileSize bytes. Loading
// also rebuilds derived state: PosOffsetY -716 from PosY -35 and SkaleY -40, and the red and blue
// tables from RedMin 20 and BlueMax 100. Map entries that were never written stay 1.0.
TEST(ProjectorSettings, SaveAndLoadRoundTrip) {
    ScratchDir dir;
    TMemoryProfile profile;
    TProjectorSettings a;
    a.KeyX = -12;
    a.ShearY = 33;
    a.SkaleY = -40;
    a.PosY = -35;
    a.InvertY = true;
    a.RedMin = 20;
    a.BlueMax = 100;
    a.GreenGam = 7;
    a.Attenuation[5 * 256 + 9] = 0.25f;
    const std::string section = ProjectorSection("Laser", 1);
    EXPECT_EQ(section, "Laser ch: 1");
    ASSERT_TRUE(SaveProjectorSettings(a, true, section, profile, dir.Path().string()));
    EXPECT_EQ(profile.ReadValue(section, "InvertY"), "1");
    EXPECT_EQ(profile.ReadValue(section, "KeyX"), "-12");
    EXPECT_TRUE(std::filesystem::exists(dir / "Laser ch_ 1.map"));
    EXPECT_EQ(std::filesystem::file_size(dir / "Laser ch_ 1.map"), uint64_t(AttenuationFileSize));

    TProjectorSettings b;
    Errors().Clear();
    ASSERT_TRUE(LoadProjectorSettings(b, true, section, profile, dir.Path().string()));
    EXPECT_FALSE(Errors().Flag());
    EXPECT_EQ(b.KeyX, -12);
    EXPECT_EQ(b.ShearY, 33);
    EXPECT_EQ(b.PosY, -35);
    EXPECT_EQ(b.PosOffsetY, -716);
    EXPECT_TRUE(b.InvertY);
    EXPECT_EQ(b.GreenGam, 7);
    EXPECT_EQ(b.Tables[TableRed][0], 20);
    EXPECT_EQ(b.Tables[TableBlue][255], 100);
    EXPECT_EQ(b.Attenuation[5 * 256 + 9], 0.25f);
    EXPECT_EQ(b.Attenuation[0], 1.0f);
}

// Through TIniProfile the settings live in the ini itself: one section is read, another is
// written, and the unrelated [Color] section survives the write.
TEST(ProjectorSettings, SectionsLiveInTheSettingsFile) {
    ScratchDir dir;
    TIniFile ini;
    ini.Parse("[Color]\ninvertblanking=1\n[Standard projector]\nKeyX=-7\n");
    TIniProfile profile(ini);
    TProjectorSettings s;
    LoadProjectorSettings(s, false, StandardProjectorSection(), profile, dir.Path().string(), PageGeometry);
    EXPECT_EQ(s.KeyX, -7);
    s.PinY = 3;
    ASSERT_TRUE(SaveProjectorSettings(s, true, "Laser ch: 0", profile, dir.Path().string()));
    EXPECT_EQ(ini.ReadString("Laser ch: 0", "PinY"), "3");
    EXPECT_EQ(ini.ReadString("Color", "invertblanking"), "1");
    // A device name that cannot be a section name is reported, not silently lost.
    EXPECT_FALSE(SaveProjectorSettings(s, true, "Bad] ch: 0", profile, dir.Path().string()));
}

// Loading replaces an unreadable value with the default rather than the value held before, so KeyY
// 'abc' gives 0 although 50 was set. Out-of-range values are limited: KeyX 500 is cut to 100,
// SkaleX 7 becomes 0 and IntMax -3 becomes 0. ' 9 ' is read as 9 despite its spaces. IntGam,
// absent from the profile, ends at -1.
TEST(ProjectorSettings, LoadingLimitsValuesAndKeepsDefaultsForBadOnes) {
    ScratchDir dir;
    TMemoryProfile profile;
    const std::string section = StandardProjectorSection();
    profile.WriteValue(section, "KeyX", "500");
    profile.WriteValue(section, "KeyY", "abc");
    profile.WriteValue(section, "SkaleX", "7");
    profile.WriteValue(section, "IntMax", "-3");
    profile.WriteValue(section, "IntMin", " 9 ");
    TProjectorSettings s;
    s.KeyY = 50;
    Errors().Clear();
    EXPECT_FALSE(LoadProjectorSettings(s, false, section, profile, dir.Path().string())); // no map file
    EXPECT_EQ(Errors().Code(), 84);
    EXPECT_EQ(s.KeyX, 100);
    EXPECT_EQ(s.KeyY, 0);
    EXPECT_EQ(s.SkaleX, 0);
    EXPECT_EQ(s.IntMin, 9);
    EXPECT_EQ(s.IntMax, 0);
    EXPECT_EQ(s.IntGam, -1);
    EXPECT_EQ(s.Tables[TableIntensity][255], 1); // max 0 gives 0 or 1
}

// PageGeometry reads only geometry, so RedMax keeps its 70, the map is left alone, and the load
// succeeds without a map file. The later PageColour load takes RedMax 50 and rebuilds the red
// table from it.
TEST(ProjectorSettings, PartialLoadReadsOnlyItsPage) {
    ScratchDir dir;
    TMemoryProfile profile;
    const std::string section = "P ch: 0";
    profile.WriteValue(section, "KeyX", "5");
    profile.WriteValue(section, "RedMax", "50");
    TProjectorSettings s;
    s.RedMax = 70;
    s.Attenuation[0] = 0.5f;
    ASSERT_TRUE(LoadProjectorSettings(s, true, section, profile, dir.Path().string(), PageGeometry));
    EXPECT_EQ(s.KeyX, 5);
    EXPECT_EQ(s.RedMax, 70);
    EXPECT_EQ(s.Attenuation[0], 0.5f);
    ASSERT_TRUE(LoadProjectorSettings(s, true, section, profile, dir.Path().string(), PageColour));
    EXPECT_EQ(s.RedMax, 50);
    EXPECT_EQ(s.Tables[TableRed][255], 50);
}

// A map file that is missing, empty, one byte short or four bytes long is refused as a whole in
// both modes. The load returns false with code 83 (physical) or 84, and the map keeps both a set
// entry and a default one.
TEST(AttenuationMap, BadFilesLeaveTheMapUnchanged) {
    ScratchDir dir;
    TMemoryProfile profile;
    const std::string section = "P ch: 3";
    const std::string path = ProjectorMapFile(dir.Path().string(), section);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool create;
    };
    const Case cases[] = {
        {"missing", {}, false},
        {"empty", {}, true},
        {"short", std::vector<uint8_t>(size_t(AttenuationFileSize) - 1, 0), true},
        {"long", std::vector<uint8_t>(size_t(AttenuationFileSize) + 4, 0), true},
    };
    for (const auto& c : cases) {
        // Removed first so that each case starts without a file.
        std::filesystem::remove(path);
        if (c.create) test::WriteBytes(path, c.bytes);
        for (bool physical : {true, false}) {
            TProjectorSettings s;
            s.Attenuation[7] = 0.5f;
            Errors().Clear();
            const TResult r =
                LoadProjectorSettings(s, physical, section, profile, dir.Path().string(), PageAttenuation);
            EXPECT_FALSE(r) << c.what;
            EXPECT_EQ(Errors().Code(), physical ? 83 : 84) << c.what;
            EXPECT_EQ(s.Attenuation[7], 0.5f) << c.what;
            EXPECT_EQ(s.Attenuation[8], 1.0f) << c.what;
        }
    }
}

// Floats are stored at a 4-byte stride from index 0. Loading clamps them to 0..1 (2.0 to 1, -1 to
// 0) and turns NaN and infinity into 1. The zero bytes of untouched entries load as 0.
TEST(AttenuationMap, ValuesAreLimitedAndGarbageIsUnattenuated) {
    ScratchDir dir;
    std::vector<uint8_t> bytes(size_t(AttenuationFileSize), 0);
    auto put = [&](size_t index, float v) { std::memcpy(&bytes[index * 4], &v, 4); };
    put(0, 0.5f);
    put(1, 2.0f);
    put(2, -1.0f);
    put(3, std::nanf(""));
    put(4, INFINITY);
    test::WriteBytes(dir / "m.map", bytes);
    TProjectorSettings s;
    ASSERT_TRUE(LoadAttenuationMap(s, dir / "m.map"));
    EXPECT_EQ(s.Attenuation[0], 0.5f);
    EXPECT_EQ(s.Attenuation[1], 1.0f);
    EXPECT_EQ(s.Attenuation[2], 0.0f);
    EXPECT_EQ(s.Attenuation[3], 1.0f);
    EXPECT_EQ(s.Attenuation[4], 1.0f);
    EXPECT_EQ(s.Attenuation[5], 0.0f);
}

// The map folder does not exist, so writing the map fails and the save returns false with 85
// (physical) or 86.
TEST(AttenuationMap, FailedWriteIsReported) {
    ScratchDir dir;
    TMemoryProfile profile;
    TProjectorSettings s;
    for (bool physical : {true, false}) {
        Errors().Clear();
        EXPECT_FALSE(SaveProjectorSettings(s, physical, "X", profile, (dir.Path() / "missing").string()));
        EXPECT_EQ(Errors().Code(), physical ? 85 : 86);
    }
}

// The map has 256 × 256 cells of 16 units each. The 50 percent zone covers cells 0..7 in x and
// 0..3 in y, so x 127 lies inside, while x 128 and y 64 lie outside.
TEST(AttenuationMap, LookupAndZone) {
    TProjectorSettings s;
    SetAttenuationZone(s, false, 100, 40, 0, 0, 50);
    // Corners 0 and 100/16 = 6 raised to 7; 0 and 40/16 = 2 raised to 3.
    EXPECT_EQ(AttenuationAt(s, 0, 0), 0.5f);
    EXPECT_EQ(AttenuationAt(s, 7 * 16 + 15, 3 * 16), 0.5f);
    EXPECT_EQ(AttenuationAt(s, 8 * 16, 0), 1.0f);
    EXPECT_EQ(AttenuationAt(s, 0, 4 * 16), 1.0f);
    // Corrected positions outside the drawing space use the border entries.
    EXPECT_EQ(AttenuationAt(s, -5000, -1), 0.5f);
    s.Attenuation[255 * 256 + 255] = 0.1f;
    EXPECT_EQ(AttenuationAt(s, 99999, 4096), 0.1f);
    // A zone beyond the drawing space is limited to it.
    SetAttenuationZone(s, false, 5000, 5000, 6000, 6000, 20);
    // The second zone is cut down to the last cell, at 20 percent. The preview is a 128-per-row
    // byte image, in which 0.2 shows as 51 (0.2 × 255) and an unattenuated cell shows as 255.
    EXPECT_EQ(AttenuationAt(s, 4095, 4095), 0.2f);
    EXPECT_EQ(AttenuationPreview(s)[127 * 128 + 127], 51);
    EXPECT_EQ(AttenuationPreview(s)[64 * 128 + 64], 255);

    // Resetting the attenuation page undoes the zones, as cell (0, 0) shows.
    ResetProjectorPage(s, PageAttenuation);
    EXPECT_EQ(AttenuationAt(s, 0, 0), 1.0f);
}

// Map file names come from the section, with '/' and ':' turned into '_'. A trailing '/' on the
// folder is not doubled.
TEST(ProjectorSettings, MapFileNamesAreSafe) {
    EXPECT_EQ(ProjectorMapFile("/p", "Standard projector"), "/p/Standard projector.map");
    EXPECT_EQ(ProjectorMapFile("/p/", "a/../b ch: 2"), "/p/a_.._b ch_ 2.map");
}

// The test frame has 20 points whose x values reach both 0 and 4095.
TEST(ProjectorSettings, TestFrameCoversTheDrawingSpace) {
    TFrameObj f;
    BuildTestFrame(f);
    ASSERT_EQ(f.GetCount(), 20);
    float minX = 4095, maxX = 0;
    for (int32_t i = 0; i < f.GetCount(); ++i) {
        const float x = f.GetPoint(i)->X; // a copy: the point record is packed
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
    }
    EXPECT_EQ(minX, 0.0f);
    EXPECT_EQ(maxX, 4095.0f);
}

} // namespace
} // namespace corva
