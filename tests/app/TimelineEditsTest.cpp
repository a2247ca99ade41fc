// The timeline view's edits on the workspace, headless: each is one undo step that undoes and
// redoes to the same show, and a refused or empty edit leaves no step.
#include <gtest/gtest.h>

#include "app/Workspace.h"
#include "core/Folders.h"
#include "core/Settings.h"
#include "show/ProjectorGrid.h"
#include "tests/core/TestSupport.h"

namespace corva {
namespace {

// Points the temp root into a scratch folder and makes a workspace with a second track holding
// three scenes, all tracks unselected. The destructor restores the overlap setting and destroys
// the workspace before it clears the temp root.
struct TimelineEdits : ::testing::Test {
    test::ScratchDir dir;
    std::unique_ptr<TWorkspace> ws;
    bool overlap = Settings().sceneoverlap;

    TimelineEdits() {
        SetFolder(TFolder::TempRoot, (dir.Path() / "tmp").string());
        ws = std::make_unique<TWorkspace>();
        ws->AddTrack();
        // Two scenes on track 0 (100..200 and 300..400), one on track 1 (100..200).
        for (auto [track, start] : {std::pair{0, 100}, {0, 300}, {1, 100}}) {
            TScene* s = ws->Timeline.Tracks[size_t(track)]->AddScene();
            s->SetStart(start);
            s->SetLength(100);
        }
        // With no track selected, selection-based edits such as assigning a projector are refused.
        for (auto& t : ws->Timeline.Tracks)
            t->Selected = false;
    }
    ~TimelineEdits() override {
        Settings().sceneoverlap = overlap;
        ws.reset();
        SetFolder(TFolder::TempRoot, {});
    }
    TScene* Scene(size_t track, size_t i) { return ws->Timeline.Tracks[track]->Scenes[i].get(); }
    // The snapshot bytes of the whole show serve as its complete state when comparing before and
    // after.
    std::vector<uint8_t> Bytes() { return ws->File.ShowBytes(TSaveMode::Snapshot); }
};

TEST_F(TimelineEdits, EachEditIsOneStepThatUndoesAndRedoes) {
    // Each edit returns whether it took effect. Closing the gap must move the second scene to 200,
    // the end of the first scene, and mark the file changed.
    const std::vector<std::pair<const char*, std::function<bool()>>> edits = {
        {"close the gap (Ctrl+Shift+click)",
         [&] {
             ws->ClickScene(Scene(0, 1), true, true);
             return Scene(0, 1)->Start == 200 && ws->File.Changed;
         }},
        {"send to back", [&] { return ws->RestackScene(Scene(0, 1), false); }},
        {"drag",
         [&] {
             // The mouse steps move the scene 20 and then 40 while the drag is open. EndSceneDrag
             // then makes them a single undo step.
             auto d = ws->BeginSceneDrag(Scene(0, 0), TDragEdge::Move);
             // Several mouse steps, one undo step.
             return ws->DragScenes(d, 20, false) && ws->DragScenes(d, 40, false) && ws->EndSceneDrag(d, 1);
         }},
        {"stretch",
         [&] {
             auto d = ws->BeginSceneDrag(Scene(0, 0), TDragEdge::Right);
             return ws->DragScenes(d, 50, false) && ws->EndSceneDrag(d, 0);
         }},
        {"use track", [&] { return ws->SetUseTrack(ws->Timeline.Tracks[1].get(), false); }},
        {"delete one", [&] { return ws->DeleteOneScene(Scene(0, 0)); }},
        {"scene field", [&] { return ws->EditScene(Scene(1, 0), [](TScene& s) { s.SetStart(900); }); }},
        {"clear track", [&] { return ws->ClearTrack(ws->Timeline.Tracks[1].get()); }},
    };
    // Each edit runs on the show left by the previous edit's redo, so the edits also build on one
    // another.
    for (auto& [name, edit] : edits) {
        SCOPED_TRACE(name);
        const auto before = Bytes();
        ASSERT_TRUE(edit());
        const auto after = Bytes();
        ASSERT_NE(before, after);
        // Undo must restore the exact bytes from before, and Redo the exact bytes from after.
        ASSERT_TRUE(ws->Undo());
        EXPECT_EQ(Bytes(), before);
        ASSERT_TRUE(ws->Redo());
        EXPECT_EQ(Bytes(), after);
    }
}

TEST_F(TimelineEdits, RefusedAndEmptyEditsLeaveNoStep) {
    // The drag onto the second scene is expected to be refused with this overlap setting on.
    Settings().sceneoverlap = true;
    const auto before = Bytes();
    auto d = ws->BeginSceneDrag(Scene(0, 0), TDragEdge::Move);
    EXPECT_FALSE(ws->DragScenes(d, 200, false)); // onto the second scene
    EXPECT_FALSE(ws->EndSceneDrag(d, 0));
    d = ws->BeginSceneDrag(Scene(0, 0), TDragEdge::Move);
    // Ending a drag that never moved is not an edit.
    EXPECT_FALSE(ws->EndSceneDrag(d, 0)); // a click without a move
    EXPECT_FALSE(ws->RestackScene(Scene(0, 1), true)); // already in front
    EXPECT_FALSE(ws->AssignProjectorToSelectedTracks("Left")); // no track selected
    EXPECT_EQ(Bytes(), before);
}

TEST_F(TimelineEdits, AProjectorGridOfAnotherShowChangesNothing) {
    // The grid is built for the two-track show. The track added next makes it belong to another
    // show, so applying it is refused.
    TProjectorGrid grid = TProjectorGrid::Build(ws->Timeline, {});
    grid.ToggleTrack(0, 1);
    ws->AddTrack();
    const auto before = Bytes();
    EXPECT_FALSE(ws->ApplyProjectorGrid(grid));
    EXPECT_EQ(Bytes(), before);
    grid = TProjectorGrid::Build(ws->Timeline, {});
    // After the device is assigned, a grid rebuilt for the current three tracks matches and can be
    // applied.
    ws->AssignDevice("Left", "", 0);
    grid = TProjectorGrid::Build(ws->Timeline, {});
    grid.ToggleTrack(1, 2);
    ASSERT_TRUE(ws->ApplyProjectorGrid(grid));
    // The applied toggle leaves track 2 with two projectors.
    EXPECT_EQ(ws->Timeline.Tracks[2]->Projectors.size(), 2u);
}

} // namespace
} // namespace corva
