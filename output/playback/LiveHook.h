// The live player's hook into the play loop's frame gathering.
//
// While live mode is on, each play cycle takes the live player's current frame and its effect
// list instead of the show's frames. The live player implements this; the play engine holds a
// pointer to it (none when there is no live player). Called on the thread that runs the play
// cycle, once per cycle.
#pragma once

#include <cstdint>

namespace corva {

class TFrameObj;
class TEffectList;

class ILiveHook {
public:
    virtual ~ILiveHook() = default;
    ILiveHook() = default;
    ILiveHook(const ILiveHook&) = delete;
    ILiveHook& operator=(const ILiveHook&) = delete;

    // True while live mode is on: the cycle then plays only what LiveFrame returns.
    virtual bool LiveModeOn() const = 0;
    // The frame to play at show time t (ticks of 1/100 s), or none for an empty cycle; effects
    // receives the live effect list (or none).
    virtual TFrameObj* LiveFrame(int64_t showTime, TEffectList*& effects) = 0;
    // The factor the player's controllers put on the scan speed while live mode is on.
    virtual double OutputScanSpeedFactor() const { return 1.0; }
};

} // namespace corva
