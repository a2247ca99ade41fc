// "Create releaseable show" and "Save output to file" as the user runs them: the menu item or tool
// button, the real dialogs answered as they open, the progress window and Esc.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <filesystem>

#include "../core/TestSupport.h"
#include "GuiTestSupport.h"
#include "app/SaveOutput.h"
#include "core/Anim.h"
#include "gui/Dialogs.h"
#include "gui/MainWindow.h"
#include "gui/ReleaseDialog.h"
#include "gui/SaveOutputDialog.h"

using namespace corva;
using test::AnswerNextModal;
using test::MenuItem;
namespace fs = std::filesystem;

namespace {

void ClickOk(QDialog* dialog) {
    dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
}

struct ReleaseWindow : ::testing::Test {
    test::ScratchDir dir;
    std::unique_ptr<gui::TMainWindow> w = std::make_unique<gui::TMainWindow>();
    ReleaseWindow() {
        qputenv("CORVA_RELEASE_DIR", QByteArray::fromStdString(dir / "release"));
        w->show();
        w->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(w.get()));
        const QString demo = gui::FindDemoShow();
        EXPECT_FALSE(demo.isEmpty());
        EXPECT_TRUE(ws().OpenArgument(demo.toStdString()));
    }
    ~ReleaseWindow() override { qunsetenv("CORVA_RELEASE_DIR"); }
    TWorkspace& ws() { return w->Workspace(); }
};

TEST_F(ReleaseWindow, TheDemoShowReleasedThroughTheDialogOpensAndPlaysItsFrames) {
    QAction* item = MenuItem(*w, "&File", "Create &releaseable show");
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(item->isEnabled());
    const std::vector<IFrameSource*> used = UsedSources(ws().Timeline);
    ASSERT_FALSE(used.empty());
    const std::string usedName = fs::path(used.front()->GetFileName()).filename().string();

    QString needName, caption;
    bool answered = false;
    AnswerNextModal<gui::TMergeFramesForm>([&](gui::TMergeFramesForm* form) {
        caption = form->windowTitle();
        EXPECT_EQ(form->NameEdit()->text(), "demo");
        EXPECT_EQ(form->Format()->currentText(), "Corva (FRA)");
        EXPECT_EQ(form->Framelists()->count(), int(used.size()));
        EXPECT_EQ(form->Music()->isEnabled(), !ws().Timeline.SongFile.empty());
        // Without a name OK tells so and the dialog stays.
        form->NameEdit()->clear();
        AnswerNextModal<QMessageBox>([&](QMessageBox* box) {
            needName = box->windowTitle() + ": " + box->text();
            box->button(QMessageBox::Ok)->click();
        });
        ClickOk(form);
        EXPECT_TRUE(form->isVisible());
        QTest::keyClicks(form->NameEdit(), "party");
        form->findChild<QPushButton*>("BitBtn3")->click(); // "Select all"
        for (int i = 0; i < form->Framelists()->count(); ++i)
            EXPECT_EQ(form->Framelists()->item(i)->checkState(), Qt::Checked);
        ClickOk(form);
        answered = true;
    });
    item->trigger();
    ASSERT_TRUE(answered);
    EXPECT_EQ(caption, "   Create releaseable show");
    EXPECT_EQ(needName, "Need name: Please enter a name for the show");

    // The release: the merged framelist and the packaged show; the merged framelist has a tab and
    // the framelists merged into it are closed.
    const fs::path folder = fs::path(dir / "release") / "party";
    ASSERT_TRUE(fs::is_directory(folder)) << ws().Status();
    EXPECT_EQ(test::FolderFiles(folder), (std::vector<std::string>{"party.mrs", "party_list.fra"}));
    EXPECT_EQ(w->FramesTab()->tabText(w->FramesTab()->currentIndex()), "party_list.fra");
    for (int i = 0; i < w->FramesTab()->count(); ++i)
        EXPECT_NE(w->FramesTab()->tabText(i).toStdString(), usedName);
    EXPECT_FALSE(w->Progress()->isVisible());

    // Opened as a show, the release plays frames from the merged framelist.
    // The merge renumbered the open show's scenes: the show counts as changed.
    EXPECT_TRUE(ws().ShowChanged());
    AnswerNextModal<QMessageBox>([](QMessageBox* box) { box->button(QMessageBox::No)->click(); });
    ASSERT_TRUE(ws().OpenShow((folder / "party.mrs").string())) << ws().Status();
    EXPECT_TRUE(ws().MissingFramelists().empty());
    int scenes = 0, framesPlayed = 0;
    for (auto& t : ws().Timeline.Tracks)
        for (auto& s : t->Scenes) {
            ++scenes;
            IFrameSource* src = s->Source.load();
            ASSERT_NE(src, nullptr);
            EXPECT_EQ(fs::path(src->GetFileName()).filename(), "party_list.fra");
            TCollectLists lists;
            ws().Timeline.CollectFrames(lists, false, double(s->Start) + 1);
            for (TFrameObj* f : lists.Frames)
                framesPlayed += f && f->GetCount() > 0;
        }
    EXPECT_GT(scenes, 0);
    EXPECT_GT(framesPlayed, 0);
}

TEST_F(ReleaseWindow, SaveOutputWritesWhatTheReaderTakesAndEscLeavesNoFile) {
    const QStringList filters = gui::OutputNameFilters();
    ASSERT_EQ(filters.size(), 6);
    EXPECT_EQ(filters[1], "Ilda RGB (16 mio. colors) (*.ild)");
    auto* button = w->findChild<QToolButton*>("SBSaveOutput");
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isEnabled());
    auto chooseFile = [&](const std::string& file, int filter) {
        AnswerNextModal<QFileDialog>([=](QFileDialog* d) { test::AnswerFileDialog(d, file, filters[filter - 1]); });
    };

    // "out" with the FLC filter becomes out.flc.
    bool progressShown = false;
    auto sub = ws().Events.Subscribe([&](TWorkspaceEvent e) {
        if (e == TWorkspaceEvent::JobChanged && ws().JobRunning()) progressShown = w->Progress()->isVisible();
    });
    chooseFile(dir / "out", ofFlc);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(progressShown);
    ASSERT_TRUE(fs::exists(dir / "out.flc")) << ws().Status();
    TAnim back;
    ASSERT_TRUE(back.LoadFromFile(dir / "out.flc"));
    ASSERT_TRUE(back.LoadAll());
    EXPECT_GT(back.GetFrameCount(), 10);
    EXPECT_FALSE(w->Progress()->isVisible());

    // Esc in the window while the output is recorded: no file, nothing left beside it.
    chooseFile(dir / "stopped", ofIldaRgb);
    bool escaped = false, stopAsked = false;
    auto* esc = new QTimer;
    QObject::connect(esc, &QTimer::timeout, [&, esc] {
        if (!ws().JobRunning()) return;
        esc->stop();
        escaped = true;
        stopAsked = w->Progress()->isVisible();
        // The key goes to the active window; offscreen none is, and the progress window is the
        // one on top.
        QWidget* active = QApplication::activeWindow();
        QTest::keyClick(active ? active : w->Progress(), Qt::Key_Escape);
    });
    esc->start(5);
    QTest::mouseClick(button, Qt::LeftButton);
    delete esc;
    EXPECT_TRUE(escaped);
    EXPECT_TRUE(stopAsked);
    EXPECT_FALSE(fs::exists(dir / "stopped.ild"));
    EXPECT_EQ(test::FolderFiles(dir.Path()), std::vector<std::string>{"out.flc"});
    EXPECT_FALSE(ws().JobRunning());
    EXPECT_TRUE(button->isEnabled());

    // The same name again: the overwrite question, No by default; No shows the dialog again,
    // whose Cancel leaves the file as it was.
    const auto before = test::ReadBytes(dir / "out.flc");
    QString asked;
    int dialogsShown = 0;
    AnswerNextModal<QFileDialog>([&](QFileDialog* d) {
        ++dialogsShown;
        AnswerNextModal<QMessageBox>([&](QMessageBox* box) {
            asked = box->windowTitle() + ": " + box->text();
            EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::No));
            AnswerNextModal<QFileDialog>([&](QFileDialog* again) {
                ++dialogsShown;
                static_cast<QDialog*>(again)->done(QDialog::Rejected);
            });
            box->button(QMessageBox::No)->click();
        });
        test::AnswerFileDialog(d, dir / "out", filters[ofFlc - 1]);
    });
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(asked, "Overwrite file: File existst. Overwrite?");
    EXPECT_EQ(dialogsShown, 2);
    EXPECT_EQ(test::ReadBytes(dir / "out.flc"), before);
    EXPECT_EQ(test::FolderFiles(dir.Path()), std::vector<std::string>{"out.flc"});
}

} // namespace
