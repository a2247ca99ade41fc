/*
 * Exercises TShowHistory: undo and redo through show snapshots, copying and pasting selected
 * scenes, saving a selection and merging a saved show, and recovery at start-up. HistoryFixture
 * ties one timeline, its TShowFile and a history writing to a scratch folder. Undo and redo need
 * snapshots written through WritePending and edits marked with MarkEdit. Copy fills BlockLength
 * from the selection, and the paste source picks where the block lands.
 */
#include "show/ShowFileHistory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "core/Settings.h"
#include "tests/core/TestSupport.h"
#include "tests/show/ShowFixtures.h"

namespace corva {
namespace {

using test::ScratchDir;

struct HistoryFixture : ::testing::Test {
    ScratchDir dir;
    TTimeline show;
    TShowFile file{show};
    TShowHistory history{file, dir.Path().string()};
    // The relativecopy setting is global, so it is reset for the tests that follow.
    ~HistoryFixture() override { Settings().relativecopy = false; }

    // Adds tracks until the index exists, then a scene with the given start and length.
    TScene* Scene(size_t track, int32_t start, int32_t length) {
        while (show.Tracks.size() <= track)
            show.AddTrack();
        TScene* s = show.Tracks[track]->AddScene();
        s->SetStart(start);
        s->SetLength(length);
        return s;
    }
    std::vector<int32_t> Starts(size_t track) const {
        std::vector<int32_t> v;
        for (auto& s : show.Tracks[track]->Scenes)
            v.push_back(s->Start);
        return v;
    }
};

// One undo leaves a single scene: the snapshot written before the second AddScene. Redo brings
// back both scenes, with the start of 5000.
TEST_F(HistoryFixture, UndoRestoresTheStateBeforeTheLastEditAndRedoComesBack) {
    // The edits as the main window makes them: a pending snapshot is written before each new
    // scene, and every edit marks one.
    show.OnSnapshot = [&] { history.WritePending(); };
    show.AddScene();
    history.MarkEdit();
    show.AddScene();
    history.MarkEdit();
    show.Tracks[0]->Scenes[1]->SetStart(5000);
    history.MarkEdit();
    ASSERT_TRUE(history.CanUndo());
    ASSERT_TRUE(history.Undo());
    EXPECT_EQ(show.Tracks[0]->Scenes.size(), 1u);
    EXPECT_TRUE(history.CanRedo());
    ASSERT_TRUE(history.Redo());
    ASSERT_EQ(show.Tracks[0]->Scenes.size(), 2u);
    EXPECT_EQ(show.Tracks[0]->Scenes[1]->Start, 5000);
    EXPECT_FALSE(history.CanRedo());
    // A new edit after an undo ends the redo.
    history.Undo();
    show.AddScene();
    history.MarkEdit();
    EXPECT_FALSE(history.CanRedo());
    // Undo and redo load snapshots without giving the show file a name.
    EXPECT_EQ(file.FileName, "");
}

// The selection runs from 1000 to 1800, so the block is 800 long. A toolbar paste puts it at the
// cursor keeping the 500 between the scenes.
TEST_F(HistoryFixture, CopyAndPasteAtTheCursorTheMouseAndAfterTheEditedScene) {
    TScene* a = Scene(0, 1000, 200);
    Scene(0, 1500, 300);
    show.SelectScene(a, false);
    show.SelectScene(show.Tracks[0]->Scenes[1].get(), true);
    ASSERT_TRUE(history.Copy());
    EXPECT_EQ(history.BlockLength, 800);

    show.CursorTime = 3000;
    ASSERT_TRUE(history.Paste(TShowHistory::TPasteFrom::Toolbar));
    EXPECT_EQ(Starts(0), (std::vector<int32_t>{1000, 1500, 3000, 3500}));
    EXPECT_EQ(show.SelectedScenes.size(), 2u);
    EXPECT_EQ(show.SelectedScenes[0]->Start, 3000);

    // Ctrl+V twice: after the edited scene, then end to end.
    show.SetEditedEffect(a->Effect.get());
    history.Paste(TShowHistory::TPasteFrom::Keyboard);
    history.Paste(TShowHistory::TPasteFrom::Keyboard);
    EXPECT_EQ(Starts(0), (std::vector<int32_t>{1000, 1500, 3000, 3500, 1200, 1700, 2000, 2500}));
    EXPECT_TRUE(file.Changed);
}

// With relativecopy the block lands on track 3, creating tracks up to it. The effect scene keeps
// its 50 ticks after the scene: 4050.
TEST_F(HistoryFixture, PasteFromTheMenuKeepsTheTrackDistanceWithRelativeCopy) {
    TScene* a = Scene(1, 100, 100);
    TEffectCollection* c = show.Tracks[1]->AddEffectTrack()->AddCollection();
    c->EffectScene->SetStart(150);
    show.SelectScene(a, false);
    show.SelectScene(c->EffectScene.get(), true);
    ASSERT_TRUE(history.Copy(1));
    Settings().relativecopy = true;
    ASSERT_TRUE(history.Paste(TShowHistory::TPasteFrom::Menu, 4000, 3));
    ASSERT_EQ(show.Tracks.size(), 4u);
    EXPECT_EQ(Starts(3), (std::vector<int32_t>{4000}));
    ASSERT_EQ(show.Tracks[3]->EffectTracks.size(), 1u);
    EXPECT_EQ(show.Tracks[3]->EffectTracks[0]->Collections[0]->EffectScene->Start, 4050);
    EXPECT_EQ(show.SelectedEffectScenes.size(), 1u);
    // Without the setting the copy lands on the tracks it came from.
    Settings().relativecopy = false;
    history.Paste(TShowHistory::TPasteFrom::Menu, 8000, 3);
    EXPECT_EQ(Starts(1), (std::vector<int32_t>{100, 8000}));
}

// The saved selection keeps its start of 900. AddShow merges it into track 1 beside the original,
// adding no tracks and leaving the file unnamed.
TEST_F(HistoryFixture, SavedScenesKeepAbsoluteTimesAndAddShowMergesTracks) {
    Scene(0, 700, 100);
    TScene* b = Scene(1, 900, 100);
    Scene(2, 50, 100);
    show.SelectScene(b, false);
    const std::string saved = dir / "part.shw";
    ASSERT_TRUE(history.SaveScenes(saved));
    history.AddShow(saved);
    EXPECT_EQ(Starts(0), (std::vector<int32_t>{700}));
    EXPECT_EQ(Starts(1), (std::vector<int32_t>{900, 900}));
    EXPECT_EQ(show.Tracks.size(), 3u);
    EXPECT_EQ(file.FileName, "");
}

// Recover loads the newer of two snapshots, the one with two scenes. It removes the snapshot files
// and the other .TMP file but leaves keep.flx, and resets the counter.
TEST_F(HistoryFixture, StartUpRecoversTheNewestSnapshotAndCleansTheFolder) {
    Scene(0, 10, 100);
    ASSERT_TRUE(file.SaveShow(history.SnapshotName(0), TSaveMode::Snapshot));
    Scene(0, 500, 100);
    // The pause gives the second snapshot a later file time than the first.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(file.SaveShow(history.SnapshotName(1), TSaveMode::Snapshot));
    test::WriteBytes(dir / "other.TMP", {1});
    test::WriteBytes(dir / "keep.flx", {1});
    TTimeline fresh;
    TShowFile freshFile(fresh);
    TShowHistory start(freshFile, dir.Path().string());
    ASSERT_TRUE(start.Recover());
    EXPECT_EQ(fresh.Tracks[0]->Scenes.size(), 2u);
    EXPECT_FALSE(std::filesystem::exists(dir / "sic1"));
    EXPECT_FALSE(std::filesystem::exists(dir / "other.TMP"));
    EXPECT_TRUE(std::filesystem::exists(dir / "keep.flx"));
    EXPECT_EQ(start.Counter, 0);
}

} // namespace
} // namespace corva
