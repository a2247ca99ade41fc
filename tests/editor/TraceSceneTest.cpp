// "Trace background": a traced picture imported into the current scene beside its objects.
#include <cmath>

#include "editor/GRScene.h"
#include "tests/editor/EditorTestSupport.h"

namespace corva::test {
namespace {

// Each test starts with one red rectangle in a fresh scene, its output already built, so tracing
// is checked against a scene that already holds an object.
class TraceScene : public EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        editor.SetTempFolder(dir.Path().string());
        editor.InsertScenes(0, 1);
        scene = editor.CurrentScene();
        scene->AddObject(std::make_unique<TGRRect>(100, 100, 50, 50, Rgb(255, 0, 0)), true)->BuildOutput();
    }
    // Three bytes per pixel, with every byte set to fill.
    static RgbImage Picture(int32_t w, int32_t h, uint8_t fill) {
        RgbImage p;
        p.Width = w, p.Height = h;
        p.Bytes.assign(size_t(w) * size_t(h) * 3, fill);
        return p;
    }
    ScratchDir dir;
    TEditorProg editor;
    TGRScene* scene = nullptr;
};

TEST_F(TraceScene, DiscBecomesPolylinesBesideTheObjects) {
    RgbImage p = Picture(200, 200, 0);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x)
            if (std::hypot(x - 100, y - 100) <= 50)
                for (int k = 0; k < 3; ++k)
                    p.Bytes[(size_t(y) * 200 + size_t(x)) * 3 + size_t(k)] = 255;
    // Layer 2 is made current first, and every traced polyline is expected on it.
    editor.SelectLayer(2);
    ASSERT_TRUE(scene->TraceBackground(p));
    ASSERT_GE(scene->Objects.size(), 2u);
    EXPECT_EQ(scene->Objects[0]->Kind(), TGRKind::Rect); // kept
    ASSERT_EQ(scene->Groups.size(), 1u);
    const TGRGroup& g = *scene->Groups[0];
    // The group holds exactly the traced objects: every object except the kept rectangle.
    EXPECT_EQ(g.Members.size(), scene->Objects.size() - 1);
    // Every traced point lies on the disc's edge, scaled to the screen (4096 / 200 per pixel).
    for (TGRObj* m : g.Members) {
        EXPECT_EQ(m->Kind(), TGRKind::PolyLine);
        EXPECT_EQ(m->Layer, &editor.Layers[2]);
        for (const TGRPoint& q : m->Outline) {
            // A 200-pixel picture spans 4096 units, 20.48 per pixel, with pixel 100 at 2048;
            // dividing brings the radius back to pixels.
            const double r = std::hypot(q.X - 2048, q.Y - 2048) / (4096.0 / 200);
            EXPECT_NEAR(r, 50, 3);
        }
    }
}

TEST_F(TraceScene, NothingTracedLeavesTheSceneAlone) {
    // An all-black, an all-white and an empty picture each return false and leave only the one
    // rectangle.
    for (const RgbImage& p : {Picture(100, 100, 0), Picture(100, 100, 255), Picture(0, 0, 0)}) {
        EXPECT_FALSE(scene->TraceBackground(p));
        EXPECT_EQ(scene->Objects.size(), 1u);
        EXPECT_TRUE(scene->Groups.empty());
    }
    RgbImage shortBytes = Picture(100, 100, 0);
    // Ten bytes for a 100 x 100 picture, which needs 30000, are rejected too.
    shortBytes.Bytes.resize(10);
    EXPECT_FALSE(scene->TraceBackground(shortBytes));
}

} // namespace
} // namespace corva::test
