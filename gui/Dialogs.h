// The main window's small dialogs: "   Show info", "   Framerate", "   Progress", and the questions
// the workspace asks, answered with message boxes and file dialogs.
#pragma once

#include <QDialog>
#include <atomic>

#include "app/Workspace.h"

class QLabel;
class QProgressBar;
class QSpinBox;
class QTextEdit;
class QPushButton;

namespace corva::gui {

class TShowInfoDlg : public QDialog {
    Q_OBJECT
public:
    explicit TShowInfoDlg(QWidget* parent = nullptr);
    // Editable with OK enabled, or read-only with OK disabled.
    void SetText(const QString& text, bool editable);
    QString Text() const;
    QTextEdit* Editor() const { return text_; }
    QPushButton* OkButton() const { return ok_; }

private:
    QTextEdit* text_;
    QPushButton* ok_;
};

class TFrameRateDlg : public QDialog {
    Q_OBJECT
public:
    explicit TFrameRateDlg(QWidget* parent = nullptr);
    int Rate() const;
    void SetRate(int rate);

private:
    QSpinBox* rate_;
};

// "   Progress": what runs, the file, the file's progress and the number of the file. Esc asks the
// running job to stop where it allows it.
class TProgressForm : public QDialog {
    Q_OBJECT
public:
    explicit TProgressForm(QWidget* parent = nullptr);
    void Begin(const QString& activity, const QString& file, int fileCount = 1);
    void SetPercent(int percent);
    void SetFile(const QString& file, int index);
    void End();
    void SetActivity(const QString& activity);
    bool StopRequested() const { return stop_; }
    // Esc pressed elsewhere in the program while a job runs.
    void RequestStop() { stop_ = true; }
    QProgressBar* FileBar() const { return fileBar_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void ElideFile();
    QLabel* activity_;
    QLabel* file_;
    QString fullFile_;
    QProgressBar* fileBar_;
    QProgressBar* countBar_;
    std::atomic<bool> stop_{false};
};

// The workspace's questions as the window asks them.
class TQtQuestions : public IQuestions {
public:
    explicit TQtQuestions(QWidget* parent) : parent_(parent) {}
    TAnswer SaveQuestion() override;
    bool Confirm(const std::string& text, const std::string& caption) override;
    std::string OpenShowFile() override;
    std::string SaveShowFile(const std::string& current) override;
    std::string OpenFramelistFile() override;
    std::string SaveFramelistFile(const std::string& current) override;
    bool AskFramerate(int32_t& rate) override;
    bool EditShowInfo(std::u32string& text) override;
    TAnswer ChangedFramelists(const std::vector<std::string>& names) override;
    void Inform(const std::string& text, const std::string& caption) override;
    bool AskRelease(TReleaseChoice& choice) override;             // ReleaseDialog.cpp
    std::string SaveOutputFile(int32_t& filter) override;         // SaveOutputDialog.cpp
    bool Overwrite(const std::string& file) override;             // SaveOutputDialog.cpp
    // The framelist tabs' dialogs (FramelistDialogs.cpp).
    std::vector<std::string> OpenFramelistFiles() override;
    std::string SaveFramelistFileAs(const std::string& start, int32_t& filter) override;
    bool OverwriteFile(const std::string& file) override;
    bool ChangedFramelistsDialog(TChangedFramelists& dialog) override;
    std::string OpenSongFile() override;

private:
    QWidget* parent_;
};

void ShowAboutBox(QWidget* parent);

} // namespace corva::gui
