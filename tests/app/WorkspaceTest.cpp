// The workspace's commands, headless: every step of a scenario is undone and redone and the show
// must come back byte for byte; failures and "Cancel" change nothing.
#include "app/Workspace.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>

#include "core/Anim.h"
#include "core/Folders.h"
#include "core/Settings.h"
#include "tests/app/TestQuestions.h"
#include "tests/core/TestSupport.h"

namespace corva {
namespace {

using test::ScratchDir;

// The scripted answers, with the save question's answers scripted as well; a question without a
// scripted answer fails the test.
struct TWorkspaceQuestions : test::TScriptedQuestions {
    std::deque<TAnswer> Answers;
    int32_t Rate = 25;
    std::u32string Info;

    TAnswer Next() {
        if (Answers.empty()) {
            ADD_FAILURE() << "unexpected save question";
            return TAnswer::Cancel;
        }
        TAnswer a = Answers.front();
        Answers.pop_front();
        return a;
    }
    TAnswer SaveQuestion() override {
        Asked.push_back("Save current show?");
        return Next();
    }
    bool AskFramerate(int32_t& rate) override {
        rate = Rate;
        return Rate > 0;
    }
    bool EditShowInfo(std::u32string& text) override {
        text = Info;
        return true;
    }
    TAnswer ChangedFramelists(const std::vector<std::string>&) override { return Next(); }
};

struct WorkspaceFixture : ::testing::Test {
    ScratchDir dir;
    std::unique_ptr<TWorkspace> ws;
    TWorkspaceQuestions q;
    std::vector<TWorkspaceEvent> events;
    TSubscription sub;

    WorkspaceFixture() {
        SetFolder(TFolder::TempRoot, (dir.Path() / "tmp").string());
        Settings().numshows = 5;
        Settings().numframes = 5;
        Settings().shows.clear();
        Settings().frames.clear();
        ws = std::make_unique<TWorkspace>();
        ws->SetQuestions(&q);
        sub = ws->Events.Subscribe([this](TWorkspaceEvent e) { events.push_back(e); });
        ws->Startup();
    }
    ~WorkspaceFixture() override {
        ws.reset();
        SetFolder(TFolder::TempRoot, {});
    }

    std::vector<uint8_t> Bytes() { return ws->File.ShowBytes(TSaveMode::Snapshot); }

    // Every scene belongs to the track that holds it, selections point into the show, tracks are
    // numbered in order, and the show keeps at least one track.
    void CheckConsistent() {
        TTimeline& t = ws->Timeline;
        ASSERT_FALSE(t.Tracks.empty());
        std::vector<const TScene*> all;
        for (size_t i = 0; i < t.Tracks.size(); ++i) {
            EXPECT_EQ(t.Tracks[i]->Index, int32_t(i));
            for (auto& s : t.Tracks[i]->Scenes) {
                EXPECT_EQ(s->Track, t.Tracks[i].get());
                all.push_back(s.get());
            }
        }
        for (TScene* s : t.SelectedScenes)
            EXPECT_NE(std::find(all.begin(), all.end(), s), all.end());
        if (t.SelectedTrack) {
            bool found = false;
            for (auto& tr : t.Tracks)
                found = found || tr.get() == t.SelectedTrack;
            EXPECT_TRUE(found);
        }
        EXPECT_LE(ws->BeginMarker(), ws->EndMarker());
    }

    // The step's command, then undo (back to before) and redo (back to after), checked by the
    // show's bytes.
    void Step(const std::function<bool()>& command) {
        const auto before = Bytes();
        ASSERT_TRUE(command());
        CheckConsistent();
        const auto after = Bytes();
        ASSERT_NE(before, after);
        ASSERT_TRUE(ws->Undo());
        CheckConsistent();
        EXPECT_EQ(Bytes(), before);
        ASSERT_TRUE(ws->Redo());
        CheckConsistent();
        EXPECT_EQ(Bytes(), after);
    }
};

TEST_F(WorkspaceFixture, EveryEditUndoesAndRedoesToTheSameShow) {
    ASSERT_EQ(ws->Timeline.Tracks.size(), 1u);
    EXPECT_EQ(ws->Timeline.Tracks[0]->Scenes.size(), 1u); // the first scene of start-up
    EXPECT_FALSE(ws->ShowChanged());
    Step([&] { return ws->AddScene(); });
    EXPECT_TRUE(ws->ShowChanged());
    Step([&] { return ws->AddTrack(); });
    EXPECT_EQ(ws->Timeline.Tracks.size(), 2u);
    EXPECT_TRUE(ws->Timeline.Tracks[1]->Selected);
    EXPECT_EQ(ws->Timeline.SelectedTrack, ws->Timeline.Tracks[1].get());
    Step([&] { return ws->AddScene(); });
    Step([&] { return ws->AddEffectTrack(); });
    // Which effect track is current is no part of the show file: the view picks it again.
    ws->Timeline.TrackLabelClick(ws->Timeline.Tracks[1]->EffectTracks[0].get(), false, false);
    EXPECT_EQ(ws->CurrentEffectTrack(), ws->Timeline.Tracks[1]->EffectTracks[0].get());
    Step([&] { return ws->DeleteEffectTrack(); }); // empty: no question
    Step([&] { return ws->DeleteScene(); });
    q.Confirms = {true};
    ws->Timeline.TrackLabelClick(ws->Timeline.Tracks[1].get(), false, false);
    ws->AddScene();
    Step([&] { return ws->DeleteSelectedTracks(); });
    EXPECT_EQ(ws->Timeline.Tracks.size(), 1u);
    // The track before the deleted one is the selected one now.
    EXPECT_EQ(ws->Timeline.SelectedTrack, ws->Timeline.Tracks[0].get());
    EXPECT_TRUE(q.Confirms.empty());
    EXPECT_NE(std::find(events.begin(), events.end(), TWorkspaceEvent::Reset), events.end());
}

TEST_F(WorkspaceFixture, DeletingTheOnlyTrackClearsItAndAsksOnlyWhenItHoldsScenes) {
    // Start-up's first scene is on the only track: asked, Cancel keeps everything.
    ws->Timeline.TrackLabelClick(ws->Timeline.Tracks[0].get(), false, false);
    const auto before = Bytes();
    q.Confirms = {false};
    EXPECT_FALSE(ws->DeleteSelectedTracks());
    EXPECT_EQ(Bytes(), before);
    ASSERT_EQ(q.Asked.size(), 1u);
    EXPECT_EQ(q.Asked[0], "Track contains scenes/effects. OK to delete?");
    q.Confirms = {true};
    EXPECT_TRUE(ws->DeleteSelectedTracks());
    ASSERT_EQ(ws->Timeline.Tracks.size(), 1u);
    EXPECT_TRUE(ws->Timeline.Tracks[0]->Scenes.empty());
    // An empty only track: nothing to delete.
    EXPECT_FALSE(ws->Enabled(TCommand::DeleteTrack));
    EXPECT_FALSE(ws->DeleteSelectedTracks());
}

TEST_F(WorkspaceFixture, SaveOpenAndTheSaveQuestion) {
    ws->AddScene();
    ws->AddTrack();
    const std::string file = dir / "a.shw";
    q.Files = {file};
    ASSERT_TRUE(ws->SaveShowAs());
    EXPECT_FALSE(ws->ShowChanged());
    EXPECT_EQ(ws->Caption(), "Corva   a.shw");
    ASSERT_EQ(ws->RecentShows().size(), 1u);
    const auto saved = Bytes();

    ws->AddScene();
    // Cancel: nothing happens.
    q.Answers = {TAnswer::Cancel};
    const auto changed = Bytes();
    EXPECT_FALSE(ws->NewShow());
    EXPECT_EQ(Bytes(), changed);
    EXPECT_TRUE(ws->ShowChanged());
    // No: the changes are dropped; the new show has no name.
    q.Answers = {TAnswer::No};
    ASSERT_TRUE(ws->NewShow());
    EXPECT_EQ(ws->Caption(), "Corva");
    EXPECT_FALSE(ws->ShowChanged());
    EXPECT_FALSE(ws->Undo());
    // Open the saved show: the same show, unchanged, named, whole show selected.
    ASSERT_TRUE(ws->OpenShow(file));
    EXPECT_EQ(Bytes(), saved);
    EXPECT_FALSE(ws->ShowChanged());
    EXPECT_EQ(ws->PlayMode(), pmWholeShow);
    // Yes saves first.
    ws->AddScene();
    q.Answers = {TAnswer::Yes};
    ASSERT_TRUE(ws->NewShow());
    const auto reopened = Bytes();
    ASSERT_TRUE(ws->OpenShow(file));
    EXPECT_NE(Bytes(), saved);
    EXPECT_NE(Bytes(), reopened);
}

TEST_F(WorkspaceFixture, AFailedLoadKeepsTheOpenShow) {
    ws->AddTrack();
    ws->AddScene();
    const auto before = Bytes();
    const std::string caption = ws->Caption();
    q.Answers = {TAnswer::No, TAnswer::No, TAnswer::No, TAnswer::No, TAnswer::No};
    for (const std::vector<uint8_t>& bad : {std::vector<uint8_t>{}, std::vector<uint8_t>{1, 2, 3},
                                            std::vector<uint8_t>(16, 0xff),
                                            // a header whose chunk runs far past the end
                                            std::vector<uint8_t>{0, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 0x7f, 1, 0, 0, 0}}) {
        test::WriteBytes(dir / "bad.shw", bad);
        EXPECT_FALSE(ws->OpenShow(dir / "bad.shw"));
        EXPECT_EQ(Bytes(), before);
        EXPECT_EQ(ws->Caption(), caption);
        EXPECT_TRUE(ws->ShowChanged());
        EXPECT_FALSE(ws->Status().empty());
    }
    EXPECT_FALSE(ws->OpenShow(dir / "missing.shw"));
    EXPECT_EQ(Bytes(), before);
    // The undo history survives too.
    EXPECT_TRUE(ws->Undo());
}

TEST_F(WorkspaceFixture, AFailedUndoLeavesShowAndCounters) {
    ws->AddScene();
    ws->AddScene();
    ASSERT_TRUE(ws->Undo());
    const auto before = Bytes();
    const int32_t counter = ws->History.Counter, limit = ws->History.RedoLimit;
    // The snapshot redo would read is damaged.
    test::WriteBytes(ws->History.SnapshotName(counter + 1), {1, 2, 3});
    EXPECT_FALSE(ws->Redo());
    EXPECT_EQ(Bytes(), before);
    EXPECT_EQ(ws->History.Counter, counter);
    EXPECT_EQ(ws->History.RedoLimit, limit);
    test::WriteBytes(ws->History.SnapshotName(counter - 1), {});
    EXPECT_FALSE(ws->Undo());
    EXPECT_EQ(Bytes(), before);
}

TEST_F(WorkspaceFixture, ShowFromFramelistAsksFirstAndLocksAdding) {
    test::WriteTestFramelist(dir / "a.ild", 50);
    ws->AddScene();
    q.Answers = {TAnswer::Cancel};
    q.Rate = 25;
    EXPECT_FALSE(ws->ShowFromFramelist(dir / "a.ild"));
    EXPECT_EQ(ws->Timeline.Tracks[0]->Scenes.size(), 2u);
    q.Answers = {TAnswer::No};
    ASSERT_TRUE(ws->ShowFromFramelist(dir / "a.ild"));
    ASSERT_EQ(ws->Timeline.Tracks[0]->Scenes.size(), 1u);
    EXPECT_EQ(ws->Timeline.Tracks[0]->Scenes[0]->Length, 200); // 50 frames at 25 per second
    EXPECT_TRUE(ws->FramelistShowLock());
    EXPECT_FALSE(ws->Enabled(TCommand::AddScene));
    EXPECT_FALSE(ws->AddTrack());
    EXPECT_FALSE(ws->AddEffectTrack());
    ASSERT_TRUE(ws->NewShow());
    EXPECT_FALSE(ws->FramelistShowLock());
    EXPECT_TRUE(ws->AddScene());
    // A framelist that cannot be read changes nothing.
    const auto before = Bytes();
    test::WriteBytes(dir / "bad.ild", {1, 2});
    q.Answers = {TAnswer::No};
    EXPECT_FALSE(ws->ShowFromFramelist(dir / "bad.ild"));
    EXPECT_EQ(Bytes(), before);
}

TEST(Workspace, RecentListOrder) {
    struct TCase {
        std::vector<std::string> list;
        std::string file;
        int32_t limit;
        std::vector<std::string> expected;
    } cases[] = {
        {{"a", "b", "c", "d", "e"}, "f", 5, {"f", "a", "b", "c", "d"}}, // the oldest goes
        {{"a", "b", "c", "d", "e"}, "c", 5, {"c", "a", "b", "d", "e"}}, // to the top
        {{"a"}, "b", 5, {"b", "a"}},
        {{"a", "b"}, "c", 0, {"a", "b"}}, // limit 0 enters nothing
        {{"a", "b", "c"}, "d", 2, {"d", "a"}},
    };
    for (auto& c : cases) {
        EnterRecent(c.list, c.file, c.limit);
        EXPECT_EQ(c.list, c.expected) << c.file << " limit " << c.limit;
    }
}

TEST(Workspace, MarkerRules) {
    struct TCase {
        int32_t b, e;
        bool endSet;
        int32_t begin, end;
    } cases[] = {
        {10, 50, false, 10, 50},
        {80, 50, false, 80, 80}, // Ctrl+B after the end marker: both move there
        {50, 20, true, 20, 20},  // "Set end marker" before the begin marker: both move there
        {50, 20, false, 50, 50}, // Ctrl+E before the begin marker: the end goes onto the begin
    };
    for (auto& c : cases) {
        int32_t begin = 0, end = 100;
        PlaceMarkers(c.b, c.e, c.endSet, begin, end);
        EXPECT_EQ(begin, c.begin);
        EXPECT_EQ(end, c.end);
    }
}

TEST_F(WorkspaceFixture, MarkersAndPlaySelection) {
    ws->SetShowTime(300);
    EXPECT_TRUE(ws->SetBeginMarkerNow());
    EXPECT_EQ(ws->BeginMarker(), 300);
    EXPECT_EQ(ws->EndMarker(), 300);
    ws->SetShowTime(500);
    EXPECT_TRUE(ws->SetEndMarkerNow());
    EXPECT_EQ(ws->EndMarker(), 500);
    ws->SetShowTime(900);
    ASSERT_TRUE(ws->SetPlaySelection(TPlaySelection::MarkedArea));
    EXPECT_EQ(ws->PlayMode(), pmMarkedArea);
    EXPECT_EQ(ws->ShowTime(), 300); // after the range: back to its start
    EXPECT_EQ(ws->PlayStart(), 300);
    EXPECT_EQ(ws->PlayEnd(), 500);
    // The range follows the markers in mode 3.
    ws->SetMarkers(100, 400, false);
    EXPECT_EQ(ws->PlayStart(), 100);
    ASSERT_TRUE(ws->SetPlaySelection(TPlaySelection::EditorFrame));
    EXPECT_EQ(ws->PlayMode(), pmEditorFrame);
    ASSERT_TRUE(ws->SetPlaySelection(TPlaySelection::WholeShow));
    EXPECT_EQ(ws->PlayMode(), pmWholeShow);
    ASSERT_TRUE(ws->SetPlaySelection(TPlaySelection::CurrentScene));
    EXPECT_EQ(ws->PlayMode(), pmCurrentScene);
}

TEST_F(WorkspaceFixture, DeleteKeyActsByFocus) {
    ws->AddScene();
    const size_t n = ws->Timeline.Tracks[0]->Scenes.size();
    ws->SetFocusArea(TFocusArea::None);
    EXPECT_FALSE(ws->DeleteByFocus());
    ws->SetFocusArea(TFocusArea::Timeline);
    EXPECT_TRUE(ws->DeleteByFocus());
    EXPECT_EQ(ws->Timeline.Tracks[0]->Scenes.size(), n - 1);
}

TEST_F(WorkspaceFixture, CloseAsksAndCancelKeepsRunning) {
    ws->AddScene();
    q.Answers = {TAnswer::Cancel};
    EXPECT_FALSE(ws->QueryClose());
    EXPECT_FALSE(ws->Engine.Paused);
    EXPECT_TRUE(ws->ShowChanged());
    q.Answers = {TAnswer::No};
    EXPECT_TRUE(ws->QueryClose());
    EXPECT_TRUE(q.Answers.empty());
    ws->Shutdown();
    EXPECT_FALSE(ws->Engine.Playing());
}

TEST_F(WorkspaceFixture, ShowInfoIsAnUndoableEdit) {
    q.Info = U"Laser night";
    Step([&] { return ws->EditShowInfo(); });
    EXPECT_EQ(ws->File.ShowInfo, U"Laser night");
    EXPECT_TRUE(ws->Enabled(TCommand::ShowInfo));
}

TEST(Observers, SubscriptionsEndWithTheirHandles) {
    TObserverList<int> list;
    int a = 0, b = 0;
    auto ha = list.Subscribe([&](int v) { a += v; });
    {
        auto hb = list.Subscribe([&](int v) { b += v; });
        list.Notify(2);
    }
    list.Notify(3);
    EXPECT_EQ(a, 5);
    EXPECT_EQ(b, 2);
    TSubscription late;
    {
        TObserverList<int> gone;
        late = gone.Subscribe([](int) {});
    }
    late.Cancel(); // the list went first: nothing happens
}

} // namespace
} // namespace corva

namespace corva {
namespace {

TEST_F(WorkspaceFixture, OpeningTheDemoShowOpensItsFramelistsAndAppliesItsFont) {
    SetFolder(TFolder::Fonts, CORVA_TEST_FONTS_DIR);
    const std::string demo = std::string(std::getenv("CORVA_SOURCE_DIR")) + "/data/demo.shw";
    ASSERT_TRUE(ws->OpenShow(demo));
    SetFolder(TFolder::Fonts, {});
    EXPECT_TRUE(ws->MissingFramelists().empty());
    ASSERT_GE(ws->Sources().size(), 2u);
    EXPECT_EQ(ws->CurrentSource(), 1);
    EXPECT_NE(ws->Timeline.TextFont, nullptr);
    EXPECT_EQ(ws->Caption(), "Corva   demo.shw");
    // Undo after opening has nothing to go back to; an edit and its undo keep the sources.
    EXPECT_FALSE(ws->Undo());
    Step([&] { return ws->AddScene(); });
    EXPECT_GE(ws->Sources().size(), 2u);
}

} // namespace
} // namespace corva

namespace corva {
namespace {

TEST_F(WorkspaceFixture, CloseAsksAboutTheChangedEditorDocumentToo) {
    ws->Sources()[0]->Modified = true;
    q.Answers = {TAnswer::Cancel};
    EXPECT_FALSE(ws->QueryClose());
    // Yes without a name for "Unnamed" keeps running; with a name it is saved and closing goes on.
    q.Answers = {TAnswer::Yes};
    EXPECT_FALSE(ws->QueryClose());
    q.Answers = {TAnswer::Yes};
    q.Files = {dir / "unnamed.fra"};
    EXPECT_TRUE(ws->QueryClose());
    EXPECT_TRUE(std::filesystem::exists(dir / "unnamed.fra"));
}

TEST_F(WorkspaceFixture, AnEffectTrackTellsWhenItsEffectsChange) {
    ASSERT_TRUE(ws->AddEffectTrack());
    events.clear();
    ws->Timeline.Tracks[0]->EffectTracks[0]->AddCollection();
    EXPECT_NE(std::find(events.begin(), events.end(), TWorkspaceEvent::TrackChanged), events.end());
}

} // namespace
} // namespace corva

namespace corva {
namespace {

TEST_F(WorkspaceFixture, AShowWhoseFramelistIsGoneOpensWithoutAskingAndKeepsTheName) {
    test::WriteTestFramelist(dir / "gone.ild", 10);
    q.Answers = {TAnswer::No};
    ASSERT_TRUE(ws->ShowFromFramelist(dir / "gone.ild"));
    q.Files = {dir / "s.shw"};
    ASSERT_TRUE(ws->SaveShowAs());
    ASSERT_TRUE(ws->NewShow());
    std::filesystem::remove(dir / "gone.ild");
    // The framelist is still open from before: close it the way a new program run would.
    TWorkspace fresh;
    fresh.SetQuestions(&q);
    ASSERT_TRUE(fresh.OpenShow(dir / "s.shw"));
    ASSERT_EQ(fresh.MissingFramelists().size(), 1u);
    EXPECT_NE(fresh.MissingFramelists()[0].find("gone.ild"), std::string::npos);
    EXPECT_TRUE(q.Files.empty());
    ASSERT_TRUE(fresh.SaveShowAs(dir / "again.shw"));
    const auto bytes = test::ReadBytes(dir / "again.shw");
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_NE(text.find("gone.ild"), std::string::npos);
}

} // namespace
} // namespace corva
