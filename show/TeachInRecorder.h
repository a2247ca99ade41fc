// Recording a teach-in: while the show plays, the user drags an editor object with the teach-in
// tool and the drag's positions become a path on the edited scene effect.
//
// The path is built aside while the drag lasts and joins the effect only when the drag ends: a
// path that played while it was still being recorded would move the object a second time on top
// of the drag. At the end the object goes back to where the drag began (Restore) and the finished
// path is handed to the caller, which becomes its one owner (the object's link; see
// app/TeachInLinks.h).
//
// Threads: user-interface thread. The clock is injectable so that tests need no waiting.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "show/TeachIn.h"

namespace corva {

class TTeachInRecorder {
public:
    using TClock = std::function<std::chrono::steady_clock::time_point()>;

    explicit TTeachInRecorder(TClock clock = &std::chrono::steady_clock::now);

    // A drag began on target while effect is the edited scene effect, at show time playTime
    // (ticks). False, starting nothing, without an effect or a target or while a recording runs.
    bool Begin(TEffect* effect, ITeachInTarget* target, double playTime);
    // A mouse move: the object is now at (x, y) in editor units. The first sample starts the
    // clock; each sample's time is the clock's elapsed ticks plus the show time at Begin.
    void Sample(int32_t x, int32_t y);
    // The drag ended: the object is restored and the path, now on the effect's list, is returned
    // (none when nothing was recorded: a click without a move leaves the object as it was).
    std::unique_ptr<TTeachIn> End();
    // Drops the recording without a path (the effect or the object is going away).
    void Cancel();

    bool Recording() const { return effect_ != nullptr; }
    TEffect* Effect() const { return effect_; }
    ITeachInTarget* Target() const { return target_; }

private:
    TClock clock_;
    TEffect* effect_ = nullptr;
    ITeachInTarget* target_ = nullptr;
    int64_t timeOffset_ = 0;
    std::chrono::steady_clock::time_point started_{};
    std::vector<TTimedPos> samples_;
};

} // namespace corva
