// The timeline in the real window, offscreen: the mouse on the scene boxes, the ruler and the labels.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QSplitter>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include "../app/TestQuestions.h"
#include "core/Settings.h"
#include "gui/FrameDrag.h"
#include "gui/MainWindow.h"
#include "gui/ProjectorDialogs.h"
#include "gui/ScenePanel.h"
#include "gui/SongBar.h"
#include "gui/TimelineView.h"
#include "music/Music.h"

using namespace corva;

namespace {

// A window whose show has three tracks: A (200..400) and B (800..1000) on the first, C (200..400)
// on the second, at one pixel per tick.
struct Timeline : ::testing::Test {
    // Each test gets a fresh main window; the workspace, timeline view and track area are all
    // reached through it by the helpers below.
    std::unique_ptr<gui::TMainWindow> w = std::make_unique<gui::TMainWindow>();
    // These raw pointers lead into scenes owned by the tracks. Undo reads the show back as new
    // objects, so after an undo the tests reach scenes through the tracks again instead of through
    // these.
    TScene *A = nullptr, *B = nullptr, *C = nullptr;
    // The global setting is saved before any test flips it, and the destructor puts it back. In
    // these tests true means overlapping scenes are refused.
    bool overlap = Settings().sceneoverlap;

    Timeline() {
        // The window gets a fixed size before it is shown, so the pixel positions the tests click
        // at do not depend on the default size.
        w->resize(1300, 900);
        w->show();
        // The window must be exposed before anything is measured, because BoxOf and every mouse
        // position depend on real widget geometry.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        // The splitter is given a fixed division so the timeline pane has the same size on every
        // run.
        w->HorizontalSplitter()->setSizes({400, 500});
        TTimeline& tl = ws().Timeline;
        // A new show may start with fewer than three tracks; tracks are added until there are
        // three, and later the count label is expected to read "3 Tracks".
        while (tl.Tracks.size() < 3)
            tl.AddTrack();
        // Any scenes the tracks came with are removed, so only A, B and C exist and the tests can
        // count scenes exactly.
        for (auto& t : tl.Tracks)
            t->Clear();
        // The selection starts empty, so the first click or rubber band decides what is selected.
        tl.ClearSelection();
        // Track 0 gets A at 200..400 and B at 800..1000, which leaves a gap at 400..800 that the
        // overlap and menu tests use.
        A = Add(0, 200);
        B = Add(0, 800);
        // C lies under A on the second track, so a rubber band across both rows can catch the two
        // of them.
        C = Add(1, 200);
        // Zoom level 2 is one pixel per tick; the first test checks this by expecting A's box to
        // start at x 200.
        view()->SetZoom(2);
        // Scrolling to pixel 0 makes an x coordinate in the track area equal to a tick.
        view()->ScrollToPixel(0);
        // Pending layout and resize events run here, so BoxOf and the scroll values are up to date
        // before a test starts.
        QApplication::processEvents();
    }
    // Restores the overlap setting, because Settings() is shared by every test in the process.
    ~Timeline() override { Settings().sceneoverlap = overlap; }

    TScene* Add(int track, int start) {
        // The track creates and owns the scene; the caller only keeps a pointer to it.
        TScene* s = ws().Timeline.Tracks[size_t(track)]->AddScene();
        // Each scene is a pause of 200 ticks, which at the fixture zoom is a box 200 px wide.
        s->SetKind(skPause);
        s->SetStart(start);
        s->SetLength(200);
        return s;
    }
    TWorkspace& ws() { return w->Workspace(); }
    gui::TTimelineView* view() { return w->Timeline(); }
    QWidget* area() { return view()->TrackArea(); }
    // Gives a point dx pixels right of the scene box's left edge and 15 px into its row. A dx of 2
    // or 198 lands on the left or right edge of a 200 px box, and a negative dx lands outside it.
    QPoint In(const TScene& s, int dx) { return view()->TrackArea()->BoxOf(s).topLeft() + QPoint(dx, 15); }

    // QTest's moves carry no modifiers, and Ctrl matters while dragging.
    void Drag(QWidget* on, QPoint from, QPoint to, Qt::KeyboardModifiers mods = {}) {
        // The press carries the modifiers too, so a Ctrl drag is Ctrl from its first event.
        QTest::mousePress(on, Qt::LeftButton, mods, from);
        // The buttons argument says the left button is held, so the view treats the move as a drag
        // and not as hovering. There is a single move, so the result depends only on the end
        // point.
        QMouseEvent move(QEvent::MouseMove, QPointF(to), on->mapToGlobal(QPointF(to)), Qt::NoButton, Qt::LeftButton,
                         mods);
        // sendEvent delivers the move at once, before the release below.
        QApplication::sendEvent(on, &move);
        // The release at the target ends the drag; each drag should become one undo step.
        QTest::mouseRelease(on, Qt::LeftButton, mods, to);
    }
};

TEST_F(Timeline, DraggingMovesAndStretchesScenesInOneUndoStepEach) {
    // Confirms that area() is the widget holding the track rows before it is clicked.
    ASSERT_EQ(area()->accessibleName(), "Timeline tracks");
    // The box starts at 200 px, which equals A's start, so one pixel per tick and no scroll hold.
    ASSERT_EQ(view()->TrackArea()->BoxOf(*A).left(), 200);
    // Grabbing A in its middle moves it: +50 px gives a start of 250 with the length kept.
    Drag(area(), In(*A, 100), In(*A, 150));
    EXPECT_EQ(A->Start, 250);
    EXPECT_EQ(A->Length, 200);
    EXPECT_TRUE(ws().ShowChanged());

    // The right edge, then the left edge, which keeps the end where it was.
    Drag(area(), In(*A, 198), In(*A, 238));
    // Now A is 250..450; the press 198 px in is at its right edge, so +40 stretches it to 240
    // ticks, ending at 490.
    EXPECT_EQ(A->Length, 240);
    // A press 2 px in takes the left edge; moving it 20 px left gives a start of 230 and a length
    // of 260, so the end stays at 490.
    Drag(area(), In(*A, 2), In(*A, -18));
    EXPECT_EQ(A->Start, 230);
    EXPECT_EQ(A->End(), 490);

    // Ctrl snaps the start down to the ruler step (one second at this zoom level).
    Drag(area(), In(*A, 100), In(*A, 200), Qt::ControlModifier);
    // Without Ctrl the start would be 330; it snaps down to 300 because the step is a second of
    // 100 ticks (the scene panel test shows 800 ticks as 8 s).
    EXPECT_EQ(A->Start, 300);

    // Undo reads the show back: the scene is a new object.
    ASSERT_TRUE(ws().Undo());
    // Only the Ctrl drag is undone, which shows that every drag was its own step.
    EXPECT_EQ(ws().Timeline.Tracks[0]->Scenes.front()->Start, 230);
}

TEST_F(Timeline, OverlapsAreRefusedWhenTheSettingForbidsThem) {
    // Setting it to true forbids overlap.
    Settings().sceneoverlap = true;
    // A moved 500 ticks would be 700..900, inside B's 800..1000, so the move is refused and A
    // stays at 200.
    Drag(area(), In(*A, 100), In(*A, 600)); // would cover B
    EXPECT_EQ(A->Start, 200);
    // Stretching A to 700 ticks would end it at 900, inside B, so the length stays 200.
    Drag(area(), In(*A, 198), In(*A, 698));
    EXPECT_EQ(A->Length, 200);
    // Refused drags leave no edit, so the show still counts as unchanged.
    EXPECT_FALSE(ws().ShowChanged());
    Settings().sceneoverlap = false;
    Drag(area(), In(*A, 100), In(*A, 600));
    // With overlap allowed, the same drag puts A on top of B at 700.
    EXPECT_EQ(A->Start, 700);
}

TEST_F(Timeline, RubberBandSelectsAcrossTracksAndGroupMovesDownATrack) {
    // The band starts in empty space left of A on row 0 and ends on row 1 at x 450. It covers
    // 100..450 on both rows, which holds A and C but not B at 800.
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
    // A moves to the second track and C to the third, so the group keeps its one-track distance.
    EXPECT_EQ(A->Track, ws().Timeline.Tracks[1].get());
    EXPECT_EQ(C->Track, ws().Timeline.Tracks[2].get());

    // A click on a selected scene without moving selects it alone.
    QTest::mouseClick(area(), Qt::LeftButton, {}, In(*A, 50));
    EXPECT_EQ(ws().Timeline.SelectedScenes, std::vector<TScene*>{A});
}

TEST_F(Timeline, CopyAndPasteWithTheKeys) {
    // The click selects B, so the copy keys act on B.
    QTest::mouseClick(area(), Qt::LeftButton, {}, In(*B, 50));
    const size_t before = ws().Timeline.Tracks[0]->Scenes.size();
    QTest::keyClick(area(), Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(area(), Qt::Key_V, Qt::ControlModifier);
    // The paste adds one scene to the first track, and a single undo removes it again.
    EXPECT_EQ(ws().Timeline.Tracks[0]->Scenes.size(), before + 1);
    ASSERT_TRUE(ws().Undo());
    EXPECT_EQ(ws().Timeline.Tracks[0]->Scenes.size(), before);
}

TEST_F(Timeline, TheEndMarkerDraggedPastTheBeginPushesItAlong) {
    // false is passed as in every call in these tests; the markers become 300..600.
    ASSERT_TRUE(ws().SetMarkers(300, 600, false));
    QWidget* ruler = view()->Ruler();
    // A press at the top of the ruler, 3 px right of the end marker at 600, takes the end marker.
    // Dropping it at 100, before the begin at 300, moves the begin to 100 as well.
    Drag(ruler, QPoint(603, 3), QPoint(100, 3));
    EXPECT_EQ(ws().BeginMarker(), 100);
    EXPECT_EQ(ws().EndMarker(), 100);
    // Any other press moves the play cursor.
    QTest::mouseClick(ruler, Qt::LeftButton, {}, QPoint(450, 20));
    // At one pixel per tick the click at x 450 puts the play cursor at 450.
    EXPECT_EQ(ws().ShowTime(), 450);
}

TEST_F(Timeline, LabelsSelectTracksAndSwitchThemOff) {
    auto* labels = view()->Labels();
    auto& tracks = ws().Timeline.Tracks;
    QTest::mouseClick(labels, Qt::LeftButton, {}, labels->NameRect(*tracks[0]).center());
    // A plain click on the first label and then Shift on the third selects the whole range of
    // three tracks.
    QTest::mouseClick(labels, Qt::LeftButton, Qt::ShiftModifier, labels->NameRect(*tracks[2]).center());
    EXPECT_TRUE(tracks[0]->Selected && tracks[1]->Selected && tracks[2]->Selected);
    // A plain click selects only the track clicked.
    QTest::mouseClick(labels, Qt::LeftButton, {}, labels->NameRect(*tracks[1]).center());
    EXPECT_TRUE(!tracks[0]->Selected && tracks[1]->Selected && !tracks[2]->Selected);
    // Ctrl adds the third track and keeps the second.
    QTest::mouseClick(labels, Qt::LeftButton, Qt::ControlModifier, labels->NameRect(*tracks[2]).center());
    EXPECT_TRUE(tracks[1]->Selected && tracks[2]->Selected);

    // The use box switches the track off; the undo that follows shows this is an undoable edit.
    QTest::mouseClick(labels, Qt::LeftButton, {}, labels->UseBox(*tracks[1]).center());
    EXPECT_FALSE(tracks[1]->UseTrack);
    ASSERT_TRUE(ws().Undo());
    EXPECT_TRUE(tracks[1]->UseTrack);
}

TEST_F(Timeline, TrackMenuItemsAct) {
    auto run = [&](QPoint at, const QString& text) {
        // BuildMenu returns a menu that the test owns and deletes when the lambda returns. Items
        // are matched by their exact text, mnemonic included.
        std::unique_ptr<QMenu> menu(view()->TrackArea()->BuildMenu(at));
        for (QAction* a : menu->actions())
            if (a->text() == text) {
                // A disabled item makes the lambda return false, so tests can check that an item
                // is disabled.
                if (!a->isEnabled()) return false;
                a->trigger();
                return true;
            }
        // Reaching this point means no item has the text; that is a test failure, not merely a
        // false result.
        ADD_FAILURE() << text.toStdString();
        return false;
    };
    // A copy from the menu pastes at the time under the mouse.
    QTest::mouseClick(area(), Qt::LeftButton, {}, In(*A, 50));
    ASSERT_TRUE(run(In(*A, 50), "&Copy scene"));
    // The paste goes to the row and time under the mouse: track 0 at 500, in the gap between A and
    // B.
    ASSERT_TRUE(run(QPoint(500, 15), "&Paste scene"));
    // The first track now holds A, B and the pasted copy.
    ASSERT_EQ(ws().Timeline.Tracks[0]->Scenes.size(), 3u);
    EXPECT_EQ(ws().Timeline.Tracks[0]->Scenes.back()->Start, 500);

    // Send to back changes only the drawing order.
    TScene* pasted = ws().Timeline.Tracks[0]->Scenes.back().get();
    ASSERT_TRUE(run(In(*pasted, 10), "Send to back"));
    // Send to back puts the scene first in the track's list; the scene's times are not touched.
    EXPECT_EQ(ws().Timeline.Tracks[0]->Scenes.front().get(), pasted);

    ASSERT_TRUE(run(In(*C, 10), "C&lear track"));
    EXPECT_TRUE(ws().Timeline.Tracks[1]->Scenes.empty());
    // The third track is empty, so "Clear track" is disabled there and the lambda returns false.
    EXPECT_FALSE(run(QPoint(50, 2 * TTrack::RowHeight + 10), "C&lear track"));
    // The point on the second row picks that track, and "Use track" switches it off.
    ASSERT_TRUE(run(QPoint(50, TTrack::RowHeight + 10), "Us&e track"));
    EXPECT_FALSE(ws().Timeline.Tracks[1]->UseTrack);
    // The scene's effect, reversed as one undoable edit; "Change e&ffects" holds the other edits.
    A->Effect->RotStart[0] = 10;
    ASSERT_TRUE(run(In(*A, 10), "&Reverse all effects"));
    // The effect values are atomics, so they are read with load().
    EXPECT_EQ(A->Effect->RotEnd[0].load(), 10);
    EXPECT_EQ(A->Effect->RotStart[0].load(), 0);
    // This item has a submenu; here the test only needs it to be present and enabled.
    ASSERT_TRUE(run(In(*A, 10), "Change e&ffects"));
}

TEST_F(Timeline, ZoomKeepsTheTimeAtTheLeftEdge) {
    // Pixel 3000 is tick 3000 at zoom 2, well away from the start, so a shift in time would show.
    view()->ScrollToPixel(3000);
    const int32_t left = ws().Timeline.VisibleStart();
    QTest::mouseClick(view()->ZoomOut(), Qt::LeftButton);
    // Zoom out raises the level from 2 to 3, and the time at the left edge stays the same.
    EXPECT_EQ(ws().Timeline.ZoomLevel(), 3);
    EXPECT_EQ(ws().Timeline.VisibleStart(), left);
    QTest::mouseClick(view()->ZoomIn(), Qt::LeftButton);
    EXPECT_EQ(ws().Timeline.VisibleStart(), left);
    // The label counts the three fixture tracks.
    EXPECT_EQ(view()->CountLabel()->text(), "3 Tracks");
}

// The wheel as every timeline has it: rows, Shift sideways, Ctrl zooms around the mouse.
TEST_F(Timeline, TheWheelScrollsAndZoomsAroundTheMouse) {
    // A wheel turn over the rows reaches the view (Qt passes only real turns up to the parent).
    auto wheel = [&](QPoint at, int turn, Qt::KeyboardModifiers mods) {
        // The point is mapped from track-area coordinates into the view, because the event is sent
        // to the view directly.
        const QPointF pos = area()->mapTo(view(), QPointF(at));
        // 120 is one notch of the wheel; a negative turn scrolls down, or right with Shift. No
        // pixel delta is given, so only the angle counts.
        QWheelEvent e(pos, view()->mapToGlobal(pos), QPoint(), QPoint(0, turn), Qt::NoButton, mods,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(view(), &e);
    };
    TTimeline& tl = ws().Timeline;
    // Forty tracks are more rows than the view can show, so there is room to scroll vertically.
    while (tl.Tracks.size() < 40)
        ASSERT_TRUE(ws().AddTrack());
    wheel({50, 50}, -120, {});
    EXPECT_GT(tl.ScrollY, 0);
    wheel({50, 50}, -120, Qt::ShiftModifier);
    EXPECT_GT(tl.ScrollX, 0);
    // The horizontal scrollbar follows the timeline's ScrollX.
    EXPECT_EQ(view()->HorizontalBar()->value(), tl.ScrollX);
    const QPoint mouse(300, 20);
    // The time under the mouse is taken from the content pixel, the scroll offset plus the mouse
    // x.
    const int64_t under = tl.PixelToTime(int64_t(tl.ScrollX) + mouse.x());
    // A Ctrl turn away from the user zooms in, from level 2 to 1.
    wheel(mouse, 120, Qt::ControlModifier);
    EXPECT_EQ(tl.ZoomLevel(), 1);
    // The same time stays under the mouse, give or take 2 ticks of rounding to whole pixels.
    EXPECT_NEAR(double(tl.PixelToTime(int64_t(tl.ScrollX) + mouse.x())), double(under), 2.0);
    // The ruler's menu zooms to the markers and to the whole show.
    ASSERT_TRUE(ws().SetMarkers(1000, 3000, true));
    // This call is what the ruler's menu does; the visible end may lie past 3000.
    view()->ZoomToRange(ws().BeginMarker(), ws().EndMarker());
    EXPECT_EQ(tl.VisibleStart(), 1000);
    EXPECT_GE(tl.VisibleEnd(), 3000);
}

} // namespace

namespace {

// Returns the first item whose text matches exactly, mnemonic included, or nullptr when none does.
QAction* LabelMenuItem(QMenu* menu, const QString& text) {
    for (QAction* a : menu->actions())
        if (a->text() == text) return a;
    return nullptr;
}

TEST_F(Timeline, ProjectorsAreAssignedThroughTheDialogAndTheGrid) {
    auto& tracks = ws().Timeline.Tracks;
    auto* labels = view()->Labels();
    // Selecting the second track is what makes the dialog's track assignment apply to it.
    QTest::mouseClick(labels, Qt::LeftButton, {}, labels->NameRect(*tracks[1]).center());
    std::unique_ptr<QMenu> menu(labels->BuildMenu({}));
    LabelMenuItem(menu.get(), "&Change logical projectors")->trigger();
    // The dialog is not modal; the test finds it as a child of the view.
    auto* dialog = view()->findChild<gui::TProjectorNameDialog*>();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->windowTitle(), "  Projector");
    EXPECT_FALSE(dialog->ChannelBox()->isEnabled()); // the standard device has one channel
    // The box is cleared before typing, so the typed name replaces the default and is not appended
    // to it.
    dialog->NameBox()->lineEdit()->clear();
    QTest::keyClicks(dialog->NameBox()->lineEdit(), "Left side");
    QTest::mouseClick(dialog->AssignTracksButton(), Qt::LeftButton);
    EXPECT_EQ(tracks[1]->Label(), "Left side");
    // The first track was not selected and keeps the standard projector.
    EXPECT_EQ(tracks[0]->Label(), "Std. projector");
    // This button gives the projector "Left side" one device, the standard one.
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
    // The grid must be exposed so visualItemRect gives real cell positions.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(grid));
    auto* table = grid->TrackGrid();
    // Rows are the two projectors and columns the three tracks; "x" marks a track that uses the
    // projector. Row 1 ("Left side") has an x in column 1 from the assignment above.
    ASSERT_EQ(table->rowCount(), 2);
    ASSERT_EQ(table->columnCount(), 3);
    EXPECT_EQ(table->item(1, 1)->text(), "x");
    EXPECT_EQ(table->item(1, 2)->text(), "");
    const QRect cell = table->visualItemRect(table->item(1, 2));
    // An item view takes a double click only on the cell it saw pressed.
    QTest::mousePress(table->viewport(), Qt::LeftButton, {}, cell.center());
    // The double click toggles the cell for the third track to "x".
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(table->item(1, 2)->text(), "x");
    // accept() applies the grid; nothing changes before it.
    grid->accept();
    const auto& p2 = tracks[2]->Projectors;
    EXPECT_NE(std::find_if(p2.begin(), p2.end(), [](auto* p) { return p->Name == "Left side"; }), p2.end());
    ASSERT_TRUE(ws().Undo());
    // The undo takes the third track back to one projector.
    EXPECT_EQ(ws().Timeline.Tracks[2]->Projectors.size(), 1u);
}

} // namespace

namespace {

TEST_F(Timeline, ScenePanelTimesBorrowAndCarry) {
    auto* panel = w->findChild<gui::TScenePanel*>();
    ASSERT_TRUE(panel);
    // The panel stays disabled until a scene is selected.
    EXPECT_FALSE(panel->isEnabled()); // nothing selected
    QTest::mouseClick(area(), Qt::LeftButton, {}, In(*B, 50));
    ASSERT_EQ(panel->Scene(), B);
    EXPECT_TRUE(panel->KindButton(skPause)->isChecked());
    // B starts at 8 s: one 25th down borrows a second (0:07:24 = 796 ticks), the end follows.
    EXPECT_EQ(panel->Start()->Value(), (TMsf{0, 8, 0}));
    auto* frames = panel->Start()->Field(TMsfField::Frames);
    frames->setFocus();
    QTest::keyClick(frames, Qt::Key_Down);
    // 0:08:00 minus one frame is 0:07:24, which is 700 + 24×4 = 796 ticks. The length stays 200,
    // so the end becomes 996, shown as 0:09:24.
    EXPECT_EQ(B->Start, 796);
    EXPECT_EQ(B->Length, 200);
    EXPECT_EQ(panel->Start()->Value(), (TMsf{0, 7, 24}));
    EXPECT_EQ(panel->End()->Value(), (TMsf{0, 9, 24}));
    // And up again carries.
    QTest::keyClick(frames, Qt::Key_Up);
    // 0:07:24 plus one frame carries to 0:08:00, back to 800.
    EXPECT_EQ(B->Start, 800);
    // The end sets the length, never below 4 ticks.
    auto type = [](QAbstractSpinBox* field, const QString& text) {
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Enter);
    };
    // B's end was 0:10:00 (1000). Typing 5 seconds gives 0:05:00, which is before the start of
    // 800, so the length is clamped to 4.
    type(panel->End()->Field(TMsfField::Seconds), "5");
    EXPECT_EQ(B->Length, 4);
    // With "No scene overlap" a start typed onto A (2 s..4 s) is refused as a drag would be, and
    // the field shows B's start again.
    Settings().sceneoverlap = true;
    // A start of 300 falls inside A at 200..400 on the same track, so with overlap forbidden the
    // edit is refused.
    type(panel->Start()->Field(TMsfField::Seconds), "3");
    EXPECT_EQ(B->Start, 800);
    EXPECT_EQ(panel->Start()->Value(), (TMsf{0, 8, 0}));
    Settings().sceneoverlap = false;
    // The kind buttons; text enables the text field.
    QTest::mouseClick(panel->KindButton(skText), Qt::LeftButton);
    // The kind button changes B's kind at once.
    EXPECT_EQ(B->SceneKind, skText);
    ASSERT_TRUE(panel->TextField()->isEnabled());
    panel->TextField()->setFocus();
    QTest::keyClicks(panel->TextField(), "Hello");
    // Enter commits the typed text to the scene as a UTF-32 string.
    QTest::keyClick(panel->TextField(), Qt::Key_Enter);
    EXPECT_EQ(B->Text(), U"Hello");
}

} // namespace

namespace {

TEST(FrameDrag, PayloadsAreParsedStrictly) {
    int source = -1, first = -1, count = -1;
    // An encoded payload of source, first frame and count decodes back to the same three numbers.
    ASSERT_TRUE(gui::DecodeFrameDrag(gui::EncodeFrameDrag(2, 17, 3), source, first, count));
    EXPECT_EQ(std::tuple(source, first, count), std::tuple(2, 17, 3));
    // Each bad payload is refused: empty, too few or too many numbers, a double space, a negative,
    // a zero count, a letter, a trailing space, a value out of int range, or an explicit plus
    // sign.
    for (const char* bad : {"", "1 2", "1 2 3 4", "1  2 3", "-1 2 3", "1 2 0", "a 2 3", "1 2 3 ",
                            "99999999999 0 1", "1 2 +3"}) {
        // The outputs are preset to 7, so a failed decode can be seen to leave them untouched.
        source = first = count = 7;
        EXPECT_FALSE(gui::DecodeFrameDrag(QByteArray(bad), source, first, count)) << bad;
        EXPECT_EQ(std::tuple(source, first, count), std::tuple(7, 7, 7)) << bad;
    }
}

// Matches the exact item text, mnemonic included, and returns nullptr when no item has it.
QAction* MenuItem(QMenu* menu, const QString& text) {
    for (QAction* a : menu->actions())
        if (a->text() == text) return a;
    return nullptr;
}

TEST_F(Timeline, FramesDroppedFromTheFramelistViewBecomeScenes) {
    // The macro and the literal join into one path string at compile time.
    ASSERT_TRUE(ws().OpenFramelist(CORVA_SOURCE_DATA_DIR "/demo.flc"));
    const int src = ws().CurrentSource();
    IFrameSource* source = ws().Sources()[size_t(src)].get();
    ASSERT_GE(source->GetFrameCount(), 5);
    // Copies a real drag: enter must be accepted before the drop. With index -1 the payload names
    // the opened framelist; a given index can name one that does not exist. The result is whether
    // the drop was accepted.
    auto drop = [&](QPoint at, int first, int count, int index = -1) {
        QMimeData data;
        data.setData(gui::kFramesMimeType, gui::EncodeFrameDrag(index < 0 ? src : index, first, count));
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(area(), &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent event(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(area(), &event);
        return event.isAccepted();
    };
    auto& third = ws().Timeline.Tracks[2]->Scenes;
    // Three marked frames onto the third track: one scene over them at the time under the mouse.
    ASSERT_TRUE(drop(QPoint(500, 2 * TTrack::RowHeight + 10), 1, 3));
    ASSERT_EQ(third.size(), 1u);
    TScene* dropped = third.front().get();
    EXPECT_EQ(dropped->Start, 500);
    EXPECT_EQ(dropped->SceneKind, skPlayFrames);
    EXPECT_EQ(dropped->Source, source);
    EXPECT_EQ(std::pair(int(dropped->FirstFrame), int(dropped->LastFrame)), std::pair(1, 3));
    EXPECT_TRUE(ws().ShowChanged());

    // One frame onto the pause B: B plays it.
    ASSERT_TRUE(drop(In(*B, 50), 4, 1));
    EXPECT_EQ(B->SceneKind, skPlayFrames);
    EXPECT_EQ(std::pair(int(B->FirstFrame), int(B->LastFrame)), std::pair(4, 4));

    // "No scene overlap" refuses a drop over the new scene; a range past the end is clamped;
    // sources and frames that are gone are refused.
    Settings().sceneoverlap = true;
    // The dropped scene starts at 500, so a drop at 450 on that track would overlap it; it is
    // refused and the status names the reason.
    EXPECT_FALSE(drop(QPoint(450, 2 * TTrack::RowHeight + 10), 0, 1));
    EXPECT_EQ(ws().Status(), "No scene overlap");
    EXPECT_EQ(third.size(), 1u);
    const int n = source->GetFrameCount();
    // Ten frames from n-2 would run past the end, so the range is cut at the last frame, n-1.
    ASSERT_TRUE(drop(QPoint(900, 2 * TTrack::RowHeight + 10), n - 2, 10));
    EXPECT_EQ(int(third.back()->LastFrame), n - 1);
    // A first frame of n is past the end, and source 99 does not exist; both drops are refused and
    // add nothing.
    EXPECT_FALSE(drop(QPoint(1100, 2 * TTrack::RowHeight + 10), n, 1));
    EXPECT_FALSE(drop(QPoint(1100, 2 * TTrack::RowHeight + 10), 0, 1, 99));
    EXPECT_EQ(third.size(), 2u);

    // Three undos take back the clamped drop, the change to B and the first drop, one step each.
    ASSERT_TRUE(ws().Undo());
    ASSERT_TRUE(ws().Undo());
    ASSERT_TRUE(ws().Undo());
    EXPECT_TRUE(ws().Timeline.Tracks[2]->Scenes.empty());
}

TEST_F(Timeline, TheRulerMenuSetsTheMarkersAtTheMouse) {
    ASSERT_TRUE(ws().SetMarkers(300, 600, false));
    // The menu is built at x 450, and its marker items use that time.
    std::unique_ptr<QMenu> menu(view()->Ruler()->BuildMenu(QPoint(450, 10)));
    MenuItem(menu.get(), "Set begin marker")->trigger();
    EXPECT_EQ(std::pair(ws().BeginMarker(), ws().EndMarker()), std::pair(450, 600));
    // An end before the begin puts both there.
    menu.reset(view()->Ruler()->BuildMenu(QPoint(100, 10)));
    // An end at 100, before the begin at 450, puts both markers at 100.
    MenuItem(menu.get(), "Set end marker")->trigger();
    EXPECT_EQ(std::pair(ws().BeginMarker(), ws().EndMarker()), std::pair(100, 100));
}

TEST_F(Timeline, TheEffectItemsOfTheTrackMenuEditTheTargetSceneInOneStep) {
    A->Effect->RotStart[0] = 10;
    A->Effect->RotEnd[0] = 20;
    std::unique_ptr<QMenu> menu(view()->TrackArea()->BuildMenu(In(*A, 10)));
    QAction* change = MenuItem(menu.get(), "Change e&ffects");
    ASSERT_TRUE(change && change->menu() && change->isEnabled());
    // "Set all to end vals" copies the end value 20 into the start. The scene is read through the
    // track because the undo below rebuilds it.
    MenuItem(change->menu(), "Set all to end vals")->trigger();
    EXPECT_EQ(double(ws().Timeline.Tracks[0]->Scenes.front()->Effect->RotStart[0]), 20);
    ASSERT_TRUE(ws().Undo());
    EXPECT_EQ(double(ws().Timeline.Tracks[0]->Scenes.front()->Effect->RotStart[0]), 10);
    // No target scene, no effect items.
    menu.reset(view()->TrackArea()->BuildMenu(QPoint(600, 15)));
    EXPECT_FALSE(MenuItem(menu.get(), "&Reverse all effects")->isEnabled());
}

TEST_F(Timeline, TheProjectorDialogsListTheLoadedDevices) {
    // The environment variable overrides the build's binary directory, where the device plugins
    // lie.
    const QString bin = qEnvironmentVariable("CORVA_BINARY_DIR", CORVA_TEST_BINARY_DIR);
    ASSERT_GT(w->Devices().ScanDrivers((bin + "/plugins").toStdString()), 0);
    std::unique_ptr<QMenu> menu(view()->Labels()->BuildMenu({}));
    MenuItem(menu.get(), "&Change logical projectors")->trigger();
    auto* dialog = view()->findChild<gui::TProjectorNameDialog*>();
    ASSERT_TRUE(dialog);
    const int recorder = dialog->DeviceBox()->findText("Corva recorder");
    // Index 0 is always the standard device, so the recorder must be found at a later index.
    ASSERT_GT(recorder, 0);
    EXPECT_EQ(dialog->DeviceBox()->itemText(0), "Standard device");
    dialog->DeviceBox()->setCurrentIndex(recorder);
    // The recorder has four channels.
    ASSERT_TRUE(dialog->ChannelBox()->isEnabled());
    // Four channels are numbered 0..3.
    EXPECT_EQ(dialog->ChannelBox()->maximum(), 3);
    dialog->ChannelBox()->setValue(2);
    dialog->NameBox()->lineEdit()->setText("Stage");
    QTest::mouseClick(dialog->AssignDeviceButton(), Qt::LeftButton);
    const TLogicalProjector* stage = ws().Timeline.FindProjector("Stage");
    ASSERT_TRUE(stage && stage->Devices.size() == 1);
    // The device entry is compared as a name and channel pair.
    EXPECT_EQ(stage->Devices[0], (TDeviceEntry{"Corva recorder", 2}));
    dialog->close();

    // The grid has a column for it.
    menu.reset(view()->Labels()->BuildMenu({}));
    MenuItem(menu.get(), "Advanced projector settings...")->trigger();
    auto* grid = view()->findChild<gui::TProjectorGridDialog*>();
    ASSERT_TRUE(grid);
    ASSERT_EQ(grid->DeviceGrid()->columnCount(), 2);
    // Column 1 is the recorder's channel 2; row 1, the Stage projector, has the x.
    EXPECT_EQ(grid->DeviceGrid()->horizontalHeaderItem(1)->text(), "Corva recorder  Ch2");
    EXPECT_EQ(grid->DeviceGrid()->item(1, 1)->text(), "x");
    // reject() closes the grid without applying anything.
    grid->reject();
    // The devices loaded by the scan are shut down before the window is destroyed.
    w->Devices().Shutdown();
}

// Answers "Load song" with one file, the save question with No and every confirmation with OK;
// the other dialogs are cancelled.
struct TSongQuestions final : test::TCancelQuestions {
    // The path that OpenSongFile hands back to the song bar's load button.
    std::string Song;
    // When an open show is replaced, the answer is not to save it.
    TAnswer SaveQuestion() override { return TAnswer::No; }
    bool Confirm(const std::string&, const std::string&) override { return true; }
    // No is given when the open framelists have changed.
    TAnswer ChangedFramelists(const std::vector<std::string>&) override { return TAnswer::No; }
    std::string OpenSongFile() override { return Song; }
};

// A mono 16-bit WAV file of `seconds` of a square wave.
void WriteWav(const QString& path, int seconds) {
    const int rate = 8000;
    // Three seconds at 8000 Hz are 24000 samples of 2 bytes each, 48000 bytes in all.
    const uint32_t samples = uint32_t(rate * seconds), bytes = samples * 2;
    QByteArray out;
    // Each helper appends the value's bytes as they lie in memory.
    auto u32 = [&](uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { out.append(reinterpret_cast<const char*>(&v), 2); };
    out.append("RIFF");
    // The RIFF size counts everything after this field: a 36-byte header plus the data.
    u32(36 + bytes);
    out.append("WAVEfmt ");
    // The fmt chunk is 16 bytes: PCM format 1 and one channel, then the rate, a byte rate of
    // rate×2, a block of 2 bytes and 16 bits per sample.
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    out.append("data");
    u32(bytes);
    for (uint32_t i = 0; i < samples; ++i)
        u16(uint16_t((i / 120) % 2 ? 12000 : -12000));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The file is closed when f goes out of scope.
    f.write(out);
}

// Polls every 10 ms for up to about 5 s while running the event loop, then reports the condition
// one last time.
bool WaitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 500 && !done(); ++i)
        QTest::qWait(10);
    return done();
}

TEST_F(Timeline, ALoadedSongSetsTheEndMarkerFromItsCurveOnlyWhenTheUserLoadsIt) {
    qputenv("CORVA_AUDIO", "silent");
    const bool visualise = Settings().visualisemusic;
    // The old value is kept and put back at the end of the test.
    Settings().visualisemusic = true;
    const QString dir =
        QDir::tempPath() + "/corva-gui-song-" + QString::number(QCoreApplication::applicationPid());
    QDir().mkpath(dir);
    WriteWav(dir + "/beat.wav", 3);
    TSongQuestions questions;
    questions.Song = (dir + "/beat.wav").toStdString();
    // Every question the window would ask goes to the stub from here until it is detached.
    w->SetQuestions(&questions);
    auto* bar = w->findChild<gui::TSongBar*>();
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->SongLabel()->text(), "No song");
    ASSERT_TRUE(ws().SetMarkers(50, 100, false));

    QTest::mouseClick(bar->LoadButton(), Qt::LeftButton);
    EXPECT_EQ(bar->SongLabel()->text(), "beat.wav");
    EXPECT_TRUE(bar->PlaybackBox()->isChecked());
    EXPECT_EQ(ws().Timeline.SongFile, questions.Song);
    // The curve's 300 ticks move the end marker and the marked area plays.
    ASSERT_TRUE(WaitFor([&] { return ws().EndMarker() == 300; }));
    EXPECT_EQ(ws().BeginMarker(), 50);
    EXPECT_EQ(ws().PlaySelection(), TPlaySelection::MarkedArea);
    // The ruler draws the curve in the ruler's middle.
    QImage ruler(view()->Ruler()->size(), QImage::Format_RGB32);
    view()->Ruler()->render(&ruler);
    auto curveIn = [&](int x) {
        for (int y = 0; y < ruler.height(); ++y)
            if (QColor(ruler.pixel(x, y)) == QColor(40, 110, 160)) return true;
        return false;
    };
    EXPECT_TRUE(curveIn(150));
    // Column 350 lies past the song's end at 300, so it has no curve.
    EXPECT_FALSE(curveIn(350)); // past the song's end

    std::unique_ptr<QMenu> menu(bar->BuildLabelMenu());
    MenuItem(menu.get(), "&Set marks")->trigger();
    // "Set marks" spans the whole song, 0..300.
    EXPECT_EQ(std::pair(ws().BeginMarker(), ws().EndMarker()), std::pair(0, 300));
    QTest::mouseClick(bar->ToggleButton(), Qt::LeftButton);
    EXPECT_FALSE(bar->PlaybackBox()->isChecked());
    // The toggle switches playback off in both the check box and the music object.
    EXPECT_FALSE(ws().Music()->MusicPlayback());

    // A show that names the song keeps the markers it was saved with.
    ASSERT_TRUE(ws().SetMarkers(120, 200, false));
    const std::string show = (dir + "/song.shw").toStdString();
    ASSERT_TRUE(ws().SaveShowAs(show));
    ASSERT_TRUE(ws().OpenShow(show));
    EXPECT_EQ(bar->SongLabel()->text(), "beat.wav");
    // The test waits until the reopened show's waveform is fully read, then waits 50 ms more.
    // Anything queued by the load then has had its chance to move the markers, and they must keep
    // the saved 120..200.
    ASSERT_TRUE(WaitFor([&] {
        return !ws().Music()->Acquisition().Running() && ws().Music()->Waveform().SampleCount() == 300;
    }));
    QTest::qWait(50);
    EXPECT_EQ(std::pair(ws().BeginMarker(), ws().EndMarker()), std::pair(120, 200));

    menu.reset(bar->BuildLabelMenu());
    MenuItem(menu.get(), "&Clear song")->trigger();
    EXPECT_EQ(bar->SongLabel()->text(), "No song");
    EXPECT_TRUE(ws().Timeline.SongFile.empty());
    menu.reset(bar->BuildLabelMenu());
    // With no song, "Set marks" is disabled.
    EXPECT_FALSE(MenuItem(menu.get(), "&Set marks")->isEnabled());
    // The stub lives on the stack, so it is detached before the test returns.
    w->SetQuestions(nullptr);
    Settings().visualisemusic = visualise;
    QDir(dir).removeRecursively();
}

TEST_F(Timeline, BeatMarksAreDrawnOnTheRuler) {
    QImage before(view()->Ruler()->size(), QImage::Format_RGB32);
    view()->Ruler()->render(&before);
    // Marks are tapped while playing; the ruler shows them wherever they were tapped.
    ASSERT_TRUE(w->Playback().Play());
    ASSERT_TRUE(w->Playback().AddBeatMark());
    // The mark's time is rounded to a tick, turned into a content pixel, and the scroll is
    // subtracted to give the ruler x.
    const int x = int(ws().Timeline.TimeToPixel(std::llround(w->Playback().BeatMarks().Marks().front())) -
                      ws().Timeline.ScrollX);
    w->Playback().Stop();
    QImage after(view()->Ruler()->size(), QImage::Format_RGB32);
    view()->Ruler()->render(&after);
    // Beside the play cursor, which stands on the mark.
    EXPECT_EQ(QColor(after.pixel(x + 2, after.height() - 2)), QColor(255, 220, 0));
    w->Playback().ClearBeatMarks();
    view()->Ruler()->render(&after);
    // Once the marks are cleared, the same pixel is no longer yellow.
    EXPECT_NE(QColor(after.pixel(x + 2, after.height() - 2)), QColor(255, 220, 0));
}

} // namespace

namespace {

TEST_F(Timeline, ThumbnailsAreDrawnOnceUntilTheFramesMayHaveChanged) {
    ASSERT_TRUE(ws().OpenFramelist(CORVA_SOURCE_DATA_DIR "/demo.flc"));
    QMimeData data;
    data.setData(gui::kFramesMimeType, gui::EncodeFrameDrag(ws().CurrentSource(), 0, 5));
    // The drop goes straight to the track area: five frames, 0..4, on the third track at 400.
    ASSERT_TRUE(view()->TrackArea()->DropFrames(&data, QPoint(400, 2 * TTrack::RowHeight + 10)));
    TScene* s = ws().Timeline.Tracks[2]->Scenes.front().get();
    // At one pixel per tick, 400 ticks make a box wide enough for a row of thumbnails.
    s->SetLength(400); // 400 pixels: a row of thumbnails
    QTest::qWait(600); // the scroll pause passes
    ASSERT_FALSE(view()->Scrolling());
    const gui::TThumbnailCache& cache = view()->TrackArea()->ThumbnailCache();
    QImage image(area()->size(), QImage::Format_RGB32);
    area()->render(&image);
    // Drawn() counts thumbnail pictures drawn so far.
    const int64_t drawn = cache.Drawn();
    EXPECT_GE(drawn, 5);
    // The thumbnails show the laser on black.
    const QRect box = view()->TrackArea()->BoxOf(*s);
    bool lit = false;
    // The first 27 px inside the box are searched for any pixel that is not black.
    for (int x = box.left() + 2; x < box.left() + 29 && !lit; ++x)
        for (int y = box.top() + 2; y < box.bottom() - 1 && !lit; ++y)
            lit = QColor(image.pixel(x, y)) != QColor(Qt::black);
    EXPECT_TRUE(lit);
    area()->render(&image);
    // A second render reuses the cached pictures, so the count does not change.
    EXPECT_EQ(cache.Drawn(), drawn);
    // Moving the scene needs no new pictures; an edited frame and a change of the framelists do.
    Drag(area(), In(*s, 100), In(*s, 130));
    area()->render(&image);
    EXPECT_EQ(cache.Drawn(), drawn);
    TFrameObj* first = s->Source.load()->GetFrame(0);
    ASSERT_TRUE(first && first->GetCount() > 1);
    // Shifting one point of frame 0 changes only that frame, so exactly one picture is redrawn.
    first->GetPoint(1)->X += 800;
    area()->render(&image);
    EXPECT_EQ(cache.Drawn(), drawn + 1);
    // Selecting another framelist counts as a change to the framelists, and more pictures are
    // redrawn.
    ws().SelectSource(0);
    area()->render(&image);
    EXPECT_GT(cache.Drawn(), drawn + 1);
}

} // namespace

namespace {

TEST_F(Timeline, FontButtonsFollowTheSceneKindAndTheFontIsTheShows) {
    auto* panel = w->findChild<gui::TScenePanel*>();
    ASSERT_TRUE(panel);
    QTest::mouseClick(area(), Qt::LeftButton, {}, In(*B, 50));
    struct {
        int Kind;
        bool Windows, Laser;
    } const cases[] = {
        {skPause, false, false}, {skText, true, true}, {skClock, true, true}, {skComment, true, false}};
    for (const auto& c : cases) {
        QTest::mouseClick(panel->KindButton(c.Kind), Qt::LeftButton);
        EXPECT_EQ(panel->WindowsFontButton()->isEnabled(), c.Windows) << c.Kind;
        EXPECT_EQ(panel->LaserFontButton()->isEnabled(), c.Laser) << c.Kind;
    }
    EXPECT_EQ(panel->WindowsFontButton()->accessibleName(), "Select Windows font");
    // The chosen font is the show's: kept for its file and one undo step.
    TShowFont font;
    font.Name = "DejaVu Sans";
    font.Size = 20;
    // The font is set through the workspace, so it lands in the show's file data and counts as one
    // undo step.
    ASSERT_TRUE(ws().SetShowFont(font));
    EXPECT_EQ(ws().File.Font.Name, "DejaVu Sans");
    EXPECT_TRUE(ws().Timeline.TextFont);
    ASSERT_TRUE(ws().Undo());
    // The undo restores the font name the show had before.
    EXPECT_NE(ws().File.Font.Name, "DejaVu Sans");
}

} // namespace
