/*
 * Converts between ticks (100 to the second) and the scene panel's minute, second and 25th fields,
 * steps one field with carry and borrow, and turns an end time into a length.
 */
#include "show/SceneTimes.h"

#include <algorithm>

#include "show/Scene.h"

namespace corva {

int64_t TicksOf(const TMsf& t) {
    // Each 25th is 4 ticks: 1:02:10 gives 6000 + 200 + 40 = 6240.
    return int64_t(t.Minutes) * 6000 + int64_t(t.Seconds) * 100 + int64_t(t.Frames) * 4;
}

TMsf MsfOf(int64_t ticks) {
    if (ticks < 0) return {};
    // Ticks between 25ths are dropped: 6250 gives 1:02:12.
    return {int32_t(ticks / 6000), int32_t(ticks % 6000 / 100), int32_t(ticks % 100 / 4)};
}

TMsf StepField(TMsf t, TMsfField field, int32_t delta) {
    const TMsf before = t;
    switch (field) {
    case TMsfField::Frames:
        t.Frames += delta;
        break;
    case TMsfField::Seconds:
        t.Seconds += delta;
        break;
    case TMsfField::Minutes:
        t.Minutes += delta;
        break;
    }
    // Example: 0:05:00 stepped down one frame gives 0:04:24.
    if (t.Frames < 0) t.Frames = 24, --t.Seconds;
    if (t.Frames > 24) t.Frames = 0, ++t.Seconds;
    if (t.Seconds < 0) t.Seconds = 59, --t.Minutes;
    if (t.Seconds > 59) {
        // At minute 59 a carry out of the seconds is refused: 59:59:24 plus one frame stays
        // 59:59:24.
        if (t.Minutes >= 59) {
            t.Seconds = 59;
            if (field == TMsfField::Frames) t.Frames = 24;
        } else {
            t.Seconds = 0, ++t.Minutes;
        }
    }
    // A borrow below zero minutes gives 0:0:0, and 0:0:0 itself stays put.
    if (t.Minutes < 0)
        return before.Minutes == 0 && before.Seconds == 0 && before.Frames == 0 ? before : TMsf{};
    if (t.Minutes > 59) t.Minutes = 59;
    return t;
}

int32_t LengthForEnd(int64_t start, int64_t end) {
    // An end at or before the start still gives the minimum 4 ticks.
    return int32_t(std::clamp<int64_t>(end - start, MinSceneLength, INT32_MAX));
}

} // namespace corva
