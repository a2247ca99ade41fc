// A long job of the workspace shown in the "   Progress" window, with Esc as its stop request.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>

#include "app/JobProgress.h"
#include "gui/Dialogs.h"

namespace corva::gui {

class TJobProgressView : public IJobProgress {
public:
    explicit TJobProgressView(TProgressForm* form) : form_(form) { clock_.start(); }
    void Show(const std::string& activity, const std::string& file) override {
        if (!form_) return;
        form_->SetActivity(QString::fromStdString(activity));
        form_->SetFile(QString::fromStdString(file), 0);
        QCoreApplication::processEvents();
    }
    void Percent(int percent) override {
        if (!form_) return;
        form_->SetPercent(percent);
        // Often enough for Esc and the bar, seldom enough not to slow a job of short steps.
        if (clock_.elapsed() >= 15) {
            clock_.restart();
            QCoreApplication::processEvents();
        }
    }
    bool StopRequested() const override { return form_ && form_->StopRequested(); }

private:
    TProgressForm* form_;
    QElapsedTimer clock_;
};

} // namespace corva::gui
