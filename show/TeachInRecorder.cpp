/*
 * Gathers one drag's positions into a local list while it lasts. Begin fixes the effect, the
 * target and the show time the path starts at. Each Sample stamps its position with ticks counted
 * from the first sample. End builds a TTeachIn from the list, restores the object and hands the
 * path over. Cancel ends any recording, and Recording() is true only between Begin and End or
 * Cancel.
 */
#include "show/TeachInRecorder.h"

#include "core/Geometry.h"

namespace corva {

TTeachInRecorder::TTeachInRecorder(TClock clock) : clock_(std::move(clock)) {}

bool TTeachInRecorder::Begin(TEffect* effect, ITeachInTarget* target, double playTime) {
    if (!effect || !target || Recording()) return false;
    effect_ = effect;
    target_ = target;
    // Later samples add this show time, so the path starts where playback stood when the drag
    // began.
    timeOffset_ = Nearest(playTime);
    samples_.clear();
    return true;
}

void TTeachInRecorder::Sample(int32_t x, int32_t y) {
    if (!Recording()) return;
    const auto now = clock_();
    if (samples_.empty()) started_ = now;
    // Milliseconds divided by 10 give ticks of a hundredth of a second. A sample 250 ms after the
    // first one gets 25 ticks plus the offset.
    const int64_t ticks = std::chrono::duration_cast<std::chrono::milliseconds>(now - started_).count() / 10;
    samples_.push_back({ticks + timeOffset_, x, y});
}

std::unique_ptr<TTeachIn> TTeachInRecorder::End() {
    if (!Recording()) return nullptr;
    std::unique_ptr<TTeachIn> path;
    if (!samples_.empty()) {
        // Constructing with effect_ adds the path to that effect's TeachIns list.
        path = std::make_unique<TTeachIn>(effect_, target_);
        path->TimeOffset = timeOffset_;
        for (const TTimedPos& s : samples_)
            path->AddSample(s.X, s.Y, s.Time);
        path->Restore();
    }
    // Resets the state so Recording() is false and a new Begin can start.
    Cancel();
    return path;
}

void TTeachInRecorder::Cancel() {
    effect_ = nullptr;
    target_ = nullptr;
    samples_.clear();
}

} // namespace corva
