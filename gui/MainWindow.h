// The main window: the open framelist as thumbnails beside the selected frame.
#pragma once

#include <QMainWindow>
#include <memory>

#include "core/Anim.h"

class QLabel;

namespace corva::gui {

class TFrameGrid;
class TFrameView;

class TMainWindow : public QMainWindow {
    Q_OBJECT
public:
    TMainWindow();
    ~TMainWindow() override;

    // Opens a framelist, or a show as the frames the laser would show; on failure the old one stays
    // and the error is shown.
    bool OpenFramelist(const QString& file);
    TAnim* Framelist() const { return anim_.get(); }
    TFrameGrid* Grid() const { return grid_; }
    TFrameView* View() const { return view_; }
    QString LastError() const { return lastError_; }

    // Window placement from the settings values, and back.
    void ApplySettings();
    void StoreSettings() const;
    // Shows a message in the status line (settings warnings at start-up, errors).
    void ShowStatus(const QString& text);

private slots:
    void OpenClicked();
    void SaveAsClicked();
    void FrameSelected(int index);

private:
    void ShowError(const QString& text);
    std::unique_ptr<TAnim> anim_;
    TFrameGrid* grid_ = nullptr;
    TFrameView* view_ = nullptr;
    QLabel* status_ = nullptr;
    QString lastError_;
    QString showNote_; // what the frames are when a show was opened
    bool interactive_ = true;
};

// The demo framelist that ships with the program, or an empty string when it cannot be found.
QString FindDemoFramelist();

} // namespace corva::gui
