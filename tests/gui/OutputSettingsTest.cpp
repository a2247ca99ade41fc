// The projector settings panel, the settings dialogs of the "Settings" menu and the parallel-port
// dialog in the real window, offscreen.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "GuiTestSupport.h"
#include "core/Settings.h"
#include "gui/DacSettingsDialog.h"
#include "gui/MainWindow.h"
#include "gui/ParallelPortDialog.h"
#include "gui/PlayControls.h"
#include "gui/ProjectorPanel.h"
#include "gui/SettingsDialogs.h"
#include "output/devices/ProjectorSettings.h"
#include "tests/dacs/FakeEtherDream.h"
#include "tests/dacs/FakeIdnUnit.h"

using namespace corva;

namespace {

// Fixture for the tests that need the real window. It copies the global settings when the test is
// built and puts them back in the destructor. Tests change Settings() first and then call Make, so
// the window starts from those values.
struct OutputWindow : ::testing::Test {
    TSettingsValues saved = Settings();
    std::unique_ptr<gui::TMainWindow> w;
    void Make() {
        w = std::make_unique<gui::TMainWindow>();
        w->show();
        // An ASSERT inside a void helper leaves only Make, not the test. A test whose window never
        // shows still runs on, and its first use of the window fails.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    }
    ~OutputWindow() override {
        // The window is destroyed before the saved settings come back, so it never runs against
        // the restored values.
        w.reset();
        Settings() = saved;
    }
};

// Returns an empty list when the file can't be opened. Frames then finds no frames, and the size
// check of the keystone test fails instead of crashing.
QStringList Lines(const QString& file) {
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
    return QString::fromUtf8(in.readAll()).split('\n', Qt::SkipEmptyParts);
}

// The point lines of every frame the recorder got, in order.
std::vector<QStringList> Frames(const QStringList& lines) {
    // Each "frame 0 " line starts a new frame, and "P " lines go to the latest frame. Points seen
    // before any frame header are dropped. For example, "frame 0 a", "P 1 2 …", "P 3 4 …", "frame
    // 0 b", "P 0 0 …" gives two frames. The second has one point, so the filter below removes it.
    std::vector<QStringList> frames;
    for (const QString& l : lines) {
        if (l.startsWith("frame 0 "))
            frames.emplace_back();
        else if (l.startsWith("P ") && !frames.empty())
            frames.back() << l;
    }
    // The single dark point of a halt is no picture.
    std::erase_if(frames, [](const QStringList& f) { return f.size() < 2; });
    return frames;
}

bool HasPoint(const QStringList& frame, int x, int y) {
    // The trailing space keeps the match exact. Looking for x 4095 and y 0 gives "P 4095 0 ",
    // which doesn't match a line starting "P 4095 05 ".
    const QString start = QString("P %1 %2 ").arg(x).arg(y);
    return std::any_of(frame.begin(), frame.end(), [&](const QString& l) { return l.startsWith(start); });
}

// "DAC settings...": an IDN unit added by its address is found by "Rescan" and listed with its
// service; its mode chosen in the list and the address are kept in the settings on OK.
TEST_F(OutputWindow, AnIdnUnitAddedByAddressIsFoundByRescanAndKept) {
    // A fake unit with one service named "Laser A". Broadcast is switched off below, so the unit
    // can be found only through an address typed into the dialog.
    test::TFakeIdnUnit unit({{1, 0x80, "Laser A"}});
    test::TInstalledPlugin idn("idn", "plugins");
    Settings().Dacs = {};
    Settings().Dacs.idnbroadcast = false;
    Make();
    w->Action("DacSettings")->trigger();
    gui::TDacSettingsDlg* dlg = w->DacSettingsDialog();
    ASSERT_TRUE(dlg->isVisible());
    // Looks up the row whose first column names the IDN network, or returns -1 while it isn't
    // listed.
    auto idnRow = [&] {
        for (int r = 0; r < dlg->DacList()->rowCount(); ++r)
            if (dlg->DacList()->item(r, 0)->text() == "IDN laser network") return r;
        return -1;
    };
    // Waits for the scan that started with the window to end, and lets the list repaint. Without
    // this, an empty list could just mean the search hadn't finished yet.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w->Devices().ScanPending(); }, 5000));
    QApplication::processEvents();
    EXPECT_EQ(idnRow(), -1) << "no unit before its address is added";

    QTest::keyClicks(dlg->AddressEdit(), QString::fromStdString(unit.Address()));
    // Add copies the typed address into the IDN address field. Rescan then starts a search that
    // reaches the unit.
    QTest::mouseClick(dlg->AddIdnButton(), Qt::LeftButton);
    EXPECT_EQ(dlg->IdnAddressesEdit()->text(), QString::fromStdString(unit.Address()));
    QTest::mouseClick(dlg->RescanButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return idnRow() >= 0; }, 5000)) << "the unit is not listed";
    EXPECT_GT(unit.Scans, 0);
    const int row = idnRow();
    // Columns: 1 is the channel, 2 is the service name with its address, and 3 is a mode combo box
    // that starts at "wave".
    EXPECT_EQ(dlg->DacList()->item(row, 1)->text(), "0");
    EXPECT_TRUE(dlg->DacList()->item(row, 2)->text().contains("\"Laser A\" at " +
                                                              QString::fromStdString(unit.Address())))
        << dlg->DacList()->item(row, 2)->text().toStdString();
    auto* mode = qobject_cast<QComboBox*>(dlg->DacList()->cellWidget(row, 3));
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->currentText(), "wave");
    // Changing the combo box rewrites the modes field at once as "service=mode".
    mode->setCurrentText("frame");
    EXPECT_EQ(dlg->IdnModesEdit()->text(), "Laser A=frame");

    // OK stores the address, modes and broadcast flag in Settings().Dacs and starts a new search
    // with them.
    QTest::mouseClick(dlg->findChild<QPushButton*>("OK"), Qt::LeftButton);
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(Settings().Dacs.idnaddresses, unit.Address());
    EXPECT_EQ(Settings().Dacs.idnmodes, "Laser A=frame");
    EXPECT_FALSE(Settings().Dacs.idnbroadcast);
    // The changed mode went to the plug-in with a new search.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !w->Devices().ScanPending() && w->Devices().Find("IDN laser network"); }, 5000));
    // The plug-in reports the chosen mode in its channel text, which shows the mode reached the
    // device and not just the settings.
    EXPECT_NE(w->Devices().Find("IDN laser network")->ChannelInfo(0).find("frame mode"), std::string::npos);
    // A bad address is refused with a note and adds nothing.
    w->Action("DacSettings")->trigger();
    QTest::keyClicks(dlg->AddressEdit(), "not an address");
    // An address that doesn't parse leaves the Ether Dream field empty and puts a message in Note.
    QTest::mouseClick(dlg->AddEtherDreamButton(), Qt::LeftButton);
    EXPECT_EQ(dlg->EtherDreamAddressesEdit()->text(), "");
    EXPECT_FALSE(dlg->Note()->text().isEmpty());
    // Cancel after the refused address leaves the IDN address that OK stored earlier.
    QTest::mouseClick(dlg->findChild<QPushButton*>("Cancel"), Qt::LeftButton);
    EXPECT_EQ(Settings().Dacs.idnaddresses, unit.Address());
}

TEST_F(OutputWindow, AKeystoneSliderBendsTheTestFrameThatGoesToTheLaser) {
    // Returns the file the recorder plug-in writes to. An empty path means it couldn't be
    // installed.
    const QString file = test::InstallRecorder("keystone");
    ASSERT_FALSE(file.isEmpty());
    Make();
    // The recorder must be the standard device before playing, or the frames never reach the file.
    w->WaitForStandardDevice();
    gui::TProjectorPanel* panel = w->ProjectorPanel();
    // The ProjectorSettings action toggles the panel: it shows it here and hides it again further
    // down.
    ASSERT_FALSE(panel->isVisible());
    w->Action("ProjectorSettings")->trigger();
    ASSERT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->Selector()->itemText(0), "Standard projector");
    EXPECT_EQ(panel->Pages()->tabText(1), "Color");
    EXPECT_EQ(panel->Pages()->tabText(2), "Userzone");
    // The click lands 6 pixels from the left so it hits the check box indicator rather than empty
    // space.
    QTest::mouseClick(panel->TestFrameBox(), Qt::LeftButton, {}, QPoint(6, panel->TestFrameBox()->height() / 2));
    ASSERT_TRUE(panel->TestFrameBox()->isChecked());
    // The editor's empty frame would play; the test grid plays instead.
    w->Workspace().SetPlaySelection(TPlaySelection::EditorFrame);
    QTest::mouseClick(w->PlayControls()->PlayButton(), Qt::LeftButton);
    // Three cycles with the slider at 0 put uncorrected grid frames at the start of the recording.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->Workspace().Engine.Cycles() >= 3; }, 3000));
    // The slider is moved as a user does, with the keyboard.
    QSlider* key = panel->Slider("KeyY");
    ASSERT_NE(key, nullptr);
    key->setFocus();
    // From 0, ten page steps must reach 50, so the slider's page step is 5. The value goes
    // straight into StandardProjector().KeyY.
    for (int i = 0; i < 10; ++i)
        QTest::keyClick(key, Qt::Key_PageUp);
    EXPECT_EQ(key->value(), 50);
    EXPECT_EQ(StandardProjector().KeyY.load(), 50);
    const int64_t cycles = w->Workspace().Engine.Cycles();
    // Three more cycles make sure frames drawn with the new keystone are recorded before stopping.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->Workspace().Engine.Cycles() >= cycles + 3; }, 3000));
    QTest::mouseClick(w->PlayControls()->StopButton(), Qt::LeftButton);
    // The expected corner comes from the same correction function the output uses, so no
    // coordinates are written into the test. It must differ from 0 in Y for the check to mean
    // anything.
    const TCorrected corner = CorrectPoint(StandardProjector(), false, 4095, 0);
    EXPECT_NE(corner.Y, 0);
    // "Reset values" puts the geometry page back.
    QTest::mouseClick(panel->ResetButton(), Qt::LeftButton);
    // Reset returns KeyY to 0 both in the projector and in the slider.
    EXPECT_EQ(StandardProjector().KeyY.load(), 0);
    EXPECT_EQ(key->value(), 0);
    w->Action("ProjectorSettings")->trigger();
    EXPECT_FALSE(panel->TestFrameBox()->isChecked()) << "hiding the panel unchecks the box";
    EXPECT_FALSE(w->Workspace().Engine.TestFrameOn);
    // The file is read only after the window and the recorder are gone, so no frames are still
    // being written to it.
    w.reset();
    test::RemoveRecorder();

    const auto frames = Frames(Lines(file));
    QFile::remove(file);
    // At least four frames are needed: the first comes before the slider moved and the last comes
    // after.
    ASSERT_GE(frames.size(), 4u);
    EXPECT_TRUE(HasPoint(frames.front(), 4095, 0)) << "the grid's corner, uncorrected";
    EXPECT_TRUE(HasPoint(frames.back(), corner.X, corner.Y)) << "the corner bent by the keystone";
    EXPECT_FALSE(HasPoint(frames.back(), 4095, 0));
}

// The "DAC status" page of the projector panel follows an Ether Dream while the test frame plays
// to it: connected at the scan speed, then the emergency stop with the DAC's reason.
TEST_F(OutputWindow, TheDacStatusPageFollowsTheDacWhilePlaying) {
    test::TFakeEtherDream dac;
    test::TEnv env;
    // The fake DAC is reached only at its own address, with discovery time 0.
    env.Set("CORVA_ETHERDREAM_DISCOVERY_MS", "0");
    env.Set("CORVA_ETHERDREAM_ADDRESSES", dac.Address());
    env.Set("CORVA_DACS_QUIET", "1");
    const QString plugins = qEnvironmentVariable("CORVA_HOME") + "/plugins";
    QDir().mkpath(plugins);
    const QString kvd = plugins + "/etherdream.kvd";
    // QFile::copy fails when the target exists, so any copy left by an earlier run is removed
    // first.
    QFile::remove(kvd);
    ASSERT_TRUE(QFile::copy(
        qEnvironmentVariable("CORVA_BINARY_DIR", CORVA_TEST_BINARY_DIR) + "/plugins/etherdream.kvd", kvd));
    Settings().Device = "Ether Dream";
    Settings().Channel = 0;
    // The scan speed set here is the one the status row must report while playing.
    Settings().scanspeed = 20000;
    Make();
    gui::TProjectorPanel* panel = w->ProjectorPanel();
    w->Action("ProjectorSettings")->trigger();
    panel->Pages()->setCurrentWidget(panel->StatusTable());
    EXPECT_EQ(panel->Pages()->tabText(3), "DAC status");
    QTableWidget* table = panel->StatusTable();
    // Returns an empty string until the table has an item in that column, so polling an unfilled
    // row doesn't touch a null item.
    auto cell = [&](int col) { return table->item(0, col) ? table->item(0, col)->text() : QString(); };
    EXPECT_EQ(cell(0), "Standard device: Ether Dream ch: 0");
    EXPECT_EQ(cell(1), "idle");
    QTest::mouseClick(panel->TestFrameBox(), Qt::LeftButton, {},
                      QPoint(6, panel->TestFrameBox()->height() / 2));
    w->Workspace().SetPlaySelection(TPlaySelection::EditorFrame);
    QTest::mouseClick(w->PlayControls()->PlayButton(), Qt::LeftButton);
    // Waits until the status shows the DAC connected at the configured 20000 points per second.
    EXPECT_TRUE(QTest::qWaitFor([&] { return cell(1) == "connected" && cell(3) == "20000 pps"; }, 5000))
        << cell(1).toStdString() << " " << cell(3).toStdString();
    EXPECT_TRUE(cell(2).endsWith("/1800")) << cell(2).toStdString();
    // The fake DAC reports an emergency stop. The status row must then show the reason text, and
    // the speed column falls back to "not playing".
    dac.EStop(1000, 0x0002);
    EXPECT_TRUE(QTest::qWaitFor([&] { return cell(1) == "emergency stop (emergency-stop input)"; }, 5000))
        << cell(1).toStdString();
    EXPECT_EQ(cell(3), "not playing");
    QTest::mouseClick(w->PlayControls()->StopButton(), Qt::LeftButton);
    w->Action("ProjectorSettings")->trigger(); // the panel hidden before the window goes
    w.reset();
    // Removes the copied plug-in so later tests don't find the Ether Dream device.
    QFile::remove(kvd);
}

TEST_F(OutputWindow, UseSetsTheAttenuationOnlyWithASelection) {
    Make();
    w->Action("ProjectorSettings")->trigger();
    gui::TProjectorPanel* panel = w->ProjectorPanel();
    // Page 2 is the "Userzone" tab. With nothing selected in the editor its Use button is
    // disabled, and the attenuation view stays white.
    panel->Pages()->setCurrentIndex(2);
    EXPECT_FALSE(panel->UseButton()->isEnabled()) << "no selection in the editor";
    EXPECT_EQ(panel->AttenuationView()->Image().pixel(64, 64), qRgb(255, 255, 255));
    // Toggles the panel hidden again before the fixture destroys the window.
    w->Action("ProjectorSettings")->trigger();
}

TEST_F(OutputWindow, CancelInTheOutputSettingsPutsBackEveryField) {
    Settings().autoadjust = false;
    Make();
    QMenu* settings = nullptr;
    // The Settings menu is found by its text, to check that the OutputSettings action is in it.
    for (QAction* a : w->menuBar()->actions())
        if (a->text() == "Settings") settings = a->menu();
    ASSERT_NE(settings, nullptr);
    ASSERT_TRUE(settings->actions().contains(w->Action("OutputSettings")));
    ASSERT_TRUE(w->Action("OutputSettings")->isEnabled());
    w->Action("OutputSettings")->trigger();
    gui::TSettingsDlg* dlg = w->OutputSettingsDialog();
    ASSERT_TRUE(dlg->isVisible());
    // The dialog is not modal and each field takes effect while it is open. Because of that,
    // Cancel has to undo what was already applied.
    EXPECT_FALSE(dlg->isModal());
    EXPECT_EQ(dlg->windowTitle(), "   Corva output settings");
    EXPECT_EQ(dlg->DeviceList()->itemText(0), "- none -");
    const TSettingsValues before = Settings();
    const std::pair<QSpinBox*, int> changes[] = {
        {dlg->CornerRepeatBox(), 9}, {dlg->FirstPointBox(), 7},      {dlg->LastPointBox(), 6},
        {dlg->DistanceBox(), 250},   {dlg->BlankDistanceBox(), 100}, {dlg->ShiftBox(), -3},
        {dlg->ScanMaxBox(), 30000},  {dlg->ExtraBlanksBox(), 5},
    };
    // setValue alone applies each value to Settings(); no OK click is needed.
    for (auto [box, v] : changes)
        box->setValue(v);
    QTest::mouseClick(dlg->NoReturnBox(), Qt::LeftButton, {}, QPoint(6, dlg->NoReturnBox()->height() / 2));
    EXPECT_EQ(Settings().maxrep, 9) << "taken at once";
    EXPECT_EQ(Settings().shift, -3);
    EXPECT_EQ(Settings().scanmax, 30000);
    // The play controls' scan speed slider takes its maximum from scanmax.
    EXPECT_EQ(w->PlayControls()->ScanSpeedSlider()->maximum(), 30000) << "the slider follows";
    EXPECT_NE(bool(Settings().noreturn), bool(before.noreturn));
    // Cancel restores every field to its value at opening, including the slider maximum.
    QTest::mouseClick(dlg->CancelButton(), Qt::LeftButton);
    EXPECT_FALSE(dlg->isVisible());
    const TSettingsValues& s = Settings();
    EXPECT_EQ(s.maxrep, before.maxrep);
    EXPECT_EQ(s.startrep, before.startrep);
    EXPECT_EQ(s.endrep, before.endrep);
    EXPECT_EQ(s.maxdist, before.maxdist);
    EXPECT_EQ(s.blankmaxdist, before.blankmaxdist);
    EXPECT_EQ(s.shift, before.shift);
    EXPECT_EQ(s.scanmax, before.scanmax);
    EXPECT_EQ(s.startblank, before.startblank);
    EXPECT_EQ(s.endblank, before.endblank);
    EXPECT_EQ(bool(s.noreturn), bool(before.noreturn));
    EXPECT_EQ(w->PlayControls()->ScanSpeedSlider()->maximum(), before.scanmax);

    // The close box is a Cancel too.
    w->Action("OutputSettings")->trigger();
    // Closing with the window's close box undoes a live change just as Cancel does.
    dlg->ShiftBox()->setValue(11);
    EXPECT_EQ(Settings().shift, 11);
    dlg->close();
    EXPECT_EQ(Settings().shift, before.shift);
}

TEST_F(OutputWindow, TheDistanceFieldsRefuse20And1000) {
    Settings().autoadjust = false;
    Settings().maxdist = 200;
    Settings().blankmaxdist = 150;
    Make();
    w->Action("OutputSettings")->trigger();
    gui::TSettingsDlg* dlg = w->OutputSettingsDialog();
    // Types as a user would: focus, select all so the text replaces the old value, then Return to
    // commit it.
    auto type = [](QSpinBox* box, const char* text) {
        box->setFocus();
        box->selectAll();
        QTest::keyClicks(box, text);
        QTest::keyClick(box, Qt::Key_Return);
    };
    for (QSpinBox* box : {dlg->DistanceBox(), dlg->BlankDistanceBox()}) {
        const int32_t old = box == dlg->DistanceBox() ? 200 : 150;
        // Both 20 and 1000 are refused. The setting keeps its old value and the box goes back to
        // showing it.
        for (const char* text : {"20", "1000"}) {
            type(box, text);
            EXPECT_EQ(box == dlg->DistanceBox() ? Settings().maxdist.load() : Settings().blankmaxdist.load(), old)
                << text;
            EXPECT_EQ(box->value(), old) << "the field shows the setting again";
        }
    }
    // A value between them, 300, is taken, and OK keeps it.
    type(dlg->DistanceBox(), "300");
    EXPECT_EQ(Settings().maxdist, 300) << dlg->DistanceBox()->text().toStdString() << " " << dlg->DistanceBox()->value() << " " << dlg->DistanceBox()->isEnabled() << " " << Settings().autoadjust.load();
    QTest::mouseClick(dlg->OkButton(), Qt::LeftButton);
    EXPECT_EQ(Settings().maxdist, 300) << "OK keeps what was taken";
}

TEST_F(OutputWindow, TheColourSettingsSwitchOffPortTwoOnPortOnesAddress) {
    Settings().outputcollpt = false;
    Settings().outputxyblpt = false;
    Make();
    // The dialog is modal and trigger blocks until it closes, so the answer is arranged before
    // triggering.
    test::AnswerNextModal<gui::Tcolorsettingsdialog>([](gui::Tcolorsettingsdialog* dlg) {
        EXPECT_EQ(dlg->windowTitle(), "   Corva color settings");
        dlg->Port1Box()->setChecked(true);
        dlg->Port2Box()->setChecked(true);
        dlg->Port1List()->setCurrentText("378");
        dlg->Port2List()->setCurrentText("378");
        dlg->accept();
    });
    w->Action("ColorSettings")->trigger();
    // When both ports get the same address, port one is kept and port two is switched off. The
    // list text "378" is stored as hex 0x378.
    EXPECT_TRUE(Settings().outputcollpt);
    EXPECT_FALSE(Settings().outputxyblpt);
    EXPECT_EQ(Settings().lptadr, 0x378);
}

TEST_F(OutputWindow, TheGeneralSettingsHideRecentShowsBeyondTheirCount) {
    Settings().numshows = 5;
    Settings().shows = {"/tmp/a.shw", "/tmp/b.shw", "/tmp/c.shw"};
    Make();
    // With numshows 5 and three remembered shows, the third recent-show action exists and is
    // visible.
    ASSERT_NE(w->findChild<QAction*>("RecentShow3"), nullptr);
    EXPECT_TRUE(w->findChild<QAction*>("RecentShow3")->isVisible());
    test::AnswerNextModal<gui::Tgensettingsdlg>([](gui::Tgensettingsdlg* dlg) {
        EXPECT_EQ(dlg->windowTitle(), "   Corva general settings");
        dlg->ShowsBox()->setValue(2);
        dlg->accept();
    });
    w->Action("OtherSettings")->trigger();
    // Delivers pending deferred deletions before the window is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(Settings().numshows, 2);
    // Lowering the count to 2 hides the third recent-show action and keeps the second.
    EXPECT_TRUE(w->findChild<QAction*>("RecentShow2")->isVisible());
    EXPECT_FALSE(w->findChild<QAction*>("RecentShow3")->isVisible());
}

TEST(ParallelPortDialog, ThePinCheckRefusesAPinInUse) {
    // The constructor argument picks the configuration slot: the form built with 1 stores to
    // pardacconfigfile1 and ShowDacConfig(1) when accepted.
    gui::TParDacForm form(0);
    EXPECT_EQ(form.windowTitle(), "    Corva parallel port settings");
    EXPECT_EQ(form.FileLabel()->text(), "Unnamed");
    // The second DAC starts with no channels, so its write pin can't be chosen.
    EXPECT_FALSE(form.WriteList(1)->isEnabled()) << "no channels, no write pin";
    form.ChannelsList(1)->setCurrentIndex(1); // DAC 2: "1"
    EXPECT_TRUE(form.WriteList(1)->isEnabled());
    EXPECT_TRUE(form.ChannelList(1, 0)->isEnabled());
    // With one channel, only its first channel list is enabled.
    EXPECT_FALSE(form.ChannelList(1, 1)->isEnabled());
    form.WriteList(1)->setCurrentText("Init (Pin 16)");
    // Pins are stored as codes. Going by this test's checks, Init is 3, Strobe 1, Autofd 2, D3 8
    // and none 0.
    EXPECT_EQ(form.Config().WritePin[1], 3);
    // The blanking output on the same pin is refused and its list goes back.
    form.OneBitList(3)->setCurrentText("Init (Pin 16)");
    EXPECT_EQ(form.OneBitList(3)->currentText(), "none");
    EXPECT_EQ(form.Config().OneBitPin[3], 0);
    EXPECT_TRUE(form.InUseLabel()->isVisibleTo(&form));
    EXPECT_EQ(form.InUseLabel()->text(), "Signal in use");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !form.InUseLabel()->isVisibleTo(&form); }, 3000))
        << "a timer hides the label";
    // A free pin is taken.
    form.OneBitList(3)->setCurrentText("Strobe (Pin 1)");
    EXPECT_EQ(form.Config().OneBitPin[3], 1);
    // A 1-bit output on a data pin while no DAC has channels disables the channel lists.
    form.ChannelsList(1)->setCurrentIndex(0);
    form.OneBitList(0)->setCurrentText("D3 (Pin 5)");
    EXPECT_EQ(form.Config().OneBitPin[0], 8);
    EXPECT_FALSE(form.ChannelsList(0)->isEnabled());
}

TEST(ParallelPortDialog, SaveAndLoadKeepTheConfiguration) {
    // The process id in the file name keeps runs that happen at the same time from sharing a file.
    const std::string file = (QDir::tempPath() + "/corva-gui-pardac-" +
                              QString::number(QCoreApplication::applicationPid()) + ".pds")
                                 .toStdString();
    TDacConfig written;
    {
        gui::TParDacForm form(1);
        form.ChannelsList(0)->setCurrentIndex(2); // "2"
        form.ChannelList(0, 0)->setCurrentText("x");
        form.ChannelList(0, 1)->setCurrentText("y");
        form.WriteList(0)->setCurrentText("Strobe (Pin 1)");
        form.AddressList(0)->setCurrentText("Autofd (Pin 14)");
        form.HiBox(1)->setValue(200);
        // AskFile stands in for the file dialog. The flag is true when saving and false when
        // loading.
        form.AskFile = [&](bool save) {
            EXPECT_TRUE(save);
            return file;
        };
        QTest::mouseClick(form.SaveButton(), Qt::LeftButton);
        // The label shows only the file name, without its folder.
        EXPECT_EQ(form.FileLabel()->text().toStdString(), QFileInfo(QString::fromStdString(file)).fileName().toStdString());
        // The configuration is copied before the first form is destroyed at the end of the block.
        written = form.Config();
        EXPECT_EQ(written.AddressPin[0], 2);
    }
    // A fresh form starts empty, so anything it shows after Load came from the file.
    gui::TParDacForm form(1);
    form.AskFile = [&](bool save) {
        EXPECT_FALSE(save);
        return file;
    };
    QTest::mouseClick(form.LoadButton(), Qt::LeftButton);
    EXPECT_EQ(form.Config(), written);
    EXPECT_EQ(form.ChannelList(0, 1)->currentText(), "y");
    EXPECT_TRUE(form.AddressList(0)->isEnabled());
    // Accepting stores the file path and applies the configuration to output slot 1, where channel
    // 1 of the first DAC is the y signal.
    form.accept();
    EXPECT_EQ(Settings().pardacconfigfile1, file);
    EXPECT_EQ(ParallelOutput().ShowDacConfig(1).DacSignal[0][1], SignalY);
    // This test has no fixture, so it resets the slot, clears the path and deletes the file
    // itself.
    ParallelOutput().ApplyDacConfig(1, TDacConfig{});
    Settings().pardacconfigfile1.clear();
    QFile::remove(QString::fromStdString(file));
}

} // namespace
