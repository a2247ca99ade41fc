// The process-wide progress callback that long reads and writes report to.
//
// The caller installs it around a long job (a window's progress bar, the command line's quiet
// sink); readers call ReportProgress(percent) after each frame and 0 at the end.
#pragma once

#include <functional>

namespace corva {

using TProgressProc = std::function<void(void* form, int percent)>;

// Installs the callback (an empty function removes it). Not thread-safe: install from the thread
// that runs the job.
void SetProgress(TProgressProc proc, void* form);
void ReportProgress(int percent);
bool HasProgress();

} // namespace corva
