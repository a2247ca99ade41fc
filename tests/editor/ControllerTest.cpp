/*
 * Drives TEditorController through mouse, key and command calls, as a user would, and checks the
 * resulting scene, selection, grips, zoom view, palette and layer rows. The fixture builds an
 * editor with one scene and a 4095-pixel client area, so pixel and frame coordinates match until a
 * zoom. The controller belongs to the editor. Edits are expected to take undo steps and to
 * announce themselves on the controller's Events list, whose subscriptions last as long as their
 * handles. The palette and frame-opening tests at the end do without the fixture.
 */
#include <array>
#include <filesystem>

#include "editor/DisplayableObject.h"
#include "editor/EditorController.h"
#include "tests/editor/EditorTestSupport.h"

namespace corva::test {
namespace {

// The three flags are Shift, Ctrl and Alt in that order, so {true, true, false} is Ctrl+Shift.
constexpr TShiftState None{};
constexpr TShiftState ShiftKey{true, false, false};
constexpr TShiftState CtrlKey{false, true, false};
constexpr TShiftState AltKey{false, false, true};

// A surface of 4095 pixels: one pixel is one frame unit until the view zooms.
class Controller : public EditorTest {
protected:
    // Tools are one-shot unless chosen with SetTool's lock flag, while zoom tools stay locked.
    // Temporary files go to the scratch directory. The first scene must exist before CurrentScene
    // is taken.
    void SetUp() override {
        EditorTest::SetUp();
        Settings().autolocktools = false;
        Settings().autolockzoom = true;
        editor.SetTempFolder(dir.Path().string());
        editor.InsertScenes(0, 1);
        scene = editor.CurrentScene();
        ctl.SetClientSize(4095, 4095);
    }

    // A drag reports its midpoint and end before the release, as a real mouse would.
    void Drag(int x0, int y0, int x1, int y1, TShiftState s = None) {
        ctl.MouseDown(TMouseButton::Left, s, x0, y0);
        ctl.MouseMove(s, (x0 + x1) / 2, (y0 + y1) / 2);
        ctl.MouseMove(s, x1, y1);
        ctl.MouseUp(TMouseButton::Left, s, x1, y1);
    }
    void Click(int x, int y, TShiftState s = None, TMouseButton b = TMouseButton::Left) {
        ctl.MouseDown(b, s, x, y);
        ctl.MouseUp(b, s, x, y);
    }
    // Objects are added in red, unlike the white drawing colour. BuildOutput fills the output
    // points and bounds that picking and grips read.
    TGRObj* AddRect(float x, float y, float w, float h, int layer = 0) {
        TGRObj* o = scene->AddObject(std::make_unique<TGRRect>(x, y, w, h, Rgb(255, 0, 0)), true);
        o->Layer = &editor.Layers[size_t(layer)];
        o->BuildOutput();
        return o;
    }
    // Returns null rather than crashing when the scene is empty, so the caller's ASSERT_TRUE stops
    // the test.
    TGRObj* Only() {
        EXPECT_EQ(scene->Objects.size(), 1u);
        return scene->Objects.empty() ? nullptr : scene->Objects.front().get();
    }

    // Declared before the editor, so the scratch directory exists for its temp folder and outlives
    // it. ctl binds to the editor's controller, so the editor must be declared before it.
    ScratchDir dir;
    TEditorProg editor;
    TEditorController& ctl = *editor.Controller;
    TGRScene* scene = nullptr;
};

// Ctrl snaps corners to a 100-unit grid: (123, 456) goes to (100, 500) and (987, 651) to (1000,
// 700), giving 900 × 200. The rectangle lands on the current layer.
TEST_F(Controller, CtrlSnapsRectangleToTheGrid) {
    ctl.SetTool(TEditorTool::Rectangle, true);
    Drag(123, 456, 987, 651, CtrlKey);
    auto* r = dynamic_cast<TGRRect*>(Only());
    ASSERT_TRUE(r);
    EXPECT_FLOAT_EQ(r->Position.X, 100);
    EXPECT_FLOAT_EQ(r->Position.Y, 500);
    EXPECT_FLOAT_EQ(r->Width, 900);
    EXPECT_FLOAT_EQ(r->Height, 200);
    EXPECT_EQ(r->Layer, editor.CurrentLayerPtr());
    EXPECT_EQ(r->Color, Rgb(255, 255, 255)); // the white swatch is chosen at start
}

// With Shift, a line keeps one axis when the other is small, or else goes diagonal at the larger
// length: 300,100 stays 300,0, but 300,250 becomes 300,300. A rectangle becomes a square whose
// side is the larger extent, so 0,-200 gives 200 × -200.
TEST_F(Controller, ShiftConstrainsLinesAndMakesSquares) {
    struct Case {
        TEditorTool tool;
        int dx, dy;
        float ex, ey; // the drawn extent
    } cases[] = {
        {TEditorTool::Line, 300, 100, 300, 0},        {TEditorTool::Line, 100, 300, 0, 300},
        {TEditorTool::Line, 300, 250, 300, 300},      {TEditorTool::Line, -300, 250, -300, 300},
        {TEditorTool::Rectangle, 300, 100, 300, 300}, {TEditorTool::Rectangle, 0, -200, 200, -200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.tool) << ": " << c.dx << "," << c.dy);
        scene->Clear();
        ctl.SetTool(c.tool, true);
        Drag(1000, 1000, 1000 + c.dx, 1000 + c.dy, ShiftKey);
        TGRObj* o = Only();
        ASSERT_TRUE(o);
        if (auto* l = dynamic_cast<TGRLine*>(o)) {
            EXPECT_FLOAT_EQ(l->EndPos.X - l->Position.X, c.ex);
            EXPECT_FLOAT_EQ(l->EndPos.Y - l->Position.Y, c.ey);
        } else {
            auto* r = dynamic_cast<TGRRect*>(o);
            ASSERT_TRUE(r);
            EXPECT_FLOAT_EQ(r->Width, c.ex);
            EXPECT_FLOAT_EQ(r->Height, c.ey);
        }
    }
}

// A press and release within 4 pixels starts click-move-click drawing. A second such click near
// the press keeps it going, and the click at (800, 700) ends it with 300 × 200.
TEST_F(Controller, ShortClickStartsClickMoveClickDrawing) {
    ctl.SetTool(TEditorTool::Rectangle, true);
    Click(500, 500);
    ctl.MouseMove(None, 503, 502);
    Click(504, 504); // still within 4 pixels of the press
    EXPECT_TRUE(scene->Objects.empty());
    EXPECT_TRUE(ctl.Dragging());
    ctl.MouseMove(None, 800, 700);
    Click(800, 700);
    auto* r = dynamic_cast<TGRRect*>(Only());
    ASSERT_TRUE(r);
    EXPECT_FLOAT_EQ(r->Width, 300);
    EXPECT_FLOAT_EQ(r->Height, 200);
    EXPECT_FALSE(ctl.Dragging());
}

// Without the lock flag, the tool falls back to Select after one object, and that object gets the
// grip and becomes Current. With the lock, the tool stays and the new object goes into the
// selection instead. A 400 × 200 drag gives radii 200 and 100. With autolocktools set, Line stays
// locked as well.
TEST_F(Controller, OneShotReturnsToSelectUnlessLocked) {
    ctl.SetTool(TEditorTool::Ellipse);
    EXPECT_TRUE(ctl.OneShot());
    Drag(1000, 1000, 1400, 1200);
    EXPECT_EQ(ctl.Tool(), TEditorTool::Select);
    ASSERT_TRUE(ctl.Grip());
    EXPECT_EQ(ctl.Grip()->Target, Only());
    EXPECT_EQ(editor.Current, Only());

    ctl.SetTool(TEditorTool::Ellipse, true); // Shift keeps the tool
    Drag(2000, 2000, 2400, 2200);
    EXPECT_EQ(ctl.Tool(), TEditorTool::Ellipse);
    EXPECT_EQ(editor.Current, nullptr);
    ASSERT_EQ(editor.Selection->Members.size(), 1u);
    auto* e = dynamic_cast<TGREllipse*>(editor.Selection->Members[0]);
    ASSERT_TRUE(e);
    EXPECT_FLOAT_EQ(e->RadiusX, 200);
    EXPECT_FLOAT_EQ(e->RadiusY, 100);

    Settings().autolocktools = true;
    ctl.SetTool(TEditorTool::Line);
    EXPECT_FALSE(ctl.OneShot());
    ctl.SetTool(TEditorTool::ZoomIn); // autolockzoom
    EXPECT_FALSE(ctl.OneShot());
}

// Left clicks add points, each after a move to it. The right click ends the line and adds its own
// point as the fourth.
TEST_F(Controller, PolylineAddsClickedPointsAndRightClickEnds) {
    ctl.SetTool(TEditorTool::PolyLine, true);
    Click(100, 100);
    ctl.MouseMove(None, 500, 100);
    Click(500, 100);
    ctl.MouseMove(None, 500, 600);
    Click(500, 600);
    EXPECT_TRUE(scene->Objects.empty()); // nothing in the scene until it ends
    ctl.MouseMove(None, 900, 650);
    Click(900, 650, None, TMouseButton::Right);
    auto* p = dynamic_cast<TGRPolyLine*>(Only());
    ASSERT_TRUE(p);
    const std::vector<std::pair<float, float>> want = {{100, 100}, {500, 100}, {500, 600}, {900, 650}};
    ASSERT_EQ(p->Outline.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_FLOAT_EQ(p->Outline[i].X, want[i].first);
        EXPECT_FLOAT_EQ(p->Outline[i].Y, want[i].second);
    }
}

// Three clicks give three control points, and the right-click point is read back as FGetPoint(3).
TEST_F(Controller, BSplineAddsControlPoints) {
    ctl.SetTool(TEditorTool::BSpline, true);
    Click(100, 100);
    ctl.MouseMove(None, 500, 100);
    Click(500, 100);
    ctl.MouseMove(None, 900, 900);
    Click(900, 900, None, TMouseButton::Right);
    auto* b = dynamic_cast<TGRBSpline*>(Only());
    ASSERT_TRUE(b);
    EXPECT_EQ(b->Curve.NumberOfPoints(), 3);
    EXPECT_FLOAT_EQ(b->Curve.FGetPoint(3).X, 900);
}

// An unfinished drawing leaves nothing behind and takes no undo step.
TEST_F(Controller, UnfinishedDrawingsAreDiscarded) {
    // Switching tools in the middle of a polyline.
    ctl.SetTool(TEditorTool::PolyLine, true);
    Click(100, 100);
    ctl.MouseMove(None, 500, 100);
    Click(500, 100);
    ctl.SetTool(TEditorTool::Rectangle, true);
    EXPECT_EQ(ctl.Drawing(), nullptr);
    EXPECT_FALSE(ctl.Dragging());
    // A right click cancels a rectangle.
    Click(100, 100);
    ctl.MouseMove(None, 600, 600);
    Click(600, 600, None, TMouseButton::Right);
    EXPECT_EQ(ctl.Drawing(), nullptr);
    EXPECT_TRUE(scene->Objects.empty());
    EXPECT_EQ(scene->UndoCount, 0);
}

// A right click with no drawing under way raises ContextMenu exactly once.
TEST_F(Controller, RightClickWithoutDrawingAsksForTheMenu) {
    int menus = 0;
    TSubscription sub =
        ctl.Events.Subscribe([&](TEditorEvent e) { menus += e == TEditorEvent::ContextMenu; });
    Click(100, 100, None, TMouseButton::Right);
    EXPECT_EQ(menus, 1);
}

// A beam needs only one click, placed at its position.
TEST_F(Controller, BeamIsPlacedByAnyClick) {
    ctl.SetTool(TEditorTool::Beam, true);
    Click(700, 800);
    auto* b = dynamic_cast<TGRBeam*>(Only());
    ASSERT_TRUE(b);
    EXPECT_FLOAT_EQ(b->Position.X, 700);
    EXPECT_FLOAT_EQ(b->Position.Y, 800);
}

// A plain click picks the outermost group, and Shift reaches the object under the point. Ctrl adds
// to the selection, which then becomes Current. Ctrl+Shift removes an object without ungrouping
// it. Ctrl on a grouped object adds its outermost group. A click on empty space clears both
// Current and the selection.
TEST_F(Controller, PickingClimbsToTheOutermostGroup) {
    TGRObj* a = AddRect(100, 100, 200, 200);
    TGRObj* b = AddRect(1000, 100, 200, 200);
    TGRObj* c = AddRect(2000, 100, 200, 200);
    TGRGroup* inner = scene->AddGroup(std::make_unique<TGRGroup>());
    inner->AddMember(a);
    inner->AddMember(b);
    TGRGroup* outer = scene->AddGroup(std::make_unique<TGRGroup>());
    outer->AddMember(inner);
    outer->AddMember(c);

    Click(100, 150);
    EXPECT_EQ(editor.Current, outer);
    EXPECT_EQ(editor.Selection->Members, std::vector<TGRObj*>{outer});
    EXPECT_TRUE(ctl.UngroupEnabled());

    Click(100, 150, ShiftKey);
    EXPECT_EQ(editor.Current, a);

    TGRObj* d = AddRect(3000, 1000, 200, 200);
    Click(3000, 1100, CtrlKey); // adds d
    EXPECT_EQ(editor.Current, editor.Selection.get());
    EXPECT_EQ(editor.Selection->Members, (std::vector<TGRObj*>{a, d}));
    EXPECT_TRUE(ctl.GroupEnabled());
    Click(100, 150, {true, true, false}); // removes a again
    EXPECT_EQ(editor.Selection->Members, std::vector<TGRObj*>{d});
    EXPECT_EQ(a->Container, inner);
    Click(1000, 150, CtrlKey); // a grouped object adds its outermost group
    EXPECT_EQ(editor.Selection->Members, (std::vector<TGRObj*>{d, outer}));

    Click(3000, 3000); // nothing there
    EXPECT_EQ(editor.Current, nullptr);
    EXPECT_TRUE(editor.Selection->Members.empty());

    Click(2000, 150, AltKey); // the one-object selection itself is the target
    EXPECT_EQ(editor.Current, editor.Selection.get());
}

// Picking skips both inactive and invisible layers.
TEST_F(Controller, HiddenAndInactiveLayersCannotBePicked) {
    AddRect(100, 100, 200, 200, 1);
    editor.Layers[1].Active = false;
    Click(100, 150);
    EXPECT_EQ(editor.Current, nullptr);
    editor.Layers[1].Active = true;
    editor.Layers[1].Visible = false;
    Click(100, 150);
    EXPECT_EQ(editor.Current, nullptr);
}

// The press at (100, 150) is on the rectangle's left edge, and the two moves shift it by (100,
// 100) to (200, 200). The whole drag is one undo step and two SceneChanged events. Undo restores
// the position, drops the grip and Current, and clears Modified. The object is read back through
// Only rather than through r.
TEST_F(Controller, MovingTakesOneUndoStepAndMarksTheSceneModified) {
    TGRObj* r = AddRect(100, 100, 200, 200);
    int changes = 0;
    TSubscription sub =
        ctl.Events.Subscribe([&](TEditorEvent e) { changes += e == TEditorEvent::SceneChanged; });
    ctl.MouseDown(TMouseButton::Left, None, 100, 150);
    ctl.MouseMove(None, 150, 180);
    ctl.MouseMove(None, 200, 250);
    ctl.MouseUp(TMouseButton::Left, None, 200, 250);
    EXPECT_FLOAT_EQ(r->Position.X, 200);
    EXPECT_FLOAT_EQ(r->Position.Y, 200);
    EXPECT_EQ(scene->UndoCount, 1);
    EXPECT_TRUE(scene->Modified);
    EXPECT_EQ(changes, 2);
    EXPECT_TRUE(ctl.Grip()->Visible);

    ASSERT_TRUE(ctl.Undo());
    auto* back = dynamic_cast<TGRRect*>(Only());
    ASSERT_TRUE(back);
    EXPECT_FLOAT_EQ(back->Position.X, 100);
    EXPECT_EQ(ctl.Grip(), nullptr);
    EXPECT_EQ(editor.Current, nullptr);
    EXPECT_FALSE(scene->Modified);
}

// The box grip has four handles, the fourth at MaxX, MaxY. Dragging that handle resizes the
// rectangle while the first handle's corner stays put. A handle takes a press 4 pixels off its
// centre but not one 5 pixels off.
TEST_F(Controller, BoxGripResizesByItsCorner) {
    TGRObj* r = AddRect(1000, 1000, 400, 200);
    Click(1000, 1100);
    ASSERT_TRUE(ctl.Grip());
    const auto h = ctl.Grip()->Handles();
    ASSERT_EQ(h.size(), 4u);
    EXPECT_FLOAT_EQ(h[3].X, float(r->MaxX));
    EXPECT_FLOAT_EQ(h[3].Y, float(r->MaxY));
    const int right = r->MaxX, bottom = r->MaxY;
    // The bottom-right handle, pressed 4 pixels off its centre, still takes the press.
    ctl.MouseDown(TMouseButton::Left, None, right + 4, bottom - 4);
    ctl.MouseMove(None, 1800, 1500);
    ctl.MouseUp(TMouseButton::Left, None, 1800, 1500);
    auto* rect = static_cast<TGRRect*>(r);
    EXPECT_FLOAT_EQ(rect->Position.X, float(h[0].X));
    EXPECT_NEAR(rect->Width, 1800 - h[0].X, 0.01);
    EXPECT_NEAR(rect->Height, 1500 - h[0].Y, 0.01);
    EXPECT_EQ(scene->UndoCount, 1);
    // A press 5 pixels off a handle misses it and picks instead.
    EXPECT_EQ(ctl.Grip()->HandleAt(ctl.View(), int(h[0].X) - 5, int(h[0].Y)), -1);
}

// A polyline grip has one handle per point, and dragging the handle at (900, 900) moves point 2.
// Enabling the point page narrows the grip to the chosen point. For a B-spline, clicking one of
// its output points picks it, the grip shows three handles, and dragging from (3000, 3000) moves
// the third control point.
TEST_F(Controller, PointGripsMovePointsAndControlPoints) {
    auto* p = static_cast<TGRPolyLine*>(scene->AddObject(std::make_unique<TGRPolyLine>(100, 100, 255), true));
    p->Layer = editor.CurrentLayerPtr();
    p->Outline.back().SetXY(900, 100);
    p->AddPoint(255, 900, 900, 2048);
    p->BuildOutput();
    Click(500, 100);
    ASSERT_TRUE(ctl.Grip());
    EXPECT_EQ(ctl.Grip()->GripKind, TGrip::Kind::Poly);
    EXPECT_EQ(ctl.Grip()->Handles().size(), 3u);
    EXPECT_EQ(ctl.PointPage(), p);
    Drag(900, 900, 1200, 1300);
    EXPECT_FLOAT_EQ(p->Outline[2].X, 1200);
    EXPECT_FLOAT_EQ(p->Outline[2].Y, 1300);

    // With the point page's "enable", one handle follows the chosen point.
    ctl.SetPointPageEnabled(true);
    ctl.SetPolyPoint(1);
    ASSERT_EQ(ctl.Grip()->Handles().size(), 1u);
    EXPECT_FLOAT_EQ(ctl.Grip()->Handles()[0].X, 900);

    auto* s = static_cast<TGRBSpline*>(scene->AddObject(std::make_unique<TGRBSpline>(2000, 2000, 255), true));
    s->Layer = editor.CurrentLayerPtr();
    s->AddVertex(2000, 2000, 1000, 0);
    s->SetFrame(2000, 2000, 1000, 1000);
    const TGRPoint on = s->OutputPoints[s->OutputPoints.size() / 2];
    Click(int(on.X), int(on.Y));
    ASSERT_TRUE(ctl.Grip());
    EXPECT_EQ(ctl.Grip()->GripKind, TGrip::Kind::BSpline);
    ASSERT_EQ(ctl.Grip()->Handles().size(), 3u);
    Drag(3000, 3000, 3500, 3200);
    EXPECT_FLOAT_EQ(s->Curve.FGetPoint(3).X, 3500);
    EXPECT_FLOAT_EQ(s->Curve.FGetPoint(3).Y, 3200);
}

// breakupnative is set before the frame is opened. The moved point is found at FirstIndex plus the
// point-page index, because the page index counts from the line's first point.
TEST_F(Controller, NativeLinesHaveOneHandleOnTheChosenPoint) {
    Settings().breakupnative = true;
    // The editor refers to the frame it edits without owning it, so the frame must outlive the
    // fixture's editor (whose scene lets go of the frame when it is destroyed).
    static std::unique_ptr<TFrameObj> frame;
    frame = MakeFrame(
        {{1, 100, 100}, {1, 500, 100}, {0, 500, 100}, {1, 1000, 1000}, {1, 1500, 1000}, {1, 2000, 1000}});
    scene = editor.EditFrame(frame.get());
    ASSERT_EQ(scene, editor.CurrentScene());
    Click(1490, 1003, ShiftKey); // the frame's two runs are grouped: Shift takes the line itself
    ASSERT_TRUE(ctl.Grip());
    auto* line = dynamic_cast<TGRNativeLine*>(ctl.Grip()->Target);
    ASSERT_TRUE(line);
    ASSERT_GT(line->FirstIndex, 0);
    EXPECT_EQ(ctl.PointPage(), line);
    ASSERT_EQ(ctl.Grip()->Handles().size(), 1u);
    EXPECT_FLOAT_EQ(ctl.Grip()->Handles()[0].X, 1500);
    Drag(1500, 1000, 1600, 1300);
    const TFramePoint& moved = frame->Points[size_t(line->FirstIndex + ctl.PointPageIndex())];
    EXPECT_FLOAT_EQ(moved.X, 1600);
    EXPECT_FLOAT_EQ(moved.Y, 1300);
    EXPECT_FLOAT_EQ(ctl.Grip()->Handles()[0].X, 1600); // the grip follows the point
}

// Hiding a layer drops the grip only when the gripped object is on that layer.
TEST_F(Controller, HidingALayerRemovesItsHandles) {
    AddRect(100, 100, 200, 200, 0);
    editor.SelectLayer(1);
    Click(100, 150);
    ASSERT_TRUE(ctl.Grip());
    ctl.ToggleLayerVisible(1); // row 1 shows layer 1: another layer, the grip stays
    EXPECT_TRUE(ctl.Grip());
    ctl.ToggleLayerVisible(0);
    EXPECT_EQ(ctl.Grip(), nullptr);
}

// Zooming to 1000..1999 gives width 999, ZoomX 4095 / 999 and origin 1000, with an allowance of 24
// and scroll bars. Each ZoomOut pops one view, until only the initial view is left.
TEST_F(Controller, ZoomRules) {
    ctl.SetTool(TEditorTool::ZoomIn);
    Drag(1000, 1000, 1009, 1009); // under 10 pixels both ways
    EXPECT_EQ(ctl.View().ZoomStack.size(), 1u);
    EXPECT_FALSE(ctl.ZoomOut()); // only the initial view

    Drag(1000, 1000, 1999, 1500);
    ASSERT_EQ(ctl.View().ZoomStack.size(), 2u);
    const TGRZoomSet z = ctl.View().Current;
    EXPECT_FLOAT_EQ(z.ViewWidth, 999);
    EXPECT_FLOAT_EQ(z.ZoomX, 4095.0f / 999);
    EXPECT_FLOAT_EQ(z.OriginX, 1000);
    EXPECT_EQ(ctl.View().AllowanceNow, 24);
    EXPECT_TRUE(ctl.View().ScrollBars);
    // Pixels now map through the zoom and the allowance.
    EXPECT_NEAR(ctl.View().ToFrameX(ctl.View().ToPixelX(1234)), 1234, 0.5);

    // 15 pixels wide but only 20 × 20 frame units: widened to 41 × 41.
    const int x0 = ctl.View().ToPixelX(1500), y0 = ctl.View().ToPixelY(1200);
    // side is 20 frame units expressed in pixels at this zoom, so the drag passes the 10-pixel
    // limit while asking for a view below the 41-unit minimum.
    const float side = 20 / float(ctl.View().UnitsPerPixelX());
    Drag(x0, y0, x0 + int(side), y0 + int(side));
    EXPECT_GE(int(side), 15);
    EXPECT_FLOAT_EQ(ctl.View().Current.ViewWidth, 41);
    EXPECT_FLOAT_EQ(ctl.View().Current.ViewHeight, 41);
    EXPECT_EQ(ctl.View().ZoomStack.size(), 3u);

    EXPECT_TRUE(ctl.ZoomOut());
    EXPECT_FLOAT_EQ(ctl.View().Current.ViewWidth, 999);
    EXPECT_TRUE(ctl.ZoomOut());
    EXPECT_FLOAT_EQ(ctl.View().Current.ZoomX, 1);
    EXPECT_EQ(ctl.View().AllowanceNow, 0);
    EXPECT_FALSE(ctl.ZoomOut());
}

// The navigator shows the frame in 128 pixels, about 32 units per pixel, so after zooming to a
// quarter the view's box covers only its top-left corner. A drag must start inside that box.
// Panning is limited so that the view stays within 0..4095.
TEST_F(Controller, NavigatorPansInsideTheFrame) {
    ctl.View().SetNavigatorSize(128, 128);
    ctl.SetTool(TEditorTool::ZoomIn);
    Drag(0, 0, 1023, 1023); // a quarter of the frame
    const float side = ctl.View().Current.ViewWidth;
    EXPECT_FALSE(ctl.NavigatorDown(100, 100)); // outside the view's rectangle
    ASSERT_TRUE(ctl.NavigatorDown(10, 10));
    ctl.NavigatorMove(20, 10); // 10 navigator pixels = 320 frame units
    EXPECT_FLOAT_EQ(ctl.View().Current.OriginX, 320);
    ctl.NavigatorMove(500, 500); // far beyond the box: the view stops at the frame's edge
    EXPECT_FLOAT_EQ(ctl.View().Current.OriginX, 4095 - side);
    EXPECT_FLOAT_EQ(ctl.View().Current.OriginY, 4095 - side);
    ctl.NavigatorMove(-50, -50);
    EXPECT_FLOAT_EQ(ctl.View().Current.OriginX, 0);
    ctl.NavigatorUp();
}

// A region dragged from (0, 0) to (1000, 1000) limits the next colour change: points inside turn
// blue and the rest stay red, in one undo step. A point's colour is its own when set, and
// otherwise the object's colour at its path position.
TEST_F(Controller, RegionRecoloursWithTheDrawColour) {
    TGRObj* r = AddRect(100, 100, 2000, 2000);
    ctl.SetTool(TEditorTool::RectRegio, true);
    Drag(0, 0, 1000, 1000);
    ASSERT_TRUE(editor.Region);
    EXPECT_FLOAT_EQ(editor.Region->Right, 1000);
    ctl.SetDrawColor(Rgb(0, 0, 255));
    EXPECT_EQ(scene->UndoCount, 1);
    bool inside = false, outside = false;
    for (const TGRPoint& q : r->OutputPoints) {
        const TColor c = q.OwnColor ? q.Color : r->ColorAt(q.PathPos);
        if (q.X < 1000 && q.Y < 1000) inside |= c == Rgb(0, 0, 255);
        if (q.X > 1000 || q.Y > 1000) outside |= c == Rgb(255, 0, 0);
    }
    EXPECT_TRUE(inside);
    EXPECT_TRUE(outside);
    // A press with another tool clears the region.
    ctl.SetTool(TEditorTool::Select);
    Click(4000, 4000);
    EXPECT_FALSE(editor.Region);
}

// With an object current, setting the draw colour also recolours that object in one undo step,
// which Undo reverts to red.
TEST_F(Controller, DrawColourGoesToTheCurrentObjectAfterAnUndoStep) {
    TGRObj* r = AddRect(100, 100, 200, 200);
    Click(100, 150);
    ctl.SetDrawColor(Rgb(0, 255, 0));
    EXPECT_EQ(r->Color, Rgb(0, 255, 0));
    EXPECT_EQ(editor.DrawColor, Rgb(0, 255, 0));
    ASSERT_EQ(scene->UndoCount, 1);
    ctl.Undo();
    EXPECT_EQ(Only()->Color, Rgb(255, 0, 0));
}

// Tracing an all-black or an empty image finds nothing, returns false and takes no undo step.
// Taking colour from a green image does edit and takes one step.
TEST_F(Controller, BackgroundCommandsTakeAnUndoStepOnlyWhenTheyEdit) {
    TGRObj* r = AddRect(100, 100, 2000, 2000);
    RgbImage blank{8, 8, std::vector<uint8_t>(8 * 8 * 3, 0)};
    EXPECT_FALSE(ctl.TraceBackground(blank)); // nothing to trace
    EXPECT_FALSE(ctl.TraceBackground(RgbImage{8, 8, {}}));
    EXPECT_EQ(scene->UndoCount, 0);
    RgbImage green{4, 4, {}};
    for (int i = 0; i < 16; ++i)
        green.Bytes.insert(green.Bytes.end(), {0, 200, 0});
    ASSERT_TRUE(ctl.ColorFromBackground(green));
    EXPECT_EQ(scene->UndoCount, 1);
    EXPECT_EQ(r->OutputPoints.front().Color, Rgb(0, 200, 0));
}

// The press makes the group both Current and the scene's DragObject. Ctrl+D alone does nothing.
// Ctrl+Shift+D deletes the group and its members and clears Current, DragObject, the selection and
// the grip, so the pending MouseUp has nothing to act on. Undo brings back all three objects and
// the group.
TEST_F(Controller, DeleteSelectionFreesObjectsAndEveryReference) {
    TGRObj* a = AddRect(100, 100, 200, 200);
    TGRObj* b = AddRect(1000, 100, 200, 200);
    AddRect(2000, 2000, 200, 200);
    TGRGroup* g = scene->AddGroup(std::make_unique<TGRGroup>());
    g->AddMember(a);
    g->AddMember(b);
    ctl.MouseDown(TMouseButton::Left, None, 100, 150);
    ASSERT_EQ(editor.Current, g);
    ASSERT_EQ(scene->DragObject, g);
    EXPECT_FALSE(ctl.KeyDown(U'd', CtrlKey));
    ASSERT_TRUE(ctl.KeyDown(U'd', {true, true, false})); // Ctrl+Shift+D
    EXPECT_EQ(scene->Objects.size(), 1u);
    EXPECT_TRUE(scene->Groups.empty());
    EXPECT_EQ(editor.Current, nullptr);
    EXPECT_EQ(scene->DragObject, nullptr);
    EXPECT_TRUE(editor.Selection->Members.empty());
    EXPECT_EQ(ctl.Grip(), nullptr);
    ctl.MouseUp(TMouseButton::Left, None, 100, 150);
    EXPECT_FALSE(ctl.DeleteSelection());

    ctl.Undo();
    EXPECT_EQ(scene->Objects.size(), 3u);
    EXPECT_EQ(scene->Groups.size(), 1u);
}

// Switching scenes drops the grip and the point page, so the point and delete commands fail. The
// old scene's polyline keeps its two points, with no undo step taken.
TEST_F(Controller, SceneSwitchDropsTheGripAndThePointPage) {
    auto* p = static_cast<TGRPolyLine*>(scene->AddObject(std::make_unique<TGRPolyLine>(100, 100, 255), true));
    p->Layer = editor.CurrentLayerPtr();
    p->Outline.back().SetXY(900, 100);
    p->BuildOutput();
    Click(500, 100);
    ASSERT_TRUE(ctl.Grip());
    ASSERT_EQ(ctl.PointPage(), p);
    editor.InsertScenes(1, 1);
    editor.SelectScene(1);
    EXPECT_FALSE(ctl.AddPolyPoint());
    EXPECT_FALSE(ctl.DeleteSelection());
    EXPECT_EQ(ctl.Grip(), nullptr);
    EXPECT_EQ(p->Outline.size(), 2u);
    EXPECT_EQ(scene->UndoCount, 0);
}

// SelectAll takes the ungrouped rectangle and the group, in that order, rather than the group's
// members. Centring then moves a and c by the same amount, so the group's members are moved once.
TEST_F(Controller, SelectAllTakesTheOutermostObjects) {
    TGRObj* a = AddRect(100, 100, 200, 200);
    TGRObj* b = AddRect(1000, 100, 200, 200);
    TGRObj* c = AddRect(2000, 100, 200, 200);
    TGRGroup* g = scene->AddGroup(std::make_unique<TGRGroup>());
    g->AddMember(a);
    g->AddMember(b);
    ASSERT_TRUE(ctl.SelectAll());
    EXPECT_EQ(editor.Selection->Members, (std::vector<TGRObj*>{c, g}));
    EXPECT_EQ(editor.Current, editor.Selection.get());
    EXPECT_TRUE(ctl.GroupEnabled());
    // Moving it moves every object once.
    ASSERT_TRUE(ctl.CenterSelection(0));
    EXPECT_FLOAT_EQ(a->Position.X - 100, c->Position.X - 2000);
}

// The rectangle spans 100..300 by 100..200, so its centre is (200, 150). Mode 2 moves that centre
// to 2048 on both axes, x by 1848 and y by 1898. Mode 0 leaves x as it is, already centred. Mode 3
// is refused.
TEST_F(Controller, CenterSelectionMovesTheBoxCentreToTheMiddle) {
    TGRObj* r = AddRect(100, 100, 200, 100);
    ASSERT_EQ(r->MinX, 100);
    ASSERT_EQ(r->MaxY, 200);
    Click(100, 150);
    ASSERT_TRUE(ctl.CenterSelection(2));
    EXPECT_FLOAT_EQ(r->Position.X, 100 + 1848);
    EXPECT_FLOAT_EQ(r->Position.Y, 100 + 1898);
    ASSERT_TRUE(ctl.CenterSelection(0)); // already centred horizontally
    EXPECT_FLOAT_EQ(r->Position.X, 1948);
    EXPECT_FALSE(ctl.CenterSelection(3));
}

// The copied point starts at the frame's centre and stays there when there is no selection.
// CopyLocation takes the last right click at z 2048. CopySelectionPoint takes a corner or the
// centre of the selection's box.
TEST_F(Controller, CopyPointTakesWhereTheMenuOpenedOrAPointOfTheSelection) {
    auto copied = [&] {
        const TCopiedPoint c = ctl.CopiedPoint();
        return std::array<float, 3>{c.X, c.Y, c.Z};
    };
    EXPECT_EQ(copied(), (std::array<float, 3>{2048, 2048, 2048})) << "the frame's centre at start";
    EXPECT_FALSE(ctl.CopySelectionPoint(TBoxPoint::Center)) << "no selection";
    EXPECT_EQ(copied(), (std::array<float, 3>{2048, 2048, 2048}));
    // "&Location": where the right click opened the menu, at z 2048 whatever was copied before.
    Click(1234, 567, None, TMouseButton::Right);
    ctl.CopyLocation();
    EXPECT_EQ(copied(), (std::array<float, 3>{1234, 567, 2048}));

    TGRObj* r = AddRect(101, 200, 300, 401);
    ASSERT_EQ(r->MinX, 101);
    ASSERT_EQ(r->MaxY, 601);
    Click(101, 300);
    const struct {
        TBoxPoint which;
        float x, y;
    } cases[] = {
        {TBoxPoint::Center, 251, 400}, // (101 + 401) / 2 and (200 + 601) / 2, toward zero
        {TBoxPoint::TopLeft, 101, 200},
        {TBoxPoint::TopRight, 401, 200},
        {TBoxPoint::BottomLeft, 101, 601},
        {TBoxPoint::BottomRight, 401, 601},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(ctl.CopySelectionPoint(c.which)) << int(c.which);
        EXPECT_EQ(copied(), (std::array<float, 3>{c.x, c.y, 2048})) << int(c.which);
    }
}

// Group fails without a selection. Grouping two Ctrl-picked rectangles makes the group Current,
// and ungrouping clears each member's Group as well as Current. Each step undoes separately: the
// first Undo restores the group and the second removes it.
TEST_F(Controller, GroupAndUngroup) {
    TGRObj* a = AddRect(100, 100, 200, 200);
    TGRObj* b = AddRect(1000, 100, 200, 200);
    EXPECT_FALSE(ctl.Group());
    Click(100, 150);
    Click(1000, 150, CtrlKey);
    ASSERT_TRUE(ctl.Group());
    ASSERT_EQ(scene->Groups.size(), 1u);
    TGRGroup* g = scene->Groups[0].get();
    EXPECT_EQ(a->Group, g);
    EXPECT_EQ(editor.Current, g);
    EXPECT_TRUE(ctl.UngroupEnabled());
    Click(3000, 3000);
    Click(1000, 150); // picks the new group
    EXPECT_EQ(editor.Current, g);

    ASSERT_TRUE(ctl.Ungroup());
    EXPECT_TRUE(scene->Groups.empty());
    EXPECT_EQ(a->Group, nullptr);
    EXPECT_EQ(b->Group, nullptr);
    EXPECT_EQ(editor.Current, nullptr);

    ctl.Undo();
    EXPECT_EQ(scene->Groups.size(), 1u);
    ctl.Undo();
    EXPECT_TRUE(scene->Groups.empty());
    EXPECT_EQ(scene->Objects.size(), 2u);
}

// Point-page commands fail with code 216 when no object is chosen, and a polyline keeps at least
// two points. Adding after point 0 inserts a PtLine halfway to the next point, (100 + 900) / 2 =
// 500, with point 0's colour, and moves the page to it. After the last point, the new one goes 100
// right and 100 down, to (1000, 200). Each successful edit is one undo step.
TEST_F(Controller, PointPageAddsAndDeletesPoints) {
    EXPECT_FALSE(ctl.AddPolyPoint());
    EXPECT_EQ(Errors().Code(), 216);
    auto* p = static_cast<TGRPolyLine*>(scene->AddObject(std::make_unique<TGRPolyLine>(100, 100, 255), true));
    p->Layer = editor.CurrentLayerPtr();
    p->Outline.back().SetXY(900, 100);
    p->Outline[0].Color = Rgb(1, 2, 3);
    p->BuildOutput();
    Click(150, 100);
    ASSERT_EQ(ctl.PointPage(), p);
    ctl.SetPolyPoint(0);
    EXPECT_FALSE(ctl.DeletePolyPoint()); // two points stay
    ASSERT_TRUE(ctl.AddPolyPoint());     // halfway to the next point
    ASSERT_EQ(p->Outline.size(), 3u);
    EXPECT_FLOAT_EQ(p->Outline[1].X, 500);
    EXPECT_EQ(p->Outline[1].PointType, PtLine);
    EXPECT_EQ(p->Outline[1].Color, Rgb(1, 2, 3));
    EXPECT_EQ(ctl.PointPageIndex(), 1);
    ctl.SetPolyPoint(2);
    ASSERT_TRUE(ctl.AddPolyPoint()); // after the last: 100 right and down
    EXPECT_FLOAT_EQ(p->Outline[3].X, 1000);
    EXPECT_FLOAT_EQ(p->Outline[3].Y, 200);
    ASSERT_TRUE(ctl.DeletePolyPoint());
    EXPECT_EQ(p->Outline.size(), 3u);
    EXPECT_EQ(ctl.PointPageIndex(), 2);
    EXPECT_EQ(scene->UndoCount, 3);
}

// The current layer cannot be deactivated, but selecting a row activates its layer. Moving row 0
// to 3 turns 0 1 2 3 4 into 1 2 3 0 4, and moving row 4 to 0 then gives 4 1 2 3 0. Row 5 is out of
// range, and selecting row 0 afterwards makes layer 4 current.
TEST_F(Controller, LayerListRules) {
    ctl.SelectLayerRow(2);
    EXPECT_EQ(editor.CurrentLayer, 2);
    EXPECT_FALSE(ctl.ToggleLayerActive(2)); // the current layer stays active
    EXPECT_TRUE(editor.Layers[2].Active);
    EXPECT_TRUE(ctl.ToggleLayerActive(3));
    EXPECT_FALSE(editor.Layers[3].Active);
    ctl.SelectLayerRow(3); // selecting a row activates its layer
    EXPECT_TRUE(editor.Layers[3].Active);

    ASSERT_TRUE(ctl.MoveLayerRow(0, 3));
    EXPECT_EQ(ctl.LayerRows(), (std::array<int32_t, 5>{1, 2, 3, 0, 4}));
    ASSERT_TRUE(ctl.MoveLayerRow(4, 0));
    EXPECT_EQ(ctl.LayerRows(), (std::array<int32_t, 5>{4, 1, 2, 3, 0}));
    EXPECT_FALSE(ctl.MoveLayerRow(0, 5));
    ctl.SelectLayerRow(0);
    EXPECT_EQ(editor.CurrentLayer, 4);
}

// The text tool puts a TGRText among the groups at the click, shows it on the text page, makes it
// Current and returns to Select. Placing the text and ApplyText take one undo step each.
TEST_F(Controller, TextToolPlacesATextOnTheTextPage) {
    ctl.SetTool(TEditorTool::Text);
    Click(600, 700);
    ASSERT_EQ(scene->Groups.size(), 1u);
    auto* t = dynamic_cast<TGRText*>(scene->Groups[0].get());
    ASSERT_TRUE(t);
    EXPECT_FLOAT_EQ(t->Position.X, 600);
    EXPECT_EQ(ctl.TextPage(), t);
    EXPECT_EQ(ctl.Tool(), TEditorTool::Select);
    EXPECT_EQ(editor.Current, t);
    EXPECT_TRUE(ctl.ApplyText(u"AB"));
    EXPECT_EQ(t->Text, u"AB");
    EXPECT_EQ(scene->UndoCount, 2);
}

// Paint is recorded on a canvas. The grip's four handles are filled squares of HandleSize, and the
// outline adds LineTo calls. A zoom drag in progress draws an XOR frame from the press at (100,
// 100) to the cursor's y of 400.
TEST_F(Controller, PaintDrawsHandlesAndRubberBands) {
    AddRect(1000, 1000, 400, 200);
    Click(1000, 1100);
    TRecordingCanvas canvas;
    ctl.Paint(canvas);
    size_t handles = 0;
    for (const auto& c : canvas.Calls)
        handles += c.op == TRecordingCanvas::Op::FillRect && c.c - c.a == TGrip::HandleSize &&
                   c.d - c.b == TGrip::HandleSize;
    EXPECT_EQ(handles, 4u);
    EXPECT_GT(canvas.CountOf(TRecordingCanvas::Op::LineTo), 0u);

    ctl.SetTool(TEditorTool::ZoomIn);
    ctl.MouseDown(TMouseButton::Left, None, 100, 100);
    ctl.MouseMove(None, 300, 400);
    TRecordingCanvas band;
    ctl.Paint(band);
    bool found = false;
    for (const auto& c : band.Calls)
        found |= c.op == TRecordingCanvas::Op::FrameRect && c.xorMode && c.a == 100 && c.d == 400;
    EXPECT_TRUE(found);
}

// Each subscription receives events while its handle lives and none after the handle is gone.
TEST_F(Controller, SubscriptionsEndWithTheirHandles) {
    int a = 0, b = 0;
    TSubscription sa = ctl.Events.Subscribe([&](TEditorEvent) { ++a; });
    {
        TSubscription sb = ctl.Events.Subscribe([&](TEditorEvent) { ++b; });
        ctl.SetTool(TEditorTool::Line);
        EXPECT_EQ(a, b);
        EXPECT_GT(b, 0);
    }
    const int before = b;
    ctl.SetTool(TEditorTool::Select);
    EXPECT_EQ(b, before);
    EXPECT_GT(a, before);
    // A handle that outlives its list is harmless.
    TSubscription late;
    {
        TObserverList<int> list;
        late = list.Subscribe([](int) {});
    }
    late.Reset();
}

// ---- palette ----

TEST(Palette, BuiltInColoursAndLayout) {
    // The palette starts with swatch 64 raised, and that swatch is white. IndexOf, ColumnOf and
    // RowOf map a column and row to an index and back. For a palette 200 pixels high, column 3 row
    // 0 starts at (22, 160). SwatchAt turns a pixel back into a swatch, giving -1 for the pixel at
    // x 1.
    TPalette p;
    EXPECT_EQ(p.Raised, 64);
    EXPECT_EQ(p.Colors[64], Rgb(255, 255, 255));
    struct Case {
        int column, row;
        TColor color;
    } cases[] = {
        {1, 0, Rgb(0, 0, 0)},      {2, 0, Rgb(56, 56, 56)},   {1, 1, Rgb(28, 0, 0)},
        {9, 2, Rgb(0, 255, 0)},    {9, 3, Rgb(0, 0, 255)},    {10, 0, Rgb(0, 28, 28)},
        {18, 1, Rgb(255, 0, 255)}, {13, 2, Rgb(113, 113, 0)}, {18, 3, Rgb(255, 113, 0)},
        {10, 3, Rgb(28, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.column << "/" << c.row);
        const int i = TPalette::IndexOf(c.column, c.row);
        EXPECT_EQ(TPalette::ColumnOf(i), c.column);
        EXPECT_EQ(TPalette::RowOf(i), c.row);
        EXPECT_EQ(p.Colors[size_t(i)], c.color);
    }
    int l, t, r, b;
    TPalette::SwatchRect(TPalette::IndexOf(3, 0), 200, l, t, r, b);
    EXPECT_EQ(l, 22);
    EXPECT_EQ(t, 160);
    EXPECT_EQ(TPalette::SwatchAt(25, 165, 200), TPalette::IndexOf(3, 0));
    EXPECT_EQ(TPalette::SwatchAt(25, 195, 200), TPalette::IndexOf(3, 3));
    EXPECT_EQ(TPalette::SwatchAt(1, 165, 200), -1);
}

// ReadFromBytes takes the raised index first and then one decimal colour per line, accepting CRLF.
// Short files fill the first swatches and leave the rest at their defaults, and an out-of-range
// index raises no swatch. Non-numeric, negative or over-24-bit values fail and leave Raised at 64.
// A file over MaxFileSize fails and leaves the loaded palette as it was.
TEST(Palette, FilesRoundTripAndBadFilesChangeNothing) {
    ScratchDir dir;
    TPalette p;
    p.Colors[5] = Rgb(1, 2, 3);
    p.Raised = 5;
    ASSERT_TRUE(p.SaveToFile(dir / "mine.kvp"));
    TPalette q;
    ASSERT_TRUE(q.LoadFromFile(dir / "mine.kvp"));
    EXPECT_EQ(q.Colors, p.Colors);
    EXPECT_EQ(q.Raised, 5);

    struct Case {
        const char* text;
        bool ok;
        int32_t raised;
        TColor first;
    } cases[] = {
        {"3\n255\n", true, 3, 255},           // short files fill the first swatches
        {"99\r\n65280\r\n", true, -1, 65280}, // an invalid swatch raises none
        {"-1\n", true, -1, 0},
        {"", false, 64, 0},
        {"x\n1\n", false, 64, 0},
        {"1\n16777216\n", false, 64, 0}, // not a colour
        {"1\n-5\n", false, 64, 0},
        {"1\n12abc\n", false, 64, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TPalette r;
        const std::string s = c.text;
        const TResult res = r.ReadFromBytes(reinterpret_cast<const uint8_t*>(s.data()), s.size(), "t.kvp");
        EXPECT_EQ(bool(res), c.ok);
        EXPECT_EQ(r.Raised, c.raised);
        EXPECT_EQ(r.Colors[0], c.first);
        if (c.ok) {
            EXPECT_EQ(r.Colors[1], TPalette::DefaultColor(1));
        }
    }
    std::string big(TPalette::MaxFileSize + 1, '1');
    WriteBytes(dir / "big.kvp", std::vector<uint8_t>(big.begin(), big.end()));
    EXPECT_FALSE(q.LoadFromFile(dir / "big.kvp"));
    EXPECT_EQ(q.Raised, 5);
}

// With the accent button down, a palette click sets the current object's accent colour, releases
// the button and leaves the raised swatch. Changing a swatch's colour does not change the draw
// colour; clicking the swatch does, and it recolours the current object too. Loading a palette
// selects its stored raised swatch, as a click would.
TEST_F(Controller, PaletteClicksGoToTheAccentOrTheDrawColour) {
    TGRObj* r = AddRect(100, 100, 200, 200);
    Click(100, 150);
    const int red = TPalette::IndexOf(9, 1);
    ctl.SetAccentButtonDown(true);
    ctl.PaletteClick(red);
    EXPECT_FALSE(ctl.AccentButtonDown());
    EXPECT_EQ(r->AccentColor, int32_t(Rgb(255, 0, 0)));
    EXPECT_EQ(ctl.Palette().Raised, TPalette::StartSwatch);

    ctl.SetSwatchColor(0, Rgb(9, 9, 9)); // a double click: the drawing colour stays
    EXPECT_EQ(editor.DrawColor, Rgb(255, 255, 255));
    ctl.PaletteClick(0);
    EXPECT_EQ(editor.DrawColor, Rgb(9, 9, 9));
    EXPECT_EQ(r->Color, Rgb(9, 9, 9));

    ASSERT_TRUE(ctl.SavePalette(dir / "p.kvp"));
    ctl.SetSwatchColor(7, Rgb(7, 7, 7));
    ctl.PaletteClick(7);
    ASSERT_TRUE(ctl.LoadPalette(dir / "p.kvp")); // chooses the stored swatch as by a click
    EXPECT_EQ(ctl.Palette().Raised, 0);
    EXPECT_EQ(editor.DrawColor, Rgb(9, 9, 9));
}

// OpenFrame turns the editor to one frame of a document's scene list, and the editor's own
// document gets its first scene when opened. Constructing other took over editor.Scenes, so own's
// list is put back first so that the next OpenFrame has to switch. An index past the end, or a
// document of another editor, is refused and leaves the editor as it was.
TEST(EditorFrames, OpeningAFrameOfATabTurnsTheEditorToIt) {
    TEditorProg editor;
    TEditorController& ctl = *editor.Controller;
    TDisplayableObject own(&editor);
    // The editor's own document starts without frames and gets its first one when shown.
    ASSERT_TRUE(own.Scenes->empty());
    EXPECT_TRUE(ctl.OpenFrame(own, 0));
    ASSERT_EQ(own.Scenes->size(), 1u);
    EXPECT_EQ(editor.CurrentScene(), (*own.Scenes)[0].get());

    TDisplayableObject other(&editor); // makes its own scene list the editor's
    editor.Scenes = own.Scenes;
    other.Scenes->push_back(std::make_unique<TGRScene>(&editor));
    other.Scenes->push_back(std::make_unique<TGRScene>(&editor));
    EXPECT_TRUE(ctl.OpenFrame(other, 1));
    EXPECT_EQ(editor.Scenes, other.Scenes);
    EXPECT_EQ(editor.CurrentScene(), (*other.Scenes)[1].get());
    // A frame that is not there, and a tab of another editor, change nothing.
    EXPECT_FALSE(ctl.OpenFrame(other, 2));
    EXPECT_EQ(editor.CurrentScene(), (*other.Scenes)[1].get());
    TEditorProg second;
    TDisplayableObject foreign(&second);
    EXPECT_FALSE(ctl.OpenFrame(foreign, 0));
    EXPECT_EQ(editor.Scenes, other.Scenes);
    EXPECT_TRUE(ctl.OpenFrame(own, 0));
    EXPECT_EQ(editor.CurrentScene(), (*own.Scenes)[0].get());
}

} // namespace
} // namespace corva::test
