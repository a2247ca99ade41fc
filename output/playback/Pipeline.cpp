/*
 * Turns the frames of a play cycle into laser points. BeginCycle empties the buffers. WalkFrame
 * steps through each frame emission by emission, counting repeats and colour shift, and hands each
 * emission to Emit. Emit applies the effects, clips, puts a blanked jump before the frame's first
 * point, and then either writes a driver record for a buffered target or sends the point at once
 * for real-time output. EndStandard and EndPhysical hand the filled buffers to their devices.
 * TTarget binds the writers to the pipeline's own buffer or to one physical projector's buffer;
 * real-time points are paced by busy-waiting on the point clock, or staged and pushed to the
 * feeder once per emission when one is set.
 */
#include "output/playback/Pipeline.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>

#include "core/Error.h"
#include "core/Frame.h"
#include "core/Geometry.h"
#include "core/Settings.h"

namespace corva {

namespace {

// Device coordinates lie in 0..4095: -10 becomes 0 and 5000 becomes 4095.
uint16_t Coord(int64_t v) {
    return uint16_t(std::clamp<int64_t>(v, 0, 4095));
}
// Colour and intensity bytes: a computed 300 is written as 255 and a negative value as 0.
uint8_t Byte(int64_t v) {
    return uint8_t(std::clamp<int64_t>(v, 0, 255));
}

} // namespace

// Nanoseconds since the steady clock's epoch, matching the Frequency of 1000000000 per second;
// only differences between readings carry meaning.
int64_t TSteadyPointClock::Now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// One clock shared by every caller; the function-local static is created on first use.
IPointClock& SteadyPointClock() {
    static TSteadyPointClock clock;
    return clock;
}

// A snapshot of the program's settings; Limit runs last so a stored value out of range never
// reaches the walk.
TPipelineSettings TPipelineSettings::FromSettings() {
    const TSettingsValues& s = Settings();
    TPipelineSettings p;
    p.ScanSpeed = s.scanspeed;
    p.Shift = s.shift;
    p.MaxDist = s.maxdist;
    p.StartBlank = s.startblank;
    p.EndBlank = s.endblank;
    p.NoReturn = s.noreturn;
    p.AnalogBlanking = s.analogblanking;
    p.MapIntensity = s.mapintensity;
    p.Limit();
    return p;
}

// MaxDist divides the jump length in BlankJump, so it is kept at least 1; Shift is held within the
// same bound on both sides of zero.
void TPipelineSettings::Limit() {
    ScanSpeed = std::max(ScanSpeed, TSettingsLimits::MinScanSpeed);
    MaxDist = std::max(MaxDist, 1);
    Shift = std::clamp(Shift, -TSettingsLimits::MaxShift, TSettingsLimits::MaxShift);
    // Blanks are a handful of points; a damaged setting must not fill the buffer with them.
    StartBlank = std::clamp(StartBlank, 0, 100);
    EndBlank = std::clamp(EndBlank, 0, 100);
}

// The intensity table is copied, so the walk looks values up in this target's own array; Settings
// stays a pointer for the attenuation map, the correction and the effects' colours.
void TPipeline::TTarget::Load(TProjectorSettings& s) {
    Settings = &s;
    for (size_t i = 0; i < 256; ++i)
        Intensity[i] = s.Tables[TableIntensity][i];
}

// Every record starts at 2047 so that BeginCycle only has to reset the records a cycle used;
// standard_ is bound for good to this pipeline's Buffer, Count and Last position.
TPipeline::TPipeline() {
    for (TDriverPoint& d : Buffer)
        d.X = d.Y = d.Z = 2047;
    standard_.Points = Buffer.data();
    standard_.Count = &Count;
    standard_.LastX = &LastX;
    standard_.LastY = &LastY;
    standard_.Load(*Standard);
}

// True for a real-time device and also when there is no device at all (parallel-port output);
// BufferOnly turns it off in either case.
bool TPipeline::RealTimeOutput() const {
    return !BufferOnly && (!Device || Device->RealTimeDevice);
}

// Null selects the standard output. physical_ is a one-slot binding: it is rebound and its
// intensity table reloaded only when a different projector is asked for, and BeginCycle clears it
// so each cycle reloads the tables at least once.
TPipeline::TTarget& TPipeline::Target(TPhysicalDevice* p) {
    if (!p) return standard_;
    if (physical_.Physical != p) {
        physical_.Physical = p;
        physical_.Points = p->Points.data();
        physical_.Count = &p->Count;
        physical_.LastX = &p->LastX;
        physical_.LastY = &p->LastY;
        physical_.Load(p->Projector);
    }
    return physical_;
}

// Physical projectors are always corrected with their own settings; SkipCorrection only affects
// the standard output.
TCorrected TPipeline::Correct(const TTarget& t, int32_t x, int32_t y) const {
    if (t.Physical) return CorrectPoint(t.Physical->Projector, true, x, y);
    if (SkipCorrection) return {x, y};
    return CorrectPoint(*Standard, false, x, y);
}

// Reloading the standard tables here makes changed projector settings take effect from the next
// cycle. Physical buffers are reset over their whole length; the standard buffer is reset only
// over the records used last time.
void TPipeline::BeginCycle() {
    standard_.Load(*Standard);
    physical_.Physical = nullptr;
    auto reset = [](TDriverPoint* points, int32_t& count) {
        for (int32_t i = 0; i < MaxRecords; ++i)
            points[i].X = points[i].Y = points[i].Z = 2047;
        count = 0;
    };
    // The standard buffer's records past the previous cycle's count still hold 2047 from an
    // earlier reset; only the used ones are reset (a real-time beam waits for this).
    for (int32_t i = 0; i < std::clamp(Count, 0, MaxRecords); ++i)
        Buffer[size_t(i)].X = Buffer[size_t(i)].Y = Buffer[size_t(i)].Z = 2047;
    Count = 0;
    // With noreturn the Last position carries over from the previous cycle, so this cycle's first
    // jump starts where the beam really stopped.
    if (!Config.NoReturn) LastX = LastY = Centre;
    for (TPhysicalDevice* p : Physicals) {
        reset(p->Points.data(), p->Count);
        if (!p->NoReturn) p->LastX = p->LastY = Centre;
    }
}

// ---------------------------------------------------------------- buffer writers

void TPipeline::WriteFramePoint(TPhysicalDevice* target, const TFramePoint& g, const TFramePoint& c,
                                TBaseEffect* effect, int32_t& x, int32_t& y) {
    TTarget& t = Target(target);
    // A full buffer drops the point silently.
    if (*t.Count >= MaxRecords) return;
    // x and y are in/out. INT32_MAX asks for the geometry point's rounded position, which is kept
    // below INT32_MAX so it cannot read as that request again. On return they hold the corrected
    // position, which the caller stores as Last.
    if (x == INT32_MAX) x = int32_t(std::clamp<int64_t>(Nearest(g.X), INT32_MIN, INT32_MAX - 1));
    if (y == INT32_MAX) y = int32_t(std::clamp<int64_t>(Nearest(g.Y), INT32_MIN, INT32_MAX - 1));
    const TCorrected k = Correct(t, x, y);
    x = k.X;
    y = k.Y;
    // The attenuation map is looked up where the beam really goes.
    const float a = AttenuationAt(*t.Settings, x, y);
    CurrentAttenuation = a;

    TDriverPoint& d = t.Points[*t.Count];
    d.X = Coord(x);
    d.Y = Coord(y);
    d.Z = Coord(Nearest(g.Z));
    // With analog blanking, the colour point's intensity goes through the projector's table;
    // otherwise the point gets full level. Both are scaled by attenuation, so a = 0.8 without
    // analog blanking gives 204.
    int64_t intensity = Config.AnalogBlanking ? Nearest(t.Intensity[c.Intensity] * a) : Nearest(a * 255.0);
    int64_t r, gr, b;
    bool blank = false;
    if (effect) {
        const uint32_t rgb = effect->Colour(t.Settings, c.R, c.G, c.B, blank, a);
        // The packed colour holds red in the low byte, green in the next byte and blue in the
        // third.
        r = rgb & 0xFF, gr = (rgb >> 8) & 0xFF, b = (rgb >> 16) & 0xFF;
    } else {
        r = Nearest(c.R * a), gr = Nearest(c.G * a), b = Nearest(c.B * a);
    }
    if (c.Status == 0) intensity = 0;
    // Status 0 marks a blanked point: it, like a clipped point, goes out dark whatever the effect
    // returned.
    if (PointClipped || c.Status == 0) intensity = r = gr = b = 0;
    // The effect's brightness is already part of its colour; physical projectors get it once.
    if (effect && blank) intensity = 0;
    // Blanking lines make every point, dark ones too, a visible grey at the attenuated full level,
    // so the jumps can be seen.
    if (ShowBlankingLines) {
        intensity = Nearest(a * 255.0);
        r = gr = b = intensity;
    }
    d.R = Byte(r), d.G = Byte(gr), d.B = Byte(b);
    // Intensity is remapped to the luminance of the written bytes, only for points still lit: pure
    // red 255 gives 0.3 × 255 = 76.5, truncated to 76.
    if (Config.MapIntensity && intensity > 0) intensity = Truncate(0.3 * d.R + 0.59 * d.G + 0.11 * d.B);
    d.Intensity = Byte(intensity);
    // Repeats go into the record only when the device performs them itself; otherwise WalkFrame
    // writes each repeat as its own record.
    d.Repeat = DeviceRepeats ? g.Repeat : 0;
    ++*t.Count;
}

// Blank records sit at mid depth 2048 with intensity and all three colours at one grey. A visible
// blank gets the attenuated full level, and ShowBlankingLines lights even a clipped one.
void TPipeline::WriteBlankPoint(TPhysicalDevice* target, int32_t x, int32_t y, bool visible, int32_t repeat) {
    TTarget& t = Target(target);
    if (*t.Count >= MaxRecords) return;
    const float a = AttenuationAt(*t.Settings, x, y);
    CurrentAttenuation = a;
    int64_t intensity = visible ? Nearest(a * 255.0) : 0;
    if (PointClipped) intensity = 0;
    if (ShowBlankingLines) intensity = Nearest(a * 255.0);
    TDriverPoint& d = t.Points[*t.Count];
    d.X = Coord(x);
    d.Y = Coord(y);
    d.Z = 2048;
    d.Intensity = d.R = d.G = d.B = Byte(intensity);
    d.Repeat = Byte(repeat);
    ++*t.Count;
}

// A record at a fixed level, attenuated like any other; the end-of-cycle code writes one at level
// 0 so a frame device never gets an empty buffer.
void TPipeline::WriteLevelPoint(TPhysicalDevice* target, int32_t x, int32_t y, int32_t level,
                                int32_t repeat) {
    TTarget& t = Target(target);
    if (*t.Count >= MaxRecords) return;
    const float a = AttenuationAt(*t.Settings, x, y);
    CurrentAttenuation = a;
    TDriverPoint& d = t.Points[*t.Count];
    d.X = Coord(x);
    d.Y = Coord(y);
    d.Z = 2048;
    d.Intensity = d.R = d.G = d.B = Byte(Nearest(level * a));
    d.Repeat = Byte(repeat);
    ++*t.Count;
}

// ---------------------------------------------------------------- real time

void TPipeline::Send() {
    // With a feeder, the point is only staged, and Commit queues it together with its port action
    // once the emission is complete. Without a feeder, it goes to a real-time device at once.
    // LastProgress, which the stall watch reads, is stamped on every direct send, port-only output
    // included.
    TLaserDevice* d = Device;
    const bool toDevice = !BufferOnly && d && d->RealTimeDevice;
    if (Feeder) {
        staged_.Point = RealTime;
        staged_.ToDevice = toDevice;
        hasStaged_ = true;
        return;
    }
    if (toDevice) d->DrawPoints(Channel, &RealTime, 0);
    LastProgress.store(SteadyPointClock().Now(), std::memory_order_relaxed);
}

// The port gets the point directly unless a feeder runs; the staged copy holds the four levels as
// 16-bit values, so they are clamped to that range.
void TPipeline::PortPoint(int32_t x, int32_t y, float z, int32_t level, int32_t r, int32_t g, int32_t b) {
    if (!Parallel) return;
    if (!Feeder) {
        Parallel->ParallelPortPoint(x, y, z, level, r, g, b);
        return;
    }
    staged_.Port = TPortAction::Point;
    staged_.PortX = x, staged_.PortY = y, staged_.PortZ = z;
    staged_.Level = int16_t(std::clamp(level, -32768, 32767));
    staged_.R = int16_t(std::clamp(r, -32768, 32767));
    staged_.G = int16_t(std::clamp(g, -32768, 32767));
    staged_.B = int16_t(std::clamp(b, -32768, 32767));
    hasStaged_ = true;
}

void TPipeline::PortRest(int32_t x, int32_t y) {
    if (!Parallel) return;
    if (!Feeder) {
        Parallel->ParallelPortPosition(x, y);
        return;
    }
    staged_.Port = TPortAction::Rest;
    staged_.PortX = x, staged_.PortY = y;
    hasStaged_ = true;
}

// Rate is read at push time, so a scan speed changed mid-cycle reaches the feeder. staged_ is
// cleared afterwards, so an emission that stages nothing pushes an empty entry instead of
// repeating the last point.
void TPipeline::Commit() {
    if (!Feeder) return;
    staged_.Rate = Config.ScanSpeed;
    // An emission with nothing to send still takes its tick: the point clock keeps its pace.
    Feeder->Push(staged_);
    staged_ = TFeedPoint{};
    hasStaged_ = false;
}

// Without a feeder, the thread spins on the point clock until the deadline set by Emit or
// PutBlank; it never sleeps, so the point period holds to the clock's resolution.
void TPipeline::Wait() {
    if (Feeder) {
        Commit();
        return;
    }
    while (Clock->Now() < deadline_) {
    }
}

// Colours are attenuated at the beam's position on the standard projector. With MapIntensity, the
// unattenuated luminance picks the table entry: r = 100 and g = b = 0 give index 30, sent as
// table[30] × attenuation. Otherwise the given level is attenuated.
void TPipeline::SendColorPoint(int32_t x, int32_t y, int32_t level, int32_t r, int32_t g, int32_t b) {
    const float a = AttenuationAt(*Standard, x, y);
    RealTime.X = Coord(x);
    RealTime.Y = Coord(y);
    RealTime.R = Byte(Nearest(r * a));
    RealTime.G = Byte(Nearest(g * a));
    RealTime.B = Byte(Nearest(b * a));
    if (Config.MapIntensity) {
        const int64_t i = std::clamp<int64_t>(Truncate(0.3 * r + 0.59 * g + 0.11 * b), 0, 255);
        RealTime.Intensity = Byte(Nearest(a * standard_.Intensity[size_t(i)]));
    } else {
        RealTime.Intensity = Byte(Nearest(a * level));
    }
    Send();
}

// Works like SendColorPoint without the table: a visible point's intensity is full level times
// attenuation, and an invisible point's is 0 while its colours still go out.
void TPipeline::SendMonoPoint(int32_t x, int32_t y, bool visible, int32_t r, int32_t g, int32_t b) {
    const float a = AttenuationAt(*Standard, x, y);
    RealTime.X = Coord(x);
    RealTime.Y = Coord(y);
    RealTime.R = Byte(Nearest(r * a));
    RealTime.G = Byte(Nearest(g * a));
    RealTime.B = Byte(Nearest(b * a));
    RealTime.Intensity = visible ? Byte(Nearest(a * 255.0)) : 0;
    Send();
}

// The beam rests dark at 2047; the colour bytes keep the previous point's values.
void TPipeline::ParkBeam() {
    RealTime.X = RealTime.Y = 2047;
    RealTime.Intensity = 0;
    Send();
}

// Only the intensity changes; position and colours stay those of the last point sent.
void TPipeline::SetBeam(bool on) {
    RealTime.Intensity = on ? 255 : 0;
    Send();
}

// The real-time counterpart of WriteFramePoint, for the standard output only. It uses the same
// in/out x and y, asks the effect with attenuation 1 because the Send functions attenuate
// afterwards, and returns the point's repeat count.
int32_t TPipeline::OutputRealTimePoint(const TFramePoint& g, const TFramePoint* colour, int32_t& x,
                                       int32_t& y, TBaseEffect* effect) {
    const TFramePoint& c = colour ? *colour : g;
    if (x == INT32_MAX) x = int32_t(std::clamp<int64_t>(Nearest(g.X), INT32_MIN, INT32_MAX - 1));
    if (y == INT32_MAX) y = int32_t(std::clamp<int64_t>(Nearest(g.Y), INT32_MIN, INT32_MAX - 1));
    const TCorrected k = CorrectPoint(*Standard, false, x, y);
    x = k.X;
    y = k.Y;
    int32_t r = c.R, gr = c.G, b = c.B;
    bool blank = false;
    if (effect) {
        const uint32_t rgb = effect->Colour(Standard, c.R, c.G, c.B, blank, 1.0);
        r = int32_t(rgb & 0xFF), gr = int32_t((rgb >> 8) & 0xFF), b = int32_t((rgb >> 16) & 0xFF);
    }
    if (PointClipped || c.Status == 0) r = gr = b = 0;
    // An effect's blank marks the point clipped; PointClipped stays set until Emit clears it for
    // the next emission.
    if (blank) PointClipped = true;
    int32_t level;
    // First match wins among four cases: blanking lines shown, clipped (dark at the position),
    // analog blanking (level from the intensity table), and plain on/off. level is what the
    // parallel port receives.
    if (ShowBlankingLines) {
        SendMonoPoint(x, y, true, r, gr, b);
        level = 255;
    } else if (PointClipped) {
        SendMonoPoint(x, y, false, 0, 0, 0);
        level = 0;
    } else if (Config.AnalogBlanking) {
        level = c.Status == 0 ? standard_.Intensity[0] : standard_.Intensity[c.Intensity];
        SendColorPoint(x, y, level, r, gr, b);
    } else {
        SendMonoPoint(x, y, c.Status != 0, r, gr, b);
        level = 255;
    }
    PortPoint(x, y, g.Z, level, r, gr, b);
    return g.Repeat;
}

// ---------------------------------------------------------------- jumps and walking

void TPipeline::PutBlank(TTarget& t, int32_t x, int32_t y, bool advanceFirst) {
    // One blanked emission on a jump. A buffered target gets a record, lit only to show blanking
    // lines. In real time, a dwell point pushes its deadline one more period and tells the feeder
    // two ticks, while an interpolation point takes one; after the wait, the next deadline counts
    // from now.
    ++Emissions;
    if (!IsRealTime(t)) {
        WriteBlankPoint(t.Physical, x, y, ShowBlankingLines, 0);
        return;
    }
    // End and start blanks dwell about two point periods, interpolation points one.
    if (advanceFirst) deadline_ += pointTicks_;
    staged_.Ticks = advanceFirst ? 2 : 1;
    SendMonoPoint(x, y, ShowBlankingLines, 0, 0, 0);
    PortPoint(x, y, 2048, ShowBlankingLines ? 255 : 0, 0, 0, 0);
    Wait();
    deadline_ = Clock->Now() + pointTicks_;
}

// raw skips correcting the destination, and the end-of-cycle return passes Centre this way. fromX
// and fromY are used as given, and the Last positions passed in already hold corrected
// coordinates.
void TPipeline::BlankJump(TPhysicalDevice* target, int32_t fromX, int32_t fromY, int32_t toX, int32_t toY,
                          bool raw) {
    TTarget& t = Target(target);
    const bool realTime = IsRealTime(t);
    // The end blanks would hold the beam at the frame's end before it returns; in real time the
    // final return is given up instead.
    if (raw && realTime && Config.EndBlank > 0) return;
    if (!raw) {
        const TCorrected k = Correct(t, toX, toY);
        toX = k.X;
        toY = k.Y;
    }
    const int64_t dx = int64_t(toX) - fromX, dy = int64_t(toY) - fromY;
    // Interpolation points are spaced about MaxDist apart along the longer axis: from (0,0) to
    // (1000,300) with MaxDist 100 gives n = 10 steps of (100,30). Fewer than two steps insert
    // nothing, and integer steps can stop a few units short of the destination, where the start
    // blanks follow.
    const int64_t n = std::max(std::llabs(dx), std::llabs(dy)) / std::max(Config.MaxDist, 1);
    for (int32_t i = 0; i < Config.EndBlank; ++i)
        PutBlank(t, fromX, fromY, true);
    if (n >= 2) {
        const int64_t sx = dx / n, sy = dy / n;
        int64_t x = fromX, y = fromY;
        for (int64_t i = 0; i < n; ++i) {
            x += sx, y += sy;
            PutBlank(t, int32_t(x), int32_t(y), false);
        }
    }
    // The <= places StartBlank + 1 dwell points, so the destination is held at least once even
    // with StartBlank 0.
    for (int32_t i = 0; i <= Config.StartBlank; ++i)
        PutBlank(t, toX, toY, true);
    *t.LastX = toX;
    *t.LastY = toY;
}

// Used when no point can be produced: the port rests at the centre and a real-time beam is parked
// dark.
void TPipeline::NoPoint() {
    PortRest(Centre, Centre);
    if (RealTimeOutput()) ParkBeam();
}

// One emission of one point. The real-time deadline is set before any work, so the computation
// counts towards the point period.
void TPipeline::Emit(TTarget& t, const TFramePoint& geometry, const TFramePoint& colourPoint,
                     TEffectList* effects, bool firstEmission) {
    const bool realTime = IsRealTime(t);
    ++Emissions;
    if (realTime) deadline_ = Clock->Now() + pointTicks_;
    // With output off or stopping, no record is written; real time still parks and waits, so the
    // point clock keeps its pace while dark.
    if (!OutputOn || Stopping) {
        if (realTime) {
            PortRest(LastX, LastY);
            ParkBeam();
            Wait();
        } else if (Parallel) {
            Parallel->ParallelPortPosition(LastX, LastY);
        }
        return;
    }
    // Working copies: the framelist's own points stay as they are for the next scene that plays them.
    TFramePoint g = geometry, c = colourPoint;
    TBaseEffect* colourEffect = nullptr;
    TVector v(g.X, g.Y, g.Z, 1);
    try {
        // Item 0, when it is a scene effect, shifts X by its text offset, transforms, and sets
        // both intensities from its brightness. Every other item, and item 0 when it is not a
        // scene effect, transforms unless it is an inactive single effect. Item 0 is the colour
        // effect whatever its kind.
        if (effects && !effects->Items.empty()) {
            colourEffect = effects->Items[0];
            TEffect* first = colourEffect->AsSceneEffect();
            for (size_t i = 0; i < effects->Items.size(); ++i) {
                TBaseEffect* e = effects->Items[i];
                if (i == 0 && first) {
                    v.SetX(v.X + float(first->TextOffset));
                    e->TransformVector(v, v);
                    g.Intensity = c.Intensity = Byte(Nearest(first->Brightness * 255));
                    continue;
                }
                if (const TSingleEffect* single = e->AsSingle(); single && !IsActive(*single)) continue;
                e->TransformVector(v, v);
            }
        }
        // Cleared for each emission before clipping; ClipToScreen and an effect's blank may set it
        // again.
        PointClipped = false;
        ClipToScreen(v);
        int32_t x = int32_t(Nearest(v.X)), y = int32_t(Nearest(v.Y));
        // Only a frame's first emission jumps, from the Last position to this point.
        if (firstEmission) BlankJump(t.Physical, *t.LastX, *t.LastY, x, y, false);
        if (!realTime) {
            WriteFramePoint(t.Physical, g, c, colourEffect, x, y);
        } else {
            OutputRealTimePoint(g, &c, x, y, colourEffect);
        }
        *t.LastX = x;
        *t.LastY = y;
    } catch (...) {
        // Any exception in the effects or the output is recorded as 135 and the beam is parked;
        // the real-time wait below still runs.
        RecordError(135);
        NoPoint();
    }
    if (realTime) Wait();
}

// A missing or unloadable frame parks the beam, and with a feeder that rest is committed so it
// still takes its tick. A frame with no points returns without any output.
void TPipeline::WalkFrame(TPhysicalDevice* target, TFrameObj* frame, TEffectList* effects, int32_t offset,
                          double time) {
    if (!frame || !frame->EnsureLoaded()) {
        NoPoint();
        if (Feeder && IsRealTime(Target(target))) Commit();
        return;
    }
    int32_t count = frame->Count;
    if (count <= 0) return;
    TTarget& t = Target(target);
    if (effects && !effects->Items.empty()) {
        TEffect* first = effects->Items[0]->AsSceneEffect();
        // The offset reaches Emit and DrawMonitorFrame through the scene effect's TextOffset.
        if (first) first->TextOffset = offset;
        effects->Prepare(count, time);
        if (TFrameObj* own = RenderForEffect(frame, first); own != frame) {
            frame = own;
            // The effect's drawn share follows the points that are walked.
            if (frame->Count != count) effects->Prepare(frame->Count, time);
            count = frame->Count;
            if (count <= 0) return;
        }
    }
    // Counter ticks per point: on the steady clock at 15000 points per second this gives
    // 1000000000 / 15000 = 66666; speeds under 1000 count as 1000.
    pointTicks_ = std::max<int64_t>(1, Clock->Frequency() / std::max(Config.ScanSpeed, 1000));
    const TFramePoint* points = frame->Data();
    const int32_t last = count - 1;
    // Colour shift: j is the colour point, r the emissions it still holds.
    int32_t j = 0, r = 0;
    const int32_t shift = Config.Shift;
    // A negative shift moves the colour ahead: with shift -3 and no repeats, the loop ends at j =
    // 3, r = 0, so point 0 is drawn in point 3's colour. A positive shift holds colour point 0 for
    // shift more emissions: shift 2 gives colours 0, 0, 0, 1 for the first four emissions.
    if (shift < 0) {
        r = -shift;
        while (r > points[j].Repeat && j < last) {
            r -= points[j].Repeat + 1;
            ++j;
        }
    } else if (shift > 0) {
        r = points[0].Repeat + shift;
    }
    // With repeats carried by the device one record stands for all emissions of a point.
    const bool oneRecordPerPoint = DeviceRepeats && !IsRealTime(t);
    bool first = true;
    TPointContext& context = PointContext();
    for (int32_t i = 0; i < count && !Stopping; ++i) {
        const TFramePoint& g = points[i];
        for (int32_t k = 0; k <= g.Repeat; ++k) {
            // j and r advance on every emission after the first, whether or not a record is
            // written, so the shift counts all emissions; Stopping is checked per point, not per
            // repeat.
            if (!first) {
                if (r > 0) {
                    --r;
                } else {
                    // At the frame's end the colour stays on the last point.
                    j = std::min(j + 1, last);
                    r = points[j].Repeat;
                }
            }
            const int32_t ci = shift == 0 ? i : std::clamp(j, 0, last);
            // With device repeats, only k = 0 writes a record. PointContext is set just before
            // each Emit, as DrawMonitorFrame sets it before asking the colour effect.
            if (k == 0 || !oneRecordPerPoint) {
                context.PointIndex = i;
                context.PointCount = count;
                Emit(t, g, points[ci], effects, first);
            }
            first = false;
        }
    }
}

// Needs a render callback, its source scene and a scene effect; without any one of them the frame
// is used as collected.
TFrameObj* TPipeline::RenderForEffect(TFrameObj* frame, TEffect* first) {
    if (!frame || !first || !frame->Render || !frame->SourceScene) return frame;
    // Teach-ins moved their objects in Prepare: the picture taken when the frame was collected
    // still shows them where they were.
    TRenderRequest request{&rendered_, 0};
    // Bit i of the mask stands for hidden layer i.
    for (size_t i = 0; i < first->LayerHidden.size(); ++i)
        if (first->LayerHidden[i]) request.HiddenLayers |= 1u << i;
    // Rendering again happens only when the effect has teach-ins or hides layers.
    if (!first->HasTeachIns && request.HiddenLayers == 0) return frame;
    // rendered_ is reused, so the returned frame is valid until the next call; it keeps the
    // source's callback and scene so it can be rendered again.
    rendered_.Render = frame->Render;
    rendered_.SourceScene = frame->SourceScene;
    frame->Render(frame->SourceScene, &request);
    return &rendered_;
}

// ---------------------------------------------------------------- end of a cycle

void TPipeline::EndStandard() {
    // The return jump is raw, so Centre goes out uncorrected; with output off no return is made.
    if (OutputOn && !Config.NoReturn) BlankJump(nullptr, LastX, LastY, Centre, Centre, true);
    // With a feeder the next frame's points follow without a pause, and the feeder itself blanks
    // the beam whenever they do not come in time: resting between cycles would only cut a dark
    // hole into the scan.
    if (Feeder && RealTimeOutput()) return;
    // From here on, the standard output is finished according to its kind: buffer-only stops after
    // the port, a real-time device is turned dark, and a frame device gets the buffer.
    if (Parallel) Parallel->ParallelPortPosition(LastX, LastY);
    if (BufferOnly) return;
    TLaserDevice* d = Device;
    if (!d) return;
    if (d->RealTimeDevice) {
        SetBeam(false);
        return;
    }
    if (OutputOn && !Stopping) {
        try {
            // The show is started when this pipeline has not started it or the device reports it
            // stopped; a failure is recorded as 136 and the frame is still drawn.
            if (!ShowStarted || !d->IsShowStarted(Channel)) {
                d->StartShow(Channel);
                ShowStarted = true;
            }
        } catch (...) {
            RecordError(136);
        }
        d->SetScanSpeed(Channel, Config.ScanSpeed);
        // An empty cycle still sends one dark record at the Last position.
        if (Count == 0) WriteLevelPoint(nullptr, LastX, LastY, 0, 0);
        d->DrawFrame(Channel, Buffer.data(), Count);
        LastProgress.store(SteadyPointClock().Now(), std::memory_order_relaxed);
    } else {
        // With output off or stopping, the shows are stopped without a blank frame.
        HaltOutput(false);
    }
}

// Physical projectors take no real-time path; with output off or stopping, nothing is sent and no
// show is stopped here.
void TPipeline::EndPhysical(TPhysicalDevice& p) {
    if (!p.Device) return;
    if (OutputOn && !Stopping) {
        if (!p.NoReturn) BlankJump(&p, p.LastX, p.LastY, Centre, Centre, true);
        if (!p.Device->IsShowStarted(p.Channel)) p.Device->StartShow(p.Channel);
        p.Device->SetScanSpeed(p.Channel, Config.ScanSpeed);
        if (p.Count == 0) WriteLevelPoint(&p, p.LastX, p.LastY, 0, 0);
        p.Device->DrawFrame(p.Channel, p.Points.data(), p.Count);
    }
}

void TPipeline::BlankFrameDevices() {
    // A single dark record at the centre; only frame devices whose show is already running get it.
    TDriverPoint blank{};
    blank.X = blank.Y = blank.Z = Centre;
    if (!BufferOnly && Device && !Device->RealTimeDevice && Device->IsShowStarted(Channel))
        Device->DrawFrame(Channel, &blank, 1);
    for (TPhysicalDevice* p : Physicals)
        if (p->Device && !p->Device->RealTimeDevice && p->Device->IsShowStarted(p->Channel))
            p->Device->DrawFrame(p->Channel, &blank, 1);
}

// An exception from any StopShow ends the remaining stops and is recorded as 137; ShowStarted is
// still cleared and the port centred.
void TPipeline::HaltOutput(bool blankFrames) {
    if (blankFrames) BlankFrameDevices();
    try {
        if (!BufferOnly && Device) {
            if (Device->RealTimeDevice) ParkBeam();
            Device->StopShow(Channel);
        }
        for (TPhysicalDevice* p : Physicals)
            if (p->Device) p->Device->StopShow(p->Channel);
    } catch (...) {
        RecordError(137);
    }
    ShowStarted = false;
    if (Parallel) Parallel->ParallelPortPosition(Centre, Centre);
}

} // namespace corva
