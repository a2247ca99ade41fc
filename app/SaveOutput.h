// "Save output to file": what the laser would show over the play range, recorded frame by frame
// into a framelist file. The save dialog's filters and what each writes, the overwrite question,
// and the recording with its progress and Esc.
//
// The frames go to the file as they are recorded (an editor document, .fra, is written whole), and
// the file replaces the target only when the recording is complete: Esc or a failure leaves the
// target as it was and no partial file beside it.
//
// Threads: user-interface thread only, while no preview plays (the caller stops it first).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/JobProgress.h"
#include "core/Result.h"
#include "output/playback/Render.h"
#include "show/Timeline.h"

namespace corva {

class IQuestions;

// The save dialog's filters, numbered from 1 as the dialog and the setting "defformatExport" count.
enum TOutputFilter : int32_t {
    ofFrames = 1,  // any framelist extension the name has; none: .fla
    ofIldaRgb = 2, // .ild with true-colour sections
    ofIlda = 3,    // .ild with the 256-colour palette
    ofFlc = 4,
    ofFlx = 5,
    ofFla = 6,
};

struct TOutputFilterInfo {
    TOutputFilter Filter;
    const char* Caption;   // the dialog's text for it
    const char* Patterns;  // "*.ild", or several separated by spaces
    const char* Extension; // given to a name without one, with its point
};
const std::vector<TOutputFilterInfo>& OutputFilters();
// The filter of that number; unknown numbers give "Frames".
const TOutputFilterInfo& OutputFilterInfo(int32_t filter);

struct TOutputFile {
    std::string File;
    bool TrueColor = false; // ILDA true-colour sections ("Ilda RGB" chosen)
};

// The file the recording goes to for the name the dialog returned and the chosen filter: a name
// without a framelist extension gets the filter's.
TOutputFile OutputFileFor(const std::string& chosen, int32_t filter);

// The save dialog and, for an existing file, the overwrite question until the user takes a name
// or cancels (File empty). filter starts at the dialog's default and ends at the chosen one.
TOutputFile AskOutputFile(IQuestions& questions, int32_t& filter);

// Records the range of options into target. The progress window shows "export (ESC to stop)" with
// "converting...", then "saving..."; its stop request aborts without writing anything. An empty
// range writes nothing and is refused.
TResult RecordOutputFile(TTimeline& timeline, const TOutputFile& target, TRecordOptions options,
                         IJobProgress* progress);

} // namespace corva
