/*
 * Checks how an F-key and modifier pair picks a live-player slot, and how the scenes selected on a
 * timeline are recorded into a slot. Each recording is written as a file named after its key and
 * modifier.
 */
#include "live/UseInLivePlayer.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "editor/DisplayableObject.h"
#include "tests/core/TestSupport.h"
#include "tests/show/ShowFixtures.h"

namespace corva {
namespace {

// The slot number is (modifier - 1) * 12 + (key - 1). So F3 with modifier 2 gives 12 + 2 = 14, and
// F12 with modifier 4 gives 36 + 11 = 47. Key 13 or modifier 5 falls outside and gives -1.
TEST(UseInLivePlayer, MenuItemsNameSlots) {
    TLivePlayer player;
    EXPECT_EQ(UseInLiveSlot(player, 1, 1), 0);
    EXPECT_EQ(UseInLiveSlot(player, 3, 2), 14);  // Shift+F3
    EXPECT_EQ(UseInLiveSlot(player, 12, 4), 47); // Shift+Ctrl+F12
    EXPECT_EQ(UseInLiveSlot(player, 13, 1), -1);
    EXPECT_EQ(UseInLiveSlot(player, 1, 5), -1);
    EXPECT_EQ(UseInLiveSlot(player, 0), 0); // next free location
}

TEST(UseInLivePlayer, SelectedScenesBecomeASlot) {
    test::ScratchDir dir;
    test::TFakeSource source(4, 10);
    TTimeline show;
    TScene* scene = show.Tracks[0]->AddScene(&source, 0, 200);
    scene->SetLength(50);
    TLivePlayer player;

    // With no scene selected there is nothing to record, so the call fails and slot 14 stays
    // empty.
    EXPECT_FALSE(UseInLivePlayer(player, show, 14, dir.Path().string()).Ok);
    EXPECT_EQ(player.Slot(14), nullptr);

    show.SelectScene(scene, false);
    ASSERT_TRUE(UseInLivePlayer(player, show, 14, dir.Path().string()).Ok);
    const TLiveSlot* slot = player.Slot(14);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->CellText, "F3_2.FLC");
    EXPECT_TRUE(std::filesystem::exists(dir.Path() / "F3_2.FLC"));
    EXPECT_GT(slot->Source->GetFrameCount(), 0);
    // Using the same key again replaces the recording.
    ASSERT_TRUE(UseInLivePlayer(player, show, 14, dir.Path().string()).Ok);
    EXPECT_NE(player.Slot(14), nullptr);
    // Filling slot 14 leaves slot 0 as the first free one. A negative slot is refused.
    EXPECT_EQ(UseInLiveSlot(player, 0), 0);
    EXPECT_FALSE(UseInLivePlayer(player, show, -1, dir.Path().string()).Ok);
}

} // namespace
} // namespace corva
