// The play controls and the monitor in the real window, offscreen: the demo show plays in
// preview from the play button and the keys.
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "core/Settings.h"
#include "gui/MainWindow.h"
#include "gui/Places.h"
#include "gui/PlayControls.h"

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
        w->Workspace().SetPlaySelection(TPlaySelection::WholeShow);
    }
    QString Time() const { return controls->TimeLabel()->text(); }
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
    EXPECT_TRUE(QTest::qWaitFor([&] {
        first = monitor->grab().toImage();
        return LitPixels(first) > 50;
    }, 3000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return monitor->grab().toImage() != first; }, 5000)) << "the picture moves";
    const QString folder = qEnvironmentVariable("CORVA_BINARY_DIR", QDir::tempPath()) + "/screenshots";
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

TEST_F(Playing, EnterTogglesPlaySpaceMarksTheBeatAndEscStops) {
    EXPECT_FALSE(w->Action("KeyBeatMark")->isEnabled()) << "no beat mark while stopped";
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

} // namespace
