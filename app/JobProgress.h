// How a long job that the user may watch (a release, "Save output to file") shows itself: the
// window's "   Progress", or nothing when no one watches (the command line, most tests).
//
// Threads: user-interface thread only; the job calls it between its steps.
#pragma once

#include <string>

namespace corva {

class IJobProgress {
public:
    virtual ~IJobProgress() = default;
    // The two text lines: what runs, and the file or phase it is at.
    virtual void Show(const std::string& activity, const std::string& file) = 0;
    // The file bar, 0..100. The window processes its pending events here, so that Esc reaches it.
    virtual void Percent(int percent) = 0;
    // The user asked the job to stop (Esc); jobs that cannot stop midway do not ask.
    virtual bool StopRequested() const = 0;
};

} // namespace corva
