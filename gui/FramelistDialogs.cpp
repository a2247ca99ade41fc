/*
 * TChangedFramelistsDlg shows the model's names as a checkable list and copies the check states
 * between the list and the model's Checked vector. Each button is handed to the model, and the
 * dialog closes or stays open according to the outcome. TQtQuestions answers the workspace's file
 * and overwrite questions with Qt file dialogs and message boxes, and runs the dialog modally.
 */
#include "gui/FramelistDialogs.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/Workspace.h"
#include "gui/Dialogs.h"

namespace corva::gui {

TChangedFramelistsDlg::TChangedFramelistsDlg(TChangedFramelists& model, IQuestions* questions,
                                             QWidget* parent)
    : QDialog(parent), model_(model), questions_(questions) {
    setObjectName("ChangedFramelistsForm");
    setWindowTitle("  Changed framelists");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("Framelists have changed, save?"));
    list_ = new QListWidget;
    list_->setObjectName("FramelistCheckList");
    list_->setAccessibleName("Changed framelists");
    // Item i stands for Checked[i].
    for (const std::string& n : model_.Names) {
        auto* item = new QListWidgetItem(QString::fromStdString(n), list_);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    }
    FromModel();
    layout->addWidget(list_, 1);
    auto* buttons = new QHBoxLayout;
    // Buttons are not auto-default, so only "Save selected" answers Enter.
    auto button = [&](const char* name, const char* text, auto slot) {
        auto* b = new QPushButton(text);
        b->setObjectName(name);
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, slot);
        buttons->addWidget(b);
        return b;
    };
    // The ticks are copied into the model first, so saving acts on what the user checked.
    button("SaveSelected", "&Save selected", [this] {
        ToModel();
        Finish(model_.SaveSelected(questions_));
    })->setDefault(true);
    button("SaveAll", "Save &all", [this] { Finish(model_.SaveAll()); });
    button("Cancel", "&Cancel", [this] { Finish(model_.Cancel()); });
    button("SelectAll", "Select a&ll", [this] {
        model_.SelectAll();
        FromModel();
    });
    // The current ticks are read before inverting, so the inversion starts from what is shown.
    button("InvertSelection", "&Invert selection", [this] {
        ToModel();
        model_.InvertSelection();
        FromModel();
    });
    button("DontSave", "Don'&t save", [this] { Finish(model_.DontSave()); });
    layout->addLayout(buttons);
}

void TChangedFramelistsDlg::ToModel() {
    // Stops at the shorter of the list and Checked.
    for (int i = 0; i < list_->count() && size_t(i) < model_.Checked.size(); ++i)
        model_.Checked[size_t(i)] = list_->item(i)->checkState() == Qt::Checked;
}

void TChangedFramelistsDlg::FromModel() {
    for (int i = 0; i < list_->count() && size_t(i) < model_.Checked.size(); ++i)
        list_->item(i)->setCheckState(model_.Checked[size_t(i)] ? Qt::Checked : Qt::Unchecked);
}

void TChangedFramelistsDlg::Finish(TChangedFramelists::TOutcome outcome) {
    switch (outcome) {
    case TChangedFramelists::TOutcome::Ok:
        accept();
        break;
    case TChangedFramelists::TOutcome::Cancel:
        reject();
        break;
    // The dialog stays up so the user can change the ticks and choose again.
    case TChangedFramelists::TOutcome::StayOpen:
        break;
    }
}

std::vector<std::string> TQtQuestions::OpenFramelistFiles() {
    std::vector<std::string> files;
    for (const QString& f : QFileDialog::getOpenFileNames(parent_, "Open framelist", {},
                                                          "Frames (*.fra *.fla *.flx *.flc *.flm *.ild)"))
        files.push_back(f.toStdString());
    return files;
}

// The filter is 1-based into kFramelistSaveFilters and clamped on the way in: 0 picks the first
// filter, and too large a value picks the last. On a cancel, the empty name returns and the filter
// is left alone.
std::string TQtQuestions::SaveFramelistFileAs(const std::string& start, int32_t& filter) {
    QStringList filters;
    for (const char* f : kFramelistSaveFilters)
        filters << f;
    QString selected = filters.value(std::clamp(filter, 1, int32_t(filters.size())) - 1);
    // The workspace asks before it replaces a file, once the filter has given the extension.
    const QString file =
        QFileDialog::getSaveFileName(parent_, "Save frames", QString::fromStdString(start),
                                     filters.join(";;"), &selected, QFileDialog::DontConfirmOverwrite);
    if (file.isEmpty()) return {};
    // Written back 1-based, so a chosen filter that is not in the list gives 0.
    filter = int32_t(filters.indexOf(selected)) + 1;
    return file.toStdString();
}

bool TQtQuestions::OverwriteFile(const std::string&) {
    // No is the default button.
    return QMessageBox::question(parent_, "File existst. Overwrite?", "Overwrite file",
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

bool TQtQuestions::ChangedFramelistsDialog(TChangedFramelists& dialog) {
    TChangedFramelistsDlg dlg(dialog, this, parent_);
    // True only when the model's outcome was Ok.
    return dlg.exec() == QDialog::Accepted;
}

} // namespace corva::gui
