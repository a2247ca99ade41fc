// The scene panel's time fields: minutes, seconds and 25ths of a second.
#pragma once

#include <cstdint>

namespace corva {

struct TMsf {
    int32_t Minutes = 0, Seconds = 0, Frames = 0; // frames are 25ths of a second
    bool operator==(const TMsf&) const = default;
};

// ticks = minutes x 6000 + seconds x 100 + 25ths x 4.
int64_t TicksOf(const TMsf& t);
// The fields of a tick count (ticks between 25ths are dropped); negative ticks give 0:0:0.
TMsf MsfOf(int64_t ticks);

enum class TMsfField { Minutes, Seconds, Frames };
// One step up or down of a field: below 0 borrows from the next larger unit (0:0:0 stays), 25
// 25ths or 60 seconds carry; seconds stop at 59 while the minutes are 59, minutes stay in 0..59.
TMsf StepField(TMsf t, TMsfField field, int32_t delta);

// The scene's new length when the end field is set: end - start, at least 4 ticks.
int32_t LengthForEnd(int64_t start, int64_t end);

} // namespace corva
