// The window's size and splitters: the first start fits the screen, and what the user arranged
// comes back in the next run through the settings file.
#include <QAction>
#include <QApplication>
#include <QScreen>
#include <QSplitter>
#include <QTest>

#include <gtest/gtest.h>

#include "core/Settings.h"
#include "core/SettingsStore.h"
#include "gui/EditorView.h"
#include "gui/FrameListView.h"
#include "gui/MainWindow.h"
#include "gui/Places.h"
#include "gui/TimelineView.h"

using namespace corva;

namespace {

struct WindowLayout : ::testing::Test {
    TSettingsValues saved = Settings();
    ~WindowLayout() override { Settings() = saved; }
    // As the program starts: placed from the settings, shown, and placed again with its size.
    static std::unique_ptr<gui::TMainWindow> Start() {
        auto w = std::make_unique<gui::TMainWindow>();
        w->ApplySettings();
        w->show();
        w->ApplySettings();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        QApplication::processEvents();
        return w;
    }
    static QWidget* EffectStack(gui::TMainWindow& w) { return w.EffectSplitter()->widget(1); }
};

TEST_F(WindowLayout, TheFirstStartTakesMostOfTheScreen) {
    const QSize builtIn(875, 660);
    const struct {
        QRect available;
        QSize size;
    } cases[] = {
        {QRect(0, 0, 1920, 1040), QSize(1766, 956)},
        {QRect(1920, 30, 2560, 1410), QSize(2355, 1297)}, // a second screen, below a panel
        {QRect(0, 0, 800, 600), builtIn},                 // never below the size it always had
    };
    for (const auto& c : cases) {
        const QRect r = gui::TMainWindow::FirstStartGeometry(c.available, builtIn);
        EXPECT_EQ(r.size(), c.size) << c.available.width();
        if (c.size.width() <= c.available.width()) {
            EXPECT_TRUE(c.available.contains(r)) << c.available.width();
            EXPECT_NEAR(r.center().x(), c.available.center().x(), 1);
            EXPECT_NEAR(r.center().y(), c.available.center().y(), 1);
        } else {
            EXPECT_EQ(r.topLeft(), c.available.topLeft());
        }
    }
    // The real window on the screen it opens on.
    Settings().firststart = true;
    auto w = Start();
    const QRect want = gui::TMainWindow::FirstStartGeometry(w->screen()->availableGeometry(), builtIn);
    EXPECT_EQ(w->size(), want.size());
    w->Workspace().Shutdown();
}

TEST_F(WindowLayout, ItsOwnProportionsShowTheEffectDialsTheSquareCanvasAndALargeMonitor) {
    Settings().firststart = true;
    auto w = Start();
    w->resize(1800, 1150);
    QApplication::processEvents();
    w->ApplySplitters(-1, -1, -1, -1);
    QApplication::processEvents();
    // The effect panel is seen whole, and the timeline keeps room for its tracks.
    EXPECT_GE(EffectStack(*w)->height(), EffectStack(*w)->sizeHint().height());
    EXPECT_GE(w->Timeline()->height(), 150);
    EXPECT_GE(w->HorizontalSplitter()->widget(0)->height(), w->HorizontalSplitter()->height() / 2 - 4);
    // The editor is as wide as its square canvas; the framelist view has the rest.
    const QWidget* canvasBox = w->Editor()->ScrollBox();
    EXPECT_NEAR(canvasBox->width(), canvasBox->height(), 4);
    EXPECT_GT(w->FramelistArea()->width(), 400);
    // The monitor is as large as the upper area allows and fills the control panel's width.
    const QWidget* monitor = w->ControlPanel()->Monitor();
    EXPECT_GT(monitor->width(), 250);
    EXPECT_NEAR(monitor->width(), w->ControlPanel()->width() - 4, 4);
    w->Workspace().Shutdown();
}

TEST_F(WindowLayout, SizeAndEverySplitterComeBackInTheNextRun) {
    Settings().firststart = true;
    auto w = Start();
    w->resize(1500, 950);
    QApplication::processEvents();
    w->ApplySplitters(-1, -1, -1, -1);
    // The user arranges the window as they like it.
    const int h = w->HorizontalSplitter()->height();
    w->HorizontalSplitter()->setSizes({h - 480, 480});
    const int v = w->VerticalSplitter()->width();
    w->VerticalSplitter()->setSizes({v - 330, 330});
    const int e = w->EffectSplitter()->height();
    w->EffectSplitter()->setSizes({e - 200, 200});
    const int f = w->FramesSplitter()->width();
    w->FramesSplitter()->setSizes({f - 350, 350});
    QApplication::processEvents();
    const int lower = w->LowerArea()->height(), control = w->ControlPanel()->width();
    const int effect = EffectStack(*w)->height(), list = w->FramelistArea()->width();
    // "&Exit" keeps the layout in the settings, written to the file at the program's end.
    w->Action("Exit")->trigger();
    EXPECT_FALSE(w->isVisible());
    ASSERT_TRUE(WriteSettings());
    w.reset();

    // The next run reads the file into fresh values.
    Settings() = TSettingsValues();
    ASSERT_TRUE(ReadSettings());
    EXPECT_FALSE(Settings().firststart);
    auto again = Start();
    EXPECT_EQ(again->size(), QSize(1500, 950));
    EXPECT_NEAR(again->LowerArea()->height(), lower, 2);
    EXPECT_NEAR(again->ControlPanel()->width(), control, 2);
    EXPECT_NEAR(EffectStack(*again)->height(), effect, 2);
    EXPECT_NEAR(again->FramelistArea()->width(), list, 2);
    again->Workspace().Shutdown();
}

} // namespace
