// Commands of the main window along the user's path, offscreen: the live player's button with a
// transfer device, "Cop&y point" for "&Paste center", undoing "Load song", the editor after a
// scan-speed change and the redraw timer of the general settings.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include "core/Settings.h"
#include "editor/EditorController.h"
#include "gui/Dial.h"
#include "gui/EditorView.h"
#include "gui/EffectPanel.h"
#include "gui/LiveWindow.h"
#include "gui/MainWindow.h"
#include "gui/Dialogs.h"
#include "gui/PlayControls.h"
#include "gui/SettingsDialogs.h"
#include "gui/SongBar.h"
#include "gui/TimelineView.h"
#include "GuiTestSupport.h"
#include "editor/GRScene.h"
#include "music/Music.h"

using namespace corva;

namespace {

// Fixture: it copies the global settings before a test changes them, and the destructor puts the
// copy back, so one test's settings never reach the next. Tests set Settings() first and call Make
// afterwards, so the window is built from their values.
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
        // The window is destroyed before the settings are restored, so its teardown still runs
        // under the values the test chose.
        w.reset();
        Settings() = saved;
    }
    TWorkspace& ws() { return w->Workspace(); }
};


TEST_F(WindowCommands, LivePlayerIsOffWhileTheStandardDeviceOnlyTakesTransfers) {
    test::TInstalledPlugin transfer("transfer");
    Settings().Device = "Test device";
    Settings().Channel = 0;
    Make();
    // The button is checked only once the standard device is ready, because the device decides
    // whether the live player may open.
    w->WaitForStandardDevice();
    auto* button = w->findChild<QToolButton*>("SBLivePlayer");
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(w->PlayControls()->TransferButton()->isVisibleTo(w.get()));
    EXPECT_FALSE(w->Action("LivePlayer")->isEnabled());
    EXPECT_FALSE(button->isEnabled());
    // A click on the disabled button does nothing, so no live player window exists afterwards.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(w->LivePlayer(), nullptr);

    // "- none -" in the output settings: no transfer device, the live player opens again.
    gui::TSettingsDlg* dlg = w->OutputSettingsDialog();
    // Opens the output settings through their action, picks the first entry that starts with the
    // given text, and confirms with OK. Because of MatchStartsWith, "Test device" also finds an
    // entry with more text after it. A failing ASSERT here leaves only the lambda, and the test
    // goes on.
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
    // The live player is closed before the device is switched back, so the last checks concern the
    // button alone.
    w->LivePlayer()->close();

    // Choosing the transfer device again turns the button off again.
    choose("Test device");
    EXPECT_TRUE(w->PlayControls()->TransferButton()->isVisibleTo(w.get()));
    EXPECT_FALSE(button->isEnabled());
}

// Opens a widget's context menu as a right click does and chooses the item with that text in it.
void ChooseFromContextMenu(QWidget* widget, const QString& item) {
    // The timer is armed before the event is sent. The helper relies on the widget's menu running
    // its own event loop, so the timer fires while the popup is open and chosen is set before
    // sendEvent returns. If there is no popup, or no item matches, chosen stays false and the
    // expectation below fails.
    bool chosen = false;
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        for (QAction* a : menu->actions())
            if (a->text() == item) {
                menu->close();
                a->trigger();
                chosen = true;
                return;
            }
        // The menu is also closed when nothing matched, so the event dispatch below can return.
        menu->close();
    });
    // The event goes to the widget's middle, in both local and global coordinates, as a real right
    // click would.
    const QPoint at(widget->width() / 2, widget->height() / 2);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, widget->mapToGlobal(at));
    QApplication::sendEvent(widget, &event);
    EXPECT_TRUE(chosen) << item.toStdString();
}

TEST_F(WindowCommands, CopyPointInTheEditorGivesTheRotationItsPastedCentre) {
    Make();
    gui::TEditorForm* editor = w->Editor();
    gui::TEditorCanvas* canvas = editor->Canvas();
    TEffect* effect = w->findChild<gui::TSceneEffectPanel*>()->Effect();
    ASSERT_NE(effect, nullptr);
    // A rectangle drawn with the mouse is the selection.
    QTest::mouseClick(editor->Button("Rectangle"), Qt::LeftButton);
    // A rectangle dragged from (40,40) to (100,80) becomes the selection. Its centre is read back
    // from the controller instead of being computed by the test.
    QTest::mousePress(canvas, Qt::LeftButton, {}, {40, 40});
    QTest::mouseMove(canvas, {100, 80});
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, {100, 80});
    const auto centre = editor->Controller().SelectionPoint(TBoxPoint::Center);
    ASSERT_TRUE(centre.has_value());

    // A right click opens the editor's menu; "Cop&y point" > "&Center" copies the selection's middle.
    QTest::mouseClick(canvas, Qt::RightButton, {}, {150, 150});
    QMenu* menu = editor->ContextMenu();
    ASSERT_TRUE(menu->isVisible());
    auto* copy = menu->findChild<QMenu*>("CopyPointMenu");
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->title(), "Cop&y point");
    QAction* middle = copy->findChild<QAction*>("CopyPoint0");
    ASSERT_NE(middle, nullptr);
    EXPECT_EQ(middle->text(), "&Center");
    EXPECT_TRUE(middle->isEnabled());
    // The popup is hidden and the action is triggered directly, so no menu stays open when the
    // dial's own context menu is sought.
    menu->hide();
    middle->trigger();
    ChooseFromContextMenu(w->findChild<gui::TDial*>("pbrotxstart"), "&Paste center");
    EXPECT_FLOAT_EQ(effect->RotCentre[0].X, float((*centre)[0]));
    EXPECT_FLOAT_EQ(effect->RotCentre[0].Y, float((*centre)[1]));
    // Z is expected to be 2048 whatever the selection is, since only X and Y come from the copied
    // point.
    EXPECT_FLOAT_EQ(effect->RotCentre[0].Z, 2048);

    // "&Location": the drawing point under the right click, for the third rotation.
    const TEditorView& view = editor->Controller().View();
    // The point depends on the view's size: with Side 600 it is (200,150). ToFrameX and ToFrameY
    // turn these canvas pixels into drawing coordinates, and the tolerance of 1 allows for
    // rounding.
    const QPoint at(view.Side / 3, view.Side / 4);
    QTest::mouseClick(canvas, Qt::RightButton, {}, at);
    menu->hide();
    copy->findChild<QAction*>("CopyPointLocation")->trigger();
    // The dial pbrotzend pastes into RotCentre[2], the third rotation.
    ChooseFromContextMenu(w->findChild<gui::TDial*>("pbrotzend"), "&Paste center");
    EXPECT_NEAR(effect->RotCentre[2].X, view.ToFrameX(at.x()), 1);
    EXPECT_NEAR(effect->RotCentre[2].Y, view.ToFrameY(at.y()), 1);

    // Without a selection only "&Location" is offered.
    QTest::mouseClick(editor->Button("Select"), Qt::LeftButton);
    // With the select tool, a left click at (300,300), far from the rectangle, clears the
    // selection. The right click that follows reopens the menu with its entries re-enabled for the
    // new state.
    QTest::mouseClick(canvas, Qt::LeftButton, {}, {300, 300});
    QTest::mouseClick(canvas, Qt::RightButton, {}, {300, 300});
    EXPECT_FALSE(middle->isEnabled());
    EXPECT_TRUE(copy->findChild<QAction*>("CopyPointLocation")->isEnabled());
    menu->hide();
}

// A second of silence as a WAV file: 8 kHz, 16-bit mono.
void WriteSilence(const QString& file) {
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    const uint32_t rate = 8000, bytes = rate * 2;
    auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF");
    u32(36 + bytes);
    out.write("WAVEfmt ");
    // The comma operator runs these writes from left to right, which keeps the field order.
    u32(16), u16(1), u16(1), u32(rate), u32(rate * 2), u16(2), u16(16);
    out.write("data");
    u32(bytes);
    out.write(QByteArray(int(bytes), '\0'));
}

TEST_F(WindowCommands, UndoingLoadSongTakesTheSongOutOfThePlayerAndRedoPutsItBack) {
    // The process id in the name keeps concurrent runs from sharing one file.
    const QString song = QDir::tempPath() + "/corva-gui-song-" + QString::number(QCoreApplication::applicationPid()) + ".wav";
    WriteSilence(song);
    Make();
    // The only answer overridden is the song file dialog, which returns the prepared path instead
    // of asking. The window holds a pointer to it, so it is unset at the end before answers goes
    // out of scope.
    struct : gui::TQtQuestions {
        using TQtQuestions::TQtQuestions;
        std::string file;
        std::string OpenSongFile() override { return file; }
    } answers(w.get());
    answers.file = song.toStdString();
    w->SetQuestions(&answers);
    auto* bar = w->findChild<gui::TSongBar*>();
    ASSERT_NE(bar, nullptr);
    QTest::mouseClick(bar->LoadButton(), Qt::LeftButton);
    QApplication::processEvents();
    ASSERT_EQ(ws().Timeline.SongFile, song.toStdString());
    EXPECT_EQ(ws().Music()->SongName(), song.toStdString());
    EXPECT_FALSE(ws().Music()->NoSong());
    // The label text is kept to check that redo shows the same song name again.
    const QString shown = bar->SongLabel()->text();
    EXPECT_NE(shown, "No song");

    QTest::mouseClick(w->findChild<QToolButton*>("SBUndoScene"), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_TRUE(ws().Timeline.SongFile.empty());
    EXPECT_TRUE(ws().Music()->NoSong()) << "the player no longer holds the song";
    EXPECT_TRUE(ws().Music()->SongName().empty());
    EXPECT_EQ(bar->SongLabel()->text(), "No song");

    // Redo goes through the workspace directly, while undo went through the toolbar button.
    ASSERT_TRUE(ws().Redo());
    QApplication::processEvents();
    EXPECT_EQ(ws().Timeline.SongFile, song.toStdString());
    EXPECT_EQ(ws().Music()->SongName(), song.toStdString());
    EXPECT_FALSE(ws().Music()->NoSong());
    EXPECT_EQ(bar->SongLabel()->text(), shown);
    w->SetQuestions(nullptr);
    // The window is destroyed before the song file is removed.
    w.reset();
    QFile::remove(song);
}

TEST_F(WindowCommands, AScanSpeedChangeWithAutoadjustRebuildsTheEditorsObjects) {
    Settings().autoadjust = true;
    Settings().scanmax = 50000;
    Settings().scanspeed = 15000;
    // AutoAdjust is applied before Make, so the window starts with values already adjusted to
    // 15000 points per second.
    AutoAdjust(Settings());
    Make();
    gui::TEditorForm* editor = w->Editor();
    QTest::mouseClick(editor->Button("Line"), Qt::LeftButton);
    QTest::mousePress(editor->Canvas(), Qt::LeftButton, {}, {20, 20});
    QTest::mouseMove(editor->Canvas(), {150, 150});
    QTest::mouseRelease(editor->Canvas(), Qt::LeftButton, {}, {300, 300});
    TGRScene* scene = ws().Editor.CurrentScene();
    ASSERT_TRUE(scene && !scene->Objects.empty());
    const TGRObj* line = scene->Objects.back().get();
    // The same object is read again after the speed change, so the test expects the line to be
    // rebuilt in place with more interpolated points.
    const size_t before = line->OutputPoints.size();
    // The slider to its top: 50000 points per second give a shorter interpolation distance.
    QSlider* speed = w->PlayControls()->ScanSpeedSlider();
    speed->setFocus();
    QTest::keyClick(speed, Qt::Key_End);
    EXPECT_EQ(Settings().scanspeed, 50000);
    // With autoadjust on, 50000 points per second give a maximum distance of 30.
    EXPECT_EQ(Settings().maxdist, 30);
    EXPECT_GT(line->OutputPoints.size(), before) << "the line is drawn with the new distance";
}

TEST_F(WindowCommands, TheRedrawDelayOfTheGeneralSettingsTimesTheTimelinesRedraw) {
    Settings().redrawdelay = 5;
    Make();
    gui::TTimelineView* timeline = w->Timeline();
    // The timer interval is the redraw delay times 100 ms: 5 gives 500 and 2 gives 200.
    EXPECT_EQ(timeline->RedrawTimer()->interval(), 500);
    // The settings dialog is modal, so this timer runs inside its event loop. It sets the value
    // and accepts before trigger() returns.
    QTimer::singleShot(0, [] {
        auto* dlg = qobject_cast<gui::Tgensettingsdlg*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        dlg->RedrawBox()->setValue(2);
        dlg->accept();
    });
    w->Action("OtherSettings")->trigger();
    EXPECT_EQ(Settings().redrawdelay, 2);
    EXPECT_EQ(timeline->RedrawTimer()->interval(), 200);
    // A scroll step leaves the thumbnails out until the timer has run.
    QScrollBar* bar = timeline->HorizontalBar();
    ASSERT_GT(bar->maximum(), 0);
    // One scroll step marks the timeline as scrolling. The wait expects the 200 ms timer to clear
    // that flag well within 3000 ms.
    bar->setValue(bar->value() + bar->singleStep());
    EXPECT_TRUE(timeline->Scrolling());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !timeline->Scrolling(); }, 3000));
}

} // namespace
