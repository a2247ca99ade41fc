// Texts: letters from vector and outline fonts, layout that keeps a stretch, the text chunk and its
// font fallbacks, the default glyph framelist.
#include <filesystem>

#include "core/Chunks.h"
#include "core/Folders.h"
#include "editor/TextFonts.h"
#include "tests/editor/EditorTestSupport.h"

namespace corva::test {
namespace {

// Appends v as two bytes, high byte first; the cast through uint16_t keeps only the low 16 bits,
// so -1 would give 0xFF 0xFF.
void Word(std::vector<uint8_t>& b, int v) {
    b.push_back(uint8_t(uint16_t(v) >> 8));
    b.push_back(uint8_t(v & 0xFF));
}

// 'A', 'B' and 'C' share one glyph: a polyline (0,0) (200,0) (200,400) in font units (stored doubled).
std::vector<uint8_t> TinyFont() {
    std::vector<uint8_t> b;
    // The loop that follows writes one word per character code from 0 to 200, 201 in all: 'A' to
    // 'C' map to glyph, and every other code maps to empty.
    const int glyph = 201, empty = glyph + 4 + 1 + 9;
    for (int c = 0; c <= 200; ++c)
        Word(b, c >= 'A' && c <= 'C' ? glyph : empty);
    for (int v : {0, 0, 0, 1, 3, 0, 0, 0, 0, 400, 0, 0, 400, 800})
        Word(b, v);
    for (int v : {0, 0, 0, 0})
        Word(b, v);
    return b;
}

std::string DejaVuSans() {
    TOutlineFont f;
    f.Name = "DejaVu Sans";
    const std::string file = FindFontFile(f);
    // Only a path containing "DejaVuSans" counts; any other file the lookup returns gives an empty
    // string, which the tests take as "not installed" and skip on.
    return file.find("DejaVuSans") != std::string::npos ? file : std::string();
}

struct Pt {
    float x, y;
    int type;
};

std::vector<Pt> Points(const TGRObj& o) {
    std::vector<Pt> out;
    for (const TGRPoint& p : o.Outline)
        out.push_back({p.X, p.Y, p.PointType});
    return out;
}

// Each test starts with tiny.kvf in a scratch fonts folder that the fonts lookup points to, plus a
// temp folder and one inserted scene, which scene keeps; TearDown resets the fonts folder so no
// later test finds this one.
class Text : public EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        std::filesystem::create_directories(dir.Path() / "fonts");
        WriteBytes(dir / "fonts/tiny.kvf", TinyFont());
        SetFolder(TFolder::Fonts, dir / "fonts");
        editor.SetTempFolder(dir.Path().string());
        editor.InsertScenes(0, 1);
        scene = editor.CurrentScene();
    }
    void TearDown() override {
        SetFolder(TFolder::Fonts, "");
        EditorTest::TearDown();
    }
    // Callers must keep the returned pointer alive while any text holds its raw .get() as Letters.
    std::shared_ptr<TGlyphLetters> Tiny(int32_t size) {
        auto g = std::make_shared<TFontAnim>();
        EXPECT_TRUE(BuildFromVectorFont(dir / "fonts/tiny.kvf", size, *g, true));
        return std::make_shared<TGlyphLetters>(g);
    }
    // The scene takes ownership through AddGroup; the returned pointer is the stored group, cast
    // back to its text type.
    TGRText* AddText(float x, float y, ILetterSource* letters) {
        auto t = std::make_unique<TGRText>();
        t->Position.SetXYZW(x, y, 2048, 1);
        t->Color = Rgb(255, 255, 255);
        t->Letters = letters;
        t->Layer = editor.CurrentLayerPtr();
        return static_cast<TGRText*>(scene->AddGroup(std::move(t)));
    }
    // Writes the scene's record and reads it into a new scene of the same editor.
    std::unique_ptr<TGRScene> RoundTrip() {
        TChunkWriter w;
        EXPECT_TRUE(scene->SaveRecord(w));
        auto back = std::make_unique<TGRScene>(&editor);
        back->SetNativeFrame(new TFrameObj(), true);
        TChunkReader r(w.Data);
        EXPECT_EQ(r.ReadHeader(), TagRecordStart);
        r.ReadHeader(), r.ReadHeader(), r.ReadHeader();
        back->LoadFromStream(r);
        return back;
    }
    static TGRText* FirstText(TGRScene& s) {
        for (auto& g : s.Groups)
            if (g->Kind() == TGRKind::Text) return static_cast<TGRText*>(g.get());
        return nullptr;
    }

    ScratchDir dir;
    TEditorProg editor;
    TGRScene* scene = nullptr;
};

TEST_F(Text, VectorLetterFollowsItsPolyline) {
    TVectorFont font;
    ASSERT_TRUE(font.Load(dir / "fonts/tiny.kvf"));
    // At size 48 the offsets equal the font units (200 and 400), so letters scale by size / 48;
    // each built outline starts with two type 0 points at the origin, runs the polyline as type 2
    // points and ends with a type 0 point on the last vertex.
    struct Case {
        int32_t size;
        int code;
        bool ok;
        std::vector<Pt> expect;
    } cases[] = {
        {48,
         'A',
         true,
         {{1000, 500, 0}, {1000, 500, 0}, {1000, 500, 2}, {1200, 500, 2}, {1200, 900, 2}, {1200, 900, 0}}},
        // s = 0.375: 200 * 0.375 = 75, 400 * 0.375 = 150 (truncated).
        {18,
         'B',
         true,
         {{1000, 500, 0}, {1000, 500, 0}, {1000, 500, 2}, {1075, 500, 2}, {1075, 650, 2}, {1075, 650, 0}}},
        {48, 'Z', true, {}},  // no polylines
        {48, 201, false, {}}, // outside the font's codes
    };
    for (const Case& c : cases) {
        // A fresh letter at (1000, 500) is made for each case, so 'Z', which succeeds with no
        // points, and code 201, which fails, both leave the outline empty.
        TGRLetter letter(1000, 500, Rgb(255, 255, 255));
        EXPECT_EQ(BuildLetterFromVectorFont(font, c.size, c.code, letter), c.ok) << c.code;
        const std::vector<Pt> got = Points(letter);
        ASSERT_EQ(got.size(), c.expect.size()) << c.code;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].x, c.expect[i].x) << c.code << " " << i;
            EXPECT_EQ(got[i].y, c.expect[i].y) << c.code << " " << i;
            EXPECT_EQ(got[i].type, c.expect[i].type) << c.code << " " << i;
        }
    }
}

TEST_F(Text, OutlineLetterWalksEachContour) {
    const std::string file = DejaVuSans();
    if (file.empty()) GTEST_SKIP() << "DejaVu Sans is not installed";
    TTTFToVectorConverter conv;
    ASSERT_TRUE(conv.SetFontFile(file));

    // A space: exactly two blank points, at 0 and at its advance.
    TGRLetter space(100, 100, 1);
    ASSERT_TRUE(BuildLetterFromFont(conv, 48, ' ', space));
    const std::vector<Pt> sp = Points(space);
    ASSERT_EQ(sp.size(), 2u);
    // The widths are asked for at 1024 while the letter is built at 48; the test expects the end x
    // to be A + B + C added to the origin unchanged.
    const auto abc = conv.GetAbcWidths(' ', 1024);
    ASSERT_TRUE(abc);
    EXPECT_EQ(sp[0].x, 100);
    EXPECT_EQ(sp[1].x, 100 + abc->A + abc->B + abc->C);
    EXPECT_GT(sp[1].x, 100);
    EXPECT_EQ(sp[0].type, PtBlank);
    EXPECT_EQ(sp[1].type, PtBlank);

    // 'O' (two contours) at size 48: blank start, start, every stroke's start, start, blank start.
    conv.SetPrecision(2);
    // Precision is set before the strokes are read, so the expected points come from the same
    // converter settings the letter is built with.
    const auto strokes = conv.GetGlyphStrokes('O');
    ASSERT_TRUE(strokes);
    ASSERT_EQ(strokes->ContourCount(), 2);
    std::vector<Pt> expect;
    // For each contour: a blank and a vertex at its first stroke's start, the start of each of
    // that contour's strokes in Items order, then a vertex and a blank back at the first start; y
    // is negated throughout.
    for (int32_t c = 0; c < 2; ++c) {
        const int32_t first = strokes->FirstStroke(c);
        const TStroke& s0 = strokes->Items[size_t(first)];
        expect.push_back({float(s0.X1), float(-s0.Y1), PtBlank});
        expect.push_back({float(s0.X1), float(-s0.Y1), PtVertex});
        for (const TStroke& s : strokes->Items)
            if (s.Contour == c) expect.push_back({float(s.X1), float(-s.Y1), PtVertex});
        expect.push_back({float(s0.X1), float(-s0.Y1), PtVertex});
        expect.push_back({float(s0.X1), float(-s0.Y1), PtBlank});
    }
    // Built at origin (0, 0), so the letter's points equal the stroke coordinates with no offset.
    TGRLetter o(0, 0, 1);
    ASSERT_TRUE(BuildLetterFromFont(conv, 48, 'O', o));
    const std::vector<Pt> got = Points(o);
    ASSERT_EQ(got.size(), expect.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].x, expect[i].x) << i;
        EXPECT_EQ(got[i].y, expect[i].y) << i;
        EXPECT_EQ(got[i].type, expect[i].type) << i;
    }
    // A character the font lacks gives no letter.
    TGRLetter none(0, 0, 1);
    // 0xE000 is expected to be absent from the font: the call returns false and adds no points.
    EXPECT_FALSE(BuildLetterFromFont(conv, 48, 0xE000, none));
    EXPECT_TRUE(none.Outline.empty());
}

TEST_F(Text, RetypedTextKeepsItsStretch) {
    auto letters = Tiny(48);
    TGRText* t = AddText(1000, 2000, letters.get());
    t->SetText(u"AB");
    ASSERT_EQ(t->Members.size(), 2u);
    // A new text has the font's own size: glyph 200 wide, advance (100 + 200) / 4 * 4 = 300.
    EXPECT_EQ(t->Members[0]->MaxX - t->Members[0]->MinX, 200);
    EXPECT_EQ(t->Members[1]->MinX - t->Members[0]->MinX, 300);
    EXPECT_EQ(t->MaxX - t->MinX, 500);
    EXPECT_EQ(t->FontName, "tiny.kvf"); // a new text records its font

    // Stretched to twice its width from a new left edge (the position goes with the letters), then
    // retyped.
    t->SetFrame(float(t->MinX - 100), float(t->MinY), float(2 * (t->MaxX - t->MinX)),
                float(t->MaxY - t->MinY));
    // Going from 500 to 1000 wide is a horizontal stretch of 2; the height is passed unchanged,
    // and the new left edge 1000 - 100 moves the position to 900.
    EXPECT_EQ(t->MaxX - t->MinX, 1000);
    EXPECT_EQ(t->Position.X, 900);
    // Each letter's 200 becomes 400; the unstretched width is 300 + 300 + 200 = 800, so the box is
    // 800 * 2 = 1600.
    t->SetText(u"ABC");
    ASSERT_EQ(t->Members.size(), 3u);
    for (TGRObj* m : t->Members)
        EXPECT_NEAR(m->MaxX - m->MinX, 400, 1);
    EXPECT_NEAR(t->MaxX - t->MinX, 1600, 2);
    EXPECT_NEAR(t->MaxY - t->MinY, 400, 1); // the height keeps its scale too
    EXPECT_NEAR(t->NaturalWidth, 800, 1);
    EXPECT_EQ(t->MinX, 900);

    // Emptied and retyped, it still keeps the stretch.
    t->SetText(u"");
    EXPECT_TRUE(t->Members.empty());
    t->SetText(u"A");
    ASSERT_EQ(t->Members.size(), 1u);
    EXPECT_NEAR(t->Members[0]->MaxX - t->Members[0]->MinX, 400, 1);
}

TEST_F(Text, ChunkNamesItsFontSafely) {
    auto editorLetters = Tiny(24);
    auto named = Tiny(48);
    editor.Letters = editorLetters.get();
    const std::string outline = DejaVuSans().empty() ? std::string() : "DejaVu Sans";
    struct Case {
        std::string stored;
        int32_t error;  // 0: none
        bool ownVector; // letters from the named vector font
        std::string keptName;
    } cases[] = {
        {"tiny.kvf", 0, true, "tiny.kvf"},
        {"../../elsewhere/tiny.kvf", 0, true, "tiny.kvf"}, // folders dropped
        {"C:\\Fonts\\tiny.kvf", 0, true, "tiny.kvf"},
        {"TINY.KVF", 168, false, "TINY.KVF"}, // found only under its own name
        {"missing.kvf", 168, false, "missing.kvf"},
    };
    // Each case starts from a cleared scene and error state, so the error code and the single text
    // belong to that case alone.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        scene->Clear();
        Errors().Clear();
        TGRText* t = AddText(500, 1500, named.get());
        t->FontName = c.stored;
        t->FontSize = 48;
        // 'é' lies beyond the 201 codes of tiny.kvf, yet both branches expect three members, one
        // per character.
        t->SetText(u"AB\u00e9");
        // Stretched to twice its width before it is saved.
        t->SetFrame(float(t->MinX), float(t->MinY), float(2 * (t->MaxX - t->MinX)), float(t->MaxY - t->MinY));
        auto back = RoundTrip();
        TGRText* r = FirstText(*back);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->Text, u"AB\u00e9");
        EXPECT_EQ(r->FontSize, 48);
        // 0 means no error; only the file name of the stored path is looked up in the fonts
        // folder, and "TINY.KVF" is expected not to match tiny.kvf.
        EXPECT_EQ(Errors().Code(), c.error);
        const ILetterSource* src = r->LetterSource();
        if (c.ownVector) {
            ASSERT_NE(src, nullptr);
            ASSERT_NE(src->Glyphs(), nullptr);
            EXPECT_TRUE(src->Glyphs()->IsVectorFont);
            EXPECT_EQ(src->Glyphs()->FontFileSize, 48);
            EXPECT_EQ(r->FontName, c.keptName);
            // Size 48 letters stretched as the saved text: 400 wide; the box read back is the box
            // written.
            ASSERT_EQ(r->Members.size(), 3u);
            EXPECT_NEAR(r->Members[0]->MaxX - r->Members[0]->MinX, 400, 1);
            EXPECT_NEAR(r->MaxX - r->MinX, t->MaxX - t->MinX, 2);
        } else {
            // The editor's letters stand in; the stored name is kept for the next save.
            EXPECT_EQ(src, editorLetters.get());
            EXPECT_EQ(r->FontName, c.keptName);
            EXPECT_EQ(r->Members.size(), 3u);
        }
    }

    if (outline.empty()) return;
    // An outline font: its own glyphs, unless the editor's come from an equal font.
    scene->Clear();
    Errors().Clear();
    // The text carries the editor's vector letters but names the outline font; after loading, the
    // name decides, so the letters come from the outline font.
    TGRText* t = AddText(500, 1500, editorLetters.get());
    t->FontName = outline;
    t->FontSize = 48;
    t->SetText(u"Hi");
    auto back = RoundTrip();
    TGRText* r = FirstText(*back);
    ASSERT_NE(r, nullptr);
    EXPECT_FALSE(Errors().Flag());
    ASSERT_NE(r->LetterSource()->Glyphs(), nullptr);
    EXPECT_FALSE(r->LetterSource()->Glyphs()->IsVectorFont);
    EXPECT_EQ(r->Members.size(), 2u);
    EXPECT_FALSE(r->Members[0]->Outline.empty());

    TOutlineFont f;
    f.Name = outline;
    f.Size = 48;
    auto g = std::make_shared<TFontAnim>();
    ASSERT_TRUE(BuildFromFont(f, *g, false));
    TGlyphLetters same(g);
    // When the editor's letters are built from the same outline font at the same size, the loaded
    // text is expected to share them rather than build its own.
    editor.Letters = &same;
    auto again = RoundTrip();
    EXPECT_EQ(FirstText(*again)->LetterSource(), &same);
    // editor.Letters holds the address of a local, so it is cleared before that local goes out of
    // scope.
    editor.Letters = nullptr;
}

TEST_F(Text, PickedFontsRebuildTheLettersOrFallBack) {
    auto editorLetters = Tiny(24);
    // These three bytes still end in .kvf, and the listing includes the file by name, in sorted
    // order.
    WriteBytes(dir / "fonts/broken.kvf", {1, 2, 3});
    EXPECT_EQ(ListVectorFonts(), (std::vector<std::string>{"broken.kvf", "tiny.kvf"}));
    TGRText* t = AddText(500, 1500, editorLetters.get());
    t->SetText(u"A");
    // Size 24 halves the 200-unit glyph: 200 * 24 / 48 = 100.
    EXPECT_EQ(t->Members[0]->MaxX - t->Members[0]->MinX, 100);

    EXPECT_TRUE(SetTextVectorFont(*t, "tiny.kvf", 48, editorLetters.get()));
    EXPECT_FALSE(Errors().Flag());
    EXPECT_EQ(t->FontSize, 48);
    EXPECT_EQ(t->LetterSource()->Glyphs()->FontFileSize, 48);
    EXPECT_EQ(t->Members.size(), 1u);

    struct Case {
        std::string name;
        int32_t error;
    } cases[] = {{"missing.kvf", 90}, {"../fonts/../../x.kvf", 90}, {"broken.kvf", 91}};
    for (const Case& c : cases) {
        Errors().Clear();
        EXPECT_FALSE(SetTextVectorFont(*t, c.name, 32, editorLetters.get())) << c.name;
        EXPECT_EQ(Errors().Code(), c.error) << c.name;
        EXPECT_EQ(t->LetterSource(), editorLetters.get()) << c.name;
        EXPECT_EQ(t->Members.size(), 1u);
    }

    Errors().Clear();
    TOutlineFont none;
    none.Name = "";
    EXPECT_FALSE(SetTextOutlineFont(*t, none, editorLetters.get()));
    EXPECT_EQ(Errors().Code(), 60);
    EXPECT_EQ(t->LetterSource(), editorLetters.get());
}

TEST_F(Text, DefaultGlyphsPreferTheSansVectorFont) {
    const std::string built = CORVA_TEST_FONTS_DIR;
    if (std::filesystem::is_regular_file(built + "/sans.kvf")) {
        SetFolder(TFolder::Fonts, built);
        TFontAnim g;
        std::string chosen;
        ASSERT_TRUE(BuildDefaultGlyphs(g, &chosen));
        EXPECT_EQ(std::filesystem::path(chosen).filename(), "sans.kvf");
        EXPECT_TRUE(g.IsVectorFont);
        EXPECT_EQ(g.FontFileSize, 48);
        EXPECT_EQ(g.GetFrameCount(), 256);
        EXPECT_GT(g.GetGlyph('A')->GetCount(), 10);
    }
    // Without vector fonts an installed outline font stands in.
    SetFolder(TFolder::Fonts, dir / "nothing-here");
    TFontAnim g;
    std::string chosen;
    // The fonts folder now points at a folder that does not exist, so no vector font is found and
    // an outline font must stand in; the test skips when none is installed.
    if (!BuildDefaultGlyphs(g, &chosen)) GTEST_SKIP() << "no outline font installed";
    EXPECT_FALSE(g.IsVectorFont);
    EXPECT_FALSE(chosen.empty());
    EXPECT_EQ(g.Font.Size, 48);
    // A text read without an editor takes the default letters.
    auto letters = DefaultLetterSource();
    ASSERT_NE(letters, nullptr);
    TGRText text;
    text.FontName = "";
    // With no editor and an empty font name, resolving falls back to the default letter source,
    // which letters holds alive for the comparison.
    ResolveTextFont(text, nullptr);
    EXPECT_EQ(text.LetterSource(), letters.get());
}

} // namespace
} // namespace corva::test
