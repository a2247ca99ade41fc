/*
 * Stores the one callback with its form pointer; ReportProgress hands that pointer back and does
 * nothing when none is installed.
 */
#include "core/Progress.h"

namespace corva {
namespace {
TProgressProc gProc;
void* gForm = nullptr;
} // namespace

void SetProgress(TProgressProc proc, void* form) {
    gProc = std::move(proc);
    gForm = form;
}

void ReportProgress(int percent) {
    if (gProc) gProc(gForm, percent);
}

bool HasProgress() { return static_cast<bool>(gProc); }

} // namespace corva
