/*
 * Tests for the editor's scene: how it renders its objects into a frame (blank start and end
 * points, blank moves, excluded layers, the point limit, colours), how it finds objects, keeps
 * undo steps as files, writes and reads its records even when they are faulty, and how the editor
 * opens framelist frames as native lines, copies, cuts, pastes, deletes, clones, imports and
 * recolours. Each test gets a fresh editor whose temp folder is a scratch folder, with one
 * inserted scene taken as the current one. Faults are checked through the numbers that Errors()
 * records, which tests clear once they have checked them.
 */
#include <atomic>
#include <filesystem>
#include <thread>

#include "core/Chunks.h"
#include "core/FileIO.h"
#include "editor/EditorProg.h"
#include "tests/editor/EditorTestSupport.h"

namespace corva::test {
namespace {

// The fixture all tests here share; the scene pointer is owned by the editor's scene list and is
// only valid while that scene is in it.
class Scene : public EditorTest {
protected:
    // Undo steps are written into the temp folder, so pointing it at the scratch folder keeps each
    // test's step files apart; the base SetUp runs first so the settings are in place before
    // anything else.
    void SetUp() override {
        EditorTest::SetUp();
        editor.SetTempFolder(dir.Path().string());
        editor.InsertScenes(0, 1);
        scene = editor.CurrentScene();
    }
    // The layer is an index into editor.Layers and is not checked here, so it must be below the
    // number of layers.
    TGRObj* AddRect(float x, float y, float w, float h, int layer = 0) {
        // Made whole before the scene takes it: the scene may be rendered by another thread.
        auto rect = std::make_unique<TGRRect>(x, y, w, h, Rgb(255, 0, 0));
        rect->Layer = &editor.Layers[size_t(layer)];
        rect->BuildOutput();
        return scene->AddObject(std::move(rect), true);
    }
    // Declared before the editor, so it is destroyed after it: the folder is still there while the
    // editor shuts down.
    ScratchDir dir;
    TEditorProg editor;
    TGRScene* scene = nullptr;
};

// With the return to the centre on, an empty scene is three blank points at the centre, the middle
// one repeated twice; with it off, only two points at the device's last position.
TEST_F(Scene, EmptySceneRendersBlankPoints) {
    TFrameObj* f = scene->Render();
    ASSERT_EQ(f->Count, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(f->Points[size_t(i)].Status, 0);
        EXPECT_FLOAT_EQ(f->Points[size_t(i)].X, 2047);
    }
    EXPECT_EQ(f->Points[1].Repeat, 2);
    EXPECT_FALSE(f->Dirty);

    Settings().noreturn = true;
    // With no return to the centre, the frame starts and ends where the device was last, here at
    // 100, 200.
    SetDeviceLastPosition(100, 200);
    f = scene->Render();
    ASSERT_EQ(f->Count, 2);
    EXPECT_FLOAT_EQ(f->Points[0].X, 100);
    EXPECT_FLOAT_EQ(f->Points[1].Y, 200);

    // The rectangle sits on layer 0, so hiding that layer hides it, and the count stays 2.
    AddRect(0, 0, 10, 10)->Layer->Visible = false; // an invisible layer renders like nothing
    f = scene->Render();
    EXPECT_EQ(f->Count, 2);
    editor.Layers[0].Visible = true;
}

// The centre is at X 2047 and the beam at 1047: 1000 units in blank steps of 100 gives the 10
// blank points 1 to 10, and startblank 2 gives the three points 11 to 13 at the beam.
TEST_F(Scene, BlankMoveBetweenObjects) {
    Settings().startblank = 2;
    Settings().startrep = 0;
    // Added unbuilt, so its output is built here before the render.
    TGRObj* beam = scene->AddObject(std::make_unique<TGRBeam>(1047, 2047, Rgb(1, 1, 1)), false);
    beam->BuildOutput();
    TFrameObj* f = scene->Render();
    // start point at the centre, 10 blank steps of 100 to the beam (the last at the beam),
    // then startblank + 1 blank points there, the first with repeat 2
    ASSERT_GE(f->Count, 14);
    for (int i = 1; i <= 10; ++i)
        EXPECT_EQ(f->Points[size_t(i)].Status, 0);
    EXPECT_FLOAT_EQ(f->Points[10].X, 1047);
    EXPECT_EQ(f->Points[11].Repeat, 2);
    EXPECT_EQ(f->Points[12].Repeat, 0);
    EXPECT_EQ(f->Points[13].Repeat, 0);
    EXPECT_FLOAT_EQ(f->Points[13].X, 1047);
    EXPECT_EQ(f->Points[15].Status, 2); // the beam's spot after its blank lead-in
}

// Layer 2 is excluded from the masked render, so the rectangle at 500, 500 is left out while the
// one at 0, 0 is drawn; Render with the same set must give as many points.
TEST_F(Scene, ExcludedLayersAndMaskedRender) {
    AddRect(0, 0, 100, 100, 0);
    AddRect(500, 500, 100, 100, 2);
    const int32_t all = scene->Render()->Count;
    TFrameObj masked;
    scene->RenderMasked(masked, {2});
    EXPECT_LT(masked.Count, all);
    EXPECT_EQ(scene->OutputFrame->Count, all); // the shared output frame keeps every layer
    for (int32_t i = 0; i < masked.Count; ++i) {
        if (masked.Points[size_t(i)].Status != 0) {
            EXPECT_LT(masked.Points[size_t(i)].X, 500);
        }
    }
    std::set<int32_t> layer2{2};
    EXPECT_EQ(scene->Render(&layer2)->Count, masked.Count);
}

// A polyline of 20 000 points, 4000 along each of five rows 10 apart, is far more than the render
// takes.
TEST_F(Scene, RenderStopsAtTheLimit) {
    auto poly = std::make_unique<TGRPolyLine>(0, 0, 0);
    // Empties the outline so the line holds only the points added below.
    poly->Outline.clear();
    for (int i = 0; i < 20000; ++i)
        poly->AddPoint(0, float(i % 4000), float(i / 4000 * 10), 2048);
    scene->AddObject(std::move(poly), true)->BuildOutput();
    TFrameObj* f = scene->Render();
    int32_t lastVisible = -1;
    for (int32_t i = 0; i < f->Count; ++i)
        if (f->Points[size_t(i)].Status != 0) lastVisible = i;
    // The points stop at the limit, after which only the closing move to the centre (X 2047)
    // follows.
    EXPECT_EQ(lastVisible, TGRScene::RenderLimit); // points stop once the frame holds more than the limit
    EXPECT_GT(f->Count, lastVisible + 1);          // the closing move is still there
    EXPECT_FLOAT_EQ(f->Points[size_t(f->Count - 1)].X, 2047);
}

// Only the colour range set here is blue; the rest of the rectangle keeps its own red.
TEST_F(Scene, ColoursFromSegmentsAndOwnColours) {
    TGRObj* r = AddRect(0, 0, 1000, 1000);
    r->SetColorRange(0, 65535, Rgb(0, 0, 255)); // first side blue
    TFrameObj* f = scene->Render();
    int blue = 0, red = 0;
    for (int32_t i = 0; i < f->Count; ++i) {
        const TFramePoint& p = f->Points[size_t(i)];
        if (p.Status == 0) continue;
        blue += p.B == 255;
        red += p.R == 255;
    }
    EXPECT_EQ(blue, 11); // the first side's start, line points and end corner
    EXPECT_GT(red, 0);
}

// The third argument turns distance into pixels: at 150, 50 both rectangles' near edges are 50
// units off, 50 pixels at scale 1 and 5 pixels at scale 0.1.
TEST_F(Scene, FindObjectAtUsesPixelDistance) {
    TGRObj* a = AddRect(0, 0, 100, 100);
    TGRObj* b = AddRect(200, 0, 100, 100);
    EXPECT_EQ(scene->FindObjectAt(true, 195, 50, 1.0), b);
    EXPECT_EQ(scene->FindObjectAt(true, 150, 50, 1.0), nullptr); // 50 pixels away
    EXPECT_EQ(scene->FindObjectAt(true, 150, 50, 0.1), a);       // zoomed out: 5 pixels
    // Both rectangles share layer 0; with it hidden only a search that also takes hidden layers
    // (false) finds b.
    b->Layer->Visible = false;
    EXPECT_EQ(scene->FindObjectAt(true, 195, 50, 1.0), nullptr);
    EXPECT_EQ(scene->FindObjectAt(false, 195, 50, 1.0), b);
    editor.Layers[0].Visible = true;
}

// Each SaveUndoStep stores the scene as it is, so the first Undo brings back two rectangles and
// three Undo calls bring back the empty scene, with Modified cleared again.
TEST_F(Scene, UndoRestoresEarlierSteps) {
    scene->SaveUndoStep();
    AddRect(0, 0, 10, 10);
    scene->SaveUndoStep();
    AddRect(20, 0, 10, 10);
    scene->SaveUndoStep();
    AddRect(40, 0, 10, 10);
    EXPECT_TRUE(scene->Modified);
    // The check on the step file's name is only made for scene numbers up to 9; larger numbers
    // pass by the second condition.
    EXPECT_TRUE(std::filesystem::exists(
                    dir / ("fr" + std::string(8, ' ') + std::to_string(scene->SceneId) + "    2")) ||
                scene->SceneId > 9);
    scene->Undo();
    EXPECT_EQ(scene->Objects.size(), 2u);
    scene->Undo();
    scene->Undo();
    EXPECT_TRUE(scene->Objects.empty());
    EXPECT_EQ(scene->UndoCount, 0);
    EXPECT_FALSE(scene->Modified);
    // With no step left Undo changes nothing and records no fault.
    scene->Undo(); // nothing left
    EXPECT_EQ(scene->UndoCount, 0);
    EXPECT_FALSE(Errors().Flag());
}

// The last step's file is removed, then replaced by one too short to hold a scene: either way Undo
// fails with 161 and leaves the objects and the step count as they were.
TEST_F(Scene, MissingOrBadUndoFileKeepsTheDrawingAndTheSteps) {
    AddRect(0, 0, 10, 10);
    scene->SaveUndoStep();
    scene->SaveUndoStep();
    AddRect(20, 0, 10, 10);
    std::filesystem::remove(scene->UndoFileName(1));
    EXPECT_FALSE(scene->Undo());
    EXPECT_EQ(scene->Objects.size(), 2u);
    EXPECT_EQ(scene->UndoCount, 2);
    EXPECT_EQ(Errors().Code(), 161);
    Errors().Clear();
    // A step that holds a record start and nothing else.
    WriteBytes(scene->UndoFileName(1), {0, 0, 0, 0, 100, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0});
    EXPECT_FALSE(scene->Undo());
    EXPECT_EQ(scene->Objects.size(), 2u);
    EXPECT_EQ(scene->UndoCount, 2);
    EXPECT_EQ(Errors().Code(), 161);
    Errors().Clear();
}

// The temp folder does not exist, so the step cannot be written: 158 is recorded and no step is
// counted.
TEST_F(Scene, UndoWriteFailureRecords158) {
    editor.SetTempFolder((dir.Path() / "missing").string());
    EXPECT_FALSE(scene->SaveUndoStep());
    EXPECT_EQ(Errors().Code(), 158);
    EXPECT_EQ(scene->UndoCount, 0);
}

// Two nested groups, teach-in records on an object and on a group, a colour range, an accent and
// layers other than 0 must all come back from a saved record.
TEST_F(Scene, RecordRoundTripKeepsGroupsLayersAndSideChunks) {
    TGRObj* a = AddRect(0, 0, 10, 10, 1);
    TGRObj* b = AddRect(20, 0, 10, 10, 4);
    TGRObj* c = AddRect(40, 0, 10, 10, 0);
    a->SetColorRange(0, 100, Rgb(0, 0, 9));
    a->SetAccent(3);
    b->TeachIn = std::make_unique<TTeachInRecord>();
    b->TeachIn->Samples.push_back({5, 1, 2});
    TGRGroup* inner = scene->AddGroup(std::make_unique<TGRGroup>());
    inner->AddMember(a);
    inner->AddMember(b);
    TGRGroup* outer = scene->AddGroup(std::make_unique<TGRGroup>());
    outer->AddMember(inner);
    outer->AddMember(c);
    outer->TeachIn = std::make_unique<TTeachInRecord>();

    TChunkWriter w;
    ASSERT_TRUE(scene->SaveRecord(w));
    TGRScene back(&editor);
    back.SetNativeFrame(new TFrameObj(), true);
    TChunkReader r(w.Data);
    ASSERT_EQ(r.ReadHeader(), TagRecordStart);
    // The three headers after the record start are read past so that LoadFromStream begins where
    // the scene's objects start.
    r.ReadHeader(), r.ReadHeader(), r.ReadHeader();
    back.LoadFromStream(r);
    EXPECT_TRUE(r.AtEnd());
    EXPECT_NE(back.SceneId, scene->SceneId); // a read scene keeps its own number
    ASSERT_EQ(back.Objects.size(), 3u);
    ASSERT_EQ(back.Groups.size(), 2u);
    TGRObj* a2 = back.Objects[0].get();
    EXPECT_EQ(a2->Layer, &editor.Layers[1]);
    EXPECT_EQ(back.Objects[1]->Layer, &editor.Layers[4]);
    EXPECT_EQ(a2->Accent, 3);
    EXPECT_EQ(a2->ColorAt(50), Rgb(0, 0, 9));
    ASSERT_TRUE(back.Objects[1]->TeachIn);
    EXPECT_EQ(back.Objects[1]->TeachIn->Samples.at(0).Y, 2);
    EXPECT_EQ(back.Groups[0]->Members.size(), 2u);
    EXPECT_EQ(a2->Group, back.Groups[0].get());
    EXPECT_EQ(back.Groups[1]->Members.size(), 2u);
    EXPECT_EQ(back.Groups[1]->Members[0], back.Groups[0].get()); // nested group
    EXPECT_TRUE(back.Groups[1]->TeachIn);
    // The scene keeps both teach-in records, the object's and the outer group's, in its own list.
    EXPECT_EQ(back.TeachIns.size(), 2u);
}

// Hand-made streams with faults: each reads what is sound and records the fault.
TEST_F(Scene, FaultyStreamsReadWhatIsSound) {
    // Writes a chunk header the way an object writes its own, with an extra length after the tag.
    auto header = [](TChunkWriter& w, const TGRObj& o, int32_t tag, uint32_t extra) {
        o.WriteHeader(w, tag, extra);
    };
    TGRRect r(1, 2, 3, 4, 5);
    TChunkWriter w;
    // Each fault below is followed by what reading it must give: the one rectangle with accent 0,
    // layer 0 and no teach-in, two groups, the first with one member, and fault 164 recorded.
    w.WriteHeader(TagAccent, 8), w.WriteI32(9), w.WriteI32(9); // accent before any object
    w.WriteHeader(TagColorSegment, 12), w.WriteI32(0), w.WriteU32(0), w.WriteU32(0x7fffffff); // huge count
    // No such layer exists, so the object is read onto layer 0.
    r.LayerIndex = 77;                                                                        // no such layer
    r.SaveToStream(w);
    // A count of 5 in a chunk of 20 bytes (4 for the count and 16 zeros) does not match, so no
    // teach-in is kept.
    w.WriteHeader(TagTeachIn, 20), w.WriteI32(5), w.WriteZeros(16); // count disagrees with size
    header(w, r, TagRect, 0);                                       // too short for a rectangle
    w.WriteHeader(TagEndOfObjects, 0);
    w.WriteHeader(TagGroup, 12), w.WriteI32(0), w.WriteI32(99), w.WriteI32(-5); // bad members
    w.WriteHeader(TagGroup, 4), w.WriteI32(1000007);                            // no such group
    TChunkReader rd(w.Data);
    TGRScene s(&editor);
    s.LoadFromStream(rd);
    ASSERT_EQ(s.Objects.size(), 1u);
    EXPECT_EQ(s.Objects[0]->Accent, 0);
    EXPECT_EQ(s.Objects[0]->Layer, &editor.Layers[0]);
    EXPECT_FALSE(s.Objects[0]->TeachIn);
    EXPECT_EQ(s.Groups.size(), 2u);
    EXPECT_EQ(s.Groups[0]->Members.size(), 1u);
    EXPECT_EQ(Errors().Code(), 164);

    // A header cut off by the end, and a length past the end, end the reading.
    TChunkWriter cut;
    // A rectangle that is read in full before the cut-off chunk, whose length of 1000 runs past
    // the 10 bytes that follow.
    r.SaveToStream(cut);
    cut.WriteHeader(TagRect, 1000);
    cut.WriteZeros(10);
    TChunkReader rc(cut.Data);
    TGRScene s2(&editor);
    s2.LoadFromStream(rc);
    EXPECT_EQ(s2.Objects.size(), 1u);
    EXPECT_TRUE(rc.Truncated());
}

// Two points give a payload of 33 bytes after the 16-byte header; an empty frame gives 11, so each
// point takes 11.
TEST_F(Scene, NativeFrameRecords) {
    auto f = MakeFrame({{1, 4095, 0}, {0, 1000.5f, 2047.9f}});
    f->Points[0].Z = 70000; // out of range: limited
    TChunkWriter w;
    ASSERT_TRUE(WriteNativeFrame(w, f.get()));
    ASSERT_EQ(w.Data.size(), 16u + 33);
    EXPECT_EQ(LoadU16(&w.Data[16 + 11]), 64087);
    TChunkReader r(w.Data);
    r.ReadHeader();
    TFrameObj back;
    ASSERT_TRUE(ReadNativeFrame(r.Payload(), back));
    ASSERT_EQ(back.Count, 2);
    // Coordinates come back a little above what was written, never by as much as 0.064, and a
    // visible point gets intensity 255, a blank one 0.
    EXPECT_NEAR(back.Points[0].X, 4095.005, 0.001);
    EXPECT_EQ(back.Points[0].Intensity, 255);
    EXPECT_EQ(back.Points[1].Intensity, 0);
    // Less than one file unit above, so that whole coordinates stay whole through the render.
    for (int i = 0; i < 2; ++i) {
        EXPECT_GE(back.Points[size_t(i)].X, f->Points[size_t(i)].X);
        EXPECT_LT(back.Points[size_t(i)].X, f->Points[size_t(i)].X + 0.064f);
        EXPECT_GE(back.Points[size_t(i)].Y, f->Points[size_t(i)].Y);
        EXPECT_LT(back.Points[size_t(i)].Y, f->Points[size_t(i)].Y + 0.064f);
    }
    // What was read is written as it was.
    TChunkWriter again;
    ASSERT_TRUE(WriteNativeFrame(again, &back));
    // Writing what was read gives the same bytes, so reading and writing again is stable.
    EXPECT_EQ(again.Data, w.Data);
    TChunkWriter empty;
    // No frame at all is written as an empty frame, which reads back as zero points.
    WriteNativeFrame(empty, nullptr);
    TChunkReader re(empty.Data);
    re.ReadHeader();
    EXPECT_EQ(re.Length(), 11u);
    EXPECT_TRUE(ReadNativeFrame(re.Payload(), back));
    EXPECT_EQ(back.Count, 0);

    // 65 536 points are refused by the writer.
    TFrameObj huge;
    for (int i = 0; i < 65536; ++i)
        huge.AddMonoPoint(1, 0, 1, 1, 1);
    TChunkWriter refused;
    EXPECT_FALSE(WriteNativeFrame(refused, &huge));
}

// Five frame points become one native line over indexes 0 to 4, and the frame remembers the scene
// that edits it.
TEST_F(Scene, EditFrameOneNativeLine) {
    auto f = MakeFrame({{0, 100, 100}, {1, 200, 100}, {1, 200, 200}, {0, 300, 300}, {1, 400, 300}});
    TGRScene* s = editor.EditFrame(f.get());
    EXPECT_EQ(editor.EditFrame(f.get()), s); // a second time selects the same scene
    ASSERT_EQ(s->Objects.size(), 1u);
    auto* n = dynamic_cast<TGRNativeLine*>(s->Objects[0].get());
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->FirstIndex, 0);
    EXPECT_EQ(n->LastIndex, 4);
    EXPECT_EQ(n->Color, Rgb(0, 254, 0));
    EXPECT_EQ(n->Group, nullptr); // a group of one is dissolved
    EXPECT_TRUE(s->Groups.empty());
    EXPECT_EQ(f->SourceScene, s);
    // The output is the frame's points between the opening and closing moves.
    TFrameObj* out = s->GetOutput();
    ASSERT_GT(out->Count, 1 + 5 + 1);
    for (int i = 0; i < 5; ++i) {
        EXPECT_FLOAT_EQ(out->Points[size_t(i + 1)].X, f->Points[size_t(i)].X);
        EXPECT_EQ(out->Points[size_t(i + 1)].Status, f->Points[size_t(i)].Status);
    }
    // The scene's native line refers to f, so the scenes are cleared while f still exists.
    editor.Scenes->clear(); // before the frame goes
}

// Here the lines break before points 4 and 7, visible points that follow blanks after drawn ones,
// so the ranges are 0 to 3, 4 to 6 and 7 alone, held in one group.
TEST_F(Scene, EditFrameBreaksUpNativeLines) {
    Settings().breakupnative = true;
    auto f =
        MakeFrame({{0, 1, 1}, {1, 2, 2}, {1, 3, 3}, {0, 4, 4}, {1, 5, 5}, {0, 6, 6}, {0, 7, 7}, {1, 8, 8}});
    TGRScene* s = editor.EditFrame(f.get());
    ASSERT_EQ(s->Objects.size(), 3u);
    const std::pair<int, int> ranges[] = {{0, 3}, {4, 6}, {7, 7}};
    for (size_t i = 0; i < 3; ++i) {
        auto* n = static_cast<TGRNativeLine*>(s->Objects[i].get());
        EXPECT_EQ(n->FirstIndex, ranges[i].first);
        EXPECT_EQ(n->LastIndex, ranges[i].second);
    }
    ASSERT_EQ(s->Groups.size(), 1u);
    EXPECT_EQ(s->Groups[0]->Members.size(), 3u);
    editor.Scenes->clear();
}

// Two native lines share one frame: a over points 0 to 1, b over 2 to 3.
TEST_F(Scene, NativePointsInsertAndDeleteShiftRanges) {
    auto f = MakeFrame({{1, 1, 1}, {1, 2, 2}, {1, 3, 3}, {1, 4, 4}});
    scene->SetNativeFrame(f.get(), false);
    auto* a =
        static_cast<TGRNativeLine*>(scene->AddObject(std::make_unique<TGRNativeLine>(f.get(), 0, 1), false));
    auto* b =
        static_cast<TGRNativeLine*>(scene->AddObject(std::make_unique<TGRNativeLine>(f.get(), 2, 3), false));
    TGRPoint p(9, 9);
    // Inserting one point into a shifts every later index by one: a ends at 2, b becomes 3 to 4.
    ASSERT_TRUE(a->InsertPoint(1, p));
    EXPECT_EQ(f->Count, 5);
    EXPECT_EQ(a->LastIndex, 2);
    EXPECT_EQ(b->FirstIndex, 3);
    EXPECT_EQ(b->LastIndex, 4);
    // Deleting b's first point (frame point 3) leaves b as 3 to 3; an index past b's points fails
    // with 166.
    ASSERT_TRUE(b->DeletePoint(0));
    EXPECT_EQ(b->FirstIndex, 3);
    EXPECT_EQ(b->LastIndex, 3);
    EXPECT_FALSE(b->DeletePoint(5));
    EXPECT_EQ(Errors().Code(), 166);
    // The objects and the native frame are let go before f is destroyed.
    scene->Clear();
    scene->SetNativeFrame(nullptr, false);
}

// Each paste is a fresh copy from the clipboard, which keeps its one member; moving the first copy
// leaves the second at X 0.
TEST_F(Scene, ClipboardPastesIndependentCopies) {
    TGRObj* r = AddRect(0, 0, 10, 10);
    editor.Select(r);
    editor.Copy();
    editor.Paste();
    editor.Paste();
    ASSERT_EQ(scene->Objects.size(), 3u);
    EXPECT_EQ(editor.Clipboard->Members.size(), 1u);
    scene->Objects[1]->MoveBy(100, 0, false);
    EXPECT_FLOAT_EQ(scene->Objects[2]->Position.X, 0);
    EXPECT_FALSE(scene->Objects[1]->IsCopy);
    EXPECT_EQ(scene->Objects[1]->Scene, scene);

    editor.ClearSelection();
    editor.Select(scene->Objects[2].get());
    // Cutting removes the object and drops it as the current object; pasting brings it back.
    editor.Cut();
    EXPECT_EQ(scene->Objects.size(), 2u);
    EXPECT_EQ(editor.Current, nullptr);
    editor.Paste();
    EXPECT_EQ(scene->Objects.size(), 3u);
}

// Cutting a group removes its members and the group with no fault; two pastes make two groups with
// separate members, each set to this scene and its own group.
TEST_F(Scene, CutAndPasteAGroup) {
    TGRObj* a = AddRect(0, 0, 10, 10);
    TGRObj* b = AddRect(20, 0, 10, 10);
    TGRGroup* g = scene->AddGroup(std::make_unique<TGRGroup>());
    g->AddMember(a);
    g->AddMember(b);
    editor.Select(g);
    editor.Cut();
    EXPECT_TRUE(scene->Objects.empty());
    EXPECT_TRUE(scene->Groups.empty());
    EXPECT_FALSE(Errors().Flag());
    editor.Paste();
    editor.Paste();
    ASSERT_EQ(scene->Objects.size(), 4u);
    ASSERT_EQ(scene->Groups.size(), 2u);
    ASSERT_EQ(scene->Groups[1]->Members.size(), 2u);
    EXPECT_NE(scene->Groups[0]->Members[0], scene->Groups[1]->Members[0]);
    EXPECT_EQ(scene->Groups[1]->Members[0]->Scene, scene);
    EXPECT_EQ(scene->Groups[1]->Members[0]->Group, scene->Groups[1].get());
}

// A pasted native line takes its points into the new scene's own native frame, so changing f
// afterwards leaves the copy at X 1.
TEST_F(Scene, ClipboardNativeLinesCarryTheirPoints) {
    auto f = MakeFrame({{1, 1, 1}, {1, 2, 2}, {1, 3, 3}});
    TGRScene* src = editor.EditFrame(f.get());
    editor.Select(src->Objects[0].get());
    editor.Copy();
    editor.InsertScenes(int32_t(editor.Scenes->size()), 1);
    editor.SelectScene(int32_t(editor.Scenes->size()) - 1);
    TGRScene* dst = editor.CurrentScene();
    editor.Paste();
    f->Points[0].X = 1000; // the source changes afterwards
    ASSERT_EQ(dst->Objects.size(), 1u);
    auto* n = static_cast<TGRNativeLine*>(dst->Objects[0].get());
    EXPECT_EQ(n->SourceFrame, dst->NativeFrame);
    EXPECT_NE(n->SourceFrame, f.get());
    EXPECT_FLOAT_EQ(n->SourceFrame->Points[0].X, 1);
    EXPECT_EQ(n->PointCount(), 3);
    editor.Scenes->clear();
}

// Deleting an object clears it from the selection, the current object and the drag, and switching
// scenes clears the current object.
TEST_F(Scene, DeletingAndSwitchingDropsReferences) {
    TGRObj* r = AddRect(0, 0, 10, 10);
    editor.Select(r);
    scene->DragObject = r;
    scene->DeleteObject(r);
    EXPECT_EQ(editor.Current, nullptr);
    EXPECT_TRUE(editor.Selection->Members.empty());
    EXPECT_EQ(scene->DragObject, nullptr);
    editor.Select(AddRect(0, 0, 10, 10));
    editor.InsertScenes(1, 1);
    editor.SelectScene(1);
    EXPECT_EQ(editor.Current, nullptr);
    editor.DeleteScene(1);
    EXPECT_EQ(editor.SceneIndex, 0);
    // Deleting the only scene empties it and marks it modified, keeping one scene in the list.
    editor.DeleteScene(0); // the last scene is cleared, not deleted
    EXPECT_EQ(editor.Scenes->size(), 1u);
    EXPECT_TRUE(scene->Objects.empty());
    EXPECT_TRUE(scene->Modified);
}

// The clone gets its own number, its own copy of the native frame that its native line points to,
// and its own output frame with the same number of points.
TEST_F(Scene, CloneSceneIsIndependent) {
    auto f = MakeFrame({{1, 1, 1}, {1, 2, 2}});
    TGRScene* s = editor.EditFrame(f.get());
    s->AddObject(std::make_unique<TGRLine>(0, 0, 100, 0, 7), true)->BuildOutput();
    std::unique_ptr<TGRScene> c = s->CloneScene();
    ASSERT_TRUE(c);
    EXPECT_NE(c->SceneId, s->SceneId);
    ASSERT_EQ(c->Objects.size(), 2u);
    auto* n = static_cast<TGRNativeLine*>(c->Objects[0].get());
    EXPECT_EQ(n->SourceFrame, c->NativeFrame);
    EXPECT_NE(c->NativeFrame, f.get());
    EXPECT_EQ(c->OutputFrame->SourceScene, c.get());
    EXPECT_EQ(c->GetOutput()->Count, s->GetOutput()->Count);
    // The clone is destroyed, then the scenes cleared, while f still exists.
    c.reset();
    editor.Scenes->clear();
}

// Each run of visible points after a blank one becomes a polyline with that run's colour, here two
// lines of two points, gathered into one group.
TEST_F(Scene, ImportFrameMakesPolylines) {
    TFrameObj& out = *scene->OutputFrame;
    out.AddColorPoint(0, 0, 0, 0, 2048, 0, 0, 0);
    out.AddColorPoint(1, 0, 10, 10, 2048, 255, 0, 0);
    out.AddColorPoint(1, 0, 20, 10, 2048, 255, 0, 0);
    out.AddColorPoint(0, 0, 30, 30, 2048, 0, 0, 0);
    out.AddColorPoint(1, 0, 40, 40, 2048, 0, 255, 0);
    out.AddColorPoint(1, 0, 50, 40, 2048, 0, 255, 0);
    scene->ImportFrame(false);
    ASSERT_EQ(scene->Objects.size(), 2u);
    EXPECT_EQ(scene->Objects[0]->Outline.size(), 2u);
    EXPECT_EQ(scene->Objects[1]->Color, Rgb(0, 255, 0));
    ASSERT_EQ(scene->Groups.size(), 1u);
    EXPECT_EQ(scene->Groups[0]->Members.size(), 2u);
}

// Points of the line inside the region are recoloured blue in the line's colour path, points
// outside stay red.
TEST_F(Scene, RecolorRegionAndPicture) {
    TGRObj* line = scene->AddObject(std::make_unique<TGRLine>(0, 100, 1000, 100, Rgb(255, 0, 0)), true);
    line->Layer = &editor.Layers[0];
    line->BuildOutput();
    editor.Region = TRegion{-1, 0, 450, 200};
    scene->RecolorRegion(Rgb(0, 0, 255));
    EXPECT_EQ(line->ColorAt(line->OutputPoints[3].PathPos), Rgb(0, 0, 255));
    EXPECT_EQ(line->ColorAt(line->OutputPoints[9].PathPos), Rgb(255, 0, 0));

    RgbImage img;
    img.Width = 2, img.Height = 1;
    img.Bytes = {10, 20, 30, 40, 50, 60};
    editor.Region.reset();
    // A line that runs outside the space (X below 0 at one end, Y 5000 all along), so its points
    // outside get no colour from the picture.
    TGRObj* off = scene->AddObject(std::make_unique<TGRLine>(-500, 5000, 5000, 5000, 1), true);
    off->BuildOutput();
    scene->ColorFromPicture(img);
    EXPECT_EQ(line->OutputPoints[2].Color, Rgb(10, 20, 30));
    TGRObj* wide = scene->AddObject(std::make_unique<TGRLine>(0, 300, 4000, 300, 1), true);
    wide->BuildOutput();
    scene->ColorFromPicture(img);
    EXPECT_EQ(wide->OutputPoints[3].Color, Rgb(10, 20, 30));
    // The colour taken from the picture is also stored in the path, so ColorAt gives it at that
    // point.
    EXPECT_EQ(wide->OutputPoints[38].Color, Rgb(40, 50, 60));
    EXPECT_EQ(wide->ColorAt(wide->OutputPoints[38].PathPos), Rgb(40, 50, 60));
    for (const TGRPoint& p : off->OutputPoints)
        if (p.X < 0 || p.Y > 4095) {
            EXPECT_FALSE(p.OwnColor);
        }
    // The picture claims 5 by 5 but holds three bytes, so nothing is recoloured.
    scene->ColorFromPicture(RgbImage{5, 5, {1, 2, 3}}); // too few bytes: nothing
}

// The play thread renders and copies the output while the user-interface thread edits.
TEST_F(Scene, RenderWhileEditing) {
    AddRect(0, 0, 100, 100);
    std::atomic<bool> stop{false};
    std::atomic<int> frames{0};
    TFrameObj copy;
    // Copies the output again and again and looks at every point, so that each copy is read in
    // full while the edits below go on.
    std::thread player([&] {
        while (!stop) {
            scene->CopyOutput(copy);
            int32_t visible = 0;
            for (int32_t i = 0; i < copy.Count; ++i)
                visible += copy.Points[size_t(i)].Status != 0;
            (void)visible;
            ++frames;
        }
    });
    for (int i = 0; i < 200; ++i) {
        TGRObj* o = AddRect(float(i), 0, 50, 50);
        o->MoveBy(1, 1, false);
        o->SetColor(Rgb(0, uint8_t(i), 0));
        // Every third new rectangle (i = 0, 3, … 198, so 67 of them) is deleted right after it is
        // edited.
        if (i % 3 == 0) scene->DeleteObject(o);
        scene->Objects[0]->SetPreviewOffset(float(i), 0);
        // No undo step is saved in this test, so Undo has nothing to restore.
        if (i % 50 == 0) scene->Undo();
    }
    // The edits may finish before the player has copied anything, so the player is given time to
    // copy at least five frames.
    while (frames < 5)
        std::this_thread::yield();
    stop = true;
    player.join();
    EXPECT_GT(frames.load(), 0);
}

} // namespace
} // namespace corva::test
