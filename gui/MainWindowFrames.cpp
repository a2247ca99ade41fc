// The main window's framelist commands: the "F&rames" menu items and the thumbnail view's menu
// on the workspace's calls.
#include <initializer_list>

#include <QAction>
#include <QMenu>

#include "gui/EditorView.h"
#include "gui/FrameListView.h"
#include "gui/MainWindow.h"

namespace corva::gui {

namespace {

// Ties one action's object name in actions_ to the command that UpdateFrameActions asks the
// workspace about and to the workspace call run on trigger; run's result says whether the command
// took effect.
struct TFrameItem {
    const char* action;
    TFrameCommand command;
    bool (*run)(TWorkspace&);
};

// Both BuildFrameCommands and UpdateFrameActions walk this one table, so an entry added here gets
// both its trigger handler and its enabling; note the action "DeleteFrames" runs the
// DeleteSelectedFrames command.
const TFrameItem kFrameItems[] = {
    {"SaveFramelist", TFrameCommand::SaveFramelist, [](TWorkspace& w) { return w.SaveFramelist(false); }},
    {"SaveFramelistAs", TFrameCommand::SaveFramelistAs, [](TWorkspace& w) { return w.SaveFramelist(true); }},
    {"CloseFramelist", TFrameCommand::CloseFramelist, [](TWorkspace& w) { return w.CloseFramelist(); }},
    {"CloseAllFramelists", TFrameCommand::CloseAllFramelists,
     [](TWorkspace& w) { return w.CloseAllFramelists(); }},
    {"InsertFramelists", TFrameCommand::InsertFramelists, [](TWorkspace& w) { return w.InsertFramelists(); }},
    {"NewFrame", TFrameCommand::NewFrame, [](TWorkspace& w) { return w.NewFrame(); }},
    {"ClearFrame", TFrameCommand::ClearFrame, [](TWorkspace& w) { return w.ClearFrame(); }},
    {"DeleteFrame", TFrameCommand::DeleteFrame, [](TWorkspace& w) { return w.DeleteFrame(); }},
    {"CopyFrames", TFrameCommand::CopyFrames, [](TWorkspace& w) { return w.CopyFrames(); }},
    {"CutFrames", TFrameCommand::CutFrames, [](TWorkspace& w) { return w.CutFrames(); }},
    {"PasteFrames", TFrameCommand::PasteFrames, [](TWorkspace& w) { return w.PasteFrames(); }},
    {"DeleteFrames", TFrameCommand::DeleteSelectedFrames,
     [](TWorkspace& w) { return w.DeleteSelectedFrames(); }},
    {"ClearSelectedFrames", TFrameCommand::ClearSelectedFrames,
     [](TWorkspace& w) { return w.ClearSelectedFrames(); }},
};

} // namespace

void TMainWindow::BuildFrameCommands() {
    for (const TFrameItem& item : kFrameItems) {
        QAction* a = actions_.value(item.action);
        // An action the window never created is skipped quietly, so the table may list commands
        // that have no action.
        if (!a) continue;
        // The function pointer is captured by value, so each handler keeps its own call after the
        // loop's item is gone.
        connect(a, &QAction::triggered, this, [this, run = item.run] {
            // On success the editor is moved to the framelist's selection, with a negative
            // selection taken as frame 0, and only when the current source has frames.
            if (run(*ws_)) {
                // The editor follows the tab's editor frame, which the command may have moved.
                if (TDisplayableObject* src = ws_->CurrentSourcePtr(); src && src->GetFrameCount() > 0)
                    editor_->ShowFrame(src, std::max(0, framelist_->Selected()));
            }
            // The refresh and the enabling run even when the command fails or is refused, so the
            // list and the actions always match the workspace after a trigger.
            framelist_->Refresh();
            UpdateActions();
        });
    }
    auto* menu = new QMenu(this);
    menu->setObjectName("FramelistMenu");
    // A nullptr entry becomes a separator; the menu reuses the same QAction objects as the menu
    // bar, so their enabled state and handlers are shared.
    for (const char* n : std::initializer_list<const char*>{
             "NewFrame", "ClearFrame", "DeleteFrame", nullptr, "CopyFrames", "CutFrames", "PasteFrames",
             "DeleteFrames", "ClearSelectedFrames", nullptr, "InsertFramelists", "SaveFramelist",
             "SaveFramelistAs", "CloseFramelist"}) {
        if (!n)
            menu->addSeparator();
        else
            menu->addAction(actions_.value(n));
    }
    // The enabling is recomputed just before the menu opens, so a selection change since the last
    // update is already reflected.
    connect(menu, &QMenu::aboutToShow, this, &TMainWindow::UpdateActions);
    framelist_->SetContextMenu(menu);
}

// Each table action is enabled or disabled by the workspace's answer for its command; actions
// missing from actions_ are skipped.
void TMainWindow::UpdateFrameActions() {
    for (const TFrameItem& item : kFrameItems)
        if (QAction* a = actions_.value(item.action)) a->setEnabled(ws_->Enabled(item.command));
}

} // namespace corva::gui
