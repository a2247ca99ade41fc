/*
 * Checks the live player from the user-interface side. Slots are loaded from framelists whose
 * frames report their own index, then picked by function keys, grid clicks or SelectSlot. Each
 * cycle, LiveFrame hands back a frame and the effect list to apply to it. The fixture shows the
 * player and writes a four-frame file before each test. A cleared slot must stay readable until
 * the next LiveFrame lets go and Poll runs. The last test drives both sides at once from two
 * threads, through the ILiveHook interface.
 */
#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "core/Settings.h"
#include "editor/DisplayableObject.h"
#include "editor/EditorProg.h"
#include "live/LivePlayer.h"
#include "tests/live/LiveTestSupport.h"

namespace corva {
namespace {

using test::FrameNumber;

// The frames the next n cycles play.
std::vector<int> Play(TLivePlayer& p, int n) {
    // Collects FrameNumber for cycles 0 to n - 1; a cycle that gives no frame shows as -1 in the
    // list.
    std::vector<int> out;
    for (int i = 0; i < n; ++i) {
        TEffectList* effects = nullptr;
        out.push_back(FrameNumber(p.LiveFrame(i, effects)));
    }
    return out;
}

class LivePlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        four = test::WriteNumberedFramelist(dir, "four.FLC", 4);
        player.Show();
    }
    test::ScratchDir dir;
    std::string four;
    TLivePlayer player;
};

TEST_F(LivePlayerTest, FramesStepAsPicRepSays) {
    ASSERT_TRUE(player.LoadSlot(5, four).Ok);
    player.SelectSlot(5);
    TEffectList* effects = nullptr;
    // The first cycle after selecting gives a frame and an effect list whose first item is the
    // slot's own LiveEffect object.
    ASSERT_NE(player.LiveFrame(0, effects), nullptr);
    ASSERT_NE(effects, nullptr);
    EXPECT_EQ(effects->Items.at(0), player.Slot(5)->LiveEffect.get());

    // Selecting the slot again starts it over, so the list below begins at frame 0 although cycle
    // 0 was already played above.
    player.SelectSlot(5);
    EXPECT_EQ(Play(player, 6), (std::vector<int>{0, 1, 2, 3, 0, 1}));
    player.Slot(5)->LiveEffect->PicRep = 1;
    player.SelectSlot(5);
    // PicRep 1 shows each frame for two cycles: 0, 0, 1, 1, 2.
    EXPECT_EQ(Play(player, 5), (std::vector<int>{0, 0, 1, 1, 2}));
    // Backwards, each frame three times; from frame 0 on to the last frame.
    player.Slot(5)->LiveEffect->PicRep = -2;
    player.SelectSlot(5);
    EXPECT_EQ(Play(player, 7), (std::vector<int>{0, 0, 0, 3, 3, 3, 2}));
    // Paused: the same frame again.
    player.Clock.Paused = true;
    // Pause holds frame 2 although the cycles asked for start again at 0.
    EXPECT_EQ(Play(player, 2), (std::vector<int>{2, 2}));
}

// Both a framelist with no frames (slot 1) and a slot never loaded (slot 0) must play nothing,
// give no effect and take no effect keys.
TEST_F(LivePlayerTest, EmptySlotsPlayNothing) {
    TAnim none;
    const std::string empty = dir / "empty.FLC";
    ASSERT_TRUE(none.SaveToFile(empty).Ok);
    ASSERT_TRUE(player.LoadSlot(1, empty).Ok);
    for (int s : {0, 1}) {
        player.SelectSlot(s);
        EXPECT_EQ(player.CurrentSlot(), s);
        // Seeded with a non-null pointer that is never dereferenced, to show that LiveFrame writes
        // nullptr rather than leaving the argument alone.
        TEffectList* effects = reinterpret_cast<TEffectList*>(1);
        EXPECT_EQ(player.LiveFrame(0, effects), nullptr);
        EXPECT_EQ(effects, nullptr);
        EXPECT_EQ(player.CurrentEffect(), nullptr);
        EXPECT_FALSE(player.KeyDown(TLiveKey::X, ModNone)); // no effect to change
    }
    // The label names the file of the last selected slot even though it has no frames; after Stop
    // only the prefix is left.
    EXPECT_EQ(player.CurrentLabel(), "Current: empty.FLC");
    player.Stop();
    EXPECT_EQ(player.CurrentLabel(), "Current:");
    // With no current effect the value panel shows the caption without a number.
    EXPECT_EQ(player.ValuePanelLines()[0], "Rot X:  ");
}

TEST_F(LivePlayerTest, LoadingAndClearing) {
    ASSERT_TRUE(player.LoadSlot(0, four).Ok);
    player.SelectSlot(0);
    // A file that cannot be loaded leaves the slot as it was; loading over the current slot stops.
    EXPECT_FALSE(player.LoadSlot(0, dir / "missing.FLC").Ok);
    EXPECT_EQ(player.CurrentSlot(), -1);
    ASSERT_NE(player.Slot(0), nullptr);
    // The slots run 0 to 47, as the function-key test shows, so 48 is refused.
    EXPECT_FALSE(player.LoadSlot(48, four).Ok);
    // Slot 0 kept its framelist after the failed load, so the first free slot is 1.
    EXPECT_EQ(player.NextFreeSlot(), 1);

    // The play thread still holds the slot when it is cleared; it goes only once let go of.
    player.SelectSlot(0);
    TEffectList* effects = nullptr;
    // f and effects come from slot 0 before it is cleared; the checks below still read them after
    // ClearSlot.
    TFrameObj* f = player.LiveFrame(0, effects);
    player.ClearSlot(0);
    EXPECT_EQ(player.Slot(0), nullptr);
    EXPECT_EQ(FrameNumber(f), 0);
    EXPECT_EQ(effects->Items.size(), 1u);
    // The next cycle returns nothing, which lets go of the cleared slot before Poll is called.
    EXPECT_EQ(player.LiveFrame(1, effects), nullptr);
    player.Poll();

    // Fills consecutive slots from 46; slot 47 shows its file name without the folder.
    EXPECT_TRUE(player.LoadSlots(46, {four, four, four}).Ok);
    EXPECT_NE(player.Slot(47), nullptr);
    EXPECT_EQ(player.Slot(47)->CellText, "four.FLC");
    EXPECT_EQ(TLivePlayer::UseInLivePlayerFileName(3, 2), "F3_2.FLC");
}

TEST_F(LivePlayerTest, TheEditorKeepsItsDocument) {
    TEditorProg editor;
    // Constructing own with the editor makes it the editor's OwnSource, as checked below.
    TDisplayableObject own(&editor);
    const auto scenes = editor.Scenes;
    editor.SceneIndex = 0;
    TLivePlayer bound(&editor);
    ASSERT_TRUE(bound.LoadSlot(0, four).Ok);
    EXPECT_EQ(editor.Scenes, scenes);
    EXPECT_EQ(editor.OwnSource, &own);
    bound.SelectSlot(0);
    EXPECT_EQ(Play(bound, 2), (std::vector<int>{0, 1}));
    bound.ClearSlot(0);
    // Poll runs after ClearSlot so the slot is fully let go before the scenes are compared again.
    bound.Poll();
    EXPECT_EQ(editor.Scenes, scenes);

    // Without a document of its own the editor does not adopt a slot's source.
    TEditorProg bare;
    TLivePlayer other(&bare);
    ASSERT_TRUE(other.LoadSlot(0, four).Ok);
    EXPECT_EQ(bare.OwnSource, nullptr);
}

TEST_F(LivePlayerTest, FunctionKeysAndGrid) {
    // Shift adds 12, Ctrl 24 and both 36 to the F key's index: F3 with Ctrl is 2 + 24 = 26, F12
    // with both is 11 + 36 = 47.
    const struct {
        TLiveKey key;
        uint32_t mods;
        int slot;
    } cases[] = {{TLiveKey::F1, ModNone, 0},
                 {TLiveKey::F12, ModNone, 11},
                 {TLiveKey::F1, ModShift, 12},
                 {TLiveKey::F3, ModCtrl, 26},
                 {TLiveKey::F12, ModShift | ModCtrl, 47}};
    for (const auto& c : cases) {
        EXPECT_TRUE(player.KeyDown(c.key, c.mods));
        EXPECT_EQ(player.CurrentSlot(), c.slot);
    }
    EXPECT_TRUE(player.KeyDown(TLiveKey::Escape, ModNone));
    EXPECT_EQ(player.CurrentSlot(), -1);
    // Grid cell (2, 3) is slot 14; a click in column 0 stops, as Escape does.
    player.GridClick(2, 3);
    EXPECT_EQ(player.CurrentSlot(), 14);
    player.GridClick(0, 3);
    EXPECT_EQ(player.CurrentSlot(), -1);
}

TEST_F(LivePlayerTest, LetterKeysChangeTheCurrentEffect) {
    ASSERT_TRUE(player.LoadSlot(0, four).Ok);
    player.SelectSlot(0);
    TLiveEffect& e = *player.CurrentEffect();
    // Sixty presses at 0.01 each would pass 0.5, so the speed is held at 0.5; Shift then steps it
    // down by 0.01.
    for (int i = 0; i < 60; ++i)
        player.KeyDown(TLiveKey::X, ModNone);
    EXPECT_DOUBLE_EQ(e.SpeedX, 0.5);
    player.KeyDown(TLiveKey::X, ModShift);
    EXPECT_DOUBLE_EQ(e.SpeedX, 0.49);
    e.AngleX = 1;
    // Ctrl resets both the speed and the angle of that axis.
    player.KeyDown(TLiveKey::X, ModCtrl);
    EXPECT_EQ(e.SpeedX, 0);
    EXPECT_EQ(e.AngleX, 0);

    // Twelve Shift-R presses end at -10 and eight F presses at 6: the values are held there.
    for (int i = 0; i < 12; ++i)
        player.KeyDown(TLiveKey::R, ModShift);
    EXPECT_EQ(e.PicRep, -10);
    for (int i = 0; i < 8; ++i)
        player.KeyDown(TLiveKey::F, ModNone);
    EXPECT_EQ(e.Flash, 6);
    player.KeyDown(TLiveKey::S, ModShift);
    EXPECT_DOUBLE_EQ(e.SineSpeed, -0.01);
    // Y raises SpeedY by 0.01; the panel shows speeds times 500, so 0.01 reads 5 and SineSpeed
    // -0.01 reads -5.
    player.KeyDown(TLiveKey::Y, ModNone);
    EXPECT_EQ(
        player.ValuePanelLines(),
        (std::vector<std::string>{"Rot X:  0           ", "Rot Y:  5           ", "Rot Z:  0           ",
                                  "Sin X:  -5           ", "PicRep: -10           ", "Flash: 6           "}));
    e.SineAmplitude = 50;
    // Ctrl-R resets PicRep and also SineAmplitude.
    player.KeyDown(TLiveKey::R, ModCtrl);
    EXPECT_EQ(e.PicRep, 0);
    EXPECT_EQ(e.SineAmplitude, 0);
}

} // namespace
} // namespace corva

namespace corva {
namespace {

// The play thread takes frames while the user interface loads, picks and clears slots: a slot in
// use is freed only after the play thread has let go of it (run under a sanitizer to see it).
TEST(LiveHook, PlayThreadAndSlotChangesTogether) {
    test::ScratchDir dir;
    const std::string a = test::WriteNumberedFramelist(dir, "a.FLC", 3);
    const std::string b = test::WriteNumberedFramelist(dir, "b.FLC", 5);
    TLivePlayer player;
    // The play thread uses only the ILiveHook view of the player.
    ILiveHook& hook = player;
    player.Show();
    ASSERT_TRUE(player.LoadSlot(0, a).Ok);
    player.SelectSlot(0);
    std::atomic<bool> done{false};
    std::atomic<int> played{0};
    std::thread play([&] {
        // t counts cycles; the loop spins until done and skips cycles while live mode is off or no
        // frame is given.
        for (int64_t t = 0; !done; ++t) {
            if (!hook.LiveModeOn()) continue;
            TEffectList* effects = nullptr;
            TFrameObj* f = hook.LiveFrame(t, effects);
            if (!f) continue;
            // Prepare comes once per frame, before any ProcessPoint; every point is processed so
            // the effect list is read while the other thread changes it.
            effects->Prepare(f->GetCount(), double(t));
            TVector v;
            bool blank;
            uint8_t intensity;
            for (int32_t k = 0; k < f->GetCount(); ++k)
                effects->ProcessPoint(*f->GetPoint(k), k, f->GetCount(), nullptr, 1, v, blank, intensity);
            ++played;
        }
    });
    // The user-interface side reloads slots 0 and 1 with the three- and five-frame files, switches
    // between them, changes the effect with Z, clears slot 0 every fifth round and polls each
    // round.
    for (int i = 0; i < 200; ++i) {
        player.LoadSlot(i % 2, i % 3 ? a : b);
        player.SelectSlot(i % 3 == 0 ? 0 : 1);
        player.KeyDown(TLiveKey::Z, ModNone);
        if (i % 5 == 0) player.ClearSlot(0);
        player.Poll();
    }
    // Let the play thread catch up with the last slot before stopping.
    for (int i = 0; i < 1000 && played < 50; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    done = true;
    play.join();
    // At least one frame must have been played for the run to mean anything.
    EXPECT_GT(played, 0);
}

} // namespace
} // namespace corva
