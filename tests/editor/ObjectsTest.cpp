/*
 * Tests the editor's shape objects. They check how each object turns its outline into output
 * points with repeat counts, blank moves, accents and path positions. They also cover colour
 * ranges, hit distances, freehand capture, transforms, groups, lines drawn from native frames,
 * chunk save and load, and drawing on a canvas. Most tests build one object, call BuildOutput and
 * inspect OutputPoints. Where the expected counts depend on repeat settings, the test sets them
 * through Settings() first.
 */
#include <cmath>

#include "core/Chunks.h"
#include "core/Frame.h"
#include "editor/Shapes.h"
#include "tests/editor/EditorTestSupport.h"

namespace corva::test {
namespace {

using Objects = EditorTest;

// Counts the points the object actually emits: each output point once plus its Repeats. For
// example, a rectangle with 46 output points and 70 emissions carries 24 repeats in all.
int Emissions(const TGRObj& o) {
    int n = 0;
    for (const TGRPoint& p : o.OutputPoints)
        n += p.Repeats + 1;
    return n;
}

TEST_F(Objects, HorizontalLineIsSampledAtPointSpacing) {
    // With no start or end repeats, every count below comes from sampling and corners alone.
    Settings().startrep = 0;
    Settings().endrep = 0;
    TGRLine line(1000, 2000, 2000, 2000, Rgb(255, 0, 0));
    line.BuildOutput();
    const auto& out = line.OutputPoints;
    // There are 13 points: the blank move, the start vertex, nine points every 100 units from 1100
    // to 1900, the end vertex, and the final point at 2000. For example, k = 2 gives 1000 + 100 ×
    // 1 = 1100.
    ASSERT_EQ(out.size(), 13u);
    EXPECT_EQ(out[0].PointType, PtBlank);
    EXPECT_EQ(out[1].PointType, PtVertex);
    EXPECT_TRUE(out[1].OnOutline);
    for (int k = 2; k <= 10; ++k) {
        EXPECT_EQ(out[size_t(k)].PointType, PtLine);
        EXPECT_FLOAT_EQ(out[size_t(k)].X, 1000.0f + 100.0f * float(k - 1));
    }
    EXPECT_EQ(out[11].PointType, PtVertex);
    EXPECT_EQ(out[11].Repeats, 4); // ends the last segment
    EXPECT_FLOAT_EQ(out[12].X, 2000);
    EXPECT_EQ(out[12].Repeats, 0);
    EXPECT_EQ(line.MinX, 1000);
    EXPECT_EQ(line.MaxX, 2000);
}

// With the 100-unit spacing, 140 is 1.4 steps and rounds to 1, adding no interior point. 150 is
// 1.5 steps and rounds to 2, adding one. A zero-length line adds none. Four points make up a bare
// segment.
TEST_F(Objects, SegmentStepsRoundToNearest) {
    struct Case {
        float length;
        size_t interpolated;
    } cases[] = {{140, 0}, {150, 1}, {0, 0}};
    for (const Case& c : cases) {
        TGRLine line(100, 100, 100 + c.length, 100, 0);
        line.BuildOutput();
        EXPECT_EQ(line.OutputPoints.size(), 4 + c.interpolated) << c.length;
    }
}

TEST_F(Objects, RectangleOutputAndCorners) {
    TGRRect r(1000, 1000, 1000, 1000, Rgb(0, 0, 255));
    r.BuildOutput();
    // The outline closes on itself: its fifth point repeats the first.
    ASSERT_EQ(r.Outline.size(), 5u);
    EXPECT_FLOAT_EQ(r.Outline[4].X, r.Outline[0].X);
    EXPECT_FLOAT_EQ(r.Outline[4].Y, r.Outline[0].Y);
    EXPECT_EQ(r.OutputPoints.size(), 46u);
    EXPECT_EQ(Emissions(r), 70);
    EXPECT_EQ(r.OutputPoints[0].Repeats, 4);
    EXPECT_EQ(r.OutputPoints[11].Repeats, 4); // first corner: 90 degrees earn (4 + 4) / 2

    Settings().maxrep = 2; // the cap wins over the turn
    // The corner factor is raised to 6 so that the turn alone would ask for more than the cap of
    // 2.
    Settings().cornerfactor = 6.0;
    r.BuildOutput();
    EXPECT_EQ(r.OutputPoints[11].Repeats, 2);
}

// A polyline left with one outline point becomes three vertices of 16 repeats each, followed by a
// blank with 4.
TEST_F(Objects, SinglePointObject) {
    TGRPolyLine p(500, 600, 0);
    p.Outline.resize(1);
    p.BuildOutput();
    ASSERT_EQ(p.OutputPoints.size(), 4u);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(p.OutputPoints[size_t(k)].PointType, PtVertex);
        EXPECT_EQ(p.OutputPoints[size_t(k)].Repeats, 16);
    }
    EXPECT_EQ(p.OutputPoints[3].PointType, PtBlank);
    EXPECT_EQ(p.OutputPoints[3].Repeats, 4);
}

TEST_F(Objects, AccentEmissions) {
    // Start repeats are zeroed so that only the accent adds points and repeats.
    Settings().startrep = 0;
    TGRLine line(0, 0, 200, 0, Rgb(0, 255, 0));
    line.Accent = 3;
    line.AccentColor = 0;
    line.BuildOutput();
    // blank start, A, accent, middle, accent, B, final
    ASSERT_EQ(line.OutputPoints.size(), 7u);
    EXPECT_EQ(line.OutputPoints[2].PointType, PtBlank);
    EXPECT_EQ(line.OutputPoints[2].Repeats, 2);
    EXPECT_EQ(line.OutputPoints[4].PointType, PtBlank);

    // With a non-zero accent colour, the accent points are drawn as line points in their own
    // colour. This adds two points: 9 here against 7 before.
    line.AccentColor = 255;
    line.BuildOutput();
    ASSERT_EQ(line.OutputPoints.size(), 9u);
    EXPECT_EQ(line.OutputPoints[2].PointType, PtLine);
    EXPECT_EQ(line.OutputPoints[2].Color, 255u);
    EXPECT_TRUE(line.OutputPoints[2].OwnColor);
    EXPECT_EQ(line.OutputPoints[2].Repeats, 2);
    EXPECT_EQ(line.OutputPoints[3].Repeats, 0);
}

TEST_F(Objects, PreviewOffsetShiftsOutputNotOutline) {
    TGRRect r(100, 100, 300, 300, 0);
    r.BuildOutput();
    const auto before = r.OutputPoints;
    // The offset moves every output point by (10, -5). The outline keeps its place, and Previewing
    // stays false.
    r.SetPreviewOffset(10, -5);
    ASSERT_EQ(r.OutputPoints.size(), before.size());
    for (size_t k = 0; k < before.size(); ++k) {
        EXPECT_FLOAT_EQ(r.OutputPoints[k].X, before[k].X + 10);
        EXPECT_FLOAT_EQ(r.OutputPoints[k].Y, before[k].Y - 5);
    }
    EXPECT_FLOAT_EQ(r.Outline[0].X, 100);
    EXPECT_FALSE(r.Previewing);
}

TEST_F(Objects, EllipseOutlineAndPathPositions) {
    TGREllipse e(2000, 2000, 100, 100, Rgb(1, 2, 3));
    e.BuildOutput();
    ASSERT_EQ(e.Outline.size(), 9u); // 6 raised to 9
    EXPECT_NEAR(e.Outline[0].X, e.Outline[8].X, 1e-3);
    // The outline starts at the left of the ellipse: centre 2000 minus radius 100 gives 1900.
    EXPECT_NEAR(e.Outline[0].X, 1900, 1e-3);
    const size_t n = e.OutputPoints.size();
    EXPECT_EQ(e.OutputPoints[1].PointType, PtLine); // segment starts are line points
    // Path positions are spread evenly over 65536 with integer division. For example, 40 steps
    // would give 65536 / 40 = 1638 per step, and 65520 at the last point.
    EXPECT_EQ(e.OutputPoints[n - 1].PathPos, uint32_t(n - 1) * (65536 / uint32_t(n - 1)));
    // A zero Y radius takes the X radius, so the circle is round.
    TGREllipse circle(0, 0, 50, 0, 0);
    EXPECT_FLOAT_EQ(circle.RadiusY, 50);
}

TEST_F(Objects, BeamIsThreePointsAtItsSpot) {
    TGRBeam b(300, 400, Rgb(9, 9, 9));
    // With accent 2, the middle point carries 7 repeats.
    b.Accent = 2;
    b.BuildOutput();
    ASSERT_EQ(b.OutputPoints.size(), 3u);
    EXPECT_EQ(b.OutputPoints[0].PointType, PtBlank);
    EXPECT_EQ(b.OutputPoints[1].Repeats, 7);
    EXPECT_EQ(b.OutputPoints[1].PathPos, 1u);
    EXPECT_EQ(b.MinX, 300);
    EXPECT_EQ(b.MaxY, 400);
}

TEST_F(Objects, ColorRanges) {
    const uint32_t red = Rgb(255, 0, 0), blue = Rgb(0, 0, 255);
    TGRLine o(0, 0, 1, 1, red);
    o.SetColorRange(0, 65535, red);
    // Positions hold the segment in their upper 16 bits. Placing blue 100–200 inside a full red
    // range splits the red into 0–100 and 200 onward, and the blue range is appended after them.
    o.SetColorRange(100, 200, blue);
    const auto& infos = o.ColorInfos.at(0).Infos;
    ASSERT_EQ(infos.size(), 3u);
    EXPECT_EQ(infos[0].EndPos, 100u);
    EXPECT_EQ(infos[1].StartPos, 200u);
    EXPECT_EQ(infos[1].Color, red);
    EXPECT_EQ(infos[2].StartPos, 100u);
    EXPECT_EQ(infos[2].Color, blue);
    EXPECT_EQ(o.ColorAt(150), blue);
    EXPECT_EQ(o.ColorAt(250), red);
    EXPECT_EQ(o.ColorAt(0x10000 | 150), red); // another segment: the object's colour

    // Touching ranges of the same colour merge: 100–200 and 200–300 become one range from 100 to
    // 300.
    TGRLine e(0, 0, 1, 1, red);
    e.SetColorRange(100, 200, blue);
    e.SetColorRange(200, 300, blue);
    ASSERT_EQ(e.ColorInfos[0].Infos.size(), 1u);
    EXPECT_EQ(e.ColorInfos[0].Infos[0].EndPos, 300u);
    // A range reaching into the next segment runs to the end of this one.
    e.SetColorRange(0x20000 | 10, 0x30000 | 5, blue);
    EXPECT_EQ(e.ColorAt(0x20000 | 60000), blue);

    // Setting a plain colour drops every range.
    e.SetColor(Rgb(0, 255, 0));
    EXPECT_TRUE(e.ColorInfos.empty());
    EXPECT_EQ(e.ColorAt(150), Rgb(0, 255, 0));
}

TEST_F(Objects, DistanceAndNearestPoint) {
    TGRRect r(0, 0, 100, 100, 0);
    r.BuildOutput();
    // The distance is taken to the rectangle's outline: 10 from a point just above the top edge, 5
    // from a point just inside the far corner. An empty object or group reports 4095.
    EXPECT_NEAR(r.DistanceTo(50, -10), 10, 1e-3);
    EXPECT_EQ(r.NearestPoint, 0);
    EXPECT_NEAR(r.DistanceTo(95, 95), 5, 1e-3);
    EXPECT_EQ(r.NearestPoint, 2);
    TGRObj empty;
    EXPECT_FLOAT_EQ(empty.DistanceTo(1, 1), 4095);
    TGRGroup g;
    EXPECT_FLOAT_EQ(g.DistanceTo(1, 1), 4095);
}

TEST_F(Objects, FreehandSpacedGainsPointsPastSpacing) {
    // Mouse samples arrive every 10 units. Each fixed point lands 110 past the previous one, and
    // the last outline point follows the mouse to 350.
    TGRPolyLine p(0, 0, 0, TGRPolyLine::ModeFreehandSpaced);
    for (int x = 10; x <= 350; x += 10)
        p.SetFrame(0, 0, float(x), 0);
    // fixed points at 0, 110, 220, 330 and the one that follows the mouse
    ASSERT_EQ(p.Outline.size(), 5u);
    EXPECT_FLOAT_EQ(p.Outline[1].X, 110);
    EXPECT_FLOAT_EQ(p.Outline[4].X, 350);
}

TEST_F(Objects, FreehandTimedUsesTheClock) {
    uint32_t now = 1000;
    auto saved = EditorTickMs;
    // The clock is replaced with a test-controlled value so the timed mode can be driven without
    // waiting; it is restored at the end.
    EditorTickMs = [&] { return now; };
    TGRPolyLine p(0, 0, 0, TGRPolyLine::ModeFreehandTimed);
    now += 150;
    p.SetFrame(0, 0, 10, 0);
    EXPECT_EQ(p.Outline.size(), 2u);
    now += 100;
    p.SetFrame(0, 0, 20, 0);
    EXPECT_EQ(p.Outline.size(), 3u);
    EditorTickMs = saved;
}

TEST_F(Objects, ShapesFromDraggedRectangles) {
    TGREllipse e;
    // Dragging from x 100 by -200 gives the box -100 to 100, with centre 0 and X radius 100. The
    // height of 100 gives a Y radius of 50.
    e.SetFrame(100, 100, -200, 100);
    EXPECT_FLOAT_EQ(e.Position.X, 0);
    EXPECT_FLOAT_EQ(e.RadiusX, 100);
    EXPECT_FLOAT_EQ(e.RadiusY, 50);
    TGRBSpline b(0, 0, 0);
    b.AddVertex(0, 0, 100, 100);
    // The drag moves the last control point to x 200. The curve is sampled into 12 outline points.
    b.SetFrame(0, 0, 200, 0);
    ASSERT_EQ(b.Curve.NumberOfPoints(), 3);
    EXPECT_FLOAT_EQ(b.Curve.FGetPoint(3).X, 200);
    EXPECT_EQ(b.Outline.size(), 12u);
    EXPECT_NEAR(b.Outline.front().X, 0, 1e-3);  // the curve starts on the first control point
    EXPECT_NEAR(b.Outline.back().X, 200, 1e-3); // and ends on the last
}

TEST_F(Objects, TransformKeepsSignsAndRadii) {
    // The expected numbers show this transformation doubling x and halving y. A negative width
    // stays negative (-10 becomes -20), and an ellipse's radii scale the same way: 10 becomes 20
    // and 5.
    TTransformation mirror(TVector(0, 0, 0, 1), TVector(100, 100, 1, 1), TVector(0, 0, 0, 1),
                           TVector(200, 50, 1, 1));
    TGRRect r(10, 10, -10, 20, 0);
    r.Transform(mirror);
    EXPECT_FLOAT_EQ(r.Position.X, 20);
    EXPECT_FLOAT_EQ(r.Width, -20);
    EXPECT_FLOAT_EQ(r.Height, 10);
    TGREllipse e(50, 50, 10, 10, 0);
    e.Transform(mirror);
    EXPECT_FLOAT_EQ(e.RadiusX, 20);
    EXPECT_FLOAT_EQ(e.RadiusY, 5);
}

TEST_F(Objects, GroupMembershipAndBounds) {
    TGRGroup empty;
    empty.UpdateBounds();
    // A group with no members reports bounds of -100.
    EXPECT_EQ(empty.MinX, -100);
    EXPECT_EQ(empty.MaxY, -100);

    TGRRect a(0, 0, 100, 100, 0), b(200, 300, 50, 50, 0);
    TGRGroup g, other, temp(true);
    other.AddMember(&a);
    // Adding a member to a second group takes it out of the first.
    g.AddMember(&a);
    EXPECT_EQ(a.Group, &g);
    EXPECT_TRUE(other.Members.empty());
    temp.AddMember(&a); // a selection holds it without taking it from its group
    EXPECT_EQ(a.Group, &g);
    EXPECT_EQ(a.Container, &temp);
    g.AddMember(&b);
    g.BuildOutput();
    // The bounds span both rectangles: a covers 0 to 100, and b covers 200 to 250 in x and 300 to
    // 350 in y.
    EXPECT_EQ(g.MinX, 0);
    EXPECT_EQ(g.MaxX, 250);
    EXPECT_EQ(g.MaxY, 350);
    g.SetAccent(3);
    EXPECT_EQ(g.GetAccent(), 3);
    // The box 0..250 × 0..350 is stretched onto 0..500 × 0..700, a factor of 2 on each axis, so
    // b's corner moves from (200, 300) to (400, 600).
    g.SetFrame(0, 0, 500, 700); // stretch the group's box onto a larger one
    EXPECT_NEAR(b.Position.X, 400, 1e-3);
    EXPECT_NEAR(b.Position.Y, 600, 1e-3);
    g.RemoveMember(&a);
    temp.RemoveMember(&a);
    EXPECT_EQ(a.Group, nullptr);
    EXPECT_EQ(g.IndexOfMember(&b), 0);
}

TEST_F(Objects, RemovingTheLastMemberFreesTheGroup) {
    TGRScene scene;
    TGRObj* r = scene.AddObject(std::make_unique<TGRRect>(0, 0, 10, 10, 0), false);
    TGRGroup* g = scene.AddGroup(std::make_unique<TGRGroup>());
    g->AddMember(r);
    const size_t groupsBefore = AllGroups().size();
    // Removing the last member deletes the group from its scene and from the global group list.
    g->RemoveMember(r);
    EXPECT_TRUE(scene.Groups.empty());
    EXPECT_EQ(AllGroups().size(), groupsBefore - 1);
    EXPECT_EQ(r->Group, nullptr);
}

TEST_F(Objects, NativeLineExpandedAndMoved) {
    auto f = MakeFrame({{0, 10, 10}, {1, 20.4f, 30}, {1, 40, 50}});
    TGRNativeLine n(f.get(), 1, 2);
    n.BuildOutput();
    // A collapsed native line has no output points. Its bounds come from frame points 1 and 2: x
    // 20.4 reports as 20, and the largest y is 50.
    EXPECT_TRUE(n.OutputPoints.empty()); // drawn straight from the frame
    EXPECT_EQ(n.MinX, 20);
    EXPECT_EQ(n.MaxY, 50);
    n.Expanded = true;
    n.BuildOutput();
    ASSERT_EQ(n.OutputPoints.size(), 2u);
    EXPECT_EQ(n.OutputPoints[0].Color, Rgb(0, 255, 0));
    // Adding 0.2 to 20.4 gives 20.6, which is stored as 21. Frame point 0 lies outside the line's
    // range and is not moved.
    n.MoveBy(0.2f, 1, false);
    EXPECT_FLOAT_EQ(f->Points[1].X, 21); // rounded to whole units
    EXPECT_FLOAT_EQ(f->Points[0].X, 10); // outside the range
    EXPECT_EQ(n.PointCount(), 2);
    EXPECT_NEAR(n.DistanceTo(21, 31), 0, 1e-3);
    // NearestPoint is an index into the frame, not into the outline.
    EXPECT_EQ(n.NearestPoint, 1); // a frame index
}

// Every class writes its chunk and reads it back with the same shape.
TEST_F(Objects, ChunkRoundTrip) {
    auto frame = MakeFrame({{1, 0, 0}, {1, 5, 5}, {1, 9, 9}});
    std::vector<std::unique_ptr<TGRObj>> objs;
    objs.push_back(std::make_unique<TGRRect>(10, 20, 30, -40, Rgb(1, 2, 3)));
    objs.push_back(std::make_unique<TGREllipse>(100, 200, 30, 40, 5));
    objs.push_back(std::make_unique<TGRLine>(1, 2, 3, 4, 6));
    auto poly = std::make_unique<TGRPolyLine>(7, 8, 9);
    poly->AddRelativePoint(10, 10, true, 2000);
    objs.push_back(std::move(poly));
    auto spline = std::make_unique<TGRBSpline>(50, 60, 7);
    spline->AddVertex(0, 0, 70, 80);
    objs.push_back(std::move(spline));
    auto native = std::make_unique<TGRNativeLine>(frame.get(), 1, 2);
    native->Reserved = 7;
    objs.push_back(std::move(native));
    objs.push_back(std::make_unique<TGRBeam>(5, 6, 7));
    // These are the expected payload lengths for each class in order. The polyline and spline
    // sizes grow per point, by 24 and 8 bytes, across their three points.
    const size_t lengths[] = {52, 52, 60, 40 + 24 * 3, 40 + 8 * 3, 45, 36};

    for (size_t i = 0; i < objs.size(); ++i) {
        TGRObj& o = *objs[i];
        o.LayerIndex = 3;
        o.GroupIndex = 1000002; // stored with the mark, read back reduced
        TChunkWriter w;
        ASSERT_TRUE(o.SaveToStream(w));
        TChunkReader r(w.Data);
        r.ReadHeader();
        EXPECT_EQ(r.Length(), lengths[i]) << i;
        std::unique_ptr<TGRObj> back = o.Create();
        // A native line reads its points from a frame, so it needs its source frame set before
        // loading.
        if (auto* n = dynamic_cast<TGRNativeLine*>(back.get())) n->SourceFrame = frame.get();
        ASSERT_TRUE(back->LoadFromStream(r.Payload(), nullptr)) << i;
        back->BuildOutput();
        o.BuildOutput();
        EXPECT_EQ(back->LayerIndex, 3);
        EXPECT_EQ(back->GroupIndex, 2);
        EXPECT_EQ(back->Color, o.Color);
        ASSERT_EQ(back->Outline.size(), o.Outline.size()) << i;
        for (size_t k = 0; k < o.Outline.size(); ++k) {
            EXPECT_NEAR(back->Outline[k].X, o.Outline[k].X, 1e-3) << i;
            EXPECT_NEAR(back->Outline[k].Y, o.Outline[k].Y, 1e-3) << i;
            EXPECT_EQ(back->Outline[k].PointType, PtVertex) << i; // types are not stored
        }
    }
}

TEST_F(Objects, BadPayloadsAreRefused) {
    // Writes a chunk: the given doubles, then two 32-bit integers and a 32-bit unsigned field,
    // then the point count, then the given number of zero bytes.
    auto load = [](int32_t tag, const std::vector<double>& fields, uint32_t count, size_t extra) {
        TChunkWriter w;
        w.BeginChunk(tag);
        for (double v : fields)
            w.WriteF64(v);
        w.WriteI32(0), w.WriteI32(-1), w.WriteU32(0);
        w.WriteU32(count);
        w.WriteZeros(extra);
        w.EndChunk();
        TChunkReader r(w.Data);
        r.ReadHeader();
        TGRPolyLine p;
        bool ok = p.LoadFromStream(r.Payload(), nullptr);
        return std::make_pair(ok, p.Outline.size());
    };
    // A count of one million followed by only 48 bytes still loads, with two outline points.
    EXPECT_EQ(load(TagPolyLine, {1, 2, 3}, 1000000, 48), std::make_pair(true, size_t(2)));
    // A non-finite or huge coordinate in the common fields makes the load fail.
    EXPECT_FALSE(load(TagPolyLine, {NAN, 2, 3}, 0, 0).first);
    EXPECT_FALSE(load(TagPolyLine, {1e30, 2, 3}, 0, 0).first);
    EXPECT_FALSE(load(TagPolyLine, {1, 2}, 0, 0).first); // common fields cut short
}

TEST_F(Objects, CloneCopiesShapeAndColours) {
    TGRRect r(1, 2, 3, 4, Rgb(1, 1, 1));
    r.SetColorRange(0, 100, Rgb(2, 2, 2));
    r.Accent = 2;
    // The clone is marked as a copy with index -2, and it keeps the shape, the colour ranges and
    // the accent.
    auto c = r.Clone(nullptr);
    auto* rc = dynamic_cast<TGRRect*>(c.get());
    ASSERT_NE(rc, nullptr);
    EXPECT_TRUE(rc->IsCopy);
    EXPECT_EQ(rc->Index, -2);
    EXPECT_FLOAT_EQ(rc->Height, 4);
    EXPECT_EQ(rc->ColorAt(50), Rgb(2, 2, 2));
    EXPECT_EQ(rc->Accent, 2);
}

TEST_F(Objects, DrawingGoesThroughTheCanvas) {
    TRecordingCanvas canvas, preview;
    TGRScreen screen;
    screen.Canvas = &canvas;
    screen.Preview = &preview;
    TGRLine line(0, 0, 100, 0, Rgb(255, 0, 0));
    line.BuildOutput();
    // A normal draw makes one LineTo for the segment, a marker rectangle for each outline point, a
    // pixel for each output point, and a LineTo on the preview canvas.
    line.Draw(screen, false, false);
    EXPECT_EQ(canvas.CountOf(TRecordingCanvas::Op::LineTo), 1u);
    EXPECT_EQ(canvas.CountOf(TRecordingCanvas::Op::FrameRect), 2u); // a marker per outline point
    EXPECT_EQ(canvas.CountOf(TRecordingCanvas::Op::SetPixel), line.OutputPoints.size());
    EXPECT_EQ(preview.CountOf(TRecordingCanvas::Op::LineTo), 1u);

    TRecordingCanvas xorCanvas;
    screen.Canvas = &xorCanvas;
    // An XOR draw makes only the line, in XOR mode, with no pixels.
    line.Draw(screen, true, false);
    ASSERT_EQ(xorCanvas.CountOf(TRecordingCanvas::Op::LineTo), 1u);
    EXPECT_EQ(xorCanvas.CountOf(TRecordingCanvas::Op::SetPixel), 0u);
    for (const auto& c : xorCanvas.Calls)
        if (c.op == TRecordingCanvas::Op::LineTo) {
            EXPECT_TRUE(c.xorMode);
        }

    TLayer hidden;
    hidden.Visible = false;
    // On a hidden layer nothing at all reaches the canvas.
    line.Layer = &hidden;
    TRecordingCanvas none;
    screen.Canvas = &none;
    line.Draw(screen, false, false);
    EXPECT_TRUE(none.Calls.empty());
}

} // namespace
} // namespace corva::test
