// The parallel-port DAC board in the real window: its configuration file loaded at the first
// showing, the port switched on in the colour settings, the show played and stopped with the play
// controls. The program's port writes to a recording backend instead of /dev/parport0, and to
// the trace a machine without a port is watched by.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <set>

#include "core/Settings.h"
#include "gui/MainWindow.h"
#include "gui/PlayControls.h"
#include "gui/SettingsDialogs.h"
#include "output/devices/ParallelPort.h"
#include "output/devices/PortTrace.h"
#include "tests/devices/PortTestSupport.h"

using namespace corva;

namespace {

TEST(ParallelPortWindow, ThePortSwitchedOnInTheColourSettingsGetsTheShowAndRestsWhenStopped) {
    // This test has no fixture, so it keeps a copy of the settings and restores it at the end.
    const TSettingsValues saved = Settings();
    const QString stem =
        QDir::tempPath() + "/corva-gui-board-" + QString::number(QCoreApplication::applicationPid());
    const std::string file = (stem + ".pds").toStdString(), trace = (stem + ".trace").toStdString();
    // The board configuration is saved to disk so the window can load it from pardacconfigfile0.
    ASSERT_TRUE(SaveDacConfig(file, test::BoardConfig()));
    Settings().Device.clear();
    Settings().outputcollpt = false;
    Settings().outputxyblpt = false;
    Settings().invertblanking = false;
    Settings().pardacconfigfile0 = file;
    // The recorder is wrapped in a tracing backend and ParallelOutput owns both. The raw board
    // pointer stays usable until SetBackend(nullptr) below.
    auto backend = std::make_unique<TRecordingBackend>();
    TRecordingBackend* board = backend.get();
    ParallelOutput().SetBackend(
        std::make_unique<TTracingBackend>(std::move(backend), std::make_unique<TPortTrace>(trace)));
    {
        gui::TMainWindow w;
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        w.FirstShown(); // as the program does once its window is up
        EXPECT_EQ(ParallelOutput().ShowDacConfig(0), test::BoardConfig()) << "loaded at the first showing";
        QToolButton* laser = w.PlayControls()->LaserButton();
        EXPECT_FALSE(laser->isEnabled()) << "no device and no port";

        // A zero-delay timer runs inside the modal dialog's event loop, because trigger blocks
        // until the dialog closes.
        QTimer::singleShot(0, [] {
            auto* dlg = qobject_cast<gui::Tcolorsettingsdialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dlg, nullptr);
            dlg->Port1Box()->setChecked(true);
            dlg->Port1List()->setCurrentText("378");
            dlg->accept();
        });
        w.Action("ColorSettings")->trigger();
        ASSERT_TRUE(Settings().outputcollpt);
        // Switching port one on opens the device exactly once.
        EXPECT_EQ(board->Opened, std::vector<std::string>{"/dev/parport0"});
        EXPECT_EQ(w.Status(), "") << "the port opened";
        ASSERT_TRUE(laser->isEnabled());
        QTest::mouseClick(laser, Qt::LeftButton);
        ASSERT_TRUE(w.Playback().OutputToLaser());

        ASSERT_TRUE(w.Workspace().OpenArgument(gui::FindDemoShow().toStdString()));
        w.Workspace().SetPlaySelection(TPlaySelection::WholeShow);
        QTest::mouseClick(w.PlayControls()->PlayButton(), Qt::LeftButton);
        // Counts the distinct positions written with Blank 1, decoded from the trace file.
        auto lit = [&] {
            std::set<std::pair<int, int>> at;
            for (const test::TBoardState& s : test::ReadBoard(test::ReadTrace(trace).Writes).States)
                if (s.Blank == 1) at.insert({s.X, s.Y});
            return at.size();
        };
        EXPECT_TRUE(QTest::qWaitFor([&] { return lit() > 50; }, 5000)) << lit() << " lit positions";
        QTest::mouseClick(w.PlayControls()->StopButton(), Qt::LeftButton);
        ParallelOutput().Stop(); // the trace is complete
        const test::TTraceLog traced = test::ReadTrace(trace);
        ASSERT_TRUE(traced.Ok) << traced.Bad;
        // The trace must match, write for write, what the recording backend got.
        EXPECT_EQ(traced.Writes, board->Snapshot()) << "the trace holds every write the port got";
        const test::TBoardLog log = test::ReadBoard(traced.Writes);
        ASSERT_TRUE(log.Ok);
        ASSERT_FALSE(log.States.empty());
        // Stopping leaves the board blanked at 128, 128.
        EXPECT_EQ(log.States.back(), (test::TBoardState{0, 128, 128})) << "stopped: blanked in the middle";
    }
    // The backend is dropped before the trace file is deleted, then slot 0 and the settings are
    // reset.
    ParallelOutput().SetBackend(nullptr);
    QFile::remove(QString::fromStdString(trace));
    ParallelOutput().ApplyDacConfig(0, TDacConfig{});
    Settings() = saved;
    QFile::remove(QString::fromStdString(file));
}

} // namespace
