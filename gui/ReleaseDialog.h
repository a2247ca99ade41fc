// "   Create releaseable show": which of the show's framelists go merged into one new framelist
// (the others are copied), its format, the release's name and whether the song goes along.
#pragma once

#include <QDialog>

#include "app/Release.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace corva::gui {

class TMergeFramesForm : public QDialog {
    Q_OBJECT
public:
    explicit TMergeFramesForm(QWidget* parent = nullptr);
    void SetChoice(const TReleaseChoice& choice);
    // The choice as the user left it (framelists and music availability as given).
    TReleaseChoice Choice() const;

    QListWidget* Framelists() const { return framesCLB_; }
    QComboBox* Format() const { return format_; }
    QLineEdit* NameEdit() const { return name_; }
    QCheckBox* Music() const { return music_; }

    // OK needs a usable name; otherwise the user is told and the dialog stays open.
    void accept() override;

private:
    TReleaseChoice choice_;
    QListWidget* framesCLB_;
    QComboBox* format_;
    QLineEdit* name_;
    QCheckBox* music_;
};

} // namespace corva::gui
