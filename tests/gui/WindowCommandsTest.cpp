// Commands of the main window along the user's path, offscreen: the live player's button with a
// transfer device, "Cop&y point" for "&Paste center", undoing "Load song", the editor after a
// scan-speed change and the redraw timer of the general settings.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "core/Settings.h"
#include "gui/LiveWindow.h"
#include "gui/MainWindow.h"
#include "gui/PlayControls.h"
#include "gui/SettingsDialogs.h"

using namespace corva;

namespace {

struct WindowCommands : ::testing::Test {
    TSettingsValues saved = Settings();
    std::unique_ptr<gui::TMainWindow> w;
    void Make() {
        w = std::make_unique<gui::TMainWindow>();
        w->show();
        w->ApplySettings();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    }
    ~WindowCommands() override {
        w.reset();
        Settings() = saved;
    }
    TWorkspace& ws() { return w->Workspace(); }
};

// A test plug-in in the program's plug-in folder; removed again when the test ends.
struct TInstalledPlugin {
    QString file;
    explicit TInstalledPlugin(const QString& name) {
        const QString plugins = qEnvironmentVariable("CORVA_HOME") + "/plugins";
        QDir().mkpath(plugins);
        file = plugins + "/" + name + ".kvd";
        QFile::remove(file);
        const QString bin = qEnvironmentVariable("CORVA_BINARY_DIR", CORVA_TEST_BINARY_DIR);
        EXPECT_TRUE(QFile::copy(bin + "/tests/plugins/" + name + ".kvd", file));
    }
    ~TInstalledPlugin() { QFile::remove(file); }
};

TEST_F(WindowCommands, LivePlayerIsOffWhileTheStandardDeviceOnlyTakesTransfers) {
    TInstalledPlugin transfer("transfer");
    Settings().Device = "Test device";
    Settings().Channel = 0;
    Make();
    auto* button = w->findChild<QToolButton*>("SBLivePlayer");
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(w->PlayControls()->TransferButton()->isVisibleTo(w.get()));
    EXPECT_FALSE(w->Action("LivePlayer")->isEnabled());
    EXPECT_FALSE(button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(w->LivePlayer(), nullptr);

    // "- none -" in the output settings: no transfer device, the live player opens again.
    gui::TSettingsDlg* dlg = w->OutputSettingsDialog();
    auto choose = [&](const QString& device) {
        w->Action("OutputSettings")->trigger();
        ASSERT_TRUE(dlg->isVisible());
        const int index = dlg->DeviceList()->findText(device, Qt::MatchStartsWith);
        ASSERT_GE(index, 0) << device.toStdString();
        dlg->DeviceList()->setCurrentIndex(index);
        QTest::mouseClick(dlg->OkButton(), Qt::LeftButton);
    };
    choose("- none -");
    EXPECT_FALSE(w->PlayControls()->TransferButton()->isVisibleTo(w.get()));
    EXPECT_TRUE(button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_NE(w->LivePlayer(), nullptr);
    EXPECT_TRUE(w->LivePlayer()->isVisible());
    w->LivePlayer()->close();

    // Choosing the transfer device again turns the button off again.
    choose("Test device");
    EXPECT_TRUE(w->PlayControls()->TransferButton()->isVisibleTo(w.get()));
    EXPECT_FALSE(button->isEnabled());
}

} // namespace
