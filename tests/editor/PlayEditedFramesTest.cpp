// A show plays frames of the editor while the user edits them: the play cycle walks its own copy
// of the scene's picture, leaves out the layers the scene effect hides and shows teach-in moves in
// the cycle that applies them. Run under ThreadSanitizer (a tsan build) the first test also shows
// that the play thread never reads a picture while the editor renders it.
#include <atomic>
#include <set>
#include <thread>

#include "editor/DisplayableObject.h"
#include "editor/EditorProg.h"
#include "output/playback/Render.h"
#include "show/TeachIn.h"
#include "show/Timeline.h"
#include "tests/editor/EditorTestSupport.h"

namespace corva::test {
namespace {

class PlayEditedFrames : public EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        editor.SetTempFolder(dir.Path().string());
        document = std::make_unique<TDisplayableObject>(&editor);
        editor.InsertScenes(0, 1);
        scene = editor.CurrentScene();
        played = show.Tracks[0]->AddScene(document.get(), 0, 0);
        played->SetLength(1000);
    }
    void TearDown() override {
        document.reset();
        EditorTest::TearDown();
    }
    TGRObj* AddRect(float x, float y, float w, float h, int layer = 0) {
        TGRObj* o = scene->AddObject(std::make_unique<TGRRect>(x, y, w, h, Rgb(255, 0, 0)), true);
        o->Layer = &editor.Layers[size_t(layer)];
        o->BuildOutput();
        return o;
    }
    // What "Save output to file" records at show time t: the visible points' x coordinates.
    std::set<int> RecordedXs(double t) {
        TRecordOptions o;
        o.From = t;
        o.To = t + 0.001;
        o.UseCorrection = false;
        TAnim out;
        EXPECT_TRUE(RecordOutput(show, o, out).Ok);
        std::set<int> xs;
        if (out.GetFrameCount() == 0) return xs;
        TFrameObj* f = out.GetFrame(0);
        for (int32_t i = 0; i < f->GetCount(); ++i)
            if (f->Points[size_t(i)].Status != 0) xs.insert(int(f->Points[size_t(i)].X));
        return xs;
    }

    ScratchDir dir;
    TEditorProg editor;
    std::unique_ptr<TDisplayableObject> document;
    TGRScene* scene = nullptr;
    TTimeline show;
    TScene* played = nullptr;
};

TEST_F(PlayEditedFrames, PlayThreadWalksAWholePictureWhileTheEditorRendersIt) {
    AddRect(100, 100, 400, 400);
    const int32_t oneRect = scene->Render()->Count;
    TGRObj* second = AddRect(2000, 2000, 800, 300);
    const int32_t twoRects = scene->Render()->Count;
    ASSERT_NE(oneRect, twoRects);

    std::atomic<bool> stop{false};
    std::atomic<int> cycles{0}, torn{0};
    std::thread player([&] {
        TCollectLists lists;
        TPipeline pipeline;
        pipeline.BufferOnly = true;
        pipeline.SkipCorrection = true;
        while (!stop) {
            TTimeline::TPlayCycle cycle(show);
            lists.Clear();
            show.CollectFrames(lists, false, 500);
            pipeline.BeginCycle();
            for (size_t i = 0; i < lists.Frames.size(); ++i) {
                const int32_t n = lists.Frames[i]->Count;
                if (n != oneRect && n != twoRects) ++torn;
                pipeline.WalkFrame(nullptr, lists.Frames[i], &lists.EffectLists[i], lists.Offsets[i], 500);
            }
            pipeline.EndStandard();
            ++cycles;
        }
    });
    // The user hides and shows the second rectangle; the window redraws the picture each time.
    editor.Layers[4].Visible = false;
    for (int round = 0; round < 400 || cycles < 50; ++round) {
        {
            std::lock_guard lock(scene->Mutex());
            second->Layer = &editor.Layers[round % 2 ? 0 : 4];
            scene->Invalidate();
        }
        scene->GetOutput();
    }
    stop = true;
    player.join();
    EXPECT_EQ(torn, 0);
}

TEST_F(PlayEditedFrames, LayersTheSceneEffectHidesAreNotPlayed) {
    AddRect(100, 100, 400, 400, 0);
    AddRect(3000, 3000, 400, 400, 2);
    const std::set<int> all = RecordedXs(100);
    ASSERT_TRUE(all.count(3000));

    played->Effect->LayerHidden[2] = true;
    const std::set<int> masked = RecordedXs(100);
    EXPECT_TRUE(masked.count(100));
    EXPECT_FALSE(masked.count(3000));
    EXPECT_FALSE(masked.count(3400));
    // The editor's own picture keeps every layer.
    EXPECT_EQ(scene->GetOutput()->Count, scene->Render()->Count);
    std::set<int> editorXs;
    for (int32_t i = 0; i < scene->OutputFrame->Count; ++i)
        editorXs.insert(int(scene->OutputFrame->Points[size_t(i)].X));
    EXPECT_TRUE(editorXs.count(3000));
}

// Moves an editor object as the teach-in path says, the way the editor moves a dragged object.
struct ObjectTarget : ITeachInTarget {
    TGRScene* Scene = nullptr;
    TGRObj* Object = nullptr;
    int32_t Dx = 0, Dy = 0;
    void SetTeachInOffset(int32_t x, int32_t y) override {
        std::lock_guard lock(Scene->Mutex());
        Object->MoveBy(float(x - Dx), float(y - Dy), false);
        Dx = x, Dy = y;
        Scene->Invalidate();
    }
    void ClearTeachInOffset() override { SetTeachInOffset(0, 0); }
    void MoveBy(int32_t, int32_t) override {}
};

TEST_F(PlayEditedFrames, TeachInMovesShowInTheCycleThatAppliesThem) {
    ObjectTarget target;
    target.Scene = scene;
    target.Object = AddRect(1000, 1000, 200, 200);
    TTeachIn path(played->Effect.get(), &target);
    path.AddSample(0, 0, 0);
    path.AddSample(500, 0, 1000);
    played->SetLength(2000);
    scene->Render();

    // Nothing has moved the object before this cycle: the recorded picture is already at 500.
    const std::set<int> xs = RecordedXs(1000);
    EXPECT_TRUE(xs.count(1500)) << "first x " << (xs.empty() ? -1 : *xs.begin());
    EXPECT_FALSE(xs.count(1000));
}

} // namespace
} // namespace corva::test
