// The effect panels' commands, headless: each edit is one undo step (a control drag too), the
// effect tracks' single effects come and go with undo, and a teach-in recorded by dragging an
// editor object while the show plays is found again after the show is rebuilt or reopened.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/PlaybackController.h"
#include "app/Workspace.h"
#include "core/Folders.h"
#include "core/Settings.h"
#include "editor/EditorController.h"
#include "editor/Shapes.h"
#include "show/EffectPanelTable.h"
#include "show/Scene.h"
#include "show/TeachIn.h"
#include "tests/core/TestSupport.h"

namespace corva {
namespace {

struct EffectEdits : ::testing::Test {
    test::ScratchDir dir;
    std::unique_ptr<TWorkspace> ws;
    std::vector<TWorkspaceEvent> events;
    TSubscription sub;
    TSettingsValues saved = Settings();

    EffectEdits() {
        SetFolder(TFolder::TempRoot, (dir.Path() / "tmp").string());
        Settings().loop = false;
        ws = std::make_unique<TWorkspace>();
        ws->Startup();
        sub = ws->Events.Subscribe([this](TWorkspaceEvent e) { events.push_back(e); });
    }
    ~EffectEdits() override {
        ws.reset();
        Settings() = saved;
        SetFolder(TFolder::TempRoot, {});
    }
    TScene& FirstScene() { return *ws->Timeline.Tracks[0]->Scenes[0]; }
    TEffect& Effect() { return *FirstScene().Effect; }
    bool Told(TWorkspaceEvent e) const { return std::find(events.begin(), events.end(), e) != events.end(); }
};

TEST_F(EffectEdits, EachEditIsOneUndoStepAndADragIsOne) {
    ASSERT_TRUE(ws->EditEffect(&Effect(), [&] { Effect().RotStart[0] = 45; }));
    EXPECT_TRUE(ws->ShowChanged());
    EXPECT_TRUE(Told(TWorkspaceEvent::EffectChanged));
    ASSERT_TRUE(ws->EditEffect(&Effect(), [&] { Effect().FadeIn = 0.25; }));

    // A dial dragged through three positions.
    ws->BeginEffectDrag();
    for (double a : {10.0, 20.0, 30.0})
        ASSERT_TRUE(ws->EditEffect(&Effect(), [&] { Effect().RotEnd[1] = a; }));
    ws->EndEffectDrag();

    ASSERT_TRUE(ws->Undo());
    EXPECT_EQ(Effect().RotEnd[1].load(), 0.0) << "the drag comes back in one step";
    EXPECT_EQ(Effect().FadeIn.load(), 0.25);
    ASSERT_TRUE(ws->Undo());
    EXPECT_EQ(Effect().FadeIn.load(), 0.0);
    EXPECT_EQ(Effect().RotStart[0].load(), 45.0);
    ASSERT_TRUE(ws->Redo());
    ASSERT_TRUE(ws->Redo());
    EXPECT_EQ(Effect().RotEnd[1].load(), 30.0);

    // A drag that changed nothing tells nothing; no effect, no edit.
    events.clear();
    ws->BeginEffectDrag();
    ws->EndEffectDrag();
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(ws->EditEffect(nullptr, [] {}));
}

TEST_F(EffectEdits, SingleEffectsOfACollectionWithUndo) {
    ws->Timeline.SelectedTrack = ws->Timeline.Tracks[0].get();
    ASSERT_TRUE(ws->AddEffectTrack());
    TEffectCollection* c = ws->AddCollection();
    ASSERT_TRUE(c);
    EXPECT_EQ(ws->Timeline.EditedEffect, c);
    EXPECT_EQ(ws->FocusArea(), TFocusArea::Collection);

    TSingleEffect* sine = ws->AddSingleEffect(c, FindPanel("Sine")->Kind);
    ASSERT_TRUE(sine);
    ASSERT_EQ(c->Effects.size(), 1u);
    const TPanelInfo& panel = PanelOf(sine->Kind());
    ASSERT_EQ(panel.Values[0].Caption, "Frequency");
    ASSERT_TRUE(ws->EditEffect(sine, [&] { SetPanelValue(*sine, panel.Values[0], 900); }));
    EXPECT_EQ(static_cast<TEffectSinus*>(sine)->Frequency.load(), 500) << "limited to the editor's range";

    auto collection = [&]() -> TEffectCollection& {
        return *ws->Timeline.Tracks[0]->EffectTracks[0]->Collections[0];
    };
    ASSERT_TRUE(ws->Undo());
    ASSERT_EQ(collection().Effects.size(), 1u);
    EXPECT_EQ(static_cast<TEffectSinus&>(*collection().Effects[0]).Frequency.load(), 250);
    ASSERT_TRUE(ws->Undo());
    EXPECT_TRUE(collection().Effects.empty());
    ASSERT_TRUE(ws->Redo());
    ASSERT_TRUE(ws->DeleteSingleEffect(collection().Effects[0].get()));
    EXPECT_TRUE(collection().Effects.empty());
    EXPECT_FALSE(ws->DeleteSingleEffect(nullptr));
}

TEST_F(EffectEdits, ReverseAllEffectsOfTheTrackMenuIsUndoable) {
    Effect().RotStart[0] = 10;
    Effect().Draw = TDrawMode::In;
    ASSERT_TRUE(ws->BulkEditEffect(&FirstScene(), TWorkspace::TEffectBulkEdit::ReverseAll));
    EXPECT_EQ(Effect().RotEnd[0].load(), 10.0);
    EXPECT_EQ(Effect().Draw.load(), TDrawMode::Out);
    ASSERT_TRUE(ws->BulkEditEffect(&FirstScene(), TWorkspace::TEffectBulkEdit::AllToEnd));
    EXPECT_EQ(Effect().RotStart[0].load(), 10.0);
    ASSERT_TRUE(ws->Undo());
    ASSERT_TRUE(ws->Undo());
    EXPECT_EQ(Effect().RotStart[0].load(), 10.0);
    EXPECT_EQ(Effect().RotEnd[0].load(), 0.0);
    EXPECT_EQ(Effect().Draw.load(), TDrawMode::In);
}

// Dragging an editor object with the teach-in mode on while the show plays records a path on the
// edited scene's effect; the object goes back to where it was and the path moves its output.
TEST_F(EffectEdits, TeachInRecordedByDraggingWhilePlaying) {
    TEditorProg& editor = ws->Editor;
    TEditorController& ctl = *editor.Controller;
    if (!editor.CurrentScene()) editor.InsertScenes(0, 1);
    TGRScene* edit = editor.CurrentScene();
    TGRObj* rect = edit->AddObject(std::make_unique<TGRRect>(1000, 1000, 200, 200, Rgb(255, 0, 0)), true);
    rect->Layer = &editor.Layers[0];
    rect->BuildOutput();
    ctl.SetClientSize(4095, 4095);
    ctl.SetTool(TEditorTool::Select, true);
    ctl.TeachInMode = true;

    // A scene that shows the editor's frame, edited in the panel, the show playing.
    TScene& scene = FirstScene();
    scene.SetSource(ws->Sources()[0].get());
    scene.SetStart(0);
    scene.SetLength(4000);
    ws->Timeline.SceneClick(&scene, false, false);
    ASSERT_EQ(ws->Timeline.EditedEffect, scene.Effect.get());

    // Not playing: a drag moves the object and records nothing.
    // (The rectangle is hit on its outline.)
    ctl.MouseDown(TMouseButton::Left, {}, 1000, 1100);
    ctl.MouseMove({}, 1050, 1100);
    ctl.MouseUp(TMouseButton::Left, {}, 1050, 1100);
    EXPECT_EQ(ws->TeachIns.Count(), 0u);
    EXPECT_FLOAT_EQ(rect->Position.X, 1050);

    TPlaybackController play(*ws);
    ws->SetPlaySelection(TPlaySelection::WholeShow);
    ASSERT_TRUE(play.Play());
    ctl.MouseDown(TMouseButton::Left, {}, 1050, 1100);
    EXPECT_FALSE(ws->TeachInRecording()) << "a click alone records nothing";
    for (int k = 1; k <= 4; ++k) {
        ctl.MouseMove({}, 1050 + 100 * k, 1100);
        EXPECT_TRUE(ws->TeachInRecording());
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
    ctl.MouseUp(TMouseButton::Left, {}, 1450, 1100);
    play.Stop();
    EXPECT_FALSE(ws->TeachInRecording());
    EXPECT_FLOAT_EQ(rect->Position.X, 1050) << "the object goes back where the drag began";
    ASSERT_EQ(ws->TeachIns.PathsOn(*scene.Effect).size(), 1u);
    ASSERT_TRUE(rect->TeachIn);
    EXPECT_EQ(rect->TeachIn->Samples.size(), 5u);
    EXPECT_EQ(rect->TeachIn->Samples.back().X - rect->TeachIn->Samples.front().X, 400);

    // At the path's end the output is moved by the whole drag.
    scene.Effect->Prepare(10, double(rect->TeachIn->LastTime) + 1);
    EXPECT_EQ(rect->TeachInDx.load(), 400);

    // An undo rebuilds the show's effects: the path is found again on the new scene's effect.
    ASSERT_TRUE(ws->EditEffect(&Effect(), [&] { Effect().FadeIn = 0.5; }));
    ASSERT_TRUE(ws->Undo());
    ASSERT_EQ(ws->TeachIns.PathsOn(Effect()).size(), 1u);

    // Freeing the object drops its path before the play thread can reach it.
    edit->Objects.clear();
    EXPECT_EQ(ws->TeachIns.Count(), 0u);
    EXPECT_TRUE(Effect().TeachIns.empty());

    // An object freed while its drag records: the recording goes with it.
    rect = edit->AddObject(std::make_unique<TGRRect>(1000, 1000, 200, 200, Rgb(255, 0, 0)), true);
    rect->Layer = &editor.Layers[0];
    rect->BuildOutput();
    ws->Timeline.SceneClick(&FirstScene(), false, false);
    ASSERT_TRUE(play.Play());
    ctl.MouseDown(TMouseButton::Left, {}, 1000, 1100);
    ctl.MouseMove({}, 1100, 1100);
    ASSERT_TRUE(ws->TeachInRecording());
    edit->Objects.clear();
    ctl.MouseMove({}, 1200, 1100);
    ctl.MouseUp(TMouseButton::Left, {}, 1200, 1100);
    play.Stop();
    EXPECT_FALSE(ws->TeachInRecording());
    EXPECT_EQ(ws->TeachIns.Count(), 0u);
}

} // namespace
} // namespace corva
