// The frame editor's window with real widgets, offscreen: tools and commands by their buttons,
// shapes drawn with the mouse on the canvas, and the rendered frame checked against the drag.
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>

#include "../core/TestSupport.h"
#include "core/Frame.h"
#include "core/Settings.h"
#include "editor/DisplayableObject.h"
#include "editor/EditorProg.h"
#include "editor/Shapes.h"
#include "gui/EditorView.h"
#include "gui/MainWindow.h"

using namespace corva;

namespace {

// Starts inverted at plus and minus 1e9, so the first visible point sets all four bounds; with no
// visible point the box stays inverted and Visible is 0.
struct TBox {
    float MinX = 1e9f, MinY = 1e9f, MaxX = -1e9f, MaxY = -1e9f;
    int Visible = 0;
};

// The bounds of the visible points of the rendered frame.
TBox VisibleBounds(TGRScene& scene) {
    TBox b;
    TFrameObj* f = scene.Render();
    // Points with status 0 are skipped, so only visible points shape the box.
    for (int i = 0; i < f->Count; ++i) {
        const TFramePoint& p = f->Points[size_t(i)];
        if (p.Status == 0) continue;
        ++b.Visible;
        b.MinX = std::min(b.MinX, p.X), b.MaxX = std::max(b.MaxX, p.X);
        b.MinY = std::min(b.MinY, p.Y), b.MaxY = std::max(b.MaxY, p.Y);
    }
    return b;
}

class EditorWindow : public ::testing::Test {
protected:
    void SetUp() override {
        // Settings() is shared by the whole process, so both flags are set before the form is
        // built in every test.
        Settings().autolocktools = false;
        Settings().noreturn = false;
        editor.SetTempFolder(dir.Path().string());
        form = std::make_unique<gui::TEditorForm>(editor);
        form->resize(640, 520);
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        // Showing frame 0 of own gives the editor the current scene that the tests draw into.
        ASSERT_TRUE(form->ShowFrame(&own, 0));
        scene = editor.CurrentScene();
        ASSERT_TRUE(scene);
        canvas = form->Canvas();
    }

    float Fx(int px) const { return ctl().View().ToFrameX(px); }
    float Fy(int py) const { return ctl().View().ToFrameY(py); }
    // One pixel in frame units: the precision a mouse drag has.
    float Pixel() const { return float(ctl().View().UnitsPerPixelX()) + 0.5f; }
    TEditorController& ctl() const { return *editor.Controller; }

    void Tool(const char* name) { QTest::mouseClick(form->Button(name), Qt::LeftButton); }
    // The press, a move through the midpoint, a move to the end and the release arrive as separate
    // events, so the canvas sees a drag in progress before it ends.
    void Drag(QPoint a, QPoint b, Qt::KeyboardModifiers m = {}) {
        QTest::mousePress(canvas, Qt::LeftButton, m, a);
        QTest::mouseMove(canvas, (a + b) / 2);
        QTest::mouseMove(canvas, b);
        QTest::mouseRelease(canvas, Qt::LeftButton, m, b);
    }
    void Click(QPoint p, Qt::MouseButton button = Qt::LeftButton) {
        // The move comes first so the canvas has the pointer position before the press.
        QTest::mouseMove(canvas, p);
        QTest::mousePress(canvas, button, {}, p);
        QTest::mouseRelease(canvas, button, {}, p);
    }
    // Each bound may differ from the pixel's frame position by up to Pixel().
    void ExpectBounds(const TBox& b, QPoint a, QPoint c) {
        EXPECT_NEAR(b.MinX, Fx(a.x()), Pixel());
        EXPECT_NEAR(b.MinY, Fy(a.y()), Pixel());
        EXPECT_NEAR(b.MaxX, Fx(c.x()), Pixel());
        EXPECT_NEAR(b.MaxY, Fy(c.y()), Pixel());
    }
    QImage Grab() { return canvas->grab().toImage(); }

    test::ScratchDir dir;
    TEditorProg editor;
    TDisplayableObject own{&editor};
    std::unique_ptr<gui::TEditorForm> form;
    TGRScene* scene = nullptr;
    gui::TEditorCanvas* canvas = nullptr;
};

TEST_F(EditorWindow, ShapesDrawnByMouseRenderWhereTheyWereDrawn) {
    // The surface is the square the scroll box holds.
    EXPECT_EQ(canvas->width(), canvas->height());
    // The canvas is square and takes the shorter side of the scroll box.
    EXPECT_EQ(canvas->width(), std::min(form->ScrollBox()->width(), form->ScrollBox()->height()));

    Tool("Rectangle");
    EXPECT_TRUE(form->Button("Rectangle")->isChecked());
    Drag({40, 50}, {140, 110});
    ASSERT_EQ(scene->Objects.size(), 1u);
    ASSERT_TRUE(dynamic_cast<TGRRect*>(scene->Objects[0].get()));
    ExpectBounds(VisibleBounds(*scene), {40, 50}, {140, 110});
    // One object, then back to Select.
    EXPECT_TRUE(form->Button("Select")->isChecked());

    scene->Clear();
    Tool("Ellipse");
    Drag({200, 200}, {300, 260});
    ASSERT_EQ(scene->Objects.size(), 1u);
    ExpectBounds(VisibleBounds(*scene), {200, 200}, {300, 260});

    scene->Clear();
    Tool("PolyLine");
    // The polyline tool adds a point per left click and keeps the line out of the scene; the right
    // click adds the last point at (60, 150) and puts the finished line in.
    Click({50, 50});
    Click({150, 50});
    Click({150, 150});
    EXPECT_TRUE(scene->Objects.empty()); // not in the scene before the right click
    Click({60, 150}, Qt::RightButton);
    ASSERT_EQ(scene->Objects.size(), 1u);
    auto* line = dynamic_cast<TGRPolyLine*>(scene->Objects[0].get());
    ASSERT_TRUE(line);
    const QPoint want[] = {{50, 50}, {150, 50}, {150, 150}, {60, 150}};
    ASSERT_EQ(line->Outline.size(), std::size(want));
    for (size_t i = 0; i < std::size(want); ++i) {
        // Each outline point is exactly the frame position of its clicked pixel.
        EXPECT_FLOAT_EQ(line->Outline[i].X, Fx(want[i].x()));
        EXPECT_FLOAT_EQ(line->Outline[i].Y, Fy(want[i].y()));
    }
    ExpectBounds(VisibleBounds(*scene), {50, 50}, {150, 150});
    // The status bar's panels: the third counts the emissions of the rendered frame.
    EXPECT_FALSE(form->StatusPanels()[2]->text().isEmpty());
}

TEST_F(EditorWindow, PickedPolylineOpensThePointPage) {
    Tool("PolyLine");
    Click({50, 50});
    Click({150, 50});
    Click({150, 150}, Qt::RightButton);
    auto* line = dynamic_cast<TGRPolyLine*>(scene->Objects.at(0).get());
    ASSERT_TRUE(line);
    ASSERT_EQ(line->Outline.size(), 3u);
    EXPECT_FALSE(form->PointPage()->isVisible());
    Click({300, 300}); // nothing there: the new line is no longer selected
    // (100, 50) lies on the segment from (50, 50) to (150, 50), so this click picks the line and
    // opens its point page.
    Click({100, 50});
    ASSERT_EQ(ctl().PointPage(), line);
    ASSERT_TRUE(form->PointPage()->isVisible());
    // With point 0 chosen, adding a point inserts it after point 0, halfway along the first
    // segment.
    form->PointSlider()->setValue(0);
    QTest::mouseClick(form->Button("AddPointSB"), Qt::LeftButton);
    ASSERT_EQ(line->Outline.size(), 4u);
    // Halfway to the next point.
    EXPECT_NEAR(line->Outline[1].X, (Fx(50) + Fx(150)) / 2, 1);
    // Four points give slider positions 0 to 3.
    EXPECT_EQ(form->PointSlider()->maximum(), 3);
    QTest::mouseClick(form->Button("DelPointSB"), Qt::LeftButton);
    QTest::mouseClick(form->Button("DelPointSB"), Qt::LeftButton);
    EXPECT_EQ(line->Outline.size(), 2u);
    EXPECT_FALSE(form->Button("DelPointSB")->isEnabled()); // a polyline keeps two points
}

TEST_F(EditorWindow, LaserColoursOnBlackAndADashedRubberBand) {
    Tool("Rectangle");
    Drag({40, 40}, {140, 140});
    const QImage shot = Grab();
    // Black frame area, the white rectangle on it, and the grip's handles.
    EXPECT_EQ(shot.pixelColor(90, 90), QColor(Qt::black));
    EXPECT_EQ(shot.pixelColor(90, 40), QColor(Qt::white));

    Tool("ZoomIn");
    // Pressing and moving without a release leaves the rubber band on the canvas to be grabbed.
    QTest::mousePress(canvas, Qt::LeftButton, {}, {200, 200});
    QTest::mouseMove(canvas, {300, 300});
    const QImage band = Grab();
    int white = 0, black = 0;
    // Along y = 200 from x 210 to 290, white pixels are counted against all others; both counts
    // above 10 mean the band is broken into dashes.
    for (int x = 210; x < 290; ++x)
        (band.pixelColor(x, 200) == QColor(Qt::white) ? white : black)++;
    EXPECT_GT(white, 10);
    EXPECT_GT(black, 10); // dashed, not solid
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, {300, 300});
    // Zoomed in: the paint box grows and the scroll bars come.
    EXPECT_GT(canvas->width(), form->ScrollBox()->width());
    QTest::mouseClick(form->Button("ZoomOut"), Qt::LeftButton);
    EXPECT_EQ(canvas->width(), canvas->height());
    EXPECT_LE(canvas->width(), form->ScrollBox()->width());
}

TEST_F(EditorWindow, GripMoveGroupAndUndo) {
    Tool("Rectangle");
    Drag({40, 40}, {140, 100});
    ASSERT_EQ(scene->Objects.size(), 1u);
    auto* rect = static_cast<TGRRect*>(scene->Objects[0].get());
    ASSERT_TRUE(ctl().Grip()); // the new object has its handles
    // The bottom-right handle dragged to (200, 180).
    const QPoint corner(ctl().View().ToPixelX(float(rect->MaxX)), ctl().View().ToPixelY(float(rect->MaxY)));
    // The handle's pixel comes from the rectangle's frame bounds, so the drag starts on the
    // bottom-right handle.
    Drag(corner, {200, 180});
    ExpectBounds(VisibleBounds(*scene), {40, 40}, {200, 180});

    Tool("Ellipse");
    Drag({250, 250}, {320, 300});
    ASSERT_EQ(scene->Objects.size(), 2u);
    // One object is not enough to group.
    EXPECT_FALSE(form->Button("Group")->isEnabled());
    Click({40, 100});                                                           // the rectangle's left side
    // Holding Ctrl keeps the rectangle selected while the ellipse is added, giving two members.
    QTest::mouseClick(canvas, Qt::LeftButton, Qt::ControlModifier, {320, 275}); // the ellipse's right
    ASSERT_EQ(editor.Selection->Members.size(), 2u);
    ASSERT_TRUE(form->Button("Group")->isEnabled());
    QTest::mouseClick(form->Button("Group"), Qt::LeftButton);
    ASSERT_EQ(scene->Groups.size(), 1u);
    EXPECT_EQ(scene->Groups[0]->Members.size(), 2u);
    EXPECT_TRUE(form->Button("Ungroup")->isEnabled());

    // Dragging the group moves both.
    const TBox before = VisibleBounds(*scene);
    // (40, 100) is on the grouped rectangle's edge, so dragging there moves the whole group by the
    // pixel offset.
    Drag({40, 100}, {60, 120});
    const TBox moved = VisibleBounds(*scene);
    EXPECT_NEAR(moved.MinX - before.MinX, Fx(60) - Fx(40), Pixel());
    EXPECT_NEAR(moved.MaxY - before.MaxY, Fy(120) - Fy(100), Pixel());

    // Undo takes back the move, then the group.
    ASSERT_TRUE(form->Button("UndoEditSB")->isEnabled());
    QTest::mouseClick(form->Button("UndoEditSB"), Qt::LeftButton);
    // The current scene is fetched again after undo instead of reusing the old pointer.
    scene = editor.CurrentScene();
    const TBox undone = VisibleBounds(*scene);
    EXPECT_NEAR(undone.MinX, before.MinX, 1);
    EXPECT_NEAR(undone.MaxY, before.MaxY, 1);
    QTest::mouseClick(form->Button("UndoEditSB"), Qt::LeftButton);
    EXPECT_TRUE(editor.CurrentScene()->Groups.empty());
    EXPECT_EQ(editor.CurrentScene()->Objects.size(), 2u);
}

TEST_F(EditorWindow, ButtonsSayTheirHintsAndTheMenuOpensOnARightClick) {
    for (const char* name : {"Select", "Rectangle", "DelSelection", "UndoEditSB", "Group", "ShowBGSB"}) {
        QToolButton* b = form->Button(name);
        ASSERT_TRUE(b) << name;
        EXPECT_EQ(b->accessibleName(), b->toolTip()) << name;
    }
    EXPECT_EQ(form->Button("DelSelection")->toolTip(), "Delete selected object (Ctrl+Shift+D)");
    EXPECT_FALSE(canvas->accessibleName().isEmpty());
    EXPECT_FALSE(form->Navigator()->accessibleName().isEmpty());
    Click({100, 100}, Qt::RightButton);
    EXPECT_TRUE(form->ContextMenu()->isVisible());
    // The menu is hidden so it does not stay open past the test.
    form->ContextMenu()->hide();
}

TEST_F(EditorWindow, LayersListAndPalette) {
    gui::TLayerList* list = form->Layers();
    // There are five layers; column 2 shows "V" for a visible layer and is blank once the layer is
    // hidden.
    ASSERT_EQ(list->topLevelItemCount(), 5);
    EXPECT_EQ(list->topLevelItem(2)->text(0), "Layer3");
    EXPECT_EQ(list->topLevelItem(2)->text(2), "V");
    // A click in the third column hides the layer, a click on the name makes it current.
    const QRect row = list->visualItemRect(list->topLevelItem(2));
    // Five pixels into column 2 at the row's centre hits the visibility cell, and x 20 in the same
    // row hits the name.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      {list->columnViewportPosition(2) + 5, row.center().y()});
    EXPECT_FALSE(editor.Layers[2].Visible);
    EXPECT_EQ(list->topLevelItem(2)->text(2), "");
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, {20, row.center().y()});
    EXPECT_EQ(editor.CurrentLayer, 2);

    // The red swatch of column 9 (row 1) becomes the drawing colour.
    gui::TEditorPaletteBox* pal = form->PaletteBox();
    // Column 9, row 1 maps to a swatch index; its rectangle at the box's height gives the click
    // point at its centre.
    const int32_t red = TPalette::IndexOf(9, 1);
    int32_t l, t, r, b;
    TPalette::SwatchRect(red, pal->height(), l, t, r, b);
    QTest::mouseClick(pal, Qt::LeftButton, {}, {(l + r) / 2, (t + b) / 2});
    EXPECT_EQ(editor.DrawColor, Rgb(255, 0, 0));
    const std::string file = (dir.Path() / "mine.kvp").string();
    pal->SavePalette(QString::fromStdString(file));
    // A click near the bottom-left corner picks black, so only loading the saved file brings red
    // back as the drawing colour.
    QTest::mouseClick(pal, Qt::LeftButton, {}, {3, pal->height() - 3}); // black
    pal->LoadPalette(QString::fromStdString(file));
    EXPECT_EQ(editor.DrawColor, Rgb(255, 0, 0));
    QStringList items;
    for (QAction* a : pal->Menu()->actions())
        items << a->text();
    EXPECT_EQ(items, (QStringList{"Save palette", "Load palette", "Pick color"}));
}

TEST_F(EditorWindow, TypedTextShowsItsLetters) {
    Tool("Text");
    Click({100, 200});
    ASSERT_TRUE(form->TextPage()->isVisible());
    TGRText* text = ctl().TextPage();
    ASSERT_TRUE(text);
    QTest::keyClicks(form->TextField(), "H");
    // Beyond ASCII, as a keyboard layout types it.
    QKeyEvent eacute(QEvent::KeyPress, Qt::Key_Eacute, Qt::NoModifier, QStringLiteral("é"));
    QApplication::sendEvent(form->TextField(), &eacute);
    EXPECT_EQ(text->Text, u"Hé");
    // Without any font the text has no letter source, and the letter checks are skipped.
    if (!text->LetterSource()) GTEST_SKIP() << "no font installed";
    EXPECT_EQ(text->Members.size(), 2u);
    EXPECT_GT(VisibleBounds(*scene).Visible, 4);
}

TEST_F(EditorWindow, TracingAPictureGivesItsOutline) {
    QImage picture(200, 200, QImage::Format_RGB32);
    picture.fill(Qt::black);
    // A white square from pixel 50 to 150 on a black 200 x 200 picture.
    QPainter(&picture).fillRect(50, 50, 100, 100, Qt::white);
    const QString file = QString::fromStdString((dir.Path() / "square.png").string());
    ASSERT_TRUE(picture.save(file));
    // Tracing is enabled only once a background is loaded.
    EXPECT_FALSE(form->Action("TraceBackground")->isEnabled());
    ASSERT_TRUE(form->LoadBackground(file));
    ASSERT_TRUE(form->Action("TraceBackground")->isEnabled());
    form->Action("TraceBackground")->trigger();
    ASSERT_FALSE(scene->Objects.empty());
    // 50 pixels * 4096 / 200 = 1024 and 150 pixels give 3072; the 60 units of slack cover the
    // trace's error.
    const TBox b = VisibleBounds(*scene);
    // The square covers a quarter to three quarters of the frame.
    EXPECT_NEAR(b.MinX, 1024, 60);
    EXPECT_NEAR(b.MaxX, 3072, 60);
    EXPECT_NEAR(b.MinY, 1024, 60);
    EXPECT_NEAR(b.MaxY, 3072, 60);

    // "Keep aspect": a wide picture fills the width and is centred vertically.
    QImage wide(400, 200, QImage::Format_RGB32);
    wide.fill(Qt::gray);
    canvas->SetBackground(wide);
    form->Action("KeepAspect")->setChecked(true);
    const QRect r = canvas->BackgroundRect();
    // A 2:1 picture fitted to the width is width / 2 high; centring leaves (height - width / 2) /
    // 2 above it, which is height / 4 on the square canvas.
    EXPECT_EQ(r.width(), canvas->width());
    EXPECT_NEAR(r.height(), canvas->width() / 2, 1);
    EXPECT_NEAR(r.top(), canvas->height() / 4, 1);
}

// In the main window: the editor draws into the frame of the current tab, and the Delete key
// deletes the selected object once the editor has taken a click.
TEST(EditorInMainWindow, DrawsIntoTheTabsFrameAndDeleteKeyRemovesTheSelection) {
    // This test builds its own window, so it sets the shared setting itself, as the fixture does.
    Settings().autolocktools = false;
    gui::TMainWindow w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    TWorkspace& ws = w.Workspace();
    gui::TEditorForm* form = w.Editor();
    ASSERT_TRUE(form);
    gui::TEditorCanvas* canvas = form->Canvas();
    TDisplayableObject* source = ws.Sources()[size_t(ws.CurrentSource())].get();
    TGRScene* scene = ws.Editor.CurrentScene();
    ASSERT_TRUE(scene);
    const int frame = std::max(0, w.FramelistArea()->Selected());
    // The editor's current scene output is the very frame of the tab's source at the selected
    // framelist entry, or at entry 0 when nothing is selected.
    EXPECT_EQ(source->GetFrame(frame), scene->GetOutput());
    const size_t before = scene->Objects.size();

    QTest::mouseClick(form->Button("Rectangle"), Qt::LeftButton);
    QTest::mousePress(canvas, Qt::LeftButton, {}, {20, 20});
    QTest::mouseMove(canvas, {60, 50});
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, {60, 50});
    ASSERT_EQ(scene->Objects.size(), before + 1);
    // A new object either marks the scene modified or records an undo step; either one counts.
    EXPECT_TRUE(scene->Modified || scene->UndoCount > 0);
    EXPECT_TRUE(source->IsModified());

    // The rectangle is still selected after drawing, so Delete removes it and the count returns to
    // the starting one.
    QTest::keyClick(canvas, Qt::Key_Delete);
    EXPECT_EQ(ws.Editor.CurrentScene()->Objects.size(), before);
}

} // namespace
