// The live player window in the real program, offscreen: opened from the main window, slots played
// from the keyboard and from MIDI, a controller learned, a session saved and opened again, and the
// close questions answered.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QSlider>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <numbers>

#include "core/Anim.h"
#include "core/Settings.h"
#include "gui/LiveWindow.h"
#include "gui/MainWindow.h"
#include "gui/Places.h"
#include "gui/PlayControls.h"
#include "gui/TimelineView.h"
#include "live/LivePlayer.h"
#include "live/MidiInput.h"
#include "tests/core/TestSupport.h"

using namespace corva;

namespace {

// A framelist of one frame: a white line, horizontal or vertical through the middle.
std::string WriteLine(const test::ScratchDir& dir, const std::string& name, bool vertical) {
    TAnim anim;
    TFrameObj* f = anim.AddFrame();
    for (int i = 0; i <= 4; ++i) {
        const float along = float(600 + 700 * i);
        const float x = vertical ? 2048 : along, y = vertical ? along : 2048;
        const uint8_t on = i == 0 ? 0 : 255;
        f->AddColorPoint(i == 0 ? 0 : 1, 0, x, y, 2048, on, on, on);
    }
    const std::string path = dir / name;
    EXPECT_TRUE(anim.SaveToFile(path).Ok);
    return path;
}

struct TScriptedQuestions final : gui::ILiveQuestions {
    std::deque<TAnswer> Answers;
    std::vector<std::string> Asked;
    std::vector<std::string> Framelists;
    std::string FileToOpen, FileToSave;
    TAnswer Ask(const std::string& text, const std::string& caption) override {
        Asked.push_back(caption + ": " + text);
        if (Answers.empty()) return TAnswer::Cancel;
        const TAnswer a = Answers.front();
        Answers.pop_front();
        return a;
    }
    std::vector<std::string> OpenFramelists() override { return Framelists; }
    std::string OpenFile(const std::string&, const std::string&) override { return FileToOpen; }
    std::string SaveFile(const std::string&, const std::string&) override { return FileToSave; }
};

struct LiveWindow : ::testing::Test {
    test::ScratchDir dir;
    std::unique_ptr<gui::TMainWindow> main = std::make_unique<gui::TMainWindow>();
    gui::Tliveform* live = nullptr;
    TScriptedQuestions questions;
    std::string horizontal = WriteLine(dir, "across.flc", false);
    std::string vertical = WriteLine(dir, "upright.flc", true);

    LiveWindow() {
        main->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(main.get()));
        QAction* open = main->Action("LivePlayer");
        EXPECT_TRUE(open->isEnabled());
        open->trigger();
        live = main->LivePlayer();
        EXPECT_NE(live, nullptr);
        live->SetQuestions(&questions);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(live));
    }
    ~LiveWindow() override {
        questions.Answers.assign(4, TAnswer::No);
        live->close();
    }
    TLivePlayer& Player() { return live->Player(); }

    // The slots F1 and Shift+F2, loaded as a user does: double-click on the cells.
    void LoadTwoSlots() {
        QTableWidget* grid = live->Grid();
        questions.Framelists = {horizontal};
        DoubleClickCell(grid, 0, 0);
        questions.Framelists = {vertical};
        DoubleClickCell(grid, 1, 1);
        ASSERT_NE(Player().Slot(0), nullptr) << live->KeyLabel()->text().toStdString();
        ASSERT_NE(Player().Slot(13), nullptr);
        EXPECT_EQ(grid->item(0, 0)->text(), "across.flc");
        EXPECT_EQ(grid->item(1, 1)->text(), "upright.flc");
    }
    static void DoubleClickCell(QTableWidget* grid, int row, int column) {
        const QPoint at = grid->visualRect(grid->model()->index(row, column)).center();
        // A double-click comes after the click of its first press.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, at);
    }
    // On the box itself: a check box takes clicks only on its indicator and its text.
    static void ClickBox(QCheckBox* b) { QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(8, b->height() / 2)); }
    void Midi(uint8_t status, uint8_t d1, uint8_t d2) {
        const unsigned char bytes[3] = {status, d1, d2};
        live->Midi().Deliver(bytes, 3);
        // The message reaches the window through its event loop, as from the input's thread.
        QCoreApplication::processEvents();
    }
    // The monitor's picture: the lit lines' extent, "horizontal" or "vertical".
    std::string MonitorShape() {
        int minX = INT32_MAX, maxX = INT32_MIN, minY = INT32_MAX, maxY = INT32_MIN;
        for (const auto& l : main->Playback().Picture().Lines) {
            if (l.Color == 0) continue;
            minX = std::min({minX, l.X0, l.X1}), maxX = std::max({maxX, l.X0, l.X1});
            minY = std::min({minY, l.Y0, l.Y1}), maxY = std::max({maxY, l.Y0, l.Y1});
        }
        if (minX > maxX) return "dark";
        return maxX - minX > maxY - minY ? "horizontal" : "vertical";
    }
    bool WaitForShape(const std::string& shape) {
        return QTest::qWaitFor([&] { return MonitorShape() == shape; }, 5000);
    }
};

TEST_F(LiveWindow, FunctionKeysPlayTheirSlotsOnTheMonitorWhereverTheFocusIs) {
    EXPECT_EQ(live->windowTitle(), "  Corva liveplayer");
    EXPECT_TRUE(Player().LiveModeOn());
    LoadTwoSlots();
    QTest::mouseClick(live->PlayButton(), Qt::LeftButton);
    EXPECT_TRUE(main->Playback().Playing());
    EXPECT_TRUE(main->PlayControls()->PlayButton()->isChecked()) << "the main window's play button follows";
    QWidget* monitor = main->ControlPanel()->Monitor();

    // F1 with the focus in the main window, Shift+F2 in the live window.
    QTest::keyClick(main->Timeline(), Qt::Key_F1);
    EXPECT_EQ(Player().CurrentSlot(), 0);
    EXPECT_EQ(live->CurrentLabel()->text(), "Current: across.flc");
    ASSERT_TRUE(WaitForShape("horizontal"));
    monitor->repaint();
    const QImage across = monitor->grab().toImage();
    QTest::keyClick(live, Qt::Key_F2, Qt::ShiftModifier);
    EXPECT_EQ(Player().CurrentSlot(), 13);
    EXPECT_EQ(live->Grid()->currentRow(), 1);
    EXPECT_EQ(live->Grid()->currentColumn(), 1);
    ASSERT_TRUE(WaitForShape("vertical"));
    monitor->repaint();
    EXPECT_NE(monitor->grab().toImage(), across);
    // Holding the key down does not restart the slot with every repeat.
    Player().SelectSlot(13);
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(live, &repeat);
    EXPECT_EQ(Player().CurrentSlot(), 13);

    // Letters change the current slot's effect; the slider and the value panel follow.
    QTest::keyClick(main->Timeline(), Qt::Key_X);
    QTest::keyClick(live, Qt::Key_X);
    EXPECT_DOUBLE_EQ(Player().Slot(13)->LiveEffect->SpeedX, 0.02);
    EXPECT_EQ(live->SpeedSlider('x')->value(), 2);
    EXPECT_EQ(Player().ValuePanelLines()[0], "Rot X:  10           ");
    // A double-click on the slider resets it.
    QTest::mouseDClick(live->SpeedSlider('x'), Qt::LeftButton);
    EXPECT_DOUBLE_EQ(Player().Slot(13)->LiveEffect->SpeedX, 0);
    // Esc stops the slot, not the preview.
    QTest::keyClick(main->Timeline(), Qt::Key_Escape);
    EXPECT_EQ(Player().CurrentSlot(), -1);
    EXPECT_EQ(live->CurrentLabel()->text(), "Current:");
    EXPECT_TRUE(main->Playback().Playing());
    ASSERT_TRUE(WaitForShape("dark"));

    // Clicking a cell plays it as its key; the post rectangle takes the wheel.
    const QTableWidget* grid = live->Grid();
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                      grid->visualRect(grid->model()->index(0, 0)).center());
    EXPECT_EQ(Player().CurrentSlot(), 0);
    QWheelEvent wheel(QPointF(40, 30), live->PostRect()->mapToGlobal(QPointF(40, 30)), {}, {0, 120}, Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(live->PostRect(), &wheel);
    EXPECT_EQ(Player().Slot(0)->LiveEffect->PostSizeX, 101);
    QTest::mouseDClick(live->PostRect(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(Player().Slot(0)->LiveEffect->PostSizeY, 100);
    // Dragging the inner pre rectangle moves the picture before the rotations.
    gui::TLiveRectView* pre = live->PreRect();
    const QPoint from = pre->InnerRect().center().toPoint(), to = from + QPoint(12, 0);
    QTest::mousePress(pre, Qt::LeftButton, {}, from);
    QTest::mouseMove(pre, to);
    QTest::mouseRelease(pre, Qt::LeftButton, {}, to);
    EXPECT_GT(Player().Slot(0)->LiveEffect->PrePosX, 0);
    EXPECT_EQ(Player().Slot(0)->LiveEffect->PrePosY, 0);

    const QString folder = qEnvironmentVariable("CORVA_BINARY_DIR", CORVA_TEST_BINARY_DIR) + "/screenshots";
    QDir().mkpath(folder);
    EXPECT_TRUE(live->grab().save(folder + "/live.png"));
}

TEST_F(LiveWindow, MidiNotesAndControllersDriveThePlayer) {
    LoadTwoSlots();
    // Offset mode with offset 0: note 50 is slot 1 (F1), note 63 is slot 14 (Shift+F2).
    Midi(0x90, 50, 100);
    EXPECT_EQ(Player().CurrentSlot(), 0);
    EXPECT_EQ(live->KeyLabel()->text(), "Key: Ch 0 Note 50 Val 100  On");
    Midi(0x90, 63, 100);
    EXPECT_EQ(Player().CurrentSlot(), 13);
    EXPECT_EQ(live->CurrentLabel()->text(), "Current: upright.flc");
    // Releasing the key stops it, unless hold is on.
    Midi(0x80, 63, 0);
    EXPECT_EQ(Player().CurrentSlot(), -1);
    ClickBox(live->HoldBox());
    EXPECT_TRUE(Player().Hold);
    Midi(0x90, 63, 100);
    Midi(0x80, 63, 0);
    EXPECT_EQ(Player().CurrentSlot(), 13);

    // Control 1 turns the x rotation; its slider follows.
    live->ActionList(1)->setCurrentIndex(ActionRotXSpeed);
    EXPECT_EQ(Player().ControlAction(1), ActionRotXSpeed);
    Midi(0xB0, 7, 127);
    EXPECT_NEAR(Player().Slot(13)->LiveEffect->SpeedX, 127 * 0.05 / 64 - 0.05, 1e-12);
    EXPECT_EQ(live->SpeedSlider('x')->value(), 5);
    EXPECT_EQ(live->KeyLabel()->text(), "Key: Ch 0 Note 7 Val 127  Cntrl");
    // Another channel is not listened to...
    Midi(0xB1, 7, 0);
    EXPECT_EQ(live->SpeedSlider('x')->value(), 5);
    // ...unless "any channel" is on.
    ClickBox(live->AnyChannelBox());
    Midi(0xB1, 7, 0);
    EXPECT_EQ(live->SpeedSlider('x')->value(), -5);

    // "P": the cells picked after it (Ctrl adds one) go to the next key and the ones above it.
    QTest::mouseClick(live->ProgramButton(), Qt::LeftButton);
    EXPECT_EQ(live->KeyLabel()->text(), "Select slots, then press (MIDI-)key");
    QTableWidget* grid = live->Grid();
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(grid->model()->index(1, 1)).center());
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      grid->visualRect(grid->model()->index(0, 0)).center());
    EXPECT_EQ(Player().CurrentSlot(), 13) << "picking cells plays nothing";
    Midi(0x92, 70, 90);
    EXPECT_FALSE(live->ProgramButton()->isChecked());
    EXPECT_FALSE(Player().OffsetMode);
    EXPECT_FALSE(live->OffsetSpin()->isEnabled());
    EXPECT_EQ(Player().NoteMap[2][70], 1);
    EXPECT_EQ(Player().NoteMap[2][71], 14);
    EXPECT_TRUE(Player().KeysChanged);
    Midi(0x92, 70, 90);
    EXPECT_EQ(Player().CurrentSlot(), 0);
}

TEST_F(LiveWindow, AControllerIsLearnedByItsButton) {
    LoadTwoSlots();
    QTest::keyClick(live, Qt::Key_F1);
    live->ActionList(1)->setCurrentIndex(ActionRotXSpeed);
    live->ActionList(2)->setCurrentIndex(ActionRotZPos);

    QToolButton* learn = live->ControlLearnButton(2);
    QTest::mouseClick(learn, Qt::LeftButton);
    EXPECT_TRUE(learn->isChecked());
    EXPECT_EQ(live->KeyLabel()->text(), "Turn dial/wheel");
    Midi(0xB0, 21, 64);
    EXPECT_FALSE(learn->isChecked());
    EXPECT_EQ(Player().ControlNotes[2], 21);
    EXPECT_EQ(Player().ControlForController(21), 2);

    // The learned dial drives control 2 only; others still reach control 1.
    Midi(0xB0, 21, 127);
    const TLiveEffect& e = *Player().Slot(0)->LiveEffect;
    EXPECT_NEAR(e.AngleZ, 63 * 2 * std::numbers::pi / 127, 1e-12);
    EXPECT_DOUBLE_EQ(e.SpeedX, 0);
    Midi(0xB0, 22, 0);
    EXPECT_DOUBLE_EQ(e.SpeedX, -0.05);
    // The learned number goes to the settings when the window closes.
    questions.Answers = {TAnswer::No, TAnswer::No};
    EXPECT_TRUE(live->close());
    EXPECT_EQ(Settings().controlnote[2], 21);
    EXPECT_EQ(Settings().control2action, ActionRotZPos);
}

TEST_F(LiveWindow, ASessionIsSavedAndOpenedAgain) {
    LoadTwoSlots();
    QTest::keyClick(live, Qt::Key_F2, Qt::ShiftModifier);
    live->SpeedSlider('y')->setValue(30);
    live->ThresholdSpin(2)->setValue(9);
    EXPECT_DOUBLE_EQ(Player().Slot(13)->LiveEffect->SpeedY, 0.3);
    EXPECT_EQ(Player().Slot(13)->LiveEffect->StepsZ, 9);
    EXPECT_TRUE(Player().SessionChanged);

    questions.FileToSave = dir / "set";
    QTest::mouseClick(live->Button("BitBtn4"), Qt::LeftButton);
    EXPECT_TRUE(std::filesystem::exists(dir / "set.kvs")) << "the extension is added";
    EXPECT_FALSE(Player().SessionChanged);

    Player().ClearSlot(0);
    Player().ClearSlot(13);
    EXPECT_EQ(live->Grid()->item(0, 0)->text(), "");
    questions.FileToOpen = dir / "set.kvs";
    QTest::mouseClick(live->Button("BitBtn3"), Qt::LeftButton);
    EXPECT_EQ(live->Grid()->item(0, 0)->text(), "across.flc");
    EXPECT_EQ(live->Grid()->item(1, 1)->text(), "upright.flc");
    QTest::keyClick(live, Qt::Key_F2, Qt::ShiftModifier);
    EXPECT_EQ(live->SpeedSlider('y')->value(), 30);
    EXPECT_EQ(live->ThresholdSpin(2)->value(), 9);
    EXPECT_FALSE(Player().SessionChanged);
}

TEST_F(LiveWindow, ClosingWithChangedKeysAsks) {
    // "L", then the leftmost key: the key map changes.
    QTest::mouseClick(live->LearnButton(), Qt::LeftButton);
    EXPECT_EQ(live->KeyLabel()->text(), "Press leftmost key on (MIDI-)keyboard");
    Midi(0x90, 36, 90);
    EXPECT_FALSE(live->LearnButton()->isChecked());
    EXPECT_EQ(Player().Offset, 13);
    EXPECT_EQ(live->OffsetSpin()->value(), 13);
    EXPECT_TRUE(Player().KeysChanged);

    // Cancel stays open; Yes with a cancelled file dialog stays open too.
    questions.Answers = {TAnswer::Cancel};
    EXPECT_FALSE(live->close());
    EXPECT_TRUE(live->isVisible());
    questions.Answers = {TAnswer::Yes};
    questions.FileToSave.clear();
    EXPECT_FALSE(live->close());
    EXPECT_TRUE(live->isVisible());
    ASSERT_EQ(questions.Asked.size(), 2u);
    EXPECT_EQ(questions.Asked[0], "Key assignment has changed: Save key assignment?");

    // Yes with a name saves the keys and closes: live mode ends.
    questions.Answers = {TAnswer::Yes};
    questions.FileToSave = dir / "keys.kvk";
    EXPECT_TRUE(live->close());
    EXPECT_FALSE(live->isVisible());
    EXPECT_TRUE(std::filesystem::exists(dir / "keys.kvk"));
    EXPECT_FALSE(Player().KeysChanged);
    EXPECT_FALSE(Player().LiveModeOn());
    EXPECT_EQ(Settings().midioffset, 13);
    // Keys go back to the main window once the live window is closed.
    QTest::keyClick(main->Timeline(), Qt::Key_F1);
    EXPECT_EQ(Player().CurrentSlot(), -1);
}

TEST_F(LiveWindow, UseInLivePlayerRecordsTheSelectedScenesIntoASlot) {
    TWorkspace& ws = main->Workspace();
    ASSERT_TRUE(ws.OpenFramelist(vertical));
    TScene* scene = ws.Timeline.Tracks[0]->AddScene(ws.Sources().back().get(), 0, 1000);
    ASSERT_NE(scene, nullptr);
    scene->SetLength(40);
    ws.Timeline.SelectScene(scene, false);

    std::string failure;
    std::unique_ptr<QMenu> menu(gui::BuildUseInLivePlayerMenu(ws, nullptr, [&](const TResult& r) { failure = r.Describe(); }));
    EXPECT_TRUE(menu->isEnabled());
    QAction* shiftKeys = nullptr;
    for (QAction* a : menu->actions())
        if (a->text() == "Shift + F-Key") shiftKeys = a;
    ASSERT_NE(shiftKeys, nullptr);
    QAction* f3 = shiftKeys->menu()->actions().at(2);
    EXPECT_EQ(f3->text(), "F3");
    f3->trigger();
    EXPECT_EQ(failure, "");
    EXPECT_EQ(live->Grid()->item(2, 1)->text(), "F3_2.FLC");
    menu->actions().back()->trigger(); // "Next free location"
    EXPECT_EQ(live->Grid()->item(0, 0)->text(), "F1_1.FLC");

    ws.Timeline.SelectedScenes.clear();
    std::unique_ptr<QMenu> none(gui::BuildUseInLivePlayerMenu(ws, nullptr));
    EXPECT_FALSE(none->isEnabled());
}

} // namespace
