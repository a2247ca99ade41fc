/*
 * Builds the release dialog: a checkable list of the show's framelists with select-all and invert
 * buttons, a format box filled from MergeFormats, a name field and a music box. SetChoice loads a
 * TReleaseChoice into the widgets, Choice reads the widgets back over a copy of that stored
 * choice, and accept keeps the dialog open while ReleaseNameProblem reports a problem with the
 * name. AskRelease runs these steps in that order and writes back to the caller only on OK.
 */
#include "gui/ReleaseDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/Dialogs.h"

namespace corva::gui {

namespace {
// The format is chosen once per run: the first entry when the dialog is first shown, afterwards
// the one chosen last.
int lastFormat = 0;
} // namespace

TMergeFramesForm::TMergeFramesForm(QWidget* parent) : QDialog(parent) {
    setObjectName("TMergeFramesForm");
    setWindowTitle("   Create releaseable show");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("Create single framefile from framelists:"));
    framesCLB_ = new QListWidget;
    framesCLB_->setObjectName("framesCLB");
    framesCLB_->setAccessibleName("Create single framefile from framelists:");
    layout->addWidget(framesCLB_, 1);
    auto* listButtons = new QHBoxLayout;
    auto* all = new QPushButton("Select all");
    all->setObjectName("BitBtn3");
    auto* invert = new QPushButton("Invert selection");
    invert->setObjectName("BitBtn4");
    listButtons->addWidget(all);
    listButtons->addWidget(invert);
    listButtons->addStretch(1);
    layout->addLayout(listButtons);
    connect(all, &QPushButton::clicked, this, [this] {
        for (int i = 0; i < framesCLB_->count(); ++i)
            framesCLB_->item(i)->setCheckState(Qt::Checked);
    });
    connect(invert, &QPushButton::clicked, this, [this] {
        for (int i = 0; i < framesCLB_->count(); ++i) {
            QListWidgetItem* item = framesCLB_->item(i);
            item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
        }
    });

    auto* fields = new QGridLayout;
    format_ = new QComboBox;
    format_->setObjectName("FrameFormatCB");
    for (const TMergeFormatInfo& f : MergeFormats())
        format_->addItem(f.Caption, int(f.Format));
    // The format is restored by its position in the box, not by its format value.
    format_->setCurrentIndex(lastFormat);
    auto* formatLabel = new QLabel("Framefileformat:");
    formatLabel->setBuddy(format_);
    fields->addWidget(formatLabel, 0, 0);
    fields->addWidget(format_, 0, 1);
    name_ = new QLineEdit;
    name_->setObjectName("FilenameEdit");
    auto* nameLabel = new QLabel("Name:");
    nameLabel->setBuddy(name_);
    fields->addWidget(nameLabel, 1, 0);
    fields->addWidget(name_, 1, 1);
    layout->addLayout(fields);
    music_ = new QCheckBox("Include music");
    music_->setObjectName("MusicCB");
    layout->addWidget(music_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(420, 360);
}

void TMergeFramesForm::SetChoice(const TReleaseChoice& choice) {
    choice_ = choice;
    framesCLB_->clear();
    for (size_t i = 0; i < choice.Framelists.size(); ++i) {
        auto* item = new QListWidgetItem(QString::fromStdString(choice.Framelists[i]), framesCLB_);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // When Merge is shorter than Framelists, the extra lists start unchecked.
        const bool merge = i < choice.Merge.size() && choice.Merge[i];
        item->setCheckState(merge ? Qt::Checked : Qt::Unchecked);
    }
    name_->setText(QString::fromStdString(choice.Name));
    // Without music the box is disabled and unchecked, whatever IncludeMusic says.
    music_->setEnabled(choice.HasMusic);
    music_->setChecked(choice.HasMusic && choice.IncludeMusic);
}

TReleaseChoice TMergeFramesForm::Choice() const {
    TReleaseChoice c = choice_;
    // Merge is rebuilt with exactly one entry per framelist, so a stored Merge of a different
    // length is dropped.
    c.Merge.assign(c.Framelists.size(), false);
    for (int i = 0; i < framesCLB_->count() && size_t(i) < c.Merge.size(); ++i)
        c.Merge[size_t(i)] = framesCLB_->item(i)->checkState() == Qt::Checked;
    c.Format = TMergeFormat(format_->currentData().toInt());
    // The name is trimmed, so "  Show " comes back as "Show".
    c.Name = name_->text().trimmed().toStdString();
    // IncludeMusic can only be true when HasMusic is.
    c.IncludeMusic = c.HasMusic && music_->isChecked();
    return c;
}

void TMergeFramesForm::accept() {
    // The name is checked as Choice returns it, that is, trimmed.
    if (const std::string why = ReleaseNameProblem(Choice().Name); !why.empty()) {
        QMessageBox::warning(this, "Need name", QString::fromStdString(why));
        name_->setFocus();
        return;
    }
    // Only an accepted dialog changes the remembered format; Cancel keeps the previous one.
    lastFormat = format_->currentIndex();
    QDialog::accept();
}

bool TQtQuestions::AskRelease(TReleaseChoice& choice) {
    TMergeFramesForm form(parent_);
    form.SetChoice(choice);
    // On Cancel the caller's choice is left untouched.
    if (form.exec() != QDialog::Accepted) return false;
    choice = form.Choice();
    return true;
}

} // namespace corva::gui
