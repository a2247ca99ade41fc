// "Save output to file" in the window: the save dialog with its filters, the overwrite question,
// and the recording with the preview stopped meanwhile.
#pragma once

#include <QString>

class QWidget;

namespace corva {
class TWorkspace;
class TPlaybackController;
} // namespace corva

namespace corva::gui {

class TProgressForm;

// The dialog's filters in the dialog's order (numbered from 1).
QStringList OutputNameFilters();

// The command as the tool button runs it: a running preview stops meanwhile and plays again
// afterwards.
bool SaveOutputToFile(TWorkspace& workspace, TPlaybackController& playback, TProgressForm* progress);

} // namespace corva::gui
