// The timeline in the real window, offscreen: the mouse on the scene boxes, the ruler and the labels.
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QMouseEvent>
#include <QSplitter>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "core/Settings.h"
#include "gui/MainWindow.h"
#include "gui/ProjectorDialogs.h"
#include "gui/ScenePanel.h"
#include "gui/TimelineView.h"

using namespace corva;

namespace {

// A window whose show has three tracks: A (200..400) and B (800..1000) on the first, C (200..400)
// on the second, at one pixel per tick.
struct Timeline : ::testing::Test {
    std::unique_ptr<gui::TMainWindow> w = std::make_unique<gui::TMainWindow>();
    TScene *A = nullptr, *B = nullptr, *C = nullptr;
    bool overlap = Settings().sceneoverlap;

    Timeline() {
        w->resize(1300, 900);
        w->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        w->HorizontalSplitter()->setSizes({400, 500});
        TTimeline& tl = ws().Timeline;
        while (tl.Tracks.size() < 3)
            tl.AddTrack();
        for (auto& t : tl.Tracks)
            t->Clear();
        tl.ClearSelection();
        A = Add(0, 200);
        B = Add(0, 800);
        C = Add(1, 200);
        view()->SetZoom(2);
        view()->ScrollToPixel(0);
        QApplication::processEvents();
    }
    ~Timeline() override { Settings().sceneoverlap = overlap; }

    TScene* Add(int track, int start) {
        TScene* s = ws().Timeline.Tracks[size_t(track)]->AddScene();
        s->SetKind(skPause);
        s->SetStart(start);
        s->SetLength(200);
        return s;
    }
    TWorkspace& ws() { return w->Workspace(); }
    gui::TTimelineView* view() { return w->Timeline(); }
    QWidget* area() { return view()->TrackArea(); }
    QPoint In(const TScene& s, int dx) { return view()->TrackArea()->BoxOf(s).topLeft() + QPoint(dx, 15); }

    // QTest's moves carry no modifiers, and Ctrl matters while dragging.
    void Drag(QWidget* on, QPoint from, QPoint to, Qt::KeyboardModifiers mods = {}) {
        QTest::mousePress(on, Qt::LeftButton, mods, from);
        QMouseEvent move(QEvent::MouseMove, QPointF(to), on->mapToGlobal(QPointF(to)), Qt::NoButton, Qt::LeftButton,
                         mods);
        QApplication::sendEvent(on, &move);
        QTest::mouseRelease(on, Qt::LeftButton, mods, to);
    }
};

TEST_F(Timeline, DraggingMovesAndStretchesScenesInOneUndoStepEach) {
    ASSERT_EQ(area()->accessibleName(), "Timeline tracks");
    ASSERT_EQ(view()->TrackArea()->BoxOf(*A).left(), 200);
    Drag(area(), In(*A, 100), In(*A, 150));
    EXPECT_EQ(A->Start, 250);
    EXPECT_EQ(A->Length, 200);
    EXPECT_TRUE(ws().ShowChanged());

    // The right edge, then the left edge, which keeps the end where it was.
    Drag(area(), In(*A, 198), In(*A, 238));
    EXPECT_EQ(A->Length, 240);
    Drag(area(), In(*A, 2), In(*A, -18));
    EXPECT_EQ(A->Start, 230);
    EXPECT_EQ(A->End(), 490);

    // Ctrl snaps the start down to the ruler step (one second at this zoom level).
    Drag(area(), In(*A, 100), In(*A, 200), Qt::ControlModifier);
    EXPECT_EQ(A->Start, 300);

    // Undo reads the show back: the scene is a new object.
    ASSERT_TRUE(ws().Undo());
    EXPECT_EQ(ws().Timeline.Tracks[0]->Scenes.front()->Start, 230);
}

TEST_F(Timeline, OverlapsAreRefusedWhenTheSettingForbidsThem) {
    Settings().sceneoverlap = true;
    Drag(area(), In(*A, 100), In(*A, 600)); // would cover B
    EXPECT_EQ(A->Start, 200);
    Drag(area(), In(*A, 198), In(*A, 698));
    EXPECT_EQ(A->Length, 200);
    EXPECT_FALSE(ws().ShowChanged());
    Settings().sceneoverlap = false;
    Drag(area(), In(*A, 100), In(*A, 600));
    EXPECT_EQ(A->Start, 700);
}

TEST_F(Timeline, RubberBandSelectsAcrossTracksAndGroupMovesDownATrack) {
    const QPoint from(100, 5), to(450, TTrack::RowHeight + 20);
    Drag(area(), from, to);
    const auto& sel = ws().Timeline.SelectedScenes;
    ASSERT_EQ(sel.size(), 2u);
    EXPECT_TRUE(ws().Timeline.IsSelected(A));
    EXPECT_TRUE(ws().Timeline.IsSelected(C));

    // Both move together and keep their track distance.
    Drag(area(), In(*A, 50), In(*A, 80) + QPoint(0, TTrack::RowHeight));
    EXPECT_EQ(A->Start, 230);
    EXPECT_EQ(C->Start, 230);
    EXPECT_EQ(A->Track, ws().Timeline.Tracks[1].get());
    EXPECT_EQ(C->Track, ws().Timeline.Tracks[2].get());

    // A click on a selected scene without moving selects it alone.
    QTest::mouseClick(area(), Qt::LeftButton, {}, In(*A, 50));
    EXPECT_EQ(ws().Timeline.SelectedScenes, std::vector<TScene*>{A});
}

TEST_F(Timeline, CopyAndPasteWithTheKeys) {
    QTest::mouseClick(area(), Qt::LeftButton, {}, In(*B, 50));
    const size_t before = ws().Timeline.Tracks[0]->Scenes.size();
    QTest::keyClick(area(), Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(area(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(ws().Timeline.Tracks[0]->Scenes.size(), before + 1);
    ASSERT_TRUE(ws().Undo());
    EXPECT_EQ(ws().Timeline.Tracks[0]->Scenes.size(), before);
}

TEST_F(Timeline, TheEndMarkerDraggedPastTheBeginPushesItAlong) {
    ASSERT_TRUE(ws().SetMarkers(300, 600, false));
    QWidget* ruler = view()->Ruler();
    Drag(ruler, QPoint(603, 3), QPoint(100, 3));
    EXPECT_EQ(ws().BeginMarker(), 100);
    EXPECT_EQ(ws().EndMarker(), 100);
    // Any other press moves the play cursor.
    QTest::mouseClick(ruler, Qt::LeftButton, {}, QPoint(450, 20));
    EXPECT_EQ(ws().ShowTime(), 450);
}

TEST_F(Timeline, LabelsSelectTracksAndSwitchThemOff) {
    auto* labels = view()->Labels();
    auto& tracks = ws().Timeline.Tracks;
    QTest::mouseClick(labels, Qt::LeftButton, {}, labels->NameRect(*tracks[0]).center());
    QTest::mouseClick(labels, Qt::LeftButton, Qt::ShiftModifier, labels->NameRect(*tracks[2]).center());
    EXPECT_TRUE(tracks[0]->Selected && tracks[1]->Selected && tracks[2]->Selected);
    QTest::mouseClick(labels, Qt::LeftButton, {}, labels->NameRect(*tracks[1]).center());
    EXPECT_TRUE(!tracks[0]->Selected && tracks[1]->Selected && !tracks[2]->Selected);
    QTest::mouseClick(labels, Qt::LeftButton, Qt::ControlModifier, labels->NameRect(*tracks[2]).center());
    EXPECT_TRUE(tracks[1]->Selected && tracks[2]->Selected);

    QTest::mouseClick(labels, Qt::LeftButton, {}, labels->UseBox(*tracks[1]).center());
    EXPECT_FALSE(tracks[1]->UseTrack);
    ASSERT_TRUE(ws().Undo());
    EXPECT_TRUE(tracks[1]->UseTrack);
}

TEST_F(Timeline, TrackMenuItemsAct) {
    auto run = [&](QPoint at, const QString& text) {
        std::unique_ptr<QMenu> menu(view()->TrackArea()->BuildMenu(at));
        for (QAction* a : menu->actions())
            if (a->text() == text) {
                if (!a->isEnabled()) return false;
                a->trigger();
                return true;
            }
        ADD_FAILURE() << text.toStdString();
        return false;
    };
    // A copy from the menu pastes at the time under the mouse.
    QTest::mouseClick(area(), Qt::LeftButton, {}, In(*A, 50));
    ASSERT_TRUE(run(In(*A, 50), "&Copy scene"));
    ASSERT_TRUE(run(QPoint(500, 15), "&Paste scene"));
    ASSERT_EQ(ws().Timeline.Tracks[0]->Scenes.size(), 3u);
    EXPECT_EQ(ws().Timeline.Tracks[0]->Scenes.back()->Start, 500);

    // Send to back changes only the drawing order.
    TScene* pasted = ws().Timeline.Tracks[0]->Scenes.back().get();
    ASSERT_TRUE(run(In(*pasted, 10), "Send to back"));
    EXPECT_EQ(ws().Timeline.Tracks[0]->Scenes.front().get(), pasted);

    ASSERT_TRUE(run(In(*C, 10), "C&lear track"));
    EXPECT_TRUE(ws().Timeline.Tracks[1]->Scenes.empty());
    EXPECT_FALSE(run(QPoint(50, 2 * TTrack::RowHeight + 10), "C&lear track"));
    ASSERT_TRUE(run(QPoint(50, TTrack::RowHeight + 10), "Us&e track"));
    EXPECT_FALSE(ws().Timeline.Tracks[1]->UseTrack);
    // The scene's effect, reversed as one undoable edit; "Change e&ffects" holds the other edits.
    A->Effect->RotStart[0] = 10;
    ASSERT_TRUE(run(In(*A, 10), "&Reverse all effects"));
    EXPECT_EQ(A->Effect->RotEnd[0].load(), 10);
    EXPECT_EQ(A->Effect->RotStart[0].load(), 0);
    ASSERT_TRUE(run(In(*A, 10), "Change e&ffects"));
}

TEST_F(Timeline, ZoomKeepsTheTimeAtTheLeftEdge) {
    view()->ScrollToPixel(3000);
    const int32_t left = ws().Timeline.VisibleStart();
    QTest::mouseClick(view()->ZoomOut(), Qt::LeftButton);
    EXPECT_EQ(ws().Timeline.ZoomLevel(), 3);
    EXPECT_EQ(ws().Timeline.VisibleStart(), left);
    QTest::mouseClick(view()->ZoomIn(), Qt::LeftButton);
    EXPECT_EQ(ws().Timeline.VisibleStart(), left);
    EXPECT_EQ(view()->CountLabel()->text(), "3 Tracks");
}

} // namespace

namespace {

QAction* LabelMenuItem(QMenu* menu, const QString& text) {
    for (QAction* a : menu->actions())
        if (a->text() == text) return a;
    return nullptr;
}

TEST_F(Timeline, ProjectorsAreAssignedThroughTheDialogAndTheGrid) {
    auto& tracks = ws().Timeline.Tracks;
    auto* labels = view()->Labels();
    QTest::mouseClick(labels, Qt::LeftButton, {}, labels->NameRect(*tracks[1]).center());
    std::unique_ptr<QMenu> menu(labels->BuildMenu({}));
    LabelMenuItem(menu.get(), "&Change logical projectors")->trigger();
    auto* dialog = view()->findChild<gui::TProjectorNameDialog*>();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->windowTitle(), "  Projector");
    EXPECT_FALSE(dialog->ChannelBox()->isEnabled()); // the standard device has one channel
    dialog->NameBox()->lineEdit()->clear();
    QTest::keyClicks(dialog->NameBox()->lineEdit(), "Left side");
    QTest::mouseClick(dialog->AssignTracksButton(), Qt::LeftButton);
    EXPECT_EQ(tracks[1]->Label(), "Left side");
    EXPECT_EQ(tracks[0]->Label(), "Std. projector");
    QTest::mouseClick(dialog->AssignDeviceButton(), Qt::LeftButton);
    ASSERT_TRUE(ws().Timeline.FindProjector("Left side"));
    ASSERT_EQ(ws().Timeline.FindProjector("Left side")->Devices.size(), 1u);
    EXPECT_TRUE(ws().Timeline.FindProjector("Left side")->Devices[0].IsStandard());
    dialog->close();

    // The grid: a double click marks track 3 for "Left side" as well; OK applies it.
    menu.reset(labels->BuildMenu({}));
    LabelMenuItem(menu.get(), "Advanced projector settings...")->trigger();
    auto* grid = view()->findChild<gui::TProjectorGridDialog*>();
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->windowTitle(), "   Corva projector settings");
    ASSERT_TRUE(QTest::qWaitForWindowExposed(grid));
    auto* table = grid->TrackGrid();
    ASSERT_EQ(table->rowCount(), 2);
    ASSERT_EQ(table->columnCount(), 3);
    EXPECT_EQ(table->item(1, 1)->text(), "x");
    EXPECT_EQ(table->item(1, 2)->text(), "");
    const QRect cell = table->visualItemRect(table->item(1, 2));
    // An item view takes a double click only on the cell it saw pressed.
    QTest::mousePress(table->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(table->item(1, 2)->text(), "x");
    grid->accept();
    const auto& p2 = tracks[2]->Projectors;
    EXPECT_NE(std::find_if(p2.begin(), p2.end(), [](auto* p) { return p->Name == "Left side"; }), p2.end());
    ASSERT_TRUE(ws().Undo());
    EXPECT_EQ(ws().Timeline.Tracks[2]->Projectors.size(), 1u);
}

} // namespace

namespace {

TEST_F(Timeline, ScenePanelTimesBorrowAndCarry) {
    auto* panel = w->findChild<gui::TScenePanel*>();
    ASSERT_TRUE(panel);
    EXPECT_FALSE(panel->isEnabled()); // nothing selected
    QTest::mouseClick(area(), Qt::LeftButton, {}, In(*B, 50));
    ASSERT_EQ(panel->Scene(), B);
    EXPECT_TRUE(panel->KindButton(skPause)->isChecked());
    // B starts at 8 s: one 25th down borrows a second (0:07:24 = 796 ticks), the end follows.
    EXPECT_EQ(panel->Start()->Value(), (TMsf{0, 8, 0}));
    auto* frames = panel->Start()->Field(TMsfField::Frames);
    frames->setFocus();
    QTest::keyClick(frames, Qt::Key_Down);
    EXPECT_EQ(B->Start, 796);
    EXPECT_EQ(B->Length, 200);
    EXPECT_EQ(panel->Start()->Value(), (TMsf{0, 7, 24}));
    EXPECT_EQ(panel->End()->Value(), (TMsf{0, 9, 24}));
    // And up again carries.
    QTest::keyClick(frames, Qt::Key_Up);
    EXPECT_EQ(B->Start, 800);
    // The end sets the length, never below 4 ticks.
    auto* endSeconds = panel->End()->Field(TMsfField::Seconds);
    endSeconds->setFocus();
    endSeconds->selectAll();
    QTest::keyClicks(endSeconds, "5");
    QTest::keyClick(endSeconds, Qt::Key_Enter);
    EXPECT_EQ(B->Length, 4);
    // The kind buttons; text enables the text field.
    QTest::mouseClick(panel->KindButton(skText), Qt::LeftButton);
    EXPECT_EQ(B->SceneKind, skText);
    ASSERT_TRUE(panel->TextField()->isEnabled());
    panel->TextField()->setFocus();
    QTest::keyClicks(panel->TextField(), "Hello");
    QTest::keyClick(panel->TextField(), Qt::Key_Enter);
    EXPECT_EQ(B->Text(), U"Hello");
}

} // namespace
