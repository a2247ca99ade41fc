// The main window with real widgets, offscreen: menus, tool buttons and keys on the workspace.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QTabBar>
#include <QTextEdit>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>


#include "../core/TestSupport.h"
#include "GuiTestSupport.h"
#include "core/Settings.h"
#include "gui/Dialogs.h"
#include "gui/EffectPanel.h"
#include "gui/MainWindow.h"
#include "gui/Places.h"

using namespace corva;
using test::MenuItem;

namespace {

// Clicks a button of the next message box as soon as it is open; text receives its message.
void AnswerNextBox(QMessageBox::StandardButton button, QString* text = nullptr) {
    test::AnswerNextModal<QMessageBox>([=](QMessageBox* box) {
        if (text) *text = box->text();
        box->button(button)->click();
    });
}

size_t SceneCount(TWorkspace& w) {
    size_t n = 0;
    for (auto& t : w.Timeline.Tracks)
        n += t->Scenes.size();
    return n;
}

struct Window : ::testing::Test {
    std::unique_ptr<gui::TMainWindow> w = std::make_unique<gui::TMainWindow>();
    test::TScriptedFiles files{w.get()};
    Window() {
        w->SetQuestions(&files);
        w->show();
        w->ApplySettings();
        w->FirstShown();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    }
    TWorkspace& ws() { return w->Workspace(); }
};

} // namespace

TEST_F(Window, StartsWithTheDemoShowInTheLayoutOfTheDesign) {
    const QString demo = gui::FindDemoShow();
    ASSERT_FALSE(demo.isEmpty());
    ASSERT_TRUE(ws().OpenArgument(demo.toStdString()));
    EXPECT_EQ(w->windowTitle(), "Corva   demo.shw");
    ASSERT_GE(w->FramesTab()->count(), 2);
    EXPECT_EQ(w->FramesTab()->tabText(0), "Unnamed");
    EXPECT_EQ(w->FramesTab()->currentIndex(), 1);
    EXPECT_GT(w->FramelistArea()->CellRect(0).width(), 0);
    EXPECT_GE(w->minimumWidth(), 800);
    EXPECT_GE(w->minimumHeight(), 600);
    QStringList menus;
    for (QAction* m : w->menuBar()->actions())
        menus << m->text();
    EXPECT_EQ(menus, QStringList({"&File", "F&rames", "&Tracks", "&Scenes", "Settings", "&Help"}));
    // The monitor is a square above the play controls, which keep to the bottom of the panel.
    const auto* monitor = w->ControlPanel()->Monitor();
    const auto* controls = w->ControlPanel()->PlayControls();
    EXPECT_EQ(monitor->width(), monitor->height());
    EXPECT_GT(monitor->width(), 100);
    EXPECT_LE(monitor->geometry().bottom(), controls->geometry().top());
    EXPECT_EQ(controls->geometry().bottom(), w->ControlPanel()->height() - 1);
    QApplication::processEvents();
    const QString folder = qEnvironmentVariable("CORVA_BINARY_DIR", QDir::tempPath()) + "/screenshots";
    QDir().mkpath(folder);
    EXPECT_TRUE(w->grab().save(folder + "/main-window.png"));
}

TEST_F(Window, SplittersKeepTheirLimits) {
    w->resize(900, 700);
    QApplication::processEvents();
    const int total = w->HorizontalSplitter()->height();
    w->HorizontalSplitter()->setSizes({total - 50, 50});
    EXPECT_GT(w->LowerArea()->height(), 260);
    w->HorizontalSplitter()->setSizes({50, total - 50});
    EXPECT_GT(w->HorizontalSplitter()->widget(0)->height(), 260);
    const int width = w->VerticalSplitter()->width();
    w->VerticalSplitter()->setSizes({width - 20, 20});
    EXPECT_GT(w->ControlPanel()->width(), 210);
    w->VerticalSplitter()->setSizes({20, width - 20});
    EXPECT_GT(w->VerticalSplitter()->widget(0)->width(), 500);
    // The sizes go to the settings and come back.
    w->VerticalSplitter()->setSizes({width - 260, 260});
    w->StoreSettings();
    gui::TMainWindow again;
    again.resize(w->size());
    again.show();
    again.ApplySettings();
    QApplication::processEvents();
    EXPECT_NEAR(again.ControlPanel()->width(), w->ControlPanel()->width(), 8);
    again.Workspace().Shutdown();
}

TEST_F(Window, TracksAndScenesFromMenusKeysAndButtonsUndoAndRedo) {
    const size_t scenes = SceneCount(ws());
    MenuItem(*w, "&Tracks", "&Add Track")->trigger();
    EXPECT_EQ(ws().Timeline.Tracks.size(), 2u);
    MenuItem(*w, "&Scenes", "&Add Scene")->trigger();
    EXPECT_EQ(SceneCount(ws()), scenes + 1);
    QTest::keyClick(w.get(), Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(SceneCount(ws()), scenes + 2);
    QTest::keyClick(w.get(), Qt::Key_D, Qt::ControlModifier);
    EXPECT_EQ(SceneCount(ws()), scenes + 1);
    EXPECT_TRUE(w->windowTitle().startsWith("Corva"));
    // The selected track holds a scene: the question comes first; Cancel keeps it.
    QString asked;
    AnswerNextBox(QMessageBox::Cancel, &asked);
    MenuItem(*w, "&Tracks", "&Delete Track")->trigger();
    EXPECT_EQ(asked, "Track contains scenes/effects. OK to delete?");
    EXPECT_EQ(ws().Timeline.Tracks.size(), 2u);
    AnswerNextBox(QMessageBox::Ok);
    QTest::mouseClick(w->findChild<QToolButton*>("SBDeleteTrack"), Qt::LeftButton);
    EXPECT_EQ(ws().Timeline.Tracks.size(), 1u);
    EXPECT_EQ(SceneCount(ws()), scenes);
    // Undo brings the track and its scene back, redo deletes them again.
    QTest::mouseClick(w->findChild<QToolButton*>("SBUndoScene"), Qt::LeftButton);
    EXPECT_EQ(ws().Timeline.Tracks.size(), 2u);
    EXPECT_EQ(SceneCount(ws()), scenes + 1);
    QTest::mouseClick(w->findChild<QToolButton*>("SBRedo"), Qt::LeftButton);
    EXPECT_EQ(ws().Timeline.Tracks.size(), 1u);
    EXPECT_FALSE(w->findChild<QToolButton*>("SBRedo")->isEnabled()) << "nothing left to redo";
    // The keys every editor has: Ctrl+Z, Ctrl+Shift+Z and Ctrl+Y; the show's bytes come back.
    const std::vector<uint8_t> after = ws().File.ShowBytes(TSaveMode::Snapshot);
    // Outside a text field (there Ctrl+Z is the field's own) and outside the frame editor.
    if (QWidget* f = QApplication::focusWidget()) f->clearFocus();
    ws().SetFocusArea(TFocusArea::Timeline);
    // The message boxes above took the activation; keys go to the active window.
    w->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(w.get()));
    QTest::keyClick(w.get(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(ws().Timeline.Tracks.size(), 2u);
    const std::vector<uint8_t> before = ws().File.ShowBytes(TSaveMode::Snapshot);
    QTest::keyClick(w.get(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(ws().File.ShowBytes(TSaveMode::Snapshot), after);
    QTest::keyClick(w.get(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(ws().File.ShowBytes(TSaveMode::Snapshot), before);
    QTest::keyClick(w.get(), Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(ws().File.ShowBytes(TSaveMode::Snapshot), after);
    EXPECT_TRUE(MenuItem(*w, "&Scenes", "Redo")) << "also in the menu";
    // Nothing is edited or selected after redo: "DelScene" is off and its key does nothing.
    EXPECT_FALSE(MenuItem(*w, "&Scenes", "DelScene")->isEnabled());
    QTest::keyClick(w.get(), Qt::Key_D, Qt::ControlModifier);
    EXPECT_EQ(SceneCount(ws()), scenes);
}

// "Save output to file" or a release still running: closing asks to stop it first, and the
// window closes once the job has ended, not under it.
TEST_F(Window, ClosingWhileAJobRunsAsksToStopItFirst) {
    ws().BeginJob("out.ild");
    QString asked;
    AnswerNextBox(QMessageBox::Cancel, &asked);
    EXPECT_FALSE(w->close());
    EXPECT_TRUE(asked.contains("out.ild")) << asked.toStdString();
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(w->Progress()->StopRequested());
    AnswerNextBox(QMessageBox::Ok);
    EXPECT_FALSE(w->close()) << "not while the job still runs";
    EXPECT_TRUE(w->Progress()->StopRequested());
    EXPECT_FALSE(ws().Timeline.Tracks.empty()) << "the show is still there for the job";
    ws().EndJob();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w->isVisible(); }, 5000));
}

TEST_F(Window, OpenSaveAndTheSaveQuestionOnClose) {
    test::ScratchDir dir;
    QAction* add = MenuItem(*w, "&Scenes", "&Add Scene");
    add->trigger();
    files.Files = {dir / "first.shw"};
    MenuItem(*w, "&File", "Save show &as...")->trigger();
    ASSERT_TRUE(QFileInfo::exists(QString::fromStdString(dir / "first.shw")));
    EXPECT_EQ(w->windowTitle(), "Corva   first.shw");
    // The recent show is at the end of the file menu.
    EXPECT_NE(w->findChild<QAction*>("RecentShow1"), nullptr);

    // Cancel on close keeps the window and the show.
    add->trigger();
    const size_t scenes = SceneCount(ws());
    AnswerNextBox(QMessageBox::Cancel);
    EXPECT_FALSE(w->close());
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(SceneCount(ws()), scenes);
    // Yes saves and closes.
    AnswerNextBox(QMessageBox::Yes);
    EXPECT_TRUE(w->close());
    EXPECT_FALSE(ws().ShowChanged());

    // A new window opens the saved show: the scene saved on close is there.
    gui::TMainWindow second;
    test::TScriptedFiles secondFiles(&second);
    second.SetQuestions(&secondFiles);
    second.show();
    second.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&second));
    secondFiles.Files = {dir / "first.shw"};
    QTest::keyClick(&second, Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(SceneCount(second.Workspace()), scenes);
    // No closes without saving.
    QTest::keyClick(&second, Qt::Key_N, Qt::ControlModifier);
    AnswerNextBox(QMessageBox::No);
    EXPECT_TRUE(second.close());
    EXPECT_EQ(test::ReadBytes(dir / "first.shw").size() > 0, true);
}

TEST_F(Window, MarkersFromTheKeyboard) {
    ws().SetShowTime(250);
    QTest::keyClick(w.get(), Qt::Key_B, Qt::ControlModifier);
    EXPECT_EQ(ws().BeginMarker(), 250);
    ws().SetShowTime(400);
    QTest::keyClick(w.get(), Qt::Key_E, Qt::ControlModifier);
    EXPECT_EQ(ws().EndMarker(), 400);
    ws().SetShowTime(100);
    QTest::keyClick(w.get(), Qt::Key_E, Qt::ControlModifier);
    EXPECT_EQ(ws().BeginMarker(), 250);
    EXPECT_EQ(ws().EndMarker(), 250);
}

TEST_F(Window, KeysInATextFieldKeepTheirEditingMeaning) {
    auto* edit = new QLineEdit(w->EffectPanel());
    edit->show();
    int returns = 0;
    QObject::connect(edit, &QLineEdit::returnPressed, [&] { ++returns; });
    ws().SetFocusArea(TFocusArea::Timeline);
    const size_t scenes = SceneCount(ws());
    ASSERT_GT(scenes, 0u);
    edit->setFocus();
    QTest::keyClicks(edit, "a b");
    QTest::keyClick(edit, Qt::Key_Return);
    QTest::keyClick(edit, Qt::Key_Home);
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(edit->text(), " b");
    EXPECT_EQ(returns, 1);
    EXPECT_EQ(edit->selectedText(), " b");
    EXPECT_EQ(SceneCount(ws()), scenes);
    EXPECT_TRUE(ws().Timeline.SelectedScenes.empty());
    // Outside the text field the same Delete key deletes the edited scene.
    w->setFocus();
    QTest::keyClick(w.get(), Qt::Key_Delete);
    EXPECT_EQ(SceneCount(ws()), scenes - 1);
}

TEST_F(Window, ProgressWindowDuringASaveAndEscAsksToStop) {
    test::ScratchDir dir;
    bool shownWhileSaving = false;
    auto sub = ws().Events.Subscribe([&](TWorkspaceEvent e) {
        if (e == TWorkspaceEvent::JobChanged && ws().JobRunning()) {
            shownWhileSaving = w->Progress()->isVisible();
            // Commands that would change the show are off while it is written.
            EXPECT_FALSE(w->Action("AddScene")->isEnabled());
        }
    });
    files.Files = {dir / "a.shw"};
    w->Action("SaveShowAs")->trigger();
    EXPECT_TRUE(shownWhileSaving);
    EXPECT_FALSE(w->Progress()->isVisible());
    EXPECT_TRUE(w->Action("AddScene")->isEnabled());
    w->Progress()->Begin("export (ESC to stop)", "out.ild");
    EXPECT_FALSE(w->Progress()->StopRequested());
    QTest::keyClick(w->Progress(), Qt::Key_Escape);
    EXPECT_TRUE(w->Progress()->StopRequested());
    w->Progress()->End();
}

TEST_F(Window, ShowInfoEditedAndShown) {
    EXPECT_FALSE(w->findChild<QToolButton*>("SBShowInfo")->isVisible());
    struct : test::TScriptedFiles {
        using TScriptedFiles::TScriptedFiles;
        bool EditShowInfo(std::u32string& text) override {
            text = U"Show for the summer party";
            return true;
        }
    } info(w.get());
    w->SetQuestions(&info);
    w->Action("EditShowInfo")->trigger();
    EXPECT_TRUE(w->findChild<QToolButton*>("SBShowInfo")->isVisible());
    EXPECT_TRUE(ws().ShowChanged());
    gui::TShowInfoDlg dlg;
    dlg.SetText("x", false);
    EXPECT_FALSE(dlg.OkButton()->isEnabled());
    EXPECT_TRUE(dlg.Editor()->isReadOnly());
    w->SetQuestions(&files);
}
