/*
 * Tests the ILDA side of TAnim: the default palette and nearest-colour lookup, the exact bytes
 * SaveToFile writes, round trips through formats 0, 1, 4 and 5 with and without colour tables, and
 * how LoadFromFile handles palettes, true-colour tables and files that break the format. Each test
 * either has TAnim write a file or builds one byte by byte with Ild, then reads it back through
 * LoadFromFile and checks it point by point. Records strips the blanked copy that the loader
 * appends, and SettingsGuard restores the global settings that the interpolation test changes.
 */
#include <cstring>

#include <gtest/gtest.h>

#include "core/Anim.h"
#include "core/Ilda.h"
#include "core/Progress.h"
#include "core/Settings.h"
#include "tests/core/TestSupport.h"

using namespace corva;
using corva::test::ReadBytes;
using corva::test::ScratchDir;
using corva::test::WriteBytes;

namespace {

// Builds ILDA files byte by byte.
struct Ild {
    // The file bytes in order; each builder call appends to the end and returns the builder, so
    // calls chain.
    std::vector<uint8_t> b;

    Ild& U8(int v) {
        b.push_back(uint8_t(v));
        return *this;
    }
    // Big-endian: the high byte goes first, and U8 keeps only the low eight bits, so U16(0x1234)
    // appends 0x12 then 0x34, and U16(-1) appends 0xFF 0xFF.
    Ild& U16(int v) { return U8(v >> 8).U8(v); }
    // Two big-endian halves, high half first, so U32(10) appends 00 00 00 0A.
    Ild& U32(uint32_t v) { return U16(int(v >> 16)).U16(int(v & 0xFFFF)); }
    // Eight bytes: the text ILDA, three zero bytes and the format code.
    Ild& Magic(int format) {
        b.insert(b.end(), {'I', 'L', 'D', 'A', 0, 0, 0});
        return U8(format);
    }
    // A 32-byte section header: 8 bytes of Magic, 16 spaces in the name fields, then the record
    // count, frame number and total frame count, one head byte and a zero byte.
    Ild& Header(int format, int records, int frameNo = 0, int total = 0, int head = 0) {
        Magic(format);
        b.insert(b.end(), 16, ' ');
        return U16(records).U16(frameNo).U16(total).U8(head).U8(0);
    }
    // Point records for formats 0 and 1 (8 and 6 bytes) end in a status byte and a palette index;
    // P1 has no z.
    Ild& P0(int x, int y, int z, int status, int index) { return U16(x).U16(y).U16(z).U8(status).U8(index); }
    Ild& P1(int x, int y, int status, int index) { return U16(x).U16(y).U8(status).U8(index); }
    // Format 4 record of 10 bytes; the colour is written blue, green, red.
    Ild& P4(int x, int y, int z, int status, TIldaColor c) {
        return U16(x).U16(y).U16(z).U8(status).U8(c.B).U8(c.G).U8(c.R);
    }
    // Format 5 record of 8 bytes: P4 without z.
    Ild& P5(int x, int y, int status, TIldaColor c) {
        return U16(x).U16(y).U8(status).U8(c.B).U8(c.G).U8(c.R);
    }
    // A palette entry for a format 2 section, in red, green, blue order, unlike the point records.
    Ild& Rgb(TIldaColor c) { return U8(c.R).U8(c.G).U8(c.B); }
    // A format 0 header with zero records, which the reader takes as the end of the file.
    Ild& End() { return Header(0, 0); }
    Ild& Zeros(size_t n) {
        b.insert(b.end(), n, 0);
        return *this;
    }
};

// Packs a point's colour so a single expectation can compare it with a palette entry.
TIldaColor ColorOf(const TFramePoint& p) {
    return {p.R, p.G, p.B};
}

// Records of a loaded frame without the blanked copy the loader adds after a visible last point.
int32_t Records(TFrameObj& f) {
    // If the last point is blanked and the point before it is visible, the frame counts one less:
    // two visible records load as three points, the third blanked, and give 2. A frame of one
    // point, or one ending in two blanked points, counts as it stands.
    const int32_t n = f.GetCount();
    return n > 1 && f.GetPoint(n - 1)->Status == 0 && f.GetPoint(n - 2)->Status != 0 ? n - 1 : n;
}

// Copies the global settings on construction and writes them back on destruction, so a test that
// changes Settings() leaves them as it found them, even when an assertion returns early.
struct SettingsGuard {
    TSettingsValues saved = Settings();
    ~SettingsGuard() { Settings() = saved; }
};

} // namespace

// Checks fixed entries of the default palette, including index 255, which holds the same colour as
// 63. Also checks that NearestIldaColor maps an exact or slightly shifted colour to the expected
// index.
TEST(IldaPalette, DefaultEntriesAndNearestChoice) {
    const TIldaPalette& p = DefaultIldaPalette();
    const struct {
        int index;
        TIldaColor c;
    } entries[] = {{0, {255, 0, 0}},      {15, {255, 240, 0}},   {16, {255, 255, 0}}, {17, {224, 255, 0}},
                   {24, {0, 255, 0}},     {25, {0, 255, 32}},    {31, {0, 255, 224}}, {35, {10, 96, 255}},
                   {39, {0, 32, 255}},    {40, {0, 0, 255}},     {47, {224, 0, 255}}, {48, {255, 0, 255}},
                   {56, {255, 255, 255}}, {59, {254, 160, 160}}, {62, {255, 64, 64}}, {63, {255, 32, 32}},
                   {255, {255, 32, 32}}};
    for (const auto& e : entries)
        EXPECT_EQ(p[size_t(e.index)], e.c) << "index " << e.index;

    const struct {
        TIldaColor c;
        int index;
    } nearest[] = {
        {{255, 0, 0}, 0},    {{255, 255, 255}, 56}, // 58 is white too: the lowest index wins
        {{255, 32, 32}, 63}, {{250, 5, 3}, 0},      {{0, 250, 0}, 24}, {{0, 0, 250}, 40}, {{12, 97, 250}, 35},
    };
    // A colour a few units off, such as (250, 5, 3), must still land on the pure entry, here index
    // 0.
    for (const auto& n : nearest)
        EXPECT_EQ(NearestIldaColor(p, n.c.R, n.c.G, n.c.B), n.index) << int(n.c.R) << "," << int(n.c.G);
}

// Saves two frames and checks every byte field. Coordinates are clamped to 0..4095, then written
// as (x - 2048) * 16, (2047 - y) * 16 and (z - 2048) * 16: x 100 gives -31168, y 200 gives 29552,
// x 5000 gives 32752 and y 5000 gives -32768. Status bytes are 64 for a blanked record, 128 for
// the last record and 192 for both.
TEST(IldaWrite, HeadersRecordsStatusAndClampedCoordinates) {
    ScratchDir dir;
    TAnim anim;
    TFrameObj* f = anim.AddFrame();
    f->AddColorPoint(1, 0, 2048, 2047, 2048, 255, 0, 0);     // the ILDA origin, red
    f->AddColorPoint(0, 0, 100, 200, 2048, 0, 255, 0);       // blanked: index 0 whatever its colour
    f->AddColorPoint(2, 1, 2049, 2046, 2050, 255, 255, 255); // marked, white, written twice
    TFrameObj* g = anim.AddFrame();
    g->AddColorPoint(1, 0, 5000, -3, 2048, 0, 0, 255); // outside the space: clamped, not wrapped
    g->AddColorPoint(0, 0, -10, 5000, 9000, 0, 0, 0);  // blanked last point: status 192
    const std::string path = dir / "framesfile.ild";
    ASSERT_TRUE(anim.SaveToFile(path));

    const auto d = ReadBytes(path);
    // The file holds a header, four records of frame 0 (three points plus one repeat of the marked
    // point), a header, two records of frame 1, and the closing header; format 0 records are 8
    // bytes.
    ASSERT_EQ(d.size(), size_t(32 + 4 * 8 + 32 + 2 * 8 + 32));
    // Fields are big-endian; s16 reads the two bytes as signed, so negative coordinates compare
    // directly.
    auto u16 = [&](size_t at) { return (d[at] << 8) | d[at + 1]; };
    auto s16 = [&](size_t at) { return int(int16_t(u16(at))); };
    EXPECT_EQ(std::memcmp(d.data(), "ILDA\0\0\0\0", 8), 0);
    // Bytes 8-15 are the first eight characters of the file name; bytes 16-23 are a fixed
    // eight-character text.
    EXPECT_EQ(std::memcmp(d.data() + 8, "framesfi", 8), 0);
    EXPECT_EQ(std::memcmp(d.data() + 16, "Kestavel", 8), 0);
    EXPECT_EQ(u16(24), 4); // records
    EXPECT_EQ(u16(26), 0); // frame number
    EXPECT_EQ(u16(28), 2); // total frames
    const struct {
        int x, y, z, status, index;
    } first[] = {{0, 0, 0, 0, 0}, {-31168, 29552, 0, 64, 0}, {16, 16, 32, 0, 56}, {16, 16, 32, 128, 56}};
    // Record k of frame 0 starts after the 32-byte header at 32 + 8k; its index byte is 56 for the
    // white point and 0 for the blanked one, whatever its colour.
    for (size_t k = 0; k < 4; ++k) {
        const size_t at = 32 + 8 * k;
        EXPECT_EQ(s16(at), first[k].x) << k;
        EXPECT_EQ(s16(at + 2), first[k].y) << k;
        EXPECT_EQ(s16(at + 4), first[k].z) << k;
        EXPECT_EQ(d[at + 6], first[k].status) << k;
        EXPECT_EQ(d[at + 7], first[k].index) << k;
    }
    // The second header follows the first header and its four 8-byte records.
    const size_t h2 = 32 + 32;
    EXPECT_EQ(u16(h2 + 24), 2);
    EXPECT_EQ(u16(h2 + 26), 1);
    EXPECT_EQ(s16(h2 + 32), 32752);
    EXPECT_EQ(s16(h2 + 34), 32752);
    // h2 + 32 is the first record of frame 1, and its byte 7 is the palette index.
    EXPECT_EQ(d[h2 + 39], 40); // blue
    EXPECT_EQ(s16(h2 + 40), -32768);
    EXPECT_EQ(s16(h2 + 42), -32768);
    EXPECT_EQ(s16(h2 + 44), 32752);
    EXPECT_EQ(d[h2 + 46], 192);
    // The closing header follows frame 1's header and its two records; it holds zero records and
    // frame number 0.
    const size_t end = h2 + 32 + 16;
    EXPECT_EQ(std::memcmp(d.data() + end, "ILDA", 4), 0);
    EXPECT_EQ(u16(end + 24), 0);
    EXPECT_EQ(u16(end + 26), 0);
}

// An empty middle frame is written as one blanked point at (2048, 2047), the position that writes
// as 0, 0. It loads back as that single point, and the frame after it still loads, with and
// without colour tables.
TEST(IldaWrite, EmptyFrameIsOneBlankedCentrePointAndLaterFramesSurvive) {
    ScratchDir dir;
    for (bool table : {false, true}) {
        TAnim anim;
        anim.HasColorTable = table;
        anim.AddFrame()->AddColorPoint(1, 0, 10, 10, 2048, 255, 0, 0);
        anim.AddFrame();
        anim.AddFrame()->AddColorPoint(1, 0, 20, 20, 2048, 0, 255, 0);
        const std::string path = dir / "empty.ild";
        ASSERT_TRUE(anim.SaveToFile(path));

        TAnim back;
        ASSERT_TRUE(back.LoadFromFile(path));
        ASSERT_EQ(back.GetFrameCount(), 3) << table;
        TFrameObj* f = back.GetFrame(1);
        ASSERT_EQ(f->GetCount(), 1);
        EXPECT_EQ(f->GetPoint(0)->Status, 0);
        EXPECT_EQ(float(f->GetPoint(0)->X), 2048);
        EXPECT_EQ(float(f->GetPoint(0)->Y), 2047);
        EXPECT_EQ(float(back.GetFrame(2)->GetPoint(0)->X), 20);
        EXPECT_EQ(ColorOf(*back.GetFrame(2)->GetPoint(0)), (TIldaColor{0, 255, 0}));
    }
}

// No refused save may touch the file; its three-byte content is compared at the end.
TEST(IldaWrite, RefusesWhatDoesNotFitAndKeepsTheOldFile) {
    ScratchDir dir;
    const std::string path = dir / "old.ild";
    WriteBytes(path, {'o', 'l', 'd'});
    TAnim big; // 256 points written 256 times each: 65536 records
    TFrameObj* f = big.AddFrame();
    // Status 1 with repeat 255 makes each point take 256 records, so 256 points need 65536, one
    // more than a 16-bit count holds.
    for (int k = 0; k < 256; ++k)
        f->AddColorPoint(1, 255, float(k), 0, 2048, 255, 255, 255);
    TResult r = big.SaveToFile(path);
    EXPECT_FALSE(r);
    EXPECT_NE(r.Message.find("65535"), std::string::npos) << r.Message;

    TAnim many; // frame numbers are 16-bit
    for (int i = 0; i < 65536; ++i)
        many.AddFrame();
    r = many.SaveToFile(path);
    EXPECT_FALSE(r);
    EXPECT_NE(r.Message.find("65535"), std::string::npos) << r.Message;

    TAnim badFormat;
    badFormat.AddFrame();
    // A frame format the writer does not produce (3) fails without touching the file.
    badFormat.IldaFormat = 3;
    EXPECT_FALSE(badFormat.SaveToFile(path));
    EXPECT_EQ(ReadBytes(path), (std::vector<uint8_t>{'o', 'l', 'd'}));
}

// Each case saves three points in one format, checks the file size and reads the file back. Five
// records are written: the blanked point, the visible point, and the point with repeat 2 three
// times. A colour table adds a 16-byte section head and one 3-byte colour per record. Without a
// table, format 0 and 1 store a palette index, so the odd colour comes back as its nearest palette
// entry; the 2D formats 1 and 5 lose z, which reads back as 2048.
TEST(IldaRoundTrip, EveryWrittenFormatKeepsPositionsAndTheColoursItCan) {
    ScratchDir dir;
    const TIldaColor odd{12, 200, 77}; // in no palette
    const struct {
        int format;
        bool table;
        int recordSize;
        bool exactColour, keepsZ;
    } cases[] = {{0, false, 8, false, true},
                 {0, true, 8, true, true},
                 {1, false, 6, false, false},
                 {4, false, 10, true, true},
                 {5, false, 8, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE("format " + std::to_string(c.format) + (c.table ? " with colour tables" : ""));
        TAnim anim;
        anim.IldaFormat = c.format;
        anim.HasColorTable = c.table;
        TFrameObj* f = anim.AddFrame();
        f->AddColorPoint(0, 0, 0, 4095, 100, 0, 0, 0);
        f->AddColorPoint(1, 0, 4095, 0, 4000, odd.R, odd.G, odd.B);
        f->AddColorPoint(1, 2, 1234, 2345, 3456, 255, 255, 255);
        const std::string path = dir / "rt.ild";
        ASSERT_TRUE(anim.SaveToFile(path));
        const size_t tables = c.table ? 16 + 5 * 3 : 0;
        EXPECT_EQ(ReadBytes(path).size(), tables + 32 + 5 * size_t(c.recordSize) + 32);

        TAnim back;
        ASSERT_TRUE(back.LoadFromFile(path));
        // A format 1 file reports format 0 after loading; the other formats keep theirs.
        EXPECT_EQ(back.IldaFormat, c.format == 1 ? 0 : c.format); // true colour is saved as such again
        EXPECT_EQ(back.HasColorTable, c.table);
        ASSERT_EQ(back.GetFrameCount(), 1);
        TFrameObj* g = back.GetFrame(0);
        // Five records: the run of three is one point with its repeats again; then the blanked copy
        // of the visible last point.
        ASSERT_EQ(g->GetCount(), 4);
        const float xs[] = {0, 4095, 1234}, ys[] = {4095, 0, 2345};
        const float zs[] = {100, 4000, 3456};
        // The first three points come back at their positions, the run of three records as one
        // point with Repeat 2, and every visible point with status 1.
        for (int k = 0; k < 3; ++k) {
            const TFramePoint& p = *g->GetPoint(k);
            EXPECT_EQ(float(p.X), xs[k]) << k;
            EXPECT_EQ(float(p.Y), ys[k]) << k;
            EXPECT_EQ(float(p.Z), c.keepsZ ? zs[k] : 2048) << k;
            EXPECT_EQ(p.Status, k == 0 ? 0 : 1) << k;
            EXPECT_EQ(p.Repeat, k == 2 ? 2 : 0) << k;
        }
        // The closest a palette-index format can store to (12, 200, 77): the nearest entry of the
        // default palette.
        const TIldaColor nearestOdd =
            DefaultIldaPalette()[size_t(NearestIldaColor(DefaultIldaPalette(), 12, 200, 77))];
        EXPECT_EQ(ColorOf(*g->GetPoint(1)), c.exactColour ? odd : nearestOdd);
        EXPECT_EQ(ColorOf(*g->GetPoint(2)), (TIldaColor{255, 255, 255}));
        EXPECT_EQ(g->GetPoint(3)->Status, 0);
    }
}

// A format 2 section replaces the palette for the indexed frames after it. Frames read before any
// palette, and indices the section does not cover, use the default palette; true-colour records
// ignore palettes. Palette sections are not frames, so six sections give four frames.
TEST(IldaRead, PaletteSectionsColourTheIndexedFramesThatFollow) {
    ScratchDir dir;
    Ild f;
    f.Header(0, 1).P0(0, 0, 0, 0, 1);             // before any palette: default
    f.Header(2, 2).Rgb({1, 2, 3}).Rgb({4, 5, 6}); // two entries
    f.Header(1, 2).P1(0, 0, 0, 1).P1(0, 0, 0, 5); // 5 is not in it: default
    f.Header(5, 1).P5(0, 0, 0, {7, 8, 9});        // true colour ignores palettes
    f.Header(2, 1).Rgb({10, 11, 12});
    f.Header(0, 1).P0(0, 0, 0, 0, 0).End();
    const std::string path = dir / "pal.ild";
    WriteBytes(path, f.b);
    TAnim anim;
    ASSERT_TRUE(anim.LoadFromFile(path));
    ASSERT_EQ(anim.GetFrameCount(), 4);
    const auto& def = DefaultIldaPalette();
    EXPECT_EQ(ColorOf(*anim.GetFrame(0)->GetPoint(0)), def[1]);
    EXPECT_EQ(ColorOf(*anim.GetFrame(1)->GetPoint(0)), (TIldaColor{4, 5, 6}));
    EXPECT_EQ(ColorOf(*anim.GetFrame(1)->GetPoint(1)), def[5]);
    EXPECT_EQ(ColorOf(*anim.GetFrame(2)->GetPoint(0)), (TIldaColor{7, 8, 9}));
    EXPECT_EQ(ColorOf(*anim.GetFrame(3)->GetPoint(0)), (TIldaColor{10, 11, 12}));
}

// A format 3 section gives one frame exact colours only when it holds exactly one colour for each
// record of that frame. Each case puts such a section, in a different layout, ahead of a two-point
// frame and a one-point frame, both of palette index 16. HasColorTable turns on in every case,
// even where the table goes unused.
TEST(IldaRead, TrueColourTablesInEveryFormAndOnlyWhenTheyFit) {
    ScratchDir dir;
    const TIldaColor a{11, 22, 33}, b{44, 55, 66};
    const TIldaColor pal = DefaultIldaPalette()[16];
    struct Case {
        const char* name;
        Ild table;
        bool coloured;
    };
    Case cases[] = {
        {"12-byte header with length", Ild().Magic(3).U32(10).U32(2).Rgb(a).Rgb(b), true},
        {"12-byte header with count", Ild().Magic(3).U32(2).Rgb(a).Rgb(b), true},
        {"32-byte header", Ild().Header(3, 2).Rgb(a).Rgb(b), true},
        // Bytes 8-11 read as a length are negative: the 32-byte form still fits.
        {"negative length", Ild().Magic(3).U32(0xFFFFFFF0u).Zeros(12).U16(2).Zeros(6).Rgb(a).Rgb(b), true},
        // Three colours for a frame of two points: the frame keeps its palette colours.
        {"count does not match", Ild().Magic(3).U32(13).U32(3).Rgb(a).Rgb(b).Rgb(b), false},
        {"length disagrees with count", Ild().Header(3, 1).Rgb(a), false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Ild f = c.table;
        // Frame 0 takes the table's colours if the section fits it; frame 1 must always fall back
        // to the palette.
        f.Header(0, 2).P0(0, 0, 0, 0, 16).P0(0, 0, 0, 0, 16);
        f.Header(0, 1).P0(16, 0, 0, 0, 16).End();
        const std::string path = dir / "tc.ild";
        WriteBytes(path, f.b);
        TAnim anim;
        ASSERT_TRUE(anim.LoadFromFile(path));
        EXPECT_TRUE(anim.HasColorTable);
        ASSERT_EQ(anim.GetFrameCount(), 2);
        TFrameObj* g = anim.GetFrame(0);
        ASSERT_EQ(Records(*g), 2);
        EXPECT_EQ(ColorOf(*g->GetPoint(0)), c.coloured ? a : pal);
        EXPECT_EQ(ColorOf(*g->GetPoint(1)), c.coloured ? b : pal);
        // The table belongs to one frame only.
        EXPECT_EQ(ColorOf(*anim.GetFrame(1)->GetPoint(0)), pal);
    }
}

// Builds damaged or unusual files from whole frames and checks that LoadFromFile succeeds with
// every complete frame. frame(n) writes n records of one format with x = 16k, which reads back as
// 2048 + k, so the last point of a kept frame must lie at 2048 + records - 1.
TEST(IldaRead, RealFilesThatBreakTheRulesKeepEveryWholeFrame) {
    ScratchDir dir;
    auto frame = [](int n, int format = 0) {
        Ild f;
        f.Header(format, n, 7, 9, 3); // frame number, total and projector byte that lie
        for (int k = 0; k < n; ++k) {
            if (format == 1)
                f.P1(k * 16, 0, 0, 0);
            else if (format == 5)
                f.P5(k * 16, 0, 0, {1, 2, 3});
            else if (format == 4)
                f.P4(k * 16, 0, 0, 0, {1, 2, 3});
            else
                f.P0(k * 16, 0, 0, 0, 0);
        }
        return f.b;
    };
    auto cat = [](std::initializer_list<std::vector<uint8_t>> parts) {
        std::vector<uint8_t> out;
        for (const auto& p : parts)
            out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    const auto end = Ild().End().b;
    // Drops the last bytes, which leaves a partial record.
    auto cut = [](std::vector<uint8_t> v, size_t drop) {
        v.resize(v.size() - drop);
        return v;
    };
    // Cutting 5 bytes from frame(3) leaves two whole records, and a header that promises 300
    // records with none behind it is dropped. An unknown format 9 section is skipped by its 32-bit
    // length when that lands exactly on the next header (3 bytes after a length of 3); with a
    // length of 2 no header follows, and reading stops after frame 1.
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        // The expected records of each loaded frame, in order; the size of the list is the
        // expected frame count.
        std::vector<int32_t> records; // per frame
    } cases[] = {
        {"closed", cat({frame(2), frame(3), end}), {2, 3}},
        {"no closing header", cat({frame(2), frame(3)}), {2, 3}},
        {"a 0-record header ends the file", cat({frame(2), end, frame(3), end}), {2}},
        {"zero padding after the close", cat({frame(2), end, std::vector<uint8_t>(100, 0)}), {2}},
        {"last section cut short", cut(cat({frame(2), frame(3)}), 5), {2, 2}},
        {"header without its records", cat({frame(2), Ild().Header(0, 300).b}), {2}},
        {"short tail", cat({frame(2), std::vector<uint8_t>{'I', 'L', 'D', 'A', 0, 0}}), {2}},
        {"empty file", {}, {}},
        {"formats mixed", cat({frame(1, 1), frame(2, 5), frame(3, 4), frame(4, 0), end}), {1, 2, 3, 4}},
        {"unknown format skipped by its length",
         cat({frame(1), Ild().Magic(9).U32(3).U8(1).U8(2).U8(3).b, frame(2)}),
         {1, 2}},
        {"unknown format that lands nowhere",
         cat({frame(1), Ild().Magic(9).U32(2).U8(1).U8(2).U8(3).b, frame(2)}),
         {1}},
        {"3D code over 2D records",
         cat({Ild().Header(0, 3).P1(0, 0, 0, 0).P1(16, 0, 0, 0).P1(32, 0, 0, 0).b, frame(2)}),
         {3, 2}},
        {"2D code over 3D records at the end",
         Ild().Header(1, 2).P0(0, 0, 0, 0, 0).P0(16, 0, 0, 0, 0).b,
         {2}},
        {"true colour 2D code over 3D records",
         cat({Ild().Header(5, 2).P4(0, 0, 0, 0, {1, 2, 3}).P4(16, 0, 0, 0, {1, 2, 3}).b, frame(1), end}),
         {2, 1}},
        {"palette cut short", cat({frame(1), Ild().Header(2, 50).Rgb({1, 1, 1}).b}), {1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / "real.ild";
        WriteBytes(path, c.bytes);
        TAnim anim;
        TResult r = anim.LoadFromFile(path);
        ASSERT_TRUE(r) << r.Describe();
        EXPECT_EQ(anim.GetFrameCount(), int32_t(c.records.size()));
        // The bound on i stops a wrong frame count from indexing past the loaded frames; the count
        // mismatch is reported just above.
        for (size_t i = 0; i < c.records.size() && int32_t(i) < anim.GetFrameCount(); ++i) {
            TFrameObj* g = anim.GetFrame(int32_t(i));
            ASSERT_NE(g, nullptr);
            EXPECT_EQ(Records(*g), c.records[i]) << "frame " << i;
            EXPECT_EQ(float(g->GetPoint(c.records[i] - 1)->X), 2048 + c.records[i] - 1);
        }
    }

    // A file that does not begin like an ILDA section fails, and the error points at offset 0.
    const std::string path = dir / "text.ild";
    WriteBytes(path, {'h', 'e', 'l', 'l', 'o'});
    TAnim anim;
    TResult r = anim.LoadFromFile(path);
    EXPECT_FALSE(r);
    EXPECT_EQ(r.Offset, 0);
}

// Format 0 records with the status bits and indices that other writers use. Only bit 0x40 blanks a
// point; bit 0x80 in the middle does not end the frame, and a last record without it still loads.
// Indices above 63, here 70 and 200, come out as (255, 32, 32), the colour of entry 63. The fourth
// record is visible, so a blanked copy is added at its position, making five points.
TEST(IldaRead, StatusBitsAndColourIndicesOfOtherSoftware) {
    ScratchDir dir;
    Ild f;
    f.Header(0, 4)
        .P0(0, 0, 0, 0x3F, 70)        // bits 0-5 set: still visible; index above 63
        .P0(16, 0, 0, 0x80, 200)      // the last-point bit in the middle: reading goes on
        .P0(32, 0, 0, 0x40 | 0x01, 3) // blanked
        .P0(48, 0, 0, 0x00, 255)      // the last-point bit missing
        .End();
    const std::string path = dir / "bits.ild";
    WriteBytes(path, f.b);
    TAnim anim;
    ASSERT_TRUE(anim.LoadFromFile(path));
    TFrameObj* g = anim.GetFrame(0);
    ASSERT_EQ(g->GetCount(), 5);
    const uint8_t status[] = {1, 1, 0, 1, 0};
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(g->GetPoint(k)->Status, status[k]) << k;
    EXPECT_EQ(ColorOf(*g->GetPoint(0)), (TIldaColor{255, 32, 32}));
    EXPECT_EQ(ColorOf(*g->GetPoint(1)), (TIldaColor{255, 32, 32}));
    // The blanked copy of the last point has the colour a blanked record reads with (index 0).
    EXPECT_EQ(ColorOf(*g->GetPoint(4)), (TIldaColor{255, 0, 0}));
    EXPECT_EQ(float(g->GetPoint(4)->X), float(g->GetPoint(3)->X));
}

// Three records: x 0 reads as 2048 and x 8000 as 2548. With interpolation off, the frame holds the
// three records plus the blanked copy. With it on, blanked points are inserted along the 500-unit
// move: a maximum distance of 100 adds 4 (8 points), 250 adds 1 (5), and 0 adds 499. FrameInfo
// counts records and inserted points, but not the blanked copy.
TEST(IldaLoad, BlankMovesAreInterpolatedOnlyWhenAsked) {
    SettingsGuard keep;
    ScratchDir dir;
    Ild f;
    // Visible at x 2048, blanked jump to x 2548, visible 2548 again: 500 units from a visible to a
    // blanked point.
    f.Header(0, 3).P0(0, 0, 0, 0, 0).P0(8000, 0, 0, 0x40, 0).P0(8000, 0, 0, 0, 0).End();
    const std::string path = dir / "interp.ild";
    WriteBytes(path, f.b);
    const struct {
        bool on;
        int32_t maxdist;
        int32_t points;
    } cases[] = {{false, 100, 4}, {true, 100, 8}, {true, 250, 5}, {true, 0, 4 + 499}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.on) + " " + std::to_string(c.maxdist));
        Settings().interpolatenative = c.on;
        Settings().blankmaxdist = c.maxdist;
        TAnim anim;
        ASSERT_TRUE(anim.LoadFromFile(path));
        TFrameObj* g = anim.GetFrame(0);
        ASSERT_EQ(g->GetCount(), c.points);
        EXPECT_EQ(anim.FrameInfo->Items[0].Count, c.points - 1); // records plus inserted points
        if (c.points > 4) {
            EXPECT_EQ(g->GetPoint(1)->Status, 0);
            EXPECT_GT(float(g->GetPoint(1)->X), 2048);
            EXPECT_LT(float(g->GetPoint(1)->X), 2548);
        }
    }
}

// After LoadFromFile no frame is loaded yet. GetFrame loads only the frame asked for, and asking
// twice opens the file once. During the save, progress rises by 20 for each of the five frames.
TEST(IldaLoad, OpeningReadsOnlyHeadersAndEachFrameLoadsOnce) {
    ScratchDir dir;
    TAnim anim;
    for (int i = 0; i < 5; ++i)
        anim.AddFrame()->AddColorPoint(1, 0, float(i), 0, 2048, 255, 0, 0);
    const std::string path = dir / "lazy.ild";
    ASSERT_TRUE(anim.SaveToFile(path));

    TAnim back;
    ASSERT_TRUE(back.LoadFromFile(path));
    ASSERT_EQ(back.GetFrameCount(), 5);
    for (auto& f : back.Frames)
        EXPECT_FALSE(f->IsLoaded());
    // Frame 3 was saved at x 3.
    EXPECT_EQ(float(back.GetFrame(3)->GetPoint(0)->X), 3);
    EXPECT_EQ(float(back.GetFrame(3)->GetPoint(0)->X), 3);
    EXPECT_EQ(back.FrameInfo->Opens, 1);
    EXPECT_FALSE(back.Frames[2]->IsLoaded());

    // Saving over its own file reads every frame first; progress runs up to 100 and ends at 0.
    std::vector<int> progress;
    SetProgress([&](void*, int percent) { progress.push_back(percent); }, nullptr);
    ASSERT_TRUE(back.SaveToFile(path));
    SetProgress(nullptr, nullptr);
    EXPECT_EQ(progress, (std::vector<int>{20, 40, 60, 80, 100, 0}));
    TAnim again;
    ASSERT_TRUE(again.LoadFromFile(path));
    ASSERT_EQ(again.GetFrameCount(), 5);
    EXPECT_EQ(float(again.GetFrame(4)->GetPoint(0)->X), 4);
}
