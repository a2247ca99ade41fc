/*
 * Connects "Save output to file" to Qt. OutputNameFilters formats each output filter as "Caption
 * (Patterns)". SaveOutputFile shows a save dialog whose filter is a 1-based index going in and
 * coming out. Overwrite asks a yes/no question with No as the default, and SaveOutputToFile runs
 * the workspace's save with playback paused around it.
 */
#include "gui/SaveOutputDialog.h"

#include <QFileDialog>
#include <QMessageBox>

#include "app/PlaybackController.h"
#include "app/SaveOutput.h"
#include "app/Workspace.h"
#include "gui/Dialogs.h"
#include "gui/JobProgressView.h"

namespace corva::gui {

QStringList OutputNameFilters() {
    QStringList filters;
    for (const TOutputFilterInfo& f : OutputFilters())
        filters << QString("%1 (%2)").arg(f.Caption, f.Patterns);
    return filters;
}

std::string TQtQuestions::SaveOutputFile(int32_t& filter) {
    const QStringList filters = OutputNameFilters();
    QFileDialog dialog(parent_, "Save output to file");
    dialog.setObjectName("SaveOutput");
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // The overwrite question comes after the extension is known.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setNameFilters(filters);
    // Out-of-range numbers are clamped, so 0 selects the first filter and 99 the last.
    dialog.selectNameFilter(filters.value(std::clamp(int(filter), 1, int(filters.size())) - 1));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    // indexOf returns -1 for an unknown filter, which gives 0 and falls back to ofFrames.
    filter = int32_t(filters.indexOf(dialog.selectedNameFilter()) + 1);
    if (filter < 1) filter = ofFrames;
    return dialog.selectedFiles().front().toStdString();
}

bool TQtQuestions::Overwrite(const std::string&) {
    return QMessageBox::question(parent_, "Overwrite file", "File existst. Overwrite?",
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

bool SaveOutputToFile(TWorkspace& workspace, TPlaybackController& playback, TProgressForm* progress) {
    const bool playing = playback.Playing();
    if (playing) playback.Stop();
    TJobProgressView view(progress);
    const bool saved = workspace.SaveOutput(&view);
    // Playback resumes whether or not the save succeeded.
    if (playing) playback.Play();
    return saved;
}

} // namespace corva::gui
