/*
 * Checks the single-effect panel table against the effects it edits. Each of the five panels must
 * be found by menu name and by kind, match its created effect's caption and width, and bind every
 * value to a distinct field. The other tests cover ranges, control kinds, clamping on set, the
 * shift-linked end slider, and how move/size and flash values are stored.
 */
#include "show/EffectPanelTable.h"

#include <gtest/gtest.h>

namespace corva {
namespace {

TEST(EffectPanelTable, EveryPanelEditsItsEffectsValues) {
    const auto panels = SingleEffectPanels();
    ASSERT_EQ(panels.size(), 5u);
    for (const TPanelInfo& p : panels) {
        ASSERT_EQ(FindPanel(p.MenuName), &p);
        EXPECT_EQ(&PanelOf(p.Kind), &p);
        auto effect = TSingleEffect::Create(p.Kind, nullptr);
        EXPECT_EQ(effect->Caption, p.Caption);
        EXPECT_EQ(effect->PanelWidth, p.PanelWidth);
        for (const TPanelValue& v : p.Values) {
            // Each value reaches a field of its own: setting one leaves the others.
            SetPanelValue(*effect, v, v.Manip == TManipKind::Dial ? 725 : v.Minimum);
            for (const TPanelValue& other : p.Values) {
                if (&other == &v) continue;
                EXPECT_NE(&other.Value(*effect), &v.Value(*effect)) << p.MenuName;
            }
            EXPECT_EQ(v.Value(*effect), v.Manip == TManipKind::Dial ? 725 : v.Minimum) << v.Caption;
        }
    }
    EXPECT_EQ(FindPanel("Zoom"), nullptr);
}

TEST(EffectPanelTable, RangesAndControls) {
    const TPanelInfo& sine = *FindPanel("Sine");
    EXPECT_EQ(sine.Values[0].Caption, "Frequency");
    EXPECT_EQ(sine.Values[0].Minimum, 80);
    EXPECT_EQ(sine.Values[0].Maximum, 500);
    const TPanelInfo& size = *FindPanel("Size");
    EXPECT_EQ(size.Values[3].Caption, "Y end");
    EXPECT_EQ(size.Values[3].Minimum, 10);
    const TPanelInfo& rotate = *FindPanel("Rotate");
    EXPECT_EQ(rotate.Values[0].Manip, TManipKind::Select);
    EXPECT_EQ(rotate.Choices.size(), 3u);
    EXPECT_EQ(rotate.Values[1].Manip, TManipKind::Dial);

    auto sinus = TSingleEffect::Create(TSingleEffectKind::Sinus, nullptr);
    SetPanelValue(*sinus, sine.Values[0], 20); // below the slider's range
    EXPECT_EQ(static_cast<TEffectSinus&>(*sinus).Frequency, 80);
}

TEST(EffectPanelTable, ShiftLinkedEndSlider) {
    // The expectations fit an end that moves by the start's change when the flag is set. Going
    // from 10 to 30 shifts 50 to 70; going from 10 to 80 would give 120, which is held at 100;
    // going from 100 to 10 would give -40, which is held at 0.
    EXPECT_EQ(LinkedEnd(10, 30, 50, false, -100, 100), 50);
    EXPECT_EQ(LinkedEnd(10, 30, 50, true, -100, 100), 70);
    EXPECT_EQ(LinkedEnd(10, 80, 50, true, -100, 100), 100);
    EXPECT_EQ(LinkedEnd(100, 10, 50, true, 0, 200), 0);
}

TEST(EffectPanelTable, BoxValuesGoToTheirEnd) {
    TEffect e;
    // With true the four values land only in the end fields, so the start fields keep their
    // defaults of 0 for move and 1 for size.
    SetEffectMoveSize(e, true, {100, -200, 1.5, 0.5});
    EXPECT_EQ(e.MoveYEnd, -200);
    EXPECT_EQ(e.SizeXEnd, 1.5);
    EXPECT_EQ(e.MoveXStart, 0);
    EXPECT_EQ(e.SizeYStart, 1);
    EXPECT_EQ(EffectMoveSize(e, true).SizeY, 0.5);
    EXPECT_EQ(EffectMoveSize(e, false).SizeX, 1);
}

TEST(EffectPanelTable, FlashToFollowsFromWhileUnchecked) {
    TEffect e;
    // While unchecked, setting the from-values copies them into the to-values. While checked, the
    // to-values stay as they are. Unchecking copies from into to again.
    SetFlashFrom(e, 5, 3, false);
    EXPECT_EQ(e.FlashOnTo, 5);
    EXPECT_EQ(e.FlashOffTo, 3);
    SetFlashTo(e, 10, 10);
    SetFlashFrom(e, 6, 2, true);
    EXPECT_EQ(e.FlashOnTo, 10);
    EXPECT_EQ(e.FlashOffFrom, 2);
    SetFlashToChecked(e, false);
    EXPECT_EQ(e.FlashOnTo, 6);
    EXPECT_EQ(e.FlashOffTo, 2);
}

} // namespace
} // namespace corva
