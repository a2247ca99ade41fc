// "  Changed framelists": the framelists that changed, checked to be saved, and the buttons
// that decide.
#pragma once

#include <QDialog>

#include "app/FrameCommands.h"

class QListWidget;

namespace corva {
class IQuestions;
}

namespace corva::gui {

class TChangedFramelistsDlg : public QDialog {
    Q_OBJECT
public:
    TChangedFramelistsDlg(TChangedFramelists& model, IQuestions* questions, QWidget* parent = nullptr);
    QListWidget* List() const { return list_; }

private:
    void ToModel();
    void FromModel();
    void Finish(TChangedFramelists::TOutcome outcome);
    TChangedFramelists& model_;
    IQuestions* questions_;
    QListWidget* list_;
};

} // namespace corva::gui
