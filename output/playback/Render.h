// Output without real time: recording what the laser would show into a framelist ("Save output to
// file"), and sending a rendered play range to a transfer device frame by frame.
//
// Threads: run on one thread while no playback runs (the caller stops it first). The abort flag
// may be set from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "core/Anim.h"
#include "core/Result.h"
#include "output/devices/LaserDevices.h"
#include "output/playback/Pipeline.h"
#include "show/Timeline.h"

namespace corva {

// The frame-time factor of a recorded frame of n emissions (repeats included).
double FrameTimeFactor(int64_t n);

struct TRecordOptions {
    double From = 0, To = 0;   // the play range in ticks
    int32_t ScanSpeed = 15000; // points per second
    bool NoReturn = true;
    // Projector correction of the standard projector applied to the recording ("useUGCOnExport").
    bool UseCorrection = false;
    bool SelectedOnly = false;
    const std::atomic<bool>* Abort = nullptr;
    // File bar in percent, called once per recorded frame.
    std::function<void(int)> Progress;
    // Further pipeline settings (blanks, shift, colour rules); the scan speed and "noreturn" above
    // replace theirs.
    TPipelineSettings Point = TPipelineSettings::FromSettings();
};

// Where recorded frames go, one at a time as they are recorded.
class IRecordSink {
public:
    virtual ~IRecordSink() = default;
    // The next frame (the recorder reuses it afterwards); a failure ends the recording with it.
    virtual TResult Put(const TFrameObj& frame) = 0;
};

// Records the range through the effects and the output pipeline into sink: one frame per
// instant, one point per driver record. The recorder keeps one frame at a time.
TResult RecordOutput(TTimeline& timeline, const TRecordOptions& options, IRecordSink& sink);
// The same into out (frames appended). An abort returns an error and leaves out without the
// recorded frames.
TResult RecordOutput(TTimeline& timeline, const TRecordOptions& options, TAnim& out);

struct TTransferOptions {
    int32_t Mode = 1; // play mode: 0 plays editorFrame once, 1..3 the range
    double From = 0, To = 0;
    int32_t ScanSpeed = 15000;
    int32_t MaxDist = 100;
    bool SelectedOnly = false;
    TFrameObj* EditorFrame = nullptr;
    std::function<void(int)> Progress;
};

// "Transfer to device": the range rendered once and sent with DrawFrame to the device on channel
// (none: rendered only). Returns the number of frames sent.
int32_t TransferToDevice(TTimeline* timeline, TLaserDevice* device, int32_t channel,
                         const TTransferOptions& options);

} // namespace corva
