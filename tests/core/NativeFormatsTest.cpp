/*
 * Tests the native framelist formats (.FLC, .FLA, .FLX, .FLM) of TAnim. It covers choosing a
 * format from a file name, converting coordinates to and from file units, the exact bytes the
 * writers produce, what the reader adds around the stored points, lazy per-frame loading, errors
 * for damaged or changed files, refused oversize saves, and loading from bytes in memory. Bytes
 * builds little-endian files so a test states every byte; SaveOneFrame writes points made with Pt,
 * and PointsOf and VisibleOf turn a loaded frame back into plain values for comparison.
 */
#include <filesystem>

#include <gtest/gtest.h>

#include "core/Anim.h"
#include "core/Error.h"
#include "core/Progress.h"
#include "core/Settings.h"
#include "tests/core/TestSupport.h"

using namespace corva;
using corva::test::ReadBytes;
using corva::test::ScratchDir;
using corva::test::WriteBytes;

namespace {

// Builds native files byte by byte, so that tests can state exactly what lies in the file.
struct Bytes {
    // The bytes appended so far.
    std::vector<uint8_t> b;
    // Little-endian, low byte first: U16(0x0102) appends 02 01.
    Bytes& U16(uint16_t v) {
        b.push_back(uint8_t(v));
        b.push_back(uint8_t(v >> 8));
        return *this;
    }
    // Four bytes, lowest first; a negative value is written in two's complement, so I32(-1)
    // appends FF FF FF FF.
    Bytes& I32(int32_t v) {
        for (int i = 0; i < 4; ++i)
            b.push_back(uint8_t(uint32_t(v) >> (8 * i)));
        return *this;
    }
    Bytes& Zeros(size_t n) {
        b.insert(b.end(), n, 0);
        return *this;
    }
    // 11-byte header record (file or frame header).
    Bytes& Header11(uint16_t n) { return U16(n).Zeros(9); }
    // Eleven bytes: 16-bit x, y and z, then red, green, blue, status and a zero byte.
    Bytes& Point11(uint16_t x, uint16_t y, uint16_t z, uint8_t r, uint8_t g, uint8_t bl, uint8_t s) {
        U16(x).U16(y).U16(z);
        b.insert(b.end(), {r, g, bl, s, 0});
        return *this;
    }
    // A 12-byte .FLM point: status, x and y as 32-bit values, with no z or colour.
    Bytes& PointM(int32_t s, int32_t x, int32_t y) { return I32(s).I32(x).I32(y); }
};

// A plain copy of a loaded point, so frames can be compared field by field.
struct LoadedPoint {
    float x, y, z;
    uint8_t r, g, b, status, repeat;
};

// Copies every point of the frame in order, including the blank moves the reader inserted.
std::vector<LoadedPoint> PointsOf(TFrameObj& f) {
    std::vector<LoadedPoint> out;
    for (int32_t i = 0; i < f.GetCount(); ++i) {
        const TFramePoint* p = f.GetPoint(i);
        out.push_back({p->X, p->Y, p->Z, p->R, p->G, p->B, p->Status, p->Repeat});
    }
    return out;
}

// The visible points of a loaded frame (what is left without the blank moves the reader adds).
std::vector<LoadedPoint> VisibleOf(TFrameObj& f) {
    std::vector<LoadedPoint> out;
    for (const auto& p : PointsOf(f))
        if (p.status != 0) out.push_back(p);
    return out;
}

// A saved framelist of one frame with the given points.
TResult SaveOneFrame(const std::string& path, const std::vector<TFramePoint>& points) {
    TAnim anim;
    TFrameObj* f = anim.AddFrame();
    for (const auto& p : points)
        f->AddPoint(p.Status, p.Repeat, p.X, p.Y, p.Z, p.R, p.G, p.B, p.Intensity);
    return anim.SaveToFile(path);
}

TFramePoint Pt(float x, float y, uint8_t status = 1, uint8_t repeat = 0, float z = 2048, uint8_t r = 255,
               uint8_t g = 255, uint8_t b = 255) {
    // The member after blue is 255 for a point with non-zero status and 0 for a blanked one.
    return TFramePoint{x, y, z, r, g, b, uint8_t(status ? 255 : 0), status, repeat, 0};
}

// Sorted, so a test can compare a folder's contents as a list whatever order the directory
// returns.
std::vector<std::string> FilesIn(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

// The format follows the known extension nearest the end, in any letter case: x.flc.flx is FLX and
// dir.fla/x.flm is FLM. my.flc.backup is FLC because .backup is unknown, and a bare flc without a
// dot is None. A name with no known format fails to load even when it holds header bytes, and the
// error carries the path.
TEST(FramelistFormat, ChosenByTheFirstKnownExtensionAnywhereInTheName) {
    struct Case {
        const char* name;
        TFramelistFormat f;
    };
    const Case cases[] = {
        {"a.flx", TFramelistFormat::FLX},
        {"A.FLC", TFramelistFormat::FLC},
        {"show.Fla", TFramelistFormat::FLA},
        {"m.flm", TFramelistFormat::FLM},
        {"x.ild", TFramelistFormat::ILD},
        {"x.flc.flx", TFramelistFormat::FLX},
        {"dir.fla/x.flm", TFramelistFormat::FLM},
        {"my.flc.backup", TFramelistFormat::FLC},
        {"show.txt", TFramelistFormat::None},
        {"flc", TFramelistFormat::None},
        {"", TFramelistFormat::None},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatFromName(c.name), c.f) << c.name;

    ScratchDir dir;
    WriteBytes(dir / "frames.txt", Bytes().Header11(0).b);
    TAnim anim;
    TResult r = anim.LoadFromFile(dir / "frames.txt");
    EXPECT_FALSE(r);
    EXPECT_EQ(r.File, dir / "frames.txt");
}

// CoordToFile11 and CoordToFileM turn a coordinate into 11-byte and .FLM file units: they drop any
// fraction and clamp to 0..4095, with NaN giving 0. FileToCoord11 and FileToCoordM turn file units
// back. The .FLM read is value * 4096 / 1000000, truncated: 245 gives 1.0035, so 1, and 244 gives
// 0.9994, so 0, which is why 1 is written as 245.
TEST(FileUnits, ElevenByteAndMillionthsConversions) {
    struct Case {
        float x;
        int32_t file11, back11, fileM, backM;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 0},
        // Each coordinate is written as the smallest file value that reads back as itself.
        {1, 16, 1, 245, 1},
        {2048, 32052, 2048, 500000, 2048},
        {4095, 64087, 4095, 999756, 4095},
        {2048.9f, 32052, 2048, 500000, 2048}, // a fraction is dropped
        // Outside 0..4095 the value is clamped instead of wrapping in the 16-bit field.
        {-100, 0, 0, 0, 0},
        {5000, 64087, 4095, 999756, 4095},
        {std::numeric_limits<float>::quiet_NaN(), 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(CoordToFile11(c.x), c.file11);
        EXPECT_EQ(FileToCoord11(c.file11), c.back11);
        EXPECT_EQ(CoordToFileM(c.x), c.fileM);
        EXPECT_EQ(FileToCoordM(c.fileM), c.backM);
    }
    // The .FLM read formula in 32-bit arithmetic overflows from x = 2048 on.
    EXPECT_EQ(FileToCoordM(999999), 4095);
    EXPECT_EQ(FileToCoordM(1000000), 4096);
    EXPECT_EQ(FileToCoordM(INT32_MAX), int32_t(int64_t(INT32_MAX) * 4096 / 1000000));
    EXPECT_EQ(FileToCoordM(-1000000), -4096);
    EXPECT_EQ(FileToCoord11(65535), 4187);
}

// Writes one frame of three points as .FLA and .FLC and compares every byte. The .FLA file starts
// with two header records of frame count 1, then a frame header of 6 records: the blanked point,
// four copies of the dwell (repeat 3 plus the point itself) and the marked point. z is stored as a
// clamped coordinate, not converted: 2048.4 becomes 2048 and 70000 becomes 4095. x and y go
// through CoordToFile11, so -100 gives 0 and 5000 gives 64087.
TEST(NativeWriter, ElevenByteLayoutHeadersRepeatsAndClamping) {
    ScratchDir dir;
    const std::vector<TFramePoint> points = {
        Pt(2048, 0, 0, 0, 2048.4f, 1, 2, 3),   // blanked
        Pt(4095, 2048, 1, 3, 100, 10, 20, 30), // dwell: written four times
        Pt(-100, 5000, 2, 0, 70000, 4, 5, 6),  // marked, out of range
    };
    ASSERT_TRUE(SaveOneFrame(dir / "a.fla", points));
    ASSERT_TRUE(SaveOneFrame(dir / "a.flc", points));
    const auto fla = ReadBytes(dir / "a.fla");
    const auto flc = ReadBytes(dir / "a.flc");

    Bytes expect;
    expect.Header11(1).Header11(1).Header11(6);
    expect.Point11(32052, 0, 2048, 1, 2, 3, 0);
    for (int i = 0; i < 4; ++i)
        expect.Point11(64087, 32052, 100, 10, 20, 30, 1);
    // A marked point without the repeats the reader gives marked points is written as status 1.
    expect.Point11(0, 64087, 4095, 4, 5, 6, 1);
    EXPECT_EQ(fla, expect.b);
    // .FLC: the same without the second header record.
    ASSERT_EQ(flc.size() + 11, fla.size());
    EXPECT_TRUE(std::equal(flc.begin() + 11, flc.end(), fla.begin() + 22));
    EXPECT_TRUE(std::equal(flc.begin(), flc.begin() + 11, fla.begin()));
}

// With keepcolor on, the blanked points before the first visible point take that point's colour
// (red 200); blanked points after it keep their own. Record r of the frame starts at 11 * (2 + r),
// after the file and frame headers, and its red byte follows the six position bytes.
TEST(NativeWriter, KeepColorInBlankingColoursTheLeadingBlankedPoints) {
    ScratchDir dir;
    const std::vector<TFramePoint> points = {Pt(0, 0, 0, 0, 0, 1, 1, 1), Pt(0, 0, 0, 0, 0, 2, 2, 2),
                                             Pt(0, 0, 1, 0, 0, 200, 100, 50), Pt(0, 0, 0, 0, 0, 3, 3, 3)};
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep);
        Settings().keepcolor = keep;
        ASSERT_TRUE(SaveOneFrame(dir / "k.flc", points));
        const auto bytes = ReadBytes(dir / "k.flc");
        auto red = [&](int record) { return bytes[size_t(11 * (2 + record) + 6)]; };
        EXPECT_EQ(red(0), keep ? 200 : 1);
        EXPECT_EQ(red(1), keep ? 200 : 2);
        EXPECT_EQ(red(2), 200);
        EXPECT_EQ(red(3), 3); // after the first visible point colours are the points' own
    }
    // Settings are global and this test sets them directly, so keepcolor is reset by hand for the
    // tests that follow.
    Settings().keepcolor = false;
}

// The .FLM file holds a frame count of 1 and 5 point records. The point with repeat 2 is written
// three times, and the marked point with repeat 5 is written once with its status 3. The
// out-of-range -1 and 9999 clamp to 0 and 4095, which give file values 0 and 999756.
TEST(NativeWriter, FlmLayoutKeepsMarkedStatusAndWritesItOnce) {
    ScratchDir dir;
    ASSERT_TRUE(SaveOneFrame(dir / "m.flm", {Pt(2048, 4095, 1, 2), Pt(0, 1, 3, 5), Pt(-1, 9999, 0, 0)}));
    Bytes expect;
    expect.I32(1).I32(5);
    for (int i = 0; i < 3; ++i)
        expect.PointM(1, 500000, 999756);
    expect.PointM(3, 0, 245);
    expect.PointM(0, 0, 999756);
    EXPECT_EQ(ReadBytes(dir / "m.flm"), expect.b);
}

// Reads one .FLC frame and checks every point the reader builds around its two records. The index
// i walks pts block by block (blank move, visible point, marked point, move back, centre point),
// so each block starts where the last one ended.
TEST(NativeReader, DecodesBlankMovesMarksAndTheReturnToTheCentre) {
    ScratchDir dir;
    // One .FLC frame: a visible point at (1000, 2048), then a marked point at (1000, 3000).
    const uint16_t fx = uint16_t(CoordToFile11(1000)), fy = uint16_t(CoordToFile11(2048)),
                   fy2 = uint16_t(CoordToFile11(3000));
    WriteBytes(dir / "d.flc", Bytes()
                                  .Header11(1)
                                  .Header11(2)
                                  .Point11(fx, fy, 2048, 255, 0, 0, 1)
                                  .Point11(fx, fy2, 500, 0, 0, 255, 2)
                                  .b);
    TAnim anim;
    ASSERT_TRUE(anim.LoadFromFile(dir / "d.flc"));
    ASSERT_EQ(anim.GetFrameCount(), 1);
    const auto pts = PointsOf(*anim.GetFrame(0));
    // Expected positions are what the stored file values read back as, since CoordToFile11 may
    // round a coordinate down.
    const float x = float(FileToCoord11(fx)), y = float(FileToCoord11(fy)), y2 = float(FileToCoord11(fy2));

    // Blank move out of the centre: about 1048 units → 10 blanked steps, the last at the point.
    size_t i = 0;
    for (; i < 10; ++i) {
        EXPECT_EQ(pts[i].status, 0);
        EXPECT_EQ(pts[i].repeat, 0);
    }
    // The tenth blanked step ends at the visible point, within one unit.
    EXPECT_NEAR(pts[9].x, x, 1);
    LoadedPoint p = pts[i++];
    EXPECT_EQ(p.status, 1);
    EXPECT_EQ(p.repeat, 0);
    EXPECT_EQ(p.x, x);
    EXPECT_EQ(p.y, y);
    EXPECT_EQ(p.r, 255);
    // The marked point follows a visible one: no blank move and no dwell, repeat 4, its own z.
    p = pts[i++];
    EXPECT_EQ(p.status, 2);
    EXPECT_EQ(p.repeat, 4);
    EXPECT_EQ(p.y, y2);
    EXPECT_EQ(p.z, 500);
    EXPECT_EQ(p.b, 255);
    // Back to the centre (the move from (x, y2, 500) is about 2098 units: 21 steps), then the
    // blanked centre point repeated twice.
    for (int k = 0; k < 21; ++k, ++i)
        EXPECT_EQ(pts[i].status, 0);
    // Exactly one point follows the 21 steps.
    ASSERT_EQ(pts.size(), i + 1);
    p = pts[i];
    EXPECT_EQ(p.status, 0);
    EXPECT_EQ(p.repeat, 2);
    EXPECT_EQ(p.x, 2048);
    EXPECT_EQ(p.z, 2048);
    EXPECT_EQ(anim.FrameInfo->Items[0].Count, 2); // the native loader inserts nothing beyond
}

// One marked record near the centre, stored in .FLC with status 3 and in .FLM with status 2. The
// reader puts a blanked dwell of repeat 1 before a marked point that follows blanking, and gives
// the marked point repeat 4 in .FLC and 1 in .FLM. The y value 32051 is one below
// CoordToFile11(2048).
TEST(NativeReader, MarkedStrokeAfterABlankGetsADwellAndPerFormatRepeat) {
    ScratchDir dir;
    const uint16_t fx = uint16_t(CoordToFile11(2100));
    WriteBytes(dir / "m.flc", Bytes().Header11(1).Header11(1).Point11(fx, 32051, 2048, 9, 9, 9, 3).b);
    WriteBytes(dir / "m.flm", Bytes().I32(1).I32(1).PointM(2, CoordToFileM(2100), 500000).b);
    struct Case {
        const char* file;
        uint8_t status, repeat;
    };
    for (const Case& c : {Case{"m.flc", 3, 4}, Case{"m.flm", 2, 1}}) {
        SCOPED_TRACE(c.file);
        TAnim anim;
        ASSERT_TRUE(anim.LoadFromFile(dir / c.file));
        const auto pts = PointsOf(*anim.GetFrame(0));
        // Too close to the centre for a blank move: dwell, the marked point, the centre point.
        ASSERT_EQ(pts.size(), 3u);
        EXPECT_EQ(pts[0].status, 0);
        EXPECT_EQ(pts[0].repeat, 1);
        EXPECT_EQ(pts[0].x, 2048); // the dwell sits where the blank move ended
        EXPECT_EQ(pts[1].status, c.status);
        EXPECT_EQ(pts[1].repeat, c.repeat);
        EXPECT_EQ(pts[1].x, 2100);
        EXPECT_EQ(pts[2].repeat, 2);
    }
}

// Three .FLC frames. A first blanked record close to (0, 0) is replaced by the blanked centre
// point with repeat 2, and a frame with no records becomes that centre point alone. A visible
// record at (0, 0) is kept as a real point, with blank moves out to it and back.
TEST(NativeReader, LeadingOriginBlankAndEmptyFrameBecomeTheCentrePoint) {
    ScratchDir dir;
    WriteBytes(dir / "o.flc", Bytes()
                                  .Header11(3)
                                  .Header11(2) // a first blanked record near (0, 0)
                                  .Point11(199, 150, 0, 0, 0, 0, 0)
                                  .Point11(32051, 32051, 2048, 0, 255, 0, 1)
                                  .Header11(0) // no point records
                                  .Header11(1) // (0, 0) but visible: a real point
                                  .Point11(0, 0, 2048, 0, 255, 0, 1)
                                  .b);
    TAnim anim;
    ASSERT_TRUE(anim.LoadFromFile(dir / "o.flc"));
    ASSERT_EQ(anim.GetFrameCount(), 3);

    auto first = PointsOf(*anim.GetFrame(0));
    ASSERT_EQ(first.size(), 3u); // centre point, visible point (near the centre), centre point
    EXPECT_EQ(first[0].status, 0);
    EXPECT_EQ(first[0].repeat, 2);
    EXPECT_EQ(first[0].x, 2048);
    EXPECT_EQ(first[1].status, 1);

    auto empty = PointsOf(*anim.GetFrame(1));
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_EQ(empty[0].status, 0);
    EXPECT_EQ(empty[0].repeat, 2);
    EXPECT_EQ(empty[0].y, 2048);

    auto corner = VisibleOf(*anim.GetFrame(2));
    ASSERT_EQ(corner.size(), 1u);
    EXPECT_EQ(corner[0].x, 0);
    EXPECT_GT(anim.GetFrame(2)->GetCount(), 30); // blank moves to the corner and back
}

// Saves three visible points, the middle one with repeat 3, in each native format and reloads
// them. .FLC and .FLA keep z and colour; .FLX and .FLM read back z 2048, red 0 and green 255.
TEST(NativeFormats, RoundTripsThroughEveryFormat) {
    ScratchDir dir;
    const std::vector<TFramePoint> points = {Pt(0, 4095, 1, 0, 1000, 255, 0, 0),
                                             Pt(2048, 2048, 1, 3, 3000, 255, 0, 0),
                                             Pt(4095, 0, 1, 0, 2048, 255, 0, 0)};
    struct Case {
        const char* file;
        bool ownZAndColour;
    };
    for (const Case& c :
         {Case{"r.flc", true}, Case{"r.fla", true}, Case{"r.flx", false}, Case{"r.flm", false}}) {
        SCOPED_TRACE(c.file);
        ASSERT_TRUE(SaveOneFrame(dir / c.file, points));
        TAnim anim;
        ASSERT_TRUE(anim.LoadFromFile(dir / c.file));
        const auto vis = VisibleOf(*anim.GetFrame(0));
        // The dwell of three repeats comes back as four points of repeat 0.
        ASSERT_EQ(vis.size(), 6u);
        const float expectX[] = {0, 2048, 2048, 2048, 2048, 4095};
        const float expectY[] = {4095, 2048, 2048, 2048, 2048, 0};
        for (size_t k = 0; k < vis.size(); ++k) {
            SCOPED_TRACE(k);
            EXPECT_EQ(vis[k].repeat, 0);
            EXPECT_EQ(vis[k].x, expectX[k]);
            EXPECT_EQ(vis[k].y, expectY[k]);
            // Visible point k maps to a saved point: k 0 to the first, 1-4 to the dwell and 5 to
            // the last.
            EXPECT_EQ(vis[k].z, c.ownZAndColour ? points[k == 0 ? 0 : k == 5 ? 2 : 1].Z : 2048);
            EXPECT_EQ(vis[k].r, c.ownZAndColour ? 255 : 0);
            EXPECT_EQ(vis[k].g, c.ownZAndColour ? 0 : 255);
        }
    }
}

// A name without a known extension gets .fla appended, FileName is updated, and only that file is
// created. The .FLA file starts with two equal header records, and its first byte is the low byte
// of the frame count, 2.
TEST(NativeFormats, SavingToANameWithoutExtensionWritesFla) {
    ScratchDir dir;
    TAnim anim;
    anim.AddFrame()->AddMonoPoint(1, 0, 100, 100, 2048);
    anim.AddFrame();
    ASSERT_TRUE(anim.SaveToFile(dir / "show.txt"));
    EXPECT_EQ(anim.FileName, dir / "show.txt.fla");
    EXPECT_EQ(FilesIn(dir.Path()), std::vector<std::string>{"show.txt.fla"});
    const auto bytes = ReadBytes(dir / "show.txt.fla");
    ASSERT_GE(bytes.size(), 22u);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + 11, bytes.begin() + 11));
    EXPECT_EQ(bytes[0], 2);
    TAnim back;
    ASSERT_TRUE(back.LoadFromFile(anim.FileName));
    EXPECT_EQ(back.GetFrameCount(), 2);
}

// Loading the 8-frame .FLC reads only headers: progress is 100 * k / 8, truncated, for each frame,
// then 0, and no frame is loaded or counted in Opens. GetFrame loads the frame it returns and no
// other; a second GetFrame returns the same object without reloading it.
TEST(NativeFormats, OpeningReadsOnlyHeadersAndEachFrameLoadsOnce) {
    ScratchDir dir;
    TAnim src;
    for (int i = 0; i < 8; ++i)
        src.AddFrame()->AddMonoPoint(1, 0, float(100 * i), 100, 2048);
    ASSERT_TRUE(src.SaveToFile(dir / "lazy.flc"));

    std::vector<int> progress;
    SetProgress([&](void*, int percent) { progress.push_back(percent); }, nullptr);
    TAnim anim;
    TResult r = anim.LoadFromFile(dir / "lazy.flc");
    SetProgress(nullptr, nullptr);
    ASSERT_TRUE(r);
    EXPECT_EQ(progress, (std::vector<int>{12, 25, 37, 50, 62, 75, 87, 100, 0}));

    ASSERT_EQ(anim.GetFrameCount(), 8);
    for (auto& f : anim.Frames)
        EXPECT_FALSE(f->IsLoaded());
    EXPECT_EQ(anim.FrameInfo->Opens, 0);

    TFrameObj* five = anim.GetFrame(5);
    ASSERT_TRUE(five->IsLoaded());
    const int32_t count = five->GetCount();
    EXPECT_EQ(anim.GetFrame(5), five);
    EXPECT_EQ(five->GetCount(), count);
    EXPECT_EQ(anim.FrameInfo->Opens, 1);
    EXPECT_FALSE(anim.Frames[4]->IsLoaded());
    EXPECT_FALSE(anim.Frames[6]->IsLoaded());
    // Later frames of the unchanged file reuse the open file.
    anim.GetFrame(6);
    anim.GetFrame(1);
    EXPECT_EQ(anim.FrameInfo->Opens, 1);
    // Frame 6 was written at x 600.
    EXPECT_FLOAT_EQ(VisibleOf(*anim.GetFrame(6))[0].x, 600);

    // Edits of a loaded frame are not undone by a second load.
    five->AddMonoPoint(1, 0, 1, 1, 1);
    EXPECT_EQ(anim.GetFrame(5)->GetCount(), count + 1);
}

// The file is changed after a frame has been read from it, in three ways: rewritten in place at
// another size, replaced by renaming a same-size file over it, or removed. Reading a further frame
// then fails: the frame exists but is empty, GetPoint returns null, error 172 is raised, and
// FrameInfo->LastError names the file. Each pass first rewrites c.flc, and the Replaced pass
// writes other.flc again for the pass after it.
TEST(NativeFormats, AFrameOfAChangedOrVanishedFileFailsWithError172) {
    ScratchDir dir;
    TAnim src;
    for (int i = 0; i < 3; ++i)
        src.AddFrame()->AddMonoPoint(1, 0, 1000, 1000, 2048);
    ASSERT_TRUE(src.SaveToFile(dir / "c.flc"));
    ASSERT_TRUE(src.SaveToFile(dir / "other.flc"));

    enum class Change { Rewritten, Replaced, Removed };
    for (Change change : {Change::Rewritten, Change::Replaced, Change::Removed}) {
        SCOPED_TRACE(int(change));
        ASSERT_TRUE(src.SaveToFile(dir / "c.flc"));
        TAnim anim;
        ASSERT_TRUE(anim.LoadFromFile(dir / "c.flc"));
        ASSERT_NE(anim.GetFrame(0)->GetPoint(0), nullptr); // opens the file
        switch (change) {
        case Change::Rewritten: // in place, another size
            WriteBytes(dir / "c.flc", Bytes().Header11(1).Header11(0).b);
            break;
        case Change::Replaced: // a file of the same size renamed over it
            std::filesystem::rename(dir / "other.flc", dir / "c.flc");
            ASSERT_TRUE(src.SaveToFile(dir / "other.flc"));
            break;
        case Change::Removed:
            std::filesystem::remove(dir / "c.flc");
            break;
        }
        Errors().Clear();
        TFrameObj* f = anim.GetFrame(1);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->GetPoint(0), nullptr);
        EXPECT_TRUE(Errors().Flag());
        EXPECT_EQ(Errors().Code(), 172);
        EXPECT_EQ(f->GetCount(), 0);
        EXPECT_FALSE(anim.FrameInfo->LastError);
        EXPECT_EQ(anim.FrameInfo->LastError.File, dir / "c.flc");
        // Already loaded frames stay as they were; saving now reports the unreadable frame.
        EXPECT_NE(anim.GetFrame(0)->GetPoint(0), nullptr);
        // The failed save creates no output file.
        EXPECT_FALSE(anim.SaveToFile(dir / "copy.flc"));
        EXPECT_FALSE(std::filesystem::exists(dir / "copy.flc"));
    }
}

// Each damaged file must fail with its path and the offset of the part that cannot be read: 0 for
// problems with the whole file, otherwise the start of the failing frame's count. In p.flc the
// header at 22 promises five records with only one behind it; in t.flc the frame header at 11 is
// followed by a cut record; in n2.flm the second frame's count at 20 is -2.
TEST(NativeReader, BadFilesGiveAClearErrorWithFileAndOffset) {
    struct Case {
        const char* name;
        const char* file;
        std::vector<uint8_t> bytes;
        int64_t offset;
    };
    const Case cases[] = {
        {"zero bytes", "z.flc", {}, 0},
        {"zero bytes flm", "z.flm", {}, 0},
        {"short header", "s.flc", {1, 0, 0}, 0},
        {"fla with one header", "h.fla", Bytes().Header11(0).b, 0},
        {"more frames than the file holds", "f.flc", Bytes().Header11(3).Header11(0).Header11(0).b, 0},
        {"65535 frames in a tiny file", "f.flx", Bytes().Header11(65535).Header11(0).b, 0},
        {"point count beyond the end", "p.flc",
         Bytes().Header11(2).Header11(0).Header11(5).Point11(1, 1, 1, 1, 1, 1, 1).b, 22},
        {"truncated point record", "t.flc",
         [] {
             auto b = Bytes().Header11(1).Header11(1).Point11(1, 1, 1, 1, 1, 1, 1).b;
             b.pop_back();
             return b;
         }(),
         11},
        {"flm negative frame count", "n.flm", Bytes().I32(-1).b, 0},
        {"flm huge frame count", "h.flm", Bytes().I32(INT32_MAX).I32(0).b, 0},
        {"flm negative point count", "n2.flm", Bytes().I32(2).I32(1).PointM(1, 0, 0).I32(-2).b, 20},
        {"flm point count beyond the end", "p.flm", Bytes().I32(1).I32(0x20000000).PointM(1, 0, 0).b, 4},
        {"flm truncated", "t.flm", Bytes().I32(1).I32(1).I32(1).I32(0).b, 4},
    };
    ScratchDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(dir / c.file, c.bytes);
        TAnim anim;
        anim.AddFrame();
        TResult r = anim.LoadFromFile(dir / c.file);
        EXPECT_FALSE(r);
        EXPECT_EQ(r.File, dir / c.file);
        EXPECT_EQ(r.Offset, c.offset);
        EXPECT_FALSE(r.Message.empty());
    }

    // A missing file fails with its path, and so does a folder whose name has a format extension.
    TAnim anim;
    TResult missing = anim.LoadFromFile(dir / "missing.flc");
    EXPECT_FALSE(missing);
    EXPECT_EQ(missing.File, dir / "missing.flc");
    std::filesystem::create_directory(dir / "folder.flc");
    EXPECT_FALSE(anim.LoadFromFile(dir / "folder.flc"));
}

// Thirty zero bytes after the only frame do not make the load fail.
TEST(NativeReader, TrailingBytesAfterTheLastFrameAreIgnored) {
    ScratchDir dir;
    auto b = Bytes().Header11(1).Header11(1).Point11(32051, 32051, 2048, 1, 2, 3, 1).Zeros(30).b;
    WriteBytes(dir / "t.flc", b);
    TAnim anim;
    ASSERT_TRUE(anim.LoadFromFile(dir / "t.flc"));
    EXPECT_EQ(VisibleOf(*anim.GetFrame(0)).size(), 1u);
}

// Oversize saves are refused with a message naming 65535 and leave the old file and the folder as
// they were. 257 points each written 256 times (repeat 255) give 65792 records. 255 such points
// plus one of repeat 254 give 255 * 256 + 255 = 65535, which fits, and byte 11, the low byte of
// the frame's count, is 0xFF.
TEST(NativeWriter, OversizeCountsAreRefusedAndTheOldFileStays) {
    ScratchDir dir;
    ASSERT_TRUE(SaveOneFrame(dir / "keep.flc", {Pt(1, 2)}));
    ASSERT_TRUE(SaveOneFrame(dir / "keep.fla", {Pt(1, 2)}));
    const auto before = FilesIn(dir.Path());
    const auto flc = ReadBytes(dir / "keep.flc");

    {
        // 65535 emissions fit in the 16-bit count; one more does not.
        TAnim anim;
        TFrameObj* f = anim.AddFrame();
        for (int i = 0; i < 257; ++i)
            f->AddMonoPoint(1, 255, 100, 100, 2048); // 65792 emissions
        TResult r = anim.SaveToFile(dir / "keep.flc");
        EXPECT_FALSE(r);
        EXPECT_NE(r.Message.find("65535"), std::string::npos);
        EXPECT_EQ(ReadBytes(dir / "keep.flc"), flc);
        EXPECT_EQ(FilesIn(dir.Path()), before); // no temporary file left behind
        // .FLM counts in 32 bits and writes marked dwells once: the same frame fits there.
        EXPECT_TRUE(anim.SaveToFile(dir / "big.flm"));
        f->Clear();
        for (int i = 0; i < 255; ++i)
            f->AddMonoPoint(1, 255, 100, 100, 2048);
        f->AddMonoPoint(0, 254, 100, 100, 2048);
        EXPECT_TRUE(anim.SaveToFile(dir / "max.flc")); // exactly 65535
        EXPECT_EQ(ReadBytes(dir / "max.flc")[11], 0xFF);
    }
    {
        // 65536 frames overflow the 16-bit frame count; one fewer saves and reads back in full.
        TAnim anim;
        for (int i = 0; i < 65536; ++i)
            anim.AddFrame();
        TResult r = anim.SaveToFile(dir / "keep.fla");
        EXPECT_FALSE(r);
        EXPECT_NE(r.Message.find("65535"), std::string::npos);
        anim.DeleteFrame(0);
        EXPECT_TRUE(anim.SaveToFile(dir / "many.flx"));
        TAnim back;
        ASSERT_TRUE(back.LoadFromFile(dir / "many.flx"));
        EXPECT_EQ(back.GetFrameCount(), 65535);
    }
    {
        // A folder that cannot be written: reported, not returned as success.
        TAnim anim;
        anim.AddFrame();
        EXPECT_FALSE(anim.SaveToFile(dir / "no-such-folder/x.flc"));
    }
}

// Loading is lazy, so saving over the file the frames come from must keep every frame and the edit
// to frame 3.
TEST(NativeFormats, SavingOverItsOwnFileReadsEveryFrameFirst) {
    ScratchDir dir;
    TAnim src;
    for (int i = 0; i < 20; ++i)
        src.AddFrame()->AddMonoPoint(1, 0, float(200 * i), 300, 2048);
    ASSERT_TRUE(src.SaveToFile(dir / "self.fla"));

    TAnim anim;
    ASSERT_TRUE(anim.LoadFromFile(dir / "self.fla"));
    anim.GetFrame(3)->AddMonoPoint(1, 0, 4000, 4000, 2048);
    ASSERT_TRUE(anim.SaveToFile(dir / "self.fla"));

    TAnim back;
    ASSERT_TRUE(back.LoadFromFile(dir / "self.fla"));
    ASSERT_EQ(back.GetFrameCount(), 20);
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        const auto vis = VisibleOf(*back.GetFrame(i));
        ASSERT_EQ(vis.size(), i == 3 ? 2u : 1u);
        EXPECT_NEAR(vis[0].x, 200 * i, 2); // two trips through the file units, each may lower x by one
    }
}

namespace {
// A render callback for the test: the scene pointer is the frame itself, which it fills with two
// visible points and marks clean.
void RenderTwoPoints(TGRScene* scene, void*) {
    auto* f = reinterpret_cast<TFrameObj*>(scene);
    f->Clear();
    f->AddMonoPoint(1, 0, 1000, 1000, 2048);
    f->AddMonoPoint(1, 0, 3000, 1000, 2048);
    f->Dirty = false;
}
} // namespace

TEST(NativeWriter, RendersDirtyFramesBeforeWriting) {
    ScratchDir dir;
    TAnim anim;
    TFrameObj* f = anim.AddFrame();
    f->Dirty = true;
    f->Render = RenderTwoPoints;
    f->SourceScene = reinterpret_cast<TGRScene*>(f); // the test's scene is the frame itself
    for (const char* name : {"d.flc", "d.flm"}) {
        SCOPED_TRACE(name);
        f->Dirty = true;
        ASSERT_TRUE(anim.SaveToFile(dir / name));
        TAnim back;
        ASSERT_TRUE(back.LoadFromFile(dir / name));
        EXPECT_EQ(VisibleOf(*back.GetFrame(0)).size(), 2u);
    }
}

// For each format, SaveToBytes gives the same bytes SaveToFile writes, and LoadFromBytes gives the
// same frames as LoadFromFile, point by point. With the file removed, frames loaded from bytes
// under its name still all load. A copy cut by 5 bytes then gives the same success, frame count,
// message and offset from the file and from the bytes.
TEST(FramelistBytes, BytesInMemoryReadAndWriteAsTheFileDoes) {
    ScratchDir dir;
    const std::vector<TFramePoint> points = {Pt(0, 4095, 1, 0, 1000, 255, 0, 0), Pt(2048, 2048, 0),
                                             Pt(2048, 2048, 2, 3, 3000, 0, 255, 0), Pt(4095, 0, 1, 0, 2048, 0, 0, 255)};
    for (const char* name : {"m.flc", "m.fla", "m.flx", "m.flm", "m.ild"}) {
        SCOPED_TRACE(name);
        TAnim made;
        for (int frame = 0; frame < 3; ++frame) {
            TFrameObj* f = made.AddFrame();
            for (const auto& p : points)
                f->AddPoint(p.Status, p.Repeat, p.X + frame, p.Y, p.Z, p.R, p.G, p.B, p.Intensity);
        }
        std::vector<uint8_t> saved;
        ASSERT_TRUE(made.SaveToBytes(name, saved));
        ASSERT_TRUE(made.SaveToFile(dir / name));
        EXPECT_EQ(saved, ReadBytes(dir / name));

        TAnim fromFile, fromBytes;
        ASSERT_TRUE(fromFile.LoadFromFile(dir / name));
        ASSERT_TRUE(fromBytes.LoadFromBytes(saved, name));
        ASSERT_EQ(fromBytes.GetFrameCount(), 3);
        ASSERT_EQ(fromBytes.GetFrameCount(), fromFile.GetFrameCount());
        for (int32_t i = 0; i < 3; ++i) {
            const auto a = PointsOf(*fromFile.GetFrame(i)), b = PointsOf(*fromBytes.GetFrame(i));
            ASSERT_EQ(a.size(), b.size());
            for (size_t k = 0; k < a.size(); ++k) {
                const LoadedPoint &p = a[k], &q = b[k];
                EXPECT_TRUE(p.x == q.x && p.y == q.y && p.z == q.z && p.r == q.r && p.g == q.g && p.b == q.b &&
                            p.status == q.status && p.repeat == q.repeat)
                    << "frame " << i << " point " << k;
            }
        }
        // Frames read from bytes never look at a file of that name.
        std::filesystem::remove(dir / name);
        TAnim lazy;
        ASSERT_TRUE(lazy.LoadFromBytes(saved, dir / name));
        EXPECT_TRUE(lazy.LoadAll());

        // A cut-off file fails the same way from either.
        saved.resize(saved.size() - 5);
        WriteBytes(dir / name, saved);
        TAnim cutFile, cutBytes;
        TResult a = cutFile.LoadFromFile(dir / name);
        // LoadAll reads the frames that loading left for later, where a cut may only show up.
        if (a) a = cutFile.LoadAll();
        TResult b = cutBytes.LoadFromBytes(saved, dir / name);
        if (b) b = cutBytes.LoadAll();
        EXPECT_EQ(a.Ok, b.Ok);
        EXPECT_EQ(cutFile.GetFrameCount(), cutBytes.GetFrameCount());
        EXPECT_EQ(a.Message, b.Message);
        EXPECT_EQ(a.Offset, b.Offset);
    }
}

// Far-off records: .FLM x 2000000000 and .FLC z 65535. The blank move into such a point is limited
// to 75 blanked steps, and the whole frame to at most two such moves plus three points.
TEST(NativeReader, AMoveToAPointFarOutsideTheSpaceIsCutToTheLongestMoveInsideIt) {
    // A damaged .FLM record lies millions of units out; a 16-bit z of an .FLC record 15 times the
    // space. Each would be a move of hundreds of steps.
    const std::vector<uint8_t> flm =
        Bytes().I32(1).I32(2).PointM(1, 2000000000, 500000).PointM(1, 500000, 500000).b;
    const std::vector<uint8_t> flc =
        Bytes().Header11(1).Header11(1).Point11(32000, 32000, 65535, 9, 9, 9, 1).b;
    for (const auto& [name, bytes] : {std::pair{"far.flm", flm}, std::pair{"far.flc", flc}}) {
        SCOPED_TRACE(name);
        TAnim anim;
        ASSERT_TRUE(anim.LoadFromBytes(bytes, name));
        ASSERT_TRUE(anim.LoadAll());
        const auto pts = PointsOf(*anim.GetFrame(0));
        size_t out = 0;
        // Counts the blanked points before the first visible one, that is, the blank move into the
        // far point.
        while (out < pts.size() && pts[out].status == 0)
            ++out;
        EXPECT_EQ(out, 75u);
        EXPECT_LE(pts.size(), 2 * 75u + 3);
    }
}
