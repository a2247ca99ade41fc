// Text and clock scenes of a show drawn with real glyph frames.
#include <filesystem>

#include <gtest/gtest.h>

#include "app/ShowFont.h"
#include "core/Folders.h"
#include "editor/TextFonts.h"
#include "show/Timeline.h"

namespace corva {
namespace {

// Counts the points with a nonzero status, the ones the frame draws.
int Visible(const TFrameObj* f) {
    int n = 0;
    for (int32_t i = 0; i < f->Count; ++i)
        n += f->Points[size_t(i)].Status != 0;
    return n;
}

// Builds the default glyphs from the fonts folder and hands them to the show as its text font. It
// then places one text scene on track 0 from tick 0 for 100 ticks.
struct ShowText : ::testing::Test {
    void SetUp() override {
        const std::string fonts = CORVA_TEST_FONTS_DIR;
        // Without the built vector font the whole fixture is skipped, rather than failing on a
        // missing file.
        if (!std::filesystem::is_regular_file(fonts + "/sans.kvf"))
            GTEST_SKIP() << "the vector fonts are not built";
        SetFolder(TFolder::Fonts, fonts);
        glyphs = std::make_shared<TFontAnim>();
        ASSERT_TRUE(BuildDefaultGlyphs(*glyphs));
        font = std::make_unique<TShowGlyphs>(glyphs);
        show.TextFont = font.get();
        text = show.Tracks[0]->AddScene();
        text->SetStart(0);
        text->SetLength(100);
        text->SetKind(skText);
        text->TextMode = 2;
        text->TextSpeed = 0;
    }
    // Clears the fonts folder so later tests do not see the test fonts.
    void TearDown() override { SetFolder(TFolder::Fonts, ""); }

    TTimeline show;
    std::shared_ptr<TFontAnim> glyphs;
    std::unique_ptr<TShowGlyphs> font;
    TScene* text = nullptr;
    TCollectLists out;
};

TEST_F(ShowText, TextSceneYieldsTheFontsGlyphFrames) {
    text->SetText(U"AB");
    // GetFrameAt adds one glyph frame per drawable character to out, with a horizontal offset for
    // each.
    text->GetFrameAt(out, 10);
    ASSERT_EQ(out.Frames.size(), 2u);
    EXPECT_EQ(out.Frames[0], glyphs->GetGlyph('A'));
    EXPECT_EQ(out.Frames[1], glyphs->GetGlyph('B'));
    EXPECT_GT(Visible(out.Frames[0]), 5);
    // A vector font has no gap; widths are the glyph frames' advances in quarter units.
    const int32_t a = glyphs->AdvanceOf('A'), b = glyphs->AdvanceOf('B');
    EXPECT_GT(a, 0);
    EXPECT_EQ(font->GlyphGap('A'), 0);
    EXPECT_EQ(4 * font->GlyphWidth('A'), a);
    EXPECT_EQ(text->TextWidth, a + b);
    // The text is centred: the first glyph starts at minus half the total width. For example,
    // advances of 40 and 36 give offsets -38 and 2.
    EXPECT_EQ(out.Offsets[0], -(a + b) / 2);
    EXPECT_EQ(out.Offsets[1], out.Offsets[0] + a);

    // A character the font lacks has no frame, width and gap 0.
    out.Clear();
    text->SetText(U"A\u4e00B");
    text->GetFrameAt(out, 10);
    // The lacking character adds no frame and no width, so the result matches "AB".
    EXPECT_EQ(out.Frames.size(), 2u);
    EXPECT_EQ(text->TextWidth, a + b);
}

TEST_F(ShowText, ClockDrawsDigits) {
    // The clock's text is injected so the frames do not depend on the time. It is cleared again
    // before the assertions, so a failed assertion cannot leave it set.
    SetClockText([] { return std::u32string(U"12:34"); });
    text->SetKind(skClock);
    text->GetFrameAt(out, 10);
    SetClockText(nullptr);
    ASSERT_EQ(out.Frames.size(), 5u);
    // The colon is the third character of "12:34", so it is the third frame.
    EXPECT_EQ(out.Frames[2], glyphs->GetGlyph(':'));
    for (TFrameObj* f : out.Frames)
        EXPECT_GT(Visible(f), 0);
}

TEST_F(ShowText, OutlineFontBuildsMissingLettersOnRequest) {
    TOutlineFont f;
    f.Name = "DejaVu Sans";
    // Skips unless the font lookup resolves to a DejaVu Sans file on this system.
    if (FindFontFile(f).find("DejaVuSans") == std::string::npos)
        GTEST_SKIP() << "DejaVu Sans is not installed";
    f.Size = 48;
    auto outline = std::make_shared<TFontAnim>();
    ASSERT_TRUE(BuildFromFont(f, *outline, false));
    TShowGlyphs showFont(outline);
    show.TextFont = &showFont;
    const int32_t before = outline->GetFrameCount();
    text->SetText(U"A\u0100"); // U+0100 is not in the standard set
    text->GetFrameAt(out, 10);
    ASSERT_EQ(out.Frames.size(), 2u);
    // Drawing the missing character builds exactly one new glyph frame in the outline font.
    EXPECT_EQ(outline->GetFrameCount(), before + 1);
    EXPECT_GT(Visible(out.Frames[1]), 5);
    EXPECT_GT(showFont.GlyphGap(U'\u0100'), 0); // outline glyphs carry their left bearing
    EXPECT_GT(text->TextWidth, 0);
}

} // namespace
} // namespace corva
