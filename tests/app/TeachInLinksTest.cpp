/*
 * Tests how teach-in movement paths are tied to editor objects and to the show. A TTeachInRecorder
 * samples an object's position against a hand-driven clock while a scene's effect plays.
 * TTeachInLinks adopts the finished path onto the object, and Relink attaches it to the effect of
 * each show scene whose source leads to that object. Playing offsets the rendered output through
 * TeachInDx while the object stays put. A reopened document or a new recording moves the single
 * link rather than adding another.
 */
#include "app/TeachInLinks.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/Chunks.h"
#include "editor/DisplayableObject.h"
#include "editor/EditorProg.h"
#include "editor/GRScene.h"
#include "editor/Shapes.h"
#include "show/TeachInRecorder.h"
#include "tests/editor/EditorTestSupport.h"

namespace corva::test {
namespace {

// A framelist of one frame rendered from an editor scene.
struct EditSource : IFrameSource {
    // Exposes an editor scene as a one-frame source whose only frame is the scene's current
    // output, with no framelist behind it.
    explicit EditSource(TGRScene& s) : scene(s) {}
    TFrameObj* GetFrame(int i) override { return i == 0 ? scene.GetOutput() : nullptr; }
    int GetFrameCount() override { return 1; }
    std::string GetFileName() const override { return "Editor"; }
    TAnim* GetFramelist() override { return nullptr; }
    TGRScene& scene;
};

// Returns the largest X among lit points, or 0 when no point is lit.
float MaxX(TFrameObj& f) {
    float x = 0;
    for (int32_t i = 0; i < f.Count; ++i)
        if (f.Points[size_t(i)].Status) x = std::max(x, f.Points[size_t(i)].X);
    return x;
}

class TeachInLinks : public EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        editor.SetTempFolder(dir.Path().string());
        editor.InsertScenes(0, 1);
        scene = editor.CurrentScene();
        // Gives the rectangle a layer and builds its output, so Render draws it from the start.
        rect = scene->AddObject(std::make_unique<TGRRect>(1000, 1000, 200, 200, Rgb(255, 0, 0)), true);
        rect->Layer = &editor.Layers[0];
        rect->BuildOutput();
    }
    ScratchDir dir;
    TEditorProg editor;
    TGRScene* scene = nullptr;
    TGRObj* rect = nullptr;
    std::chrono::steady_clock::time_point now{};
    // The recorder reads its clock from now, which the test advances by hand, so sample times are
    // exact.
    TTeachInRecorder recorder{[this] { return now; }};
    TTeachInLinks links;
};

TEST_F(TeachInLinks, RecordedMovementPlaysAndIsFoundAgainAfterReopening) {
    TDisplayableObject source(&editor); // the editor's own document
    ASSERT_EQ(source.GetFrameCount(), 1);
    TTimeline show;
    TScene* s = show.Tracks[0]->AddScene(&source, 0, 0);
    s->SetLength(1000);
    const float restX = MaxX(*scene->Render());

    // The tool drags the rectangle 100 units right while the show plays from tick 100.
    ASSERT_TRUE(recorder.Begin(s->Effect.get(), &links.TargetFor(*rect), 100));
    // Three samples 100 ms apart. After the first, each moves the rectangle 50 units right, so the
    // path spans 100 units.
    for (int k = 0; k < 3; ++k) {
        if (k) rect->MoveBy(50, 0, false);
        recorder.Sample(int32_t(rect->Position.X), int32_t(rect->Position.Y));
        now += std::chrono::milliseconds(100);
    }
    auto path = recorder.End();
    ASSERT_TRUE(path);
    EXPECT_FLOAT_EQ(MaxX(*scene->Render()), restX); // restored where the drag began
    links.Adopt(*rect, std::move(path));
    ASSERT_TRUE(rect->TeachIn);
    EXPECT_EQ(rect->TeachIn->Samples.size(), 3u);
    links.Relink(show); // the document's own editor scenes lead to the object
    ASSERT_EQ(links.PathsOn(*s->Effect).size(), 1u);

    // Playing moves the output, not the object.
    s->Effect->Prepare(10, 120);
    // The test expects the full 100-unit offset at tick 120 and none at tick 100, where the
    // recording began.
    EXPECT_EQ(rect->TeachInDx, 100);
    EXPECT_FLOAT_EQ(MaxX(*scene->Render()), restX + 100);
    s->Effect->Prepare(10, 100);
    EXPECT_FLOAT_EQ(MaxX(*scene->Render()), restX);

    // The document is saved and read again; a reopened show finds the path through its frame.
    TChunkWriter w;
    ASSERT_TRUE(scene->SaveRecord(w));
    TGRScene back(&editor);
    back.SetNativeFrame(new TFrameObj(), true);
    TChunkReader r(w.Data);
    ASSERT_EQ(r.ReadHeader(), TagRecordStart);
    // Skips the three headers that follow the record start before the scene loads its objects.
    r.ReadHeader(), r.ReadHeader(), r.ReadHeader();
    back.LoadFromStream(r);
    ASSERT_EQ(back.Objects.size(), 1u);

    EditSource reopened(back);
    TTimeline show2;
    TScene* s2 = show2.Tracks[0]->AddScene(&reopened, 0, 0);
    s2->SetLength(1000);
    // Relinking to another show finds the path through the reopened scene and drops it from the
    // first show's effect.
    links.Relink(show2);
    ASSERT_EQ(links.PathsOn(*s2->Effect).size(), 1u);
    EXPECT_TRUE(links.PathsOn(*s->Effect).empty());
    s2->Effect->Prepare(10, 500);
    EXPECT_EQ(back.Objects[0]->TeachInDx, 100);
    // Relinking twice does not play the path twice.
    links.Relink(show2);
    // Relinking again keeps a single link, so the path is not attached to the effect twice.
    EXPECT_EQ(links.Count(), 1u);
    // Forget removes both the link and the path from the effect it played on.
    links.Forget(*back.Objects[0]);
    EXPECT_EQ(links.Count(), 0u);
    EXPECT_TRUE(s2->Effect->TeachIns.empty());
}

TEST_F(TeachInLinks, ANewRecordingReplacesTheObjectsPath) {
    TEffect a, b;
    // Records the same rectangle twice, once on each effect, with end positions 10 and 20.
    for (TEffect* e : {&a, &b}) {
        ASSERT_TRUE(recorder.Begin(e, &links.TargetFor(*rect), 0));
        recorder.Sample(0, 0);
        recorder.Sample(e == &a ? 10 : 20, 0);
        links.Adopt(*rect, recorder.End());
    }
    EXPECT_EQ(links.Count(), 1u);
    EXPECT_TRUE(a.TeachIns.empty());
    EXPECT_EQ(links.PathsOn(b).size(), 1u);
    EXPECT_EQ(rect->TeachIn->Samples.back().X, 20);
    // The scene's list holds only the latest record.
    EXPECT_EQ(scene->TeachIns, std::vector<TTeachInRecord*>{rect->TeachIn.get()});
}

} // namespace
} // namespace corva::test
