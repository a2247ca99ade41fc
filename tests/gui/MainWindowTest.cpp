// The main window with real widgets, offscreen.
#include <QApplication>
#include <QFileInfo>
#include <QTest>

#include <gtest/gtest.h>

#include "../core/TestSupport.h"
#include "gui/FrameViews.h"
#include "gui/MainWindow.h"

using namespace corva;

namespace {

void App() { ASSERT_NE(QApplication::instance(), nullptr); }

void MakeFramelist(const std::string& path, int frames) {
    TAnim anim;
    for (int i = 0; i < frames; ++i) {
        TFrameObj* f = anim.AddFrame();
        f->AddColorPoint(1, 0, 100.0f * float(i), 100, 2048, 255, 0, 0);
        f->AddColorPoint(1, 0, 4000, 4000, 2048, 0, 255, 0);
    }
    ASSERT_TRUE(anim.SaveToFile(path));
}

} // namespace

TEST(MainWindow, ShowsThumbnailsAndTheSelectedFrame) {
    App();
    test::ScratchDir dir;
    MakeFramelist(dir / "a.flc", 7);
    gui::TMainWindow w;
    w.show();
    ASSERT_TRUE(w.OpenFramelist(QString::fromStdString(dir / "a.flc")));
    EXPECT_EQ(w.Framelist()->GetFrameCount(), 7);
    EXPECT_EQ(w.Grid()->Selected(), 0);
    // A click on the fourth thumbnail selects it; the arrow key moves on.
    QTest::mouseClick(w.Grid(), Qt::LeftButton, {}, w.Grid()->CellRect(3).center());
    EXPECT_EQ(w.Grid()->Selected(), 3);
    QTest::keyClick(w.Grid(), Qt::Key_Right);
    EXPECT_EQ(w.Grid()->Selected(), 4);
    QTest::keyClick(w.Grid(), Qt::Key_End);
    EXPECT_EQ(w.Grid()->Selected(), 6);
    const QImage shot = w.grab().toImage();
    EXPECT_FALSE(shot.isNull());
}

TEST(MainWindow, BadFileKeepsTheOpenFramelist) {
    App();
    test::ScratchDir dir;
    MakeFramelist(dir / "a.flc", 2);
    test::WriteBytes(dir / "bad.flc", {9, 0});
    gui::TMainWindow w;
    ASSERT_TRUE(w.OpenFramelist(QString::fromStdString(dir / "a.flc")));
    EXPECT_FALSE(w.OpenFramelist(QString::fromStdString(dir / "bad.flc")));
    EXPECT_FALSE(w.LastError().isEmpty());
    EXPECT_EQ(w.Framelist()->GetFrameCount(), 2);
}

TEST(MainWindow, FindsTheBundledDemo) {
    App();
    const QString demo = gui::FindDemoFramelist();
    if (demo.isEmpty()) GTEST_SKIP() << "no demo framelist in this tree yet";
    gui::TMainWindow w;
    EXPECT_TRUE(w.OpenFramelist(demo));
    EXPECT_GT(w.Framelist()->GetFrameCount(), 0);
}

TEST(MainWindow, OpensTheDemoShowAsItsOutput) {
    App();
    const QString show = QString::fromStdString(std::string(CORVA_SOURCE_DATA_DIR) + "/demo.shw");
    if (!QFileInfo(show).isFile()) GTEST_SKIP() << "no demo show in this tree";
    gui::TMainWindow w;
    ASSERT_TRUE(w.OpenFramelist(show)) << w.LastError().toStdString();
    EXPECT_GT(w.Framelist()->GetFrameCount(), 10);
}
