// The framelist tabs in the real window, offscreen: opening from the menu, clicks and Shift-clicks
// in the thumbnail view, copying frames between tabs, the show's scenes following a deletion, and
// the "  Changed framelists" dialog's buttons.
#include <QApplication>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTabBar>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>


#include "../core/TestSupport.h"
#include "GuiTestSupport.h"
#include "core/Folders.h"
#include "core/Settings.h"
#include "editor/EditorProg.h"
#include "gui/Dialogs.h"
#include "gui/FrameDrag.h"
#include "gui/FrameListView.h"
#include "gui/FramelistDialogs.h"
#include "gui/MainWindow.h"

using namespace corva;
using namespace corva::gui;

namespace {

struct FramesTab : ::testing::Test {
    test::ScratchDir dir;
    std::unique_ptr<gui::TMainWindow> w = std::make_unique<gui::TMainWindow>();
    test::TScriptedFiles files{w.get()};
    FramesTab() {
        Settings().backups = false;
        w->SetQuestions(&files);
        w->resize(1100, 1000);
        w->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    }
    TWorkspace& ws() { return w->Workspace(); }
    gui::TFrameListView* view() { return w->FramelistArea(); }
    TDisplayableObject& Source(int i) { return *ws().Sources()[size_t(i)]; }
    void Click(int frame, Qt::KeyboardModifiers mods = {}) {
        const QRect r = view()->CellRect(frame);
        ASSERT_FALSE(r.isEmpty()) << frame;
        QTest::mouseClick(view()->PaintBox(), Qt::LeftButton, mods, r.center());
    }
    void Trigger(const char* action) {
        ASSERT_TRUE(w->Action(action)->isEnabled()) << action;
        w->Action(action)->trigger();
        QApplication::processEvents();
    }
    // Two tabs from the File menu's "&Open framelist", a of 10 frames and b of 4.
    void OpenTwo() {
        test::WriteTestFramelist(dir / "a.ild", 10);
        test::WriteTestFramelist(dir / "b.ild", 4);
        files.Opens = {{dir / "a.ild", dir / "b.ild"}};
        Trigger("OpenFramelist");
    }
};

TEST_F(FramesTab, ShiftClickCopyPasteIntoTheOtherTabAndDeleteAFrameAScenePlays) {
    OpenTwo();
    QTabBar* tabs = w->FramesTab();
    ASSERT_EQ(tabs->count(), 3);
    EXPECT_EQ(tabs->tabText(0), "Unnamed");
    EXPECT_EQ(tabs->tabText(1), "a.ild");
    EXPECT_EQ(tabs->tabText(2), "b.ild");
    EXPECT_EQ(tabs->currentIndex(), 2);

    tabs->setCurrentIndex(1);
    ASSERT_EQ(ws().CurrentSource(), 1);
    Click(2);
    Click(4, Qt::ShiftModifier);
    EXPECT_EQ(ws().CurrentView()->MarkFirst, 2);
    EXPECT_EQ(ws().CurrentView()->MarkLast, 4);
    // The marked frames' numbers are drawn red, the others white, on black.
    const QImage shot = view()->PaintBox()->grab().toImage();
    auto numberHas = [&](int frame, auto colour) {
        const QRect r = view()->CellRect(frame);
        EXPECT_FALSE(r.isEmpty()) << frame;
        for (int y = r.top(); y < r.top() + 14; ++y)
            for (int x = r.left(); x < r.left() + 14; ++x)
                if (colour(shot.pixelColor(x, y))) return true;
        return false;
    };
    // The text is smoothed: its colour shows in the brightest pixels.
    auto red = [](QColor c) { return c.red() > 150 && c.green() * 2 < c.red() && c.blue() * 2 < c.red(); };
    auto white = [](QColor c) { return c.red() > 150 && c.green() > 150 && c.blue() > 150; };
    EXPECT_TRUE(numberHas(2, red));
    EXPECT_FALSE(numberHas(2, white));
    EXPECT_TRUE(numberHas(1, white));
    EXPECT_EQ(shot.pixelColor(view()->CellRect(1).bottomRight() - QPoint(1, 1)).rgb(),
              QColor(Qt::black).rgb());
    Trigger("CopyFrames");

    tabs->setCurrentIndex(2);
    // A click below the last frame: paste after it.
    QTest::mouseClick(view()->PaintBox(), Qt::LeftButton, {},
                      view()->PaintBox()->rect().bottomRight() - QPoint(5, 5));
    EXPECT_TRUE(ws().ClickedPastEnd());
    Trigger("PasteFrames");
    ASSERT_EQ(Source(2).GetFrameCount(), 7);
    EXPECT_EQ(Source(2).GetFrame(4)->GetPoint(0)->X, Source(1).GetFrame(2)->GetPoint(0)->X);
    EXPECT_EQ(tabs->tabText(2), "b.ild");

    // The first tab keeps its state: the mark is still there when we come back.
    tabs->setCurrentIndex(1);
    EXPECT_EQ(ws().CurrentView()->MarkFirst, 2);
    TScene* scene = ws().Timeline.Tracks[0]->AddScene(&Source(1), 5, 0);
    scene->SetRange(5, 6);
    Click(1);
    Trigger("DeleteFrame");
    EXPECT_EQ(Source(1).GetFrameCount(), 9);
    EXPECT_EQ(scene->FirstFrame, 4);
    EXPECT_EQ(scene->LastFrame, 5);

    // A double click opens the frame in the editor.
    const QRect r = view()->CellRect(3);
    Click(3);
    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(r.center()),
                    view()->PaintBox()->mapToGlobal(QPointF(r.center())), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
    QApplication::sendEvent(view()->PaintBox(), &dbl);
    EXPECT_EQ(ws().CurrentView()->CurrentFrame, 3);
    EXPECT_EQ(view()->Selected(), 3);
    EXPECT_EQ(ws().Editor.CurrentScene(), (*Source(1).Scenes)[3].get());

    // The context menu holds the frame commands.
    QStringList items;
    for (QAction* a : view()->ContextMenu()->actions())
        items << a->text();
    for (const char* t :
         {"&New frame", "&Copy frames", "&Paste frames", "Delete frames", "&Insert framelists"})
        EXPECT_TRUE(items.contains(t)) << t;
    // "&Close framelist" is off on the first tab.
    tabs->setCurrentIndex(0);
    EXPECT_FALSE(w->Action("CloseFramelist")->isEnabled());
}

TEST_F(FramesTab, DragPayloadNamesTheTabAndTheFrames) {
    int source = 0, first = 0, count = 0;
    EXPECT_EQ(EncodeFrameDrag(2, 5, 3), QByteArray("2 5 3"));
    EXPECT_TRUE(DecodeFrameDrag("2 5 3", source, first, count));
    EXPECT_EQ(source + first + count, 10);
    for (const char* bad : {"", "1 2", "a 2 3", "1 2 0", "-1 0 1", "1 2 3 4"})
        EXPECT_FALSE(DecodeFrameDrag(bad, source, first, count)) << bad;
}

TEST_F(FramesTab, ChangedFramelistsDialogButtons) {
    auto changeBoth = [&] {
        for (int tab : {1, 2}) {
            w->FramesTab()->setCurrentIndex(tab);
            Click(0);
            Trigger("DeleteFrame");
        }
    };
    auto frames = [&](const char* name) {
        TAnim anim;
        EXPECT_TRUE(anim.LoadFromFile(dir / name));
        return anim.GetFrameCount();
    };
    auto press = [](gui::TChangedFramelistsDlg* d, const char* name) {
        d->findChild<QPushButton*>(name)->click();
    };
    OpenTwo();
    changeBoth();

    // "&Cancel" keeps every tab.
    QStringList listed;
    test::AnswerNextModal<gui::TChangedFramelistsDlg>([&](gui::TChangedFramelistsDlg* d) {
        for (int i = 0; i < d->List()->count(); ++i)
            listed << d->List()->item(i)->text();
        press(d, "Cancel");
    });
    Trigger("CloseAllFramelists");
    EXPECT_EQ(listed, QStringList({"a.ild", "b.ild"}));
    EXPECT_EQ(w->FramesTab()->count(), 3);

    // Nothing checked asks first; its Cancel returns to the dialog, where the first one is
    // checked and saved alone.
    QString asked;
    test::AnswerNextModal<gui::TChangedFramelistsDlg>([&](gui::TChangedFramelistsDlg* d) {
        press(d, "InvertSelection");
        test::AnswerNextModal<QMessageBox>([&, d](QMessageBox* box) {
            asked = box->text();
            box->button(QMessageBox::Cancel)->click();
            QTimer::singleShot(0, d, [d, press] {
                d->List()->item(0)->setCheckState(Qt::Checked);
                press(d, "SaveSelected");
            });
        });
        press(d, "SaveSelected");
    });
    Trigger("CloseAllFramelists");
    EXPECT_EQ(asked, "Nothing selected. Exit anyway?");
    EXPECT_EQ(w->FramesTab()->count(), 1);
    EXPECT_EQ(frames("a.ild"), 9);
    EXPECT_EQ(frames("b.ild"), 4);

    // "Don'&t save" closes without saving.
    files.Opens = {{dir / "a.ild", dir / "b.ild"}};
    Trigger("OpenFramelist");
    changeBoth();
    test::AnswerNextModal<gui::TChangedFramelistsDlg>([&](gui::TChangedFramelistsDlg* d) { press(d, "DontSave"); });
    Trigger("CloseAllFramelists");
    EXPECT_EQ(w->FramesTab()->count(), 1);
    EXPECT_EQ(frames("a.ild"), 9);

    // "Save &all" saves both.
    files.Opens = {{dir / "a.ild", dir / "b.ild"}};
    Trigger("OpenFramelist");
    changeBoth();
    test::AnswerNextModal<gui::TChangedFramelistsDlg>([&](gui::TChangedFramelistsDlg* d) { press(d, "SaveAll"); });
    Trigger("CloseAllFramelists");
    EXPECT_EQ(w->FramesTab()->count(), 1);
    EXPECT_EQ(frames("a.ild"), 8);
    EXPECT_EQ(frames("b.ild"), 3);
}

} // namespace
