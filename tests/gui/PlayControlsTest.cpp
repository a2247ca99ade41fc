// The play controls and the monitor in the real window, offscreen: the demo show plays in
// preview from the play button and the keys.
#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstdlib>

#include "GuiTestSupport.h"
#include "core/Settings.h"
#include "gui/MainWindow.h"
#include "gui/Places.h"
#include "gui/PlayControls.h"
#include "gui/TimelineView.h"

using namespace corva;

namespace {

struct Playing : ::testing::Test {
    std::unique_ptr<gui::TMainWindow> w = std::make_unique<gui::TMainWindow>();
    gui::TPlayControls* controls = w->PlayControls();
    QWidget* monitor = w->ControlPanel()->Monitor();
    Playing() {
        Settings().loop = false;
        w->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        const QString demo = gui::FindDemoShow();
        EXPECT_FALSE(demo.isEmpty());
        EXPECT_TRUE(w->Workspace().OpenArgument(demo.toStdString()));
        ClickRadio(controls->PlayModeButton(int(TPlaySelection::WholeShow)));
        EXPECT_EQ(w->Workspace().PlayMode(), pmWholeShow);
    }
    QString Time() const { return controls->TimeLabel()->text(); }
    // On the round indicator: a radio button takes clicks only on its indicator and its text.
    static void ClickRadio(QRadioButton* b) {
        QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(8, b->height() / 2));
    }
    static int LitPixels(const QImage& image) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qGray(image.pixel(x, y)) > 60) ++n;
        return n;
    }
};

TEST_F(Playing, TheDemoShowPlaysInPreviewPausesAndStops) {
    EXPECT_EQ(monitor->accessibleName(), "Monitor");
    EXPECT_EQ(controls->PlayButton()->accessibleName(), "Play (preview)");
    const QString start = Time();
    EXPECT_EQ(start, "0:0:0");
    EXPECT_EQ(LitPixels(monitor->grab().toImage()), 0) << "black before playing";

    QTest::mouseClick(controls->PlayButton(), Qt::LeftButton);
    EXPECT_TRUE(controls->PlayButton()->isChecked());
    EXPECT_TRUE(w->Playback().Playing());
    // The time runs and the beam appears bright on the black monitor.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Time() != start; }, 3000));
    QImage first;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            first = monitor->grab().toImage();
            return LitPixels(first) > 50;
        },
        3000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return monitor->grab().toImage() != first; }, 5000))
        << "the picture moves";
    const QString folder = qEnvironmentVariable("CORVA_BINARY_DIR", CORVA_TEST_BINARY_DIR) + "/screenshots";
    QDir().mkpath(folder);
    EXPECT_TRUE(w->grab().save(folder + "/playing.png"));

    // Paused: the label stands while playback goes on.
    QTest::mouseClick(controls->PauseButton(), Qt::LeftButton);
    EXPECT_TRUE(w->Playback().Paused());
    QTest::qWait(30);
    const QString held = Time();
    QTest::qWait(200);
    EXPECT_EQ(Time(), held);
    EXPECT_TRUE(w->Playback().Playing());
    QTest::mouseClick(controls->PauseButton(), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Time() != held; }, 3000));

    QTest::mouseClick(controls->StopButton(), Qt::LeftButton);
    EXPECT_FALSE(w->Playback().Playing());
    EXPECT_FALSE(controls->PlayButton()->isChecked());
    EXPECT_FALSE(controls->StopButton()->isEnabled());
    const QString stopped = Time();
    QTest::qWait(100);
    EXPECT_EQ(Time(), stopped);
}

// The column where the timeline's rows show the red play cursor; -1 when none is drawn.
int CursorColumn(QWidget* area) {
    const QImage image = area->grab().toImage();
    int best = -1, bestCount = 0;
    for (int x = 0; x < image.width(); ++x) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y) {
            const QRgb p = image.pixel(x, y);
            if (qRed(p) > 200 && qGreen(p) < 80 && qBlue(p) < 80) ++n;
        }
        if (n > bestCount) best = x, bestCount = n;
    }
    return bestCount >= image.height() / 2 ? best : -1;
}

// The cursor moves on screen with the show, in the preview and in HQ, and autoscroll keeps it in
// view: at the closest zoom two seconds are wider than the rows.
TEST_F(Playing, TheCursorFollowsTheShowAndAutoscrollKeepsItInView) {
    gui::TTimelineView* view = w->Timeline();
    QWidget* area = view->TrackArea();
    TTimeline& tl = w->Workspace().Timeline;
    for (const bool hq : {false, true}) {
        SCOPED_TRACE(hq ? "HQ" : "preview");
        Settings().autoscroll = true;
        w->Workspace().SetShowTime(0);
        view->SetZoom(0);
        view->HorizontalBar()->setValue(0);
        QApplication::processEvents();
        EXPECT_EQ(CursorColumn(area), 0);
        w->Playback().SetHighQuality(hq);
        QTest::mouseClick(controls->PlayButton(), Qt::LeftButton);
        ASSERT_TRUE(w->Playback().Playing());
        EXPECT_TRUE(QTest::qWaitFor([&] { return w->Playback().ShowTime() >= 250; }, 8000));
        QTest::qWait(50);
        QTest::mouseClick(controls->StopButton(), Qt::LeftButton);
        QApplication::processEvents();
        const int64_t expected = tl.TimeToPixel(tl.CursorTime) - tl.ScrollX;
        EXPECT_GE(tl.CursorTime, 250);
        EXPECT_GT(tl.ScrollX, 0) << "scrolled to follow the cursor";
        EXPECT_EQ(view->HorizontalBar()->value(), tl.ScrollX) << "the scroll bar follows";
        EXPECT_GE(expected, 0);
        EXPECT_LT(expected, area->width());
        EXPECT_NEAR(CursorColumn(area), expected, 1) << "the cursor is drawn where the show is";
    }
    w->Playback().SetHighQuality(false);
}

// A screen reader's or a test robot's action on a button does what a click does: the accessible
// "Toggle" of the play button plays the show, and so on for every checkable button of the window.
TEST_F(Playing, AccessibleActionsOfCheckableButtonsClickThem) {
    QAccessibleInterface* play = QAccessible::queryAccessibleInterface(controls->PlayButton());
    ASSERT_TRUE(play && play->actionInterface());
    EXPECT_TRUE(play->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));
    play->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_TRUE(w->Playback().Playing());
    EXPECT_TRUE(play->state().checked);
    play->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_FALSE(w->Playback().Playing());

    int checkable = 0;
    for (QAbstractButton* b : w->findChildren<QAbstractButton*>()) {
        if (!b->isCheckable() || !b->isEnabled() || !b->isVisibleTo(w.get())) continue;
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(b);
        ASSERT_TRUE(a && a->actionInterface()) << b->objectName().toStdString();
        QSignalSpy clicked(b, &QAbstractButton::clicked);
        const bool was = b->isChecked();
        a->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        EXPECT_EQ(clicked.count(), 1) << b->objectName().toStdString();
        // Radio buttons stay checked; the button is put back so the next one starts from the same window.
        if (b->isChecked() != was && b->autoExclusive() == false) b->click();
        w->Playback().Stop();
        ++checkable;
    }
    EXPECT_GT(checkable, 10);
}

TEST_F(Playing, EnterTogglesPlaySpaceMarksTheBeatAndEscStops) {
    EXPECT_FALSE(w->Action("KeyBeatMark")->isEnabled()) << "no beat mark while stopped";
    // Space while stopped plays; while playing it marks the beat.
    QTest::keyClick(w.get(), Qt::Key_Space);
    EXPECT_TRUE(w->Playback().Playing());
    EXPECT_TRUE(w->Playback().BeatMarks().Marks().empty());
    QTest::keyClick(w.get(), Qt::Key_Escape);
    // Home puts the cursor on the begin marker.
    ASSERT_TRUE(w->Workspace().SetMarkers(300, 500, true) || w->Workspace().File.BeginMarker == 300);
    w->Workspace().SetShowTime(1000);
    QTest::keyClick(w.get(), Qt::Key_Home);
    EXPECT_EQ(w->Workspace().Timeline.CursorTime, 300);
    QTest::keyClick(w.get(), Qt::Key_Return);
    EXPECT_TRUE(controls->PlayButton()->isChecked());
    QTest::qWait(50);
    QTest::keyClick(w.get(), Qt::Key_Space);
    EXPECT_EQ(w->Playback().BeatMarks().Marks().size(), 1u);
    QTest::keyClick(w.get(), Qt::Key_Return);
    EXPECT_FALSE(w->Playback().Playing());
    QTest::keyClick(w.get(), Qt::Key_Return);
    EXPECT_TRUE(w->Playback().Playing());
    QTest::keyClick(w.get(), Qt::Key_Escape);
    EXPECT_FALSE(w->Playback().Playing());
    EXPECT_FALSE(controls->PlayButton()->isChecked());
}

TEST_F(Playing, ThePlayModeButtonsChooseWhatPlaysAndFollowTheWorkspace) {
    ClickRadio(controls->PlayModeButton(int(TPlaySelection::MarkedArea)));
    EXPECT_EQ(w->Workspace().PlayMode(), pmMarkedArea);
    EXPECT_EQ(controls->PlayModeButton(int(TPlaySelection::MarkedArea))->text(), "&mark");
    w->Workspace().SetPlaySelection(TPlaySelection::EditorFrame);
    EXPECT_TRUE(controls->PlayModeButton(int(TPlaySelection::EditorFrame))->isChecked());
    EXPECT_EQ(w->Workspace().PlayMode(), pmEditorFrame);
}

TEST_F(Playing, PlayEndlessAndTheScanSpeedSlider) {
    QTest::mouseClick(controls->EndlessButton(), Qt::LeftButton);
    EXPECT_TRUE(Settings().loop);
    EXPECT_TRUE(w->Playback().Endless());
    QTest::mouseClick(controls->EndlessButton(), Qt::LeftButton);
    EXPECT_FALSE(Settings().loop);

    Settings().autoadjust = false;
    controls->ScanSpeedSlider()->setValue(15499);
    EXPECT_EQ(controls->ScanSpeedSlider()->value(), 15000);
    EXPECT_EQ(controls->ScanSpeedLabel()->text(), "15000 PPS");
    QTest::keyClick(controls->ScanSpeedSlider(), Qt::Key_Right);
    EXPECT_EQ(Settings().scanspeed, 15500);
    EXPECT_EQ(controls->ScanSpeedLabel()->text(), "15500 PPS");
    controls->ScanSpeedSlider()->setValue(15000);
}

// The "Corva recorder" plug-in in the program folder is the standard device of the settings.
TEST(LaserOutput, TheRecorderGetsTheShowAndIsBlankedWhenSwitchedOff) {
    const std::string device = Settings().Device;
    const QString file = test::InstallRecorder("laser");
    ASSERT_FALSE(file.isEmpty());
    {
        gui::TMainWindow w;
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        // The plug-ins answer in the background; the device is taken once the recorder has.
        w.WaitForStandardDevice();
        gui::TPlayControls* controls = w.PlayControls();
        // With a device the laser output starts switched on.
        EXPECT_TRUE(controls->LaserButton()->isEnabled());
        EXPECT_TRUE(controls->LaserButton()->isChecked());
        ASSERT_TRUE(w.Workspace().OpenArgument(gui::FindDemoShow().toStdString()));
        w.Workspace().SetPlaySelection(TPlaySelection::WholeShow);
        QTest::mouseClick(controls->PlayButton(), Qt::LeftButton);
        EXPECT_TRUE(QTest::qWaitFor([&] { return w.Workspace().Engine.Cycles() >= 5; }, 3000));
        QTest::mouseClick(controls->LaserButton(), Qt::LeftButton);
        EXPECT_FALSE(w.Playback().OutputToLaser());
        const int64_t cycles = w.Workspace().Engine.Cycles();
        EXPECT_TRUE(QTest::qWaitFor([&] { return w.Workspace().Engine.Cycles() >= cycles + 3; }, 3000));
        EXPECT_TRUE(w.Playback().Playing()) << "the preview plays on";
        QTest::mouseClick(controls->StopButton(), Qt::LeftButton);
    }
    Settings().Device = device;
    test::RemoveRecorder();

    QFile in(file);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList lines = QString::fromUtf8(in.readAll()).split('\n', Qt::SkipEmptyParts);
    in.close();
    QFile::remove(file);
    // Show frames with lit points; the last frame before the halt is a single dark point.
    int frames = 0, lastFrame = -1, lit = 0;
    for (int i = 0; i < lines.size(); ++i) {
        if (lines[i].startsWith("frame 0 ")) {
            ++frames;
            lastFrame = i;
        }
        if (lines[i].startsWith("P ") && !lines[i].endsWith(" 0 0 0 0 0")) ++lit;
    }
    EXPECT_GE(frames, 5);
    EXPECT_GT(lit, 0);
    ASSERT_GE(lastFrame, 0);
    ASSERT_LT(lastFrame + 2, lines.size());
    EXPECT_TRUE(lines[lastFrame].endsWith(" 1")) << lines[lastFrame].toStdString();
    const QStringList blank = lines[lastFrame + 1].split(' ');
    ASSERT_GE(blank.size(), 8);
    EXPECT_EQ(blank[4] + blank[5] + blank[6] + blank[7], "0000") << lines[lastFrame + 1].toStdString();
    // The device layer hands every frame over ("change") before the halt.
    int next = lastFrame + 2;
    if (next < lines.size() && lines[next] == "change") ++next;
    ASSERT_LT(next, lines.size());
    EXPECT_EQ(lines[next], "haltshow 0");
}

} // namespace
