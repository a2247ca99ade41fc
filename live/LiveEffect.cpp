/*
 * Turns a live effect's shared settings and a clock into a per-point transform and colour. Prepare
 * resets Brightness and calls Update unless the clock is paused. Update advances the angles, the
 * sine amplitude and the flash visibility by the time since its last call, then rebuilds Matrix,
 * PreMatrix and PostMatrix. TransformVector and Colour read only what the last Update left behind.
 */
#include "live/LiveEffect.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/Error.h"

namespace corva {

namespace {

const TLiveClock& DefaultClock() {
    static const TLiveClock clock;
    return clock;
}

double Snapped(double angle, int32_t steps) {
    if (steps <= 1) return angle;
    const double step = steps * 10.0 * std::numbers::pi / 180.0;
    return double(Truncate(angle / step)) * step;
}

// Rounds, then clamps to 0..255, so an over-bright or negative value reads the last or first table
// entry.
uint8_t Lookup(const TLookupTable& table, double v) {
    return table[size_t(std::clamp<int64_t>(Nearest(v), 0, 255))].load();
}

// Translation(pos x 4095 / 100) x Translation(centre) x Scale(size / 100) x Translation(-centre).
void BuildMoveSize(TMatrix& m, int32_t posX, int32_t posY, int32_t sizeX, int32_t sizeY) {
    TMatrix t;
    m.MakeTranslation(posX * 4095.0 / 100, posY * 4095.0 / 100, 0);
    t.MakeTranslation(2048, 2048, 2048);
    m.Multiply(t);
    t.MakeScale(sizeX / 100.0, sizeY / 100.0, 1);
    m.Multiply(t);
    t.MakeTranslation(-2048, -2048, -2048);
    m.Multiply(t);
}

} // namespace

// A null clock falls back to one shared static default clock.
TLiveEffect::TLiveEffect(const TLiveClock* clock) : clock_(clock ? clock : &DefaultClock()) {
    RainbowRepeat = 1;
}

void TLiveEffect::Prepare(int32_t, double time) {
    Brightness = 1;
    if (!clock_->Paused) Update(time);
}

void TLiveEffect::Update(double t) {
    const double range = double(clock_->RangeEnd) - double(clock_->RangeBegin);
    // The play loop wraps from the end of its range to the beginning; the same instant twice
    // (two cycles within one tick) is no time at all, not a whole range.
    double dt;
    // The restart flag is consumed here, so only the first update after a restart gets a zero
    // step. On a wrap with range 0..100, LastTime 98 and t 3, dt is 3 + 100 − 98 = 5.
    if (restart_.exchange(false, std::memory_order_relaxed)) {
        dt = 0;
    } else if (t >= LastTime) {
        dt = t - LastTime;
    } else {
        dt = std::max(0.0, t + range - LastTime);
    }
    if (!std::isfinite(dt)) dt = 0;
    LastTime = t;

    Visible = true;
    const int32_t flash = Flash;
    // Shown in the upper half of each of flash cycles per range. For example, flash 4, range 100
    // and t 30 give Frac(1.2) = 0.2, so the effect is hidden.
    if (flash > 0 && range > 0) Visible = Frac(t * flash / range) > 0.5;

    // The wave swings between -200 and 200; a long step may overshoot, and then the amplitude is
    // held at the limit and turned back (it would otherwise stay outside, turning every update).
    const double speed = SineSpeed;
    double amplitude = SineAmplitude + 50.0 * SineDirection * dt * speed;
    if (!std::isfinite(amplitude)) amplitude = 0;
    if (amplitude > SineLimit || amplitude < -SineLimit) {
        amplitude = std::clamp(amplitude, -SineLimit, SineLimit);
        // The direction flips only while the motion still points away from zero. An amplitude that
        // has already turned back is not flipped again.
        const bool outward = (SineDirection * speed > 0) == (amplitude > 0);
        if (outward) SineDirection = -SineDirection;
    }
    SineAmplitude = amplitude;

    Matrix.Reset();
    TMatrix t1;
    struct Axis {
        TShared<double>& Angle;
        const TShared<double>& Speed;
        const TShared<int32_t>& Steps;
        const TSharedPoint& Centre;
        int Which;
    };
    const Axis axes[3] = {{AngleX, SpeedX, StepsX, CentreX, 0},
                          {AngleY, SpeedY, StepsY, CentreY, 1},
                          {AngleZ, SpeedZ, StepsZ, CentreZ, 2}};
    // For each axis in X, Y, Z order: move to the centre, rotate, move back. The rotation uses the
    // angle before this step's advance, so the advance appears on the next update.
    for (const Axis& a : axes) {
        const double cx = a.Centre.X, cy = a.Centre.Y, cz = a.Centre.Z;
        t1.MakeTranslation(cx, cy, cz);
        Matrix.Multiply(t1);
        const double angle = Snapped(a.Angle, a.Steps);
        switch (a.Which) {
        case 0:
            t1.MakeRotationX(angle);
            break;
        case 1:
            t1.MakeRotationY(angle);
            break;
        default:
            t1.MakeRotationZ(angle);
            break;
        }
        Matrix.Multiply(t1);
        t1.MakeTranslation(-cx, -cy, -cz);
        Matrix.Multiply(t1);
        double next = double(a.Angle) + dt * double(a.Speed);
        if (!std::isfinite(next)) next = 0;
        // Whole turns mean nothing; keeping the angle small keeps it exact over a long show.
        a.Angle = std::fmod(next, 2 * std::numbers::pi);
    }

    BuildMoveSize(PreMatrix, PrePosX, PrePosY, PreSizeX, PreSizeY);
    BuildMoveSize(PostMatrix, PostPosX, PostPosY, PostSizeX, PostSizeY);
}

void TLiveEffect::TransformVector(const TVector& in, TVector& out) {
    // Keeps the rounded input X, clamped to int32, in the point context.
    PointContext().CurrentX = static_cast<int32_t>(std::clamp<int64_t>(Nearest(in.X), INT32_MIN, INT32_MAX));
    TVector p;
    PreMatrix.ProjectToVector(in, p);
    // The phase is X's offset from 2048 after PreMatrix, times SineFrequency / 4096. The shifted Y
    // is rounded to a whole value.
    const double wave = std::sin((p.X - 2048.0) * SineFrequency / 4096.0) * SineAmplitude;
    p.SetY(float(std::nearbyint(p.Y + wave)));
    Matrix.ProjectToVector(p, p);
    PostMatrix.ProjectToVector(p, out);
}

uint32_t TLiveEffect::Colour(const TProjectorSettings* table, uint8_t red, uint8_t green, uint8_t blue,
                             bool& blank, double master) {
    if (!Visible) {
        blank = true;
        return 0;
    }
    THls hls = RgbToHls(red / 255.0, green / 255.0, blue / 255.0);
    switch (int32_t(ChangeColor)) {
    case LiveColourSingle: {
        const uint32_t c = Color;
        // Color holds red in its low byte, then green, then blue.
        hls = RgbToHls((c & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, ((c >> 16) & 0xFF) / 255.0);
        break;
    }
    case LiveColourRainbow: {
        const TPointContext& pc = PointContext();
        // A frame of one point sits at the start of the rainbow.
        const double q = pc.PointCount > 1 ? double(pc.PointIndex) / (pc.PointCount - 1) : 0;
        const double hue = q >= 1 ? 359 : 359 * Frac(q * double(RainbowRepeat));
        if (std::isfinite(hue)) {
            hls = THls{hue, 0.5, 1};
        } else {
            // A non-finite hue keeps the point's own colour and records an error.
            RecordError(150);
        }
        break;
    }
    default:
        break;
    }
    double r, g, b;
    HlsToRgb(hls, r, g, b);
    blank = r == 0 && g == 0 && b == 0;
    const TProjectorSettings& t = table ? *table : StandardProjector();
    // Master and clock intensity scale the colour before the projector's lookup tables.
    const double f = 255 * master * clock_->Intensity;
    return PackRgb(Lookup(t.Tables[TableRed], f * r), Lookup(t.Tables[TableGreen], f * g),
                   Lookup(t.Tables[TableBlue], f * b));
}

} // namespace corva
