// Glyph framelists from vector fonts and outline fonts.
#include <cmath>
#include <filesystem>
#include <map>

#include <gtest/gtest.h>

#include "../core/TestSupport.h"
#include "editor/FontAnim.h"

using namespace corva;

namespace {

void Word(std::vector<uint8_t>& b, int v) {
    b.push_back(uint8_t(uint16_t(v) >> 8));
    b.push_back(uint8_t(v & 0xFF));
}

// A font whose only glyph is 'A': one polyline (0,0) (200,0) (200,400) in font units.
std::vector<uint8_t> TinyFont() {
    std::vector<uint8_t> b;
    const int glyph = 201, empty = glyph + 4 + 1 + 9;
    for (int c = 0; c <= 200; ++c) Word(b, c == 'A' ? glyph : empty);
    for (int v : {0, 0, 0, 1, 3, 0, 0, 0, 0, 400, 0, 0, 400, 800}) Word(b, v);
    for (int v : {0, 0, 0, 0}) Word(b, v);
    return b;
}

using TPolyline = std::vector<std::pair<int, int>>; // stored (x, y) pairs

// A font whose glyphs are the given polylines.
std::vector<uint8_t> FontOfPolylines(const std::map<int, std::vector<TPolyline>>& glyphs) {
    std::vector<uint8_t> table, data;
    const int empty = 201;
    for (int v : {0, 0, 0, 0}) Word(data, v);
    std::map<int, int> at;
    for (const auto& [code, polylines] : glyphs) {
        at[code] = empty + int(data.size() / 2);
        for (int v : {0, 0, 0, int(polylines.size())}) Word(data, v);
        for (const TPolyline& pts : polylines) {
            Word(data, int(pts.size()));
            for (const auto& [x, y] : pts) Word(data, 0), Word(data, x), Word(data, y);
        }
    }
    for (int c = 0; c <= 200; ++c) Word(table, at.count(c) ? at[c] : empty);
    table.insert(table.end(), data.begin(), data.end());
    return table;
}

// A font whose glyphs are one polyline each.
std::vector<uint8_t> FontOf(const std::map<int, TPolyline>& glyphs) {
    std::map<int, std::vector<TPolyline>> polylines;
    for (const auto& [code, pts] : glyphs) polylines[code] = {pts};
    return FontOfPolylines(polylines);
}

std::string OutlineFontFile() {
    TOutlineFont f;
    f.Name = "DejaVu Sans";
    const std::string file = FindFontFile(f);
    return file.find("DejaVuSans") != std::string::npos ? file : std::string();
}

} // namespace

TEST(VectorFont, GlyphFrameFollowsItsPolyline) {
    test::ScratchDir dir;
    test::WriteBytes(dir / "tiny.kvf", TinyFont());
    TFontAnim glyphs;
    ASSERT_TRUE(BuildFromVectorFont(dir / "tiny.kvf", 48, glyphs, true));
    ASSERT_EQ(glyphs.GetFrameCount(), 256);
    TFrameObj* a = glyphs.GetGlyph('A');
    ASSERT_NE(a, nullptr);
    // s = 1: x' = x/2 + 2048, y' = y/2 - 1024 + 2048.
    struct Expect {
        uint8_t status, repeat;
        float x, y;
    } head[] = {{0, 1, 2048, 1024}, {0, 4, 2048, 1024}, {1, 1, 2048, 1024}, {1, 3, 2048, 1024}, {1, 0, 2248, 1024},
                {1, 3, 2248, 1024}, {1, 0, 2248, 1224}, {1, 0, 2248, 1424}};
    for (size_t i = 0; i < std::size(head); ++i) {
        const TFramePoint* p = a->GetPoint(int32_t(i));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->Status, head[i].status) << i;
        EXPECT_EQ(p->Repeat, head[i].repeat) << i;
        EXPECT_EQ(p->X, head[i].x) << i;
        EXPECT_EQ(p->Y, head[i].y) << i;
    }
    // Width 200 gives advance (100 + 200) / 4 = 75; the frame ends blanked at the advance.
    EXPECT_EQ(glyphs.GlyphAdvance['A'], 75);
    const TFramePoint* last = a->GetPoint(a->GetCount() - 1);
    EXPECT_EQ(last->Status, 0);
    EXPECT_EQ(last->X, 75 * 4 + 2048);
    // Codes without a glyph and above 200 are empty frames with advance 100 * s.
    EXPECT_EQ(glyphs.GlyphAdvance[250], 100);
    EXPECT_EQ(glyphs.GlyphAdvance['B'], 100);

    // Each glyph frame holds its points and the one spare record, not a whole 250-record block,
    // and still grows when a point is added to it.
    for (int32_t i = 0; i < glyphs.GetFrameCount(); ++i) {
        TFrameObj* f = glyphs.GetFrame(i);
        EXPECT_EQ(f->Capacity(), f->GetCount() + 1) << i;
        EXPECT_EQ(f->Points.back().Status, 0) << i;
    }
    const int32_t count = a->GetCount();
    ASSERT_NE(a->AddMonoPoint(1, 0, 1, 2, 3), nullptr);
    EXPECT_EQ(a->GetCount(), count + 1);
    EXPECT_EQ(a->GetPoint(count)->X, 1);
}

TEST(VectorFont, AGlyphBuiltAfterALongerOneHoldsOnlyItsOwnPoints) {
    // 'A' runs back and forth across the whole coordinate range (some thousand points); 'B' is short.
    std::vector<std::pair<int, int>> zigzag;
    for (int i = 0; i < 40; ++i) zigzag.push_back({i % 2 ? 30000 : 0, i * 100});
    const std::vector<std::pair<int, int>> stroke{{0, 0}, {400, 400}};
    test::ScratchDir dir;
    test::WriteBytes(dir / "both.kvf", FontOf({{'A', zigzag}, {'B', stroke}}));
    test::WriteBytes(dir / "short.kvf", FontOf({{'B', stroke}}));
    TFontAnim both, alone;
    ASSERT_TRUE(BuildFromVectorFont(dir / "both.kvf", 48, both, true));
    ASSERT_TRUE(BuildFromVectorFont(dir / "short.kvf", 48, alone, true));
    ASSERT_GT(both.GetGlyph('A')->GetCount(), 1000);
    TFrameObj* b = both.GetGlyph('B');
    TFrameObj* expected = alone.GetGlyph('B');
    ASSERT_EQ(b->GetCount(), expected->GetCount());
    for (int32_t i = 0; i < b->GetCount(); ++i) {
        EXPECT_EQ(b->GetPoint(i)->X, expected->GetPoint(i)->X) << i;
        EXPECT_EQ(b->GetPoint(i)->Y, expected->GetPoint(i)->Y) << i;
        EXPECT_EQ(b->GetPoint(i)->Status, expected->GetPoint(i)->Status) << i;
        EXPECT_EQ(b->GetPoint(i)->Repeat, expected->GetPoint(i)->Repeat) << i;
    }
    EXPECT_EQ(b->Capacity(), b->GetCount() + 1);
}

TEST(VectorFont, GlyphFramesStayPointForPoint) {
    // Every record of every glyph frame (and each glyph's capacity, advance and width) folded into
    // one fingerprint per font size. The fingerprints were taken from the glyph builder that drew
    // into a growing frame point by point and then copied it; a faster builder must match them.
    const std::vector<uint8_t> font = FontOfPolylines({
        {33, {{{0, 0}, {0, 600}}}},                                          // the first code
        {'A', {{{0, 0}, {900, -1400}, {1800, 0}, {1800, 0}, {300, -500}}}}, // long strokes, a repeated point
        {'B', {{{-301, 7}, {-300, 8}}, {}, {{555, -555}}, {{1, 1}, {1999, 1}, {1999, -1999}, {1, 1}}}},
        {'C', {{{-1999, -3}, {-1, 1999}, {-1999, 1999}}}},                  // negative and odd values
        {'D', {}},                                                           // no polylines
        {200, {{{0, 0}, {40, 40}}, {{80, 0}, {0, 80}}}},                    // the last code
    });
    struct Case {
        int size;
        uint64_t fingerprint;
        int64_t points;
    } cases[] = {
        {9, 0x746119aed262bdd1ull, 609},
        {12, 0xb64ccbea866dedb5ull, 626},
        {24, 0x8f63ca53df648c35ull, 1117},
        {48, 0x177e01cabe27f65dull, 1647},
        {96, 0x23439c582befac87ull, 2732},
    };
    test::ScratchDir dir;
    test::WriteBytes(dir / "pinned.kvf", font);
    for (const Case& c : cases) {
        TFontAnim glyphs;
        ASSERT_TRUE(BuildFromVectorFont(dir / "pinned.kvf", c.size, glyphs, true));
        uint64_t h = 1469598103934665603ull;
        auto mix = [&h](const void* p, size_t n) {
            for (size_t i = 0; i < n; ++i) h = (h ^ static_cast<const uint8_t*>(p)[i]) * 1099511628211ull;
        };
        int64_t points = 0;
        for (int code = 0; code < 256; ++code) {
            TFrameObj* f = glyphs.GetGlyph(uint32_t(code));
            ASSERT_NE(f, nullptr) << c.size << " " << code;
            const int32_t count = f->GetCount(), capacity = f->Capacity();
            mix(&count, sizeof count);
            mix(&capacity, sizeof capacity);
            for (const TFramePoint& p : f->Points) {
                const float xyz[] = {p.X, p.Y, p.Z};
                const uint8_t rest[] = {p.R, p.G, p.B, p.Intensity, p.Status, p.Repeat};
                mix(xyz, sizeof xyz);
                mix(rest, sizeof rest);
            }
            mix(&glyphs.GlyphAdvance[size_t(code)], sizeof(int32_t));
            mix(&glyphs.GlyphWidth[size_t(code)], sizeof(float));
            points += count;
        }
        EXPECT_EQ(points, c.points) << c.size;
        EXPECT_EQ(h, c.fingerprint) << c.size;
    }
}

TEST(VectorFont, ScaleRules) {
    struct Case {
        int size;
        int spacing, precision;
    } cases[] = {{48, 200, 2}, {24, 133, 2}, {12, 44, 2}, {10, 44, 2}, {9, 44, 1}};
    for (auto c : cases) {
        TFontScale s = FontScaleFor(c.size);
        EXPECT_EQ(s.Spacing, c.spacing) << c.size;
        EXPECT_EQ(s.Precision, c.precision) << c.size;
    }
}

TEST(VectorFont, StandardOrderMapsRepeatedCodesToTheLaterFrame) {
    test::ScratchDir dir;
    test::WriteBytes(dir / "tiny.kvf", TinyFont());
    TFontAnim glyphs;
    ASSERT_TRUE(BuildFromVectorFont(dir / "tiny.kvf", 24, glyphs, false));
    const auto& order = StandardCharacterOrder();
    EXPECT_EQ(glyphs.GetFrameCount(), int32_t(order.size()));
    const auto lastSpace = std::find(order.rbegin(), order.rend(), 32);
    EXPECT_EQ(glyphs.FrameOf(32), order.size() - 1 - size_t(lastSpace - order.rbegin()));
    EXPECT_EQ(glyphs.FrameOf('A'), 1);
    EXPECT_EQ(glyphs.GetGlyph(0x20AC), nullptr); // not in the set, not built for vector fonts
}

TEST(VectorFont, DamagedFilesNeverReadPastTheEnd) {
    test::ScratchDir dir;
    std::vector<uint8_t> base = TinyFont();
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool loads;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}, false});
    cases.push_back({"shorter than the table", std::vector<uint8_t>(base.begin(), base.begin() + 300), false});
    auto pastEnd = base;
    pastEnd[2 * 'A'] = 0xFF, pastEnd[2 * 'A' + 1] = 0xF0;
    cases.push_back({"offset past the end", pastEnd, true});
    auto many = base;
    many[2 * 201 + 6] = 0xFF, many[2 * 201 + 7] = 0xFF; // 65535 polylines
    cases.push_back({"65535 polylines", many, true});
    auto odd = base;
    odd.pop_back(); // the last glyph word is cut in half
    cases.push_back({"odd size", odd, true});
    for (auto& c : cases) {
        test::WriteBytes(dir / "bad.kvf", c.bytes);
        TFontAnim glyphs;
        const bool ok = bool(BuildFromVectorFont(dir / "bad.kvf", 48, glyphs, true));
        EXPECT_EQ(ok, c.loads) << c.what;
        if (ok) {
            ASSERT_NE(glyphs.GetGlyph('A'), nullptr) << c.what;
            EXPECT_GT(glyphs.GetGlyph('A')->GetCount(), 0) << c.what; // blanking and advance remain
        }
    }
    TFontAnim glyphs;
    EXPECT_FALSE(BuildFromVectorFont(dir / "missing.kvf", 48, glyphs, false));
}

TEST(OutlineFont, StrokesAndContours) {
    const std::string file = OutlineFontFile();
    if (file.empty()) GTEST_SKIP() << "DejaVu Sans is not installed";
    TTTFToVectorConverter conv;
    ASSERT_TRUE(conv.SetFontFile(file));
    conv.SetPrecision(0);
    conv.SetPrecision(101);
    EXPECT_EQ(conv.Precision(), 8); // out-of-range precisions are ignored
    auto space = conv.GetGlyphStrokes(' ');
    ASSERT_TRUE(space.has_value());
    EXPECT_EQ(space->Count(), 0);
    EXPECT_EQ(space->ContourCount(), 0);
    auto o = conv.GetGlyphStrokes('O');
    ASSERT_TRUE(o.has_value());
    EXPECT_EQ(o->ContourCount(), 2);
    EXPECT_EQ(o->FirstStroke(0), 0);
    EXPECT_GT(o->FirstStroke(1), 0);
    EXPECT_EQ(o->FirstStroke(2), -1);
    EXPECT_FALSE(o->GetStroke(o->Count()).has_value());
    // Each contour is closed: its last stroke ends where its first began.
    const TStroke first = *o->GetStroke(0), last = *o->GetStroke(o->FirstStroke(1) - 1);
    EXPECT_EQ(last.X2, first.X1);
    EXPECT_EQ(last.Y2, first.Y1);
    // A higher precision samples curves more finely.
    conv.SetPrecision(2);
    const int coarse = conv.GetGlyphStrokes('O')->Count();
    conv.SetPrecision(16);
    EXPECT_GT(conv.GetGlyphStrokes('O')->Count(), coarse);
    EXPECT_FALSE(conv.GetGlyphStrokes(0x10FFFF).has_value());
}

TEST(OutlineFont, GlyphFramesAndLazyBuilding) {
    const std::string file = OutlineFontFile();
    if (file.empty()) GTEST_SKIP() << "DejaVu Sans is not installed";
    TFontAnim glyphs;
    ASSERT_TRUE(BuildFromFontFile(file, 48, glyphs, false));
    const int32_t before = glyphs.GetFrameCount();
    TFrameObj* l = glyphs.GetGlyph('L');
    ASSERT_NE(l, nullptr);
    // A glyph frame starts blanked, draws, and ends blanked at its advance.
    EXPECT_EQ(l->GetPoint(0)->Status, 0);
    int visible = 0;
    for (int i = 0; i < l->GetCount(); ++i) visible += l->GetPoint(i)->Status != 0;
    EXPECT_GT(visible, 6);
    EXPECT_GT(glyphs.AdvanceOf('L'), 0);
    // A character outside the standard set is built on first request.
    EXPECT_EQ(glyphs.FrameOf(0x00E9), TFontAnim::NotBuilt);
    ASSERT_NE(glyphs.GetGlyph(0x00E9), nullptr);
    EXPECT_EQ(glyphs.GetFrameCount(), before + 1);
    EXPECT_EQ(glyphs.GetGlyph(0x00E9), glyphs.GetFrame(before));
    TFontAnim none;
    EXPECT_FALSE(BuildFromFontFile("/nonexistent.ttf", 48, none, false));
}
