// The effect panel in the real window, offscreen: the scene effect's dials and boxes, the effect
// collection's single effects, and what the monitor shows while the show plays.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "../core/TestSupport.h"
#include "app/PlaybackController.h"
#include "core/Settings.h"
#include "editor/EditorController.h"
#include "editor/Shapes.h"
#include "editor/DisplayableObject.h"
#include "gui/Dial.h"
#include "gui/EditorView.h"
#include "gui/EffectPanel.h"
#include "gui/MainWindow.h"
#include "show/Scene.h"

using namespace corva;

namespace {

// Bounding box of a monitor picture in picture units. It starts inverted so the first endpoint
// sets all four sides; a picture with no lines keeps it, and Width() then returns -1 - 4096 =
// -4097.
struct TBounds {
    int Left = 4096, Top = 4096, Right = -1, Bottom = -1;
    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
};

// Widens the box by both endpoints of every line, so the box covers every line drawn in the
// picture.
TBounds BoundsOf(const TMonitorPicture& p) {
    TBounds b;
    for (const auto& l : p.Lines)
        for (auto [x, y] : {std::pair{l.X0, l.Y0}, std::pair{l.X1, l.Y1}}) {
            b.Left = std::min(b.Left, x), b.Right = std::max(b.Right, x);
            b.Top = std::min(b.Top, y), b.Bottom = std::max(b.Bottom, y);
        }
    return b;
}

// The window with one scene that plays the editor's frame: a wide rectangle, 400 by 100 units.
struct EffectPanel : ::testing::Test {
    std::unique_ptr<gui::TMainWindow> w = std::make_unique<gui::TMainWindow>();
    TScene* scene = nullptr;
    TGRObj* rect = nullptr;
    // Member initializers run before the constructor body, so this copy holds the settings from
    // before the loop flag below is changed, and the destructor puts them back.
    TSettingsValues saved = Settings();

    EffectPanel() {
        Settings().loop = false;
        w->resize(1400, 1000);
        w->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        TWorkspace& ws = w->Workspace();
        TEditorProg& editor = ws.Editor;
        // Makes sure the editor has a scene to hold the rectangle.
        if (!editor.CurrentScene()) editor.InsertScenes(0, 1);
        TGRScene* edit = editor.CurrentScene();
        // The rectangle is left as the only object, so picture bounds come from it alone. At 400
        // by 100 it is four times wider than high, which the tests check as more than three.
        edit->Objects.clear();
        rect = edit->AddObject(std::make_unique<TGRRect>(1000, 1000, 400, 100, Rgb(255, 0, 0)), true);
        rect->Layer = &editor.Layers[0];
        rect->BuildOutput();
        TTimeline& tl = ws.Timeline;
        // Clearing every track first leaves the new scene as Scenes[0] of track 0, where the undo
        // test reads it back.
        for (auto& t : tl.Tracks)
            t->Clear();
        scene = tl.Tracks[0]->AddScene(ws.Sources()[0].get(), 0, 0);
        scene->SetStart(0);
        scene->SetLength(6000);
        // Selecting the scene makes the effect panel show this scene's effect.
        tl.SceneClick(scene, false, false);
        ws.SelectionEdited();
        QApplication::processEvents();
    }
    ~EffectPanel() override {
        // Playback is stopped before the window is destroyed, and the settings are restored only
        // after the window is gone.
        w->Playback().Stop();
        w.reset();
        Settings() = saved;
    }
    TWorkspace& ws() { return w->Workspace(); }
    gui::TEffectPanel* panel() { return w->EffectPanel(); }
    gui::TDial* Dial(const char* name) { return panel()->findChild<gui::TDial*>(name); }

    // Plays the edited scene and pauses at once; the picture of the monitor once a cycle drew it.
    void PlayPaused() {
        // An ASSERT in a helper only returns from the helper; the calling test goes on after the
        // recorded failure.
        ASSERT_TRUE(w->Playback().Play());
        w->Playback().SetPaused(true);
        ASSERT_TRUE(NewPicture());
    }
    // Waits at most 200 × 10 ms, about two seconds, for the picture serial to move on by two, e.g.
    // from 17 to 19, and then also requires the picture to have lines.
    bool NewPicture() {
        const int64_t serial = w->Playback().Picture().Serial;
        for (int i = 0; i < 200 && w->Playback().Picture().Serial < serial + 2; ++i)
            QTest::qWait(10);
        return w->Playback().Picture().Serial >= serial + 2 && !w->Playback().Picture().Lines.empty();
    }
    // Drags a dial from straight up round to the angle (degrees, clockwise).
    void TurnDial(gui::TDial* d, int angle, Qt::KeyboardModifiers mods = {}) {
        // The radius stays 2 pixels inside the widget's edge so every point lands on the dial.
        const QPoint c(d->width() / 2, d->height() / 2);
        const double r = std::min(d->width(), d->height()) / 2.0 - 2;
        auto at = [&](double a) {
            const double rad = a * std::numbers::pi / 180;
            // Angle 0 is straight up and angles grow clockwise, because screen y grows downward.
            // For 90°, sin is 1 and cos is 0, so the point lies r pixels right of the centre.
            return c + QPoint(int(std::lround(r * std::sin(rad))), int(std::lround(-r * std::cos(rad))));
        };
        QTest::mousePress(d, Qt::LeftButton, mods, at(0));
        // As events of their own: QTest's moves carry no modifiers.
        for (int step = 1; step <= 6; ++step) {
            // Six moves at even fractions of the angle, e.g. 15°, 30° … 90° for a turn of 90.
            const QPoint p = at(angle * step / 6.0);
            // A move event carries NoButton as its button and the held left button in its buttons.
            QMouseEvent move(QEvent::MouseMove, p, d->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, mods);
            QApplication::sendEvent(d, &move);
        }
        QTest::mouseRelease(d, Qt::LeftButton, mods, at(angle));
    }
};

TEST_F(EffectPanel, DraggingARotationDialTurnsTheMonitorsFrame) {
    ASSERT_EQ(panel()->currentWidget(), panel()->ScenePanel());
    ASSERT_EQ(panel()->ScenePanel()->Effect(), scene->Effect.get());
    PlayPaused();
    const TBounds before = BoundsOf(w->Playback().Picture());
    EXPECT_GT(before.Width(), 3 * before.Height()) << "the wide rectangle";

    // Rotation 3 turns about Z, in the picture's plane; Shift takes the end angle along.
    gui::TDial* start = Dial("pbrotzstart");
    ASSERT_TRUE(start);
    // The history counter before the drag, used after the undo to check that the drag added at
    // most one step.
    const int32_t steps = ws().History.Counter;
    TurnDial(start, 90, Qt::ShiftModifier);
    // Index 2 of the rotation arrays is the Z rotation set by the "pbrotz" dials.
    EXPECT_NEAR(scene->Effect->RotStart[2].load(), 90, 1);
    EXPECT_NEAR(scene->Effect->RotEnd[2].load(), 90, 1) << "Shift moves the end along";
    // The end dial shows the stored end angle truncated to an int.
    EXPECT_EQ(Dial("pbrotzend")->Value(), int(scene->Effect->RotEnd[2].load()));
    EXPECT_TRUE(ws().ShowChanged());

    ASSERT_TRUE(NewPicture());
    const TBounds after = BoundsOf(w->Playback().Picture());
    EXPECT_GT(after.Height(), 3 * after.Width()) << "the rectangle stands upright";
    // After a quarter turn the height should match the old width, within 40 units.
    EXPECT_NEAR(after.Height(), before.Width(), 40);

    // The whole drag is one undo step.
    ASSERT_TRUE(ws().Undo());
    EXPECT_LE(ws().History.Counter, steps + 1);
    // Read through the timeline's track rather than through the fixture's pointer.
    EXPECT_EQ(ws().Timeline.Tracks[0]->Scenes[0]->Effect->RotStart[2].load(), 0);
}

TEST_F(EffectPanel, CtrlSnapsAndDoubleClickSteps) {
    gui::TDial* d = Dial("pbrotxstart");
    ASSERT_TRUE(d);
    TurnDial(d, 47);
    EXPECT_NEAR(d->Value(), 47, 2);
    // The effect stores exactly the dial's value, not the angle the mouse reached.
    EXPECT_EQ(scene->Effect->RotStart[0].load(), d->Value());
    EXPECT_EQ(scene->Effect->RotEnd[0].load(), 0) << "no Shift: the end stays";

    d->SetValue(0);
    // The effect is reset through EditEffect as well as the dial, so both start the Ctrl drag from
    // 0.
    ASSERT_TRUE(ws().EditEffect(scene->Effect.get(), [&] { scene->Effect->RotStart[0] = 0; }));
    TurnDial(d, 47, Qt::ControlModifier);
    // Ctrl makes the value a multiple of 5; a 47° drag should land near 45.
    EXPECT_EQ(d->Value() % 5, 0) << d->Value();
    EXPECT_NEAR(d->Value(), 45, 5);

    // 45 is no quarter: it goes to 0; then 0 -> 90 -> 180, and with Shift 0 -> -90.
    const struct {
        Qt::KeyboardModifiers mods;
        int expected;
    } clicks[] = {{{}, 0}, {{}, 90}, {{}, 180}, {{}, 270}, {{}, 360}, {{}, 0}, {Qt::ShiftModifier, -90}};
    for (const auto& c : clicks) {
        QTest::mouseDClick(d, Qt::LeftButton, c.mods, QPoint(d->width() / 2, d->height() / 2));
        EXPECT_EQ(d->Value(), c.expected);
        EXPECT_EQ(scene->Effect->RotStart[0].load(), c.expected);
    }
}

TEST_F(EffectPanel, MoveBoxDraggedToTheEdgeStaysInside) {
    gui::TMoveSizeBoxes* boxes = panel()->ScenePanel()->Boxes();
    ASSERT_TRUE(boxes->isVisible()) << "\"Adjust graphically\" is the state at start-up";
    const QRect outer = boxes->Outer(0);
    const QRectF inner = boxes->Inner(0);
    ASSERT_GT(inner.width(), 5);
    const QPoint from = inner.center().toPoint();
    QTest::mousePress(boxes, Qt::LeftButton, {}, from);
    // Drags right in 10-pixel steps to 60 pixels past the outer box's right edge.
    for (int x = from.x(); x < outer.right() + 60; x += 10)
        QTest::mouseMove(boxes, QPoint(x, from.y()));
    QTest::mouseRelease(boxes, Qt::LeftButton, {}, QPoint(outer.right() + 60, from.y()));

    const QRectF moved = boxes->Inner(0);
    // The inner box is held against the outer box's right edge and does not follow the mouse past
    // it.
    EXPECT_NEAR(moved.right(), outer.left() + boxes->Outer(0).width(), 1.5) << "against the right edge";
    EXPECT_NEAR(moved.width(), inner.width(), 0.5) << "moving keeps the size";
    // The picture's left edge sits at the right edge of the screen: a move of one screen width.
    EXPECT_NEAR(scene->Effect->MoveXStart.load(), 4096, 4096 * 1.5 / (outer.width() / 3.0));
    EXPECT_LE(scene->Effect->MoveXStart.load(), 4095) << "within the sliders' limit";
    EXPECT_EQ(scene->Effect->MoveXEnd.load(), 0) << "without Shift the end box stays";
    EXPECT_EQ(scene->Effect->MoveYStart.load(), 0);

    // The sliders show the same values.
    w->findChild<QPushButton*>("MoveSizeButton")->click();
    auto* slider = panel()->findChild<QSlider*>("MoveXFromTB");
    ASSERT_TRUE(slider && slider->isVisible());
    // The slider shows the start move converted by MoveToPercent.
    EXPECT_EQ(slider->value(), MoveToPercent(scene->Effect->MoveXStart, false));
}

TEST_F(EffectPanel, SineEffectOnAnEffectTrackWithUndo) {
    // The effect track is added to the selected track, here track 0.
    ws().Timeline.SelectedTrack = ws().Timeline.Tracks[0].get();
    w->Action("AddEffectTrack")->trigger();
    QApplication::processEvents();
    ASSERT_TRUE(w->Action("AddEffect")->isEnabled());
    w->Action("AddEffect")->trigger();
    QApplication::processEvents();
    gui::TCollectionPanel* cp = panel()->CollectionPanel();
    ASSERT_EQ(panel()->currentWidget(), cp);
    ASSERT_TRUE(cp->Collection());

    auto* choice = cp->findChild<QComboBox*>("EffectChoice");
    ASSERT_TRUE(choice);
    choice->setCurrentText("Sine");
    QTest::mouseClick(cp->findChild<QPushButton*>("AddSingleEffect"), Qt::LeftButton);
    QApplication::processEvents();
    ASSERT_EQ(cp->Collection()->Effects.size(), 1u);
    QWidget* sinePanel = cp->EffectPanel(0);
    ASSERT_TRUE(sinePanel);
    EXPECT_EQ(sinePanel->objectName(), "Sine");
    auto* frequency = sinePanel->findChild<QSlider*>("Frequency");
    ASSERT_TRUE(frequency);
    // A new Sine effect starts with frequency 250.
    EXPECT_EQ(frequency->value(), 250);
    frequency->setFocus();
    QTest::keyClick(frequency, Qt::Key_PageUp);
    const int changed = frequency->value();
    EXPECT_GT(changed, 250);
    auto* sine = static_cast<TEffectSinus*>(cp->Collection()->Effects[0].get());
    // The slider's new value reaches the effect at once.
    EXPECT_EQ(sine->Frequency.load(), changed);

    // The first undo returns the frequency to 250, and the second removes the effect itself. Both
    // are checked through the timeline's collection.
    w->Action("UndoScene")->trigger();
    QApplication::processEvents();
    auto& collection = *ws().Timeline.Tracks[0]->EffectTracks[0]->Collections[0];
    ASSERT_EQ(collection.Effects.size(), 1u);
    EXPECT_EQ(static_cast<TEffectSinus&>(*collection.Effects[0]).Frequency.load(), 250);
    w->Action("UndoScene")->trigger();
    QApplication::processEvents();
    EXPECT_TRUE(ws().Timeline.Tracks[0]->EffectTracks[0]->Collections[0]->Effects.empty());
}

// "Teach-in movement" on, the show playing: dragging the rectangle in the editor records its path.
// The path is stored with the framelist and plays again in a new window that opens the show.
TEST_F(EffectPanel, TeachInRecordedByDraggingPlaysAfterReopening) {
    test::ScratchDir dir;
    const std::string frames = (dir.Path() / "teach.fra").string();
    const std::string show = (dir.Path() / "teach.shw").string();
    TEditorController& ctl = *ws().Editor.Controller;
    // The TeachIn action turns on teach-in mode in the editor controller; the show must be playing
    // while the drag happens.
    w->Action("TeachIn")->trigger();
    ASSERT_TRUE(ctl.TeachInMode);
    ASSERT_TRUE(w->Playback().Play());

    gui::TEditorCanvas* canvas = w->Editor()->Canvas();
    // Converts editor units to canvas pixels; one pixel's worth of units is the tolerance below.
    auto at = [&](float x, float y) { return QPoint(ctl.View().ToPixelX(x), ctl.View().ToPixelY(y)); };
    const float unitsPerPixel = float(ctl.View().UnitsPerPixelX());
    // The press is at x 1000, the rectangle's left edge, and y 1050, halfway between its top at
    // 1000 and bottom at 1100.
    QTest::mousePress(canvas, Qt::LeftButton, {}, at(1000, 1050)); // on the left edge
    // Eight steps of 50 units take the drag to 1400. The 15 ms wait between moves lets the playing
    // show record samples along the way.
    for (int k = 1; k <= 8; ++k) {
        QTest::mouseMove(canvas, at(1000 + 50 * k, 1050));
        QTest::qWait(15);
    }
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, at(1400, 1050));
    w->Playback().Stop();
    EXPECT_NEAR(rect->Position.X, 1000, unitsPerPixel) << "the object goes back where the drag began";
    ASSERT_TRUE(rect->TeachIn);
    // The recorded samples span the 400 units dragged, within two pixels.
    EXPECT_NEAR(rect->TeachIn->Samples.back().X - rect->TeachIn->Samples.front().X, 400, 2 * unitsPerPixel);
    EXPECT_EQ(ws().TeachIns.PathsOn(*scene->Effect).size(), 1u);

    // The framelist keeps the path, the show plays the framelist.
    ASSERT_TRUE(ws().Sources()[0]->Save(frames));
    ASSERT_TRUE(ws().SaveShowAs(show));
    w->Playback().Stop();
    w.reset();

    // From here on, ws() is the new window's workspace, which is empty until the show opens.
    w = std::make_unique<gui::TMainWindow>();
    w->resize(1400, 1000);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    ASSERT_TRUE(ws().OpenShow(show));
    ASSERT_FALSE(ws().Timeline.Tracks[0]->Scenes.empty());
    TScene* reopened = ws().Timeline.Tracks[0]->Scenes[0].get();
    ASSERT_TRUE(reopened->Source.load());
    EXPECT_EQ(ws().TeachIns.PathsOn(*reopened->Effect).size(), 1u) << "found again after reopening";

    // Played past the path's end the rectangle shows moved by the whole drag.
    ws().Timeline.SceneClick(reopened, false, false);
    ws().SelectionEdited();
    ASSERT_TRUE(w->Playback().Play());
    // Waits 300 ms so playback runs past the end of the recorded path.
    QTest::qWait(300);
    ASSERT_TRUE(NewPicture());
    const TBounds moved = BoundsOf(w->Playback().Picture());
    // The rectangle's left edge moves from 1000 to 1400, the full 400-unit drag.
    EXPECT_NEAR(moved.Left, 1400, 40);
}

} // namespace
