// The live player's effect: what the keys, sliders, pitch wheel and controllers change while a
// slot plays. Each slot owns one.
//
// A live effect runs on the play clock rather than over a scene: every update advances its
// rotations and its sine wave by the time since the last update and rebuilds its matrices. The
// point transform is pre move/size, a sine wave in y, the rotations, then post move/size; the
// colour operation flashes and recolours.
//
// Threads: the user-interface thread (keys, MIDI, sliders, sessions) writes the parameters; the
// play thread prepares the effect and walks points through it. Every value both touch is a
// TShared, so a change takes effect with the next update without a lock. The matrices and
// Visible are the play thread's own.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/Geometry.h"
#include "core/Settings.h"
#include "show/Effect.h"

namespace corva {

// What the live effects read of the play loop: its pause button and its play range (ticks).
struct TLiveClock {
    TShared<bool> Paused = false;
    TShared<double> RangeBegin = 0, RangeEnd = 0;
    // The output's intensity factor (0..1) that a MIDI controller sets for every live effect.
    TShared<double> Intensity = 1.0;
};

// Recolouring of a live effect ("Don't recolor", "Use single color", "Use rainbow").
enum TLiveColourMode : int32_t { LiveColourNone = 0, LiveColourSingle = 1, LiveColourRainbow = 2 };

class TLiveEffect : public TEffect {
public:
    // clock: the player's; none gives a clock that never pauses over an empty range.
    explicit TLiveEffect(const TLiveClock* clock = nullptr);

    // The update for play-clock time t (ticks), skipped while the clock is paused; Brightness
    // stays 1 (a live effect never fades).
    void Prepare(int32_t pointCount, double time) override;
    // Pre matrix, sine wave in y, rotations, post matrix; every step rounds to whole units.
    void TransformVector(const TVector& in, TVector& out) override;
    // Flash, then recolouring, then the colour tables at 255 x master x channel.
    uint32_t Colour(const TProjectorSettings* table, uint8_t red, uint8_t green, uint8_t blue, bool& blank,
                    double master) override;

    // The next update measures its time step from its own time instead of from the last update:
    // a slot picked again after a while continues where it stopped instead of jumping.
    void RestartClock() { restart_.store(true, std::memory_order_relaxed); }

    // Limits of the values the controls allow.
    static constexpr double MaxSpeed = 0.5; // rotation and sine speeds from the keys
    static constexpr int32_t MaxPicRep = 10, MaxFlash = 6;
    static constexpr int32_t MinSize = 10, MaxSize = 200; // post size by the mouse wheel
    static constexpr int32_t MaxSteps = 18, MaxRainbowRepeat = 10;
    static constexpr double SineLimit = 200;

    TShared<int32_t> PostPosX = 0, PostPosY = 0, PostSizeX = 100, PostSizeY = 100;
    TShared<int32_t> PrePosX = 0, PrePosY = 0, PreSizeX = 100, PreSizeY = 100;
    TShared<double> SpeedX = 0, SpeedY = 0, SpeedZ = 0;  // radians per tick
    TShared<double> AngleX = 0, AngleY = 0, AngleZ = 0;  // radians
    TShared<int32_t> StepsX = 1, StepsY = 1, StepsZ = 1; // snapping in steps of 10 degrees
    TSharedPoint CentreX, CentreY, CentreZ;
    TShared<double> SineSpeed = 0, SineAmplitude = 0;
    TShared<double> SineFrequency = 40;
    TShared<int32_t> SineDirection = 1;
    double LastTime = 0;
    TShared<int32_t> PicRep = 0; // -10..10: each frame |PicRep| + 1 times, backwards when negative
    TMatrix PostMatrix, PreMatrix;
    TShared<int32_t> ChangeColor = LiveColourNone;
    TShared<uint32_t> Color = 0xFFFFFF; // red in the low byte
    // The rainbow's repeat count (1..10) is the inherited RainbowRepeat.
    TShared<int32_t> Flash = 0; // flashes per play range, 0..6
    bool Visible = true;

private:
    void Update(double t);

    const TLiveClock* clock_;
    std::atomic<bool> restart_{true};
};

} // namespace corva
