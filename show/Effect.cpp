/*
 * Turns effect parameters into per-point transforms and colours for the play cycle. Each effect's
 * Prepare runs first with the point count and show time: it maps the time to a progress through
 * its scene's span, builds its Matrix and sets brightness and flash state.
 * TEffectList::ProcessPoint then passes each point through the list's effects. It stores the
 * point's index, count and x in a thread-local context, which the first effect's Colour reads for
 * the rainbow position and draw-mode blanking. Collections of single effects change their lists
 * only under the timeline's structure lock.
 */
#include "show/Effect.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>

#include "core/BSpline.h"
#include "core/Error.h"
#include "core/Frame.h"
#include "show/Scene.h"
#include "show/TeachIn.h"
#include "show/Timeline.h"

namespace corva {

namespace {
// Shared by every thread; 0 means no perspective. It is stored clamped to 0..20.
std::atomic<int32_t> perspectiveAmount{0};
// One per thread: ProcessPoint and TransformVector fill it and Colour reads it on the same thread,
// so play threads never see each other's points.
thread_local TPointContext pointContext;

constexpr double DegToRad = std::numbers::pi / 180.0;

// Rounds and clamps before indexing, so 300.4 reads entry 255 and -3 reads entry 0.
uint8_t Lookup(const TLookupTable& table, double v) {
    return table[size_t(std::clamp<int64_t>(Nearest(v), 0, 255))].load();
}

// Goes through double because each TShared side is read and written as a value.
void Swap(TShared<double>& a, TShared<double>& b) {
    double t = a;
    a = double(b);
    b = t;
}
} // namespace

// Keeps the sign: Frac(-1.25) is -0.25, Frac(2.75) is 0.75.
double Frac(double x) {
    return x - std::trunc(x);
}

// repeat makes the value run start..end repeat times over p 0..1. With p 0.75 and repeat 2,
// Frac(1.5) = 0.5 gives the midpoint; with p 0.5 and repeat 2 it is back at start. p at 1 always
// yields end, and a repeat of 0 counts as 1.
double Interp(double p, double start, double end, double repeat) {
    double e;
    if (std::fabs(p - 1) < 1e-6)
        e = 1;
    else
        e = Frac(p * (std::fabs(repeat) < 1e-6 ? 1.0 : repeat));
    return start + (end - start) * e;
}

TPointContext& PointContext() {
    return pointContext;
}
void SetPerspectiveAmount(int32_t q) {
    perspectiveAmount.store(std::clamp(q, 0, 20));
}
int32_t PerspectiveAmount() {
    return perspectiveAmount.load();
}

// Inputs 0..1. Greys get S 0 and UndefinedHue. Example: r 1, g 0.5, b 0 gives L 0.5, d 1, S 1 and
// H = 0.5 / 1 * 60 = 30.
THls RgbToHls(double r, double g, double b) {
    THls h;
    const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
    h.L = (mx + mn) / 2;
    const double d = mx - mn;
    if (d < 1e-7) {
        h.S = 0;
        h.H = UndefinedHue;
        return h;
    }
    h.S = h.L <= 0.5 ? d / (mx + mn) : d / (2 - mx - mn);
    if (r == mx)
        h.H = (g - b) / d;
    else if (g == mx)
        h.H = 2 + (b - r) / d;
    else
        h.H = 4 + (r - g) / d;
    h.H *= 60;
    if (h.H < 0) h.H += 360;
    return h;
}

namespace {
// Hue into 0..360; the common cases without a division.
double WrapHue(double hue) {
    // 370 becomes 10 and -30 becomes 330 without fmod. The last line maps a result of exactly 360
    // to 0, which fmod(-720) + 360 gives.
    if (hue >= 360) hue = hue < 720 ? hue - 360 : std::fmod(hue, 360.0);
    if (hue < 0) hue = hue >= -360 ? hue + 360 : std::fmod(hue, 360.0) + 360;
    return hue >= 360 ? 0 : hue;
}

double HueValue(double n1, double n2, double hue) {
    hue = WrapHue(hue);
    if (hue < 60) return n1 + (n2 - n1) * hue / 60;
    if (hue < 180) return n2;
    if (hue < 240) return n1 + (n2 - n1) * (240 - hue) / 60;
    return n1;
}
} // namespace

void HlsToRgb(const THls& hls, double& r, double& g, double& b) {
    // A grey or a non-finite hue yields all three channels equal to L.
    if (hls.S == 0 || !std::isfinite(hls.H)) {
        r = g = b = hls.L;
        return;
    }
    const double m2 = hls.L <= 0.5 ? hls.L * (1 + hls.S) : hls.L + hls.S - hls.L * hls.S;
    const double m1 = 2 * hls.L - m2;
    r = HueValue(m1, m2, hls.H + 120);
    g = HueValue(m1, m2, hls.H);
    b = HueValue(m1, m2, hls.H - 120);
}

// ---- TBaseEffect

void TBaseEffect::Reset() {
    Matrix.Reset();
}

void TBaseEffect::TransformVector(const TVector& in, TVector& out) {
    // Records the point's rounded x as it enters this effect, clamped to int32, for the text
    // rainbow in Colour.
    pointContext.CurrentX = static_cast<int32_t>(std::clamp<int64_t>(Nearest(in.X), INT32_MIN, INT32_MAX));
    Matrix.ProjectToVector(in, out);
}

void TBaseEffect::Compose(const TMatrix& m) {
    Matrix.Multiply(m);
}

void TBaseEffect::TransformPoint(double x, double y, double z, int32_t& px, int32_t& py) {
    Matrix.ProjectToPoint(x, y, z, 1, px, py);
}

void TBaseEffect::Changed() {
    if (Scene) Scene->Changed();
}

uint32_t TBaseEffect::Colour(const TProjectorSettings*, uint8_t red, uint8_t green, uint8_t blue, bool& blank,
                             double master) {
    // Black input is blank. Each channel is scaled by master, rounded and clamped to 0..255, with
    // no projector table.
    blank = red == 0 && green == 0 && blue == 0;
    auto ch = [&](uint8_t c) { return uint8_t(std::clamp<int64_t>(Nearest(master * c), 0, 255)); };
    return PackRgb(ch(red), ch(green), ch(blue));
}

// ---- TEffect

TEffect::TEffect(TScene* scene) {
    Scene = scene;
}

TEffect::~TEffect() {
    // The paths belong to their editor objects; they only lose their owner.
    std::lock_guard lock(TeachInLock);
    // Each teach-in keeps living after this; with Owner cleared, it no longer points at a
    // destroyed effect.
    for (TTeachIn* t : TeachIns)
        t->Owner = nullptr;
}

const TBSpline& TEffect::TimeCurve(bool smoothStart, bool smoothEnd) {
    // Four curves, built once on first call: bit 0 adds a point near 0 for a soft start and bit 1
    // adds one near 1 for a soft end.
    static const std::array<TBSpline, 4> curves = [] {
        std::array<TBSpline, 4> c;
        for (int k = 0; k < 4; ++k) {
            c[k].AddPoint(0, 0);
            if (k & 1) c[k].AddPoint(0.01f, 0.007f);
            c[k].AddPoint(0.5f, 0.5f);
            if (k & 2) c[k].AddPoint(0.99f, 0.993f);
            c[k].AddPoint(1, 1);
            // Forces the spline to build here, so ValueBuilt later only reads and threads can
            // share the curves.
            c[k].NumberOfVertices(); // build now: afterwards every thread only reads
        }
        return c;
    }();
    // E.g. smoothStart only gives index 1; both give 3.
    return curves[(smoothStart ? 1 : 0) | (smoothEnd ? 2 : 0)];
}

void TEffect::SetSmooth(bool start, bool end) {
    SmoothStart_ = start;
    SmoothEnd_ = end;
}

bool TEffect::LayerMaskActive() const {
    for (const auto& h : LayerHidden)
        if (h) return true;
    return false;
}

void TEffect::Prepare(int32_t pointCount, double time) {
    if (!Scene) return;
    const double start = Scene->Start, length = Scene->Length;
    // A zero Length gives NaN at time == start, which becomes 0, or +infinity later, which becomes
    // 1.
    double p = (time - start) / length;
    if (!(p >= 0)) p = 0; // also NaN
    if (p > 1) p = 1;
    // Progress is the curve's y at p, so soft starts and ends slow the motion near 0 and 1.
    Progress = TimeCurve(SmoothStart_, SmoothEnd_).ValueBuilt(p).Y;
    // Points revealed so far for the draw modes: 100 points at Progress 0.3 give 30.
    DrawnCount =
        static_cast<int32_t>(std::clamp<int64_t>(Nearest(pointCount * Progress), INT32_MIN, INT32_MAX));

    TMatrix t;
    const int32_t q = PerspectiveAmount();
    // The eye sits on the centre line at z 16648 - 600q (16048 at q 1, 4648 at q 20) and looks at
    // 2048,2048,2048; the translation follows, and without perspective the matrix starts from
    // identity.
    if (q >= 1) {
        Matrix.LookAt(TVector(2048, 2048, float(16648 - 600 * q), 1), TVector(2048, 2048, 2048, 1),
                      TVector(0, 1, 0, 0));
        t.MakeTranslation(-2048, -2048, -2048);
        Matrix.Multiply(t);
    } else {
        Matrix.Reset();
    }
    // The steps are composed in a fixed order: move, then three rotations, then the scale. Each
    // step uses the same Progress, so all of them move together.
    t.MakeTranslation(Interp(Progress, MoveXStart, MoveXEnd, MoveXRepeat),
                      Interp(Progress, MoveYStart, MoveYEnd, MoveYRepeat), 0);
    Matrix.Multiply(t);
    for (int i = 0; i < 3; ++i) {
        // Each rotation sits between a translation to its centre and one back, so it turns about
        // RotCentre[i]. Axis 0 is X, 1 is Y and any other value is Z.
        const double cx = RotCentre[i].X, cy = RotCentre[i].Y, cz = RotCentre[i].Z;
        t.MakeTranslation(cx, cy, cz);
        Matrix.Multiply(t);
        const double a = Interp(Progress, RotStart[i], RotEnd[i], RotRepeat[i]) * DegToRad;
        switch (int32_t(RotAxis[i])) {
        case 0:
            t.MakeRotationX(a);
            break;
        case 1:
            t.MakeRotationY(a);
            break;
        default:
            t.MakeRotationZ(a);
            break;
        }
        Matrix.Multiply(t);
        t.MakeTranslation(-cx, -cy, -cz);
        Matrix.Multiply(t);
    }
    // Scaling is wrapped the same way about 2048 in each axis, so size changes keep the picture
    // centred.
    t.MakeTranslation(2048, 2048, 2048);
    Matrix.Multiply(t);
    t.MakeScale(Interp(Progress, SizeXStart, SizeXEnd, SizeXRepeat),
                Interp(Progress, SizeYStart, SizeYEnd, SizeYRepeat),
                Interp(Progress, SizeZStart, SizeZEnd, SizeZRepeat));
    Matrix.Multiply(t);
    t.MakeTranslation(-2048, -2048, -2048);
    Matrix.Multiply(t);

    Brightness = 1;
    const double fadeIn = FadeIn, fadeOut = FadeOut;
    // FadeIn 0.2 at Progress 0.1 gives 0.5. The fade-out test runs second, so it wins where both
    // ranges overlap; FadeOut 0.8 at Progress 0.9 gives 0.5.
    if (fadeIn > 1e-6 && Progress < fadeIn) Brightness = Progress / fadeIn;
    if (fadeOut < 0.999999 && Progress > fadeOut) Brightness = (1 - Progress) / (1 - fadeOut);

    // The flash clock is the time since start divided by 4. With on 25 and off 25 the period is
    // 50: x 60 gives phase 10, which is lit, and x 90 gives phase 40, which is dark. A zero period
    // gives phase 0, so the beam stays on whenever on > 0.
    const double x = (time - start) / 4;
    const double period = Interp(Progress, FlashOnFrom + FlashOffFrom, FlashOnTo + FlashOffTo, FlashRepeat);
    const double phase = std::fabs(period) <= 1e-6 ? 0 : period * Frac(x / period);
    const double on = Interp(Progress, FlashOnFrom, FlashOnTo, FlashRepeat);
    if (!(on > phase)) Brightness = 0;

    // Teach-ins may be added from the editor, so they are walked under their lock at the rounded
    // time.
    std::lock_guard lock(TeachInLock);
    for (TTeachIn* ti : TeachIns)
        ti->Apply(Nearest(time));
    HasTeachIns = !TeachIns.empty();
}

uint32_t TEffect::Colour(const TProjectorSettings* table, uint8_t red, uint8_t green, uint8_t blue,
                         bool& blank, double master) {
    THls hls = RgbToHls(red / 255.0, green / 255.0, blue / 255.0);
    switch (TRecolour(Recolour)) {
    case TRecolour::Pick: {
        const uint32_t c = PickColour;
        // The red byte is the low byte of PickColour.
        hls = RgbToHls((c & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, ((c >> 16) & 0xFF) / 255.0);
        break;
    }
    case TRecolour::Rainbow: {
        double u;
        const int kind = Scene ? int(Scene->SceneKind) : 0;
        // For scene kinds 3 and 7 the position is the point's x past LineOffset, as a share of
        // TextWidth, which is at least 1.
        if (Scene && (kind == 3 || kind == 7)) {
            const double width = std::max<int32_t>(Scene->TextWidth, 1);
            u = (pointContext.CurrentX - double(Scene->LineOffset)) / width;
        } else {
            // A frame of one point sits at the start of the rainbow.
            u = pointContext.PointCount > 1 ? double(pointContext.PointIndex) / (pointContext.PointCount - 1)
                                            : 0;
        }
        if (std::isfinite(u)) {
            // A full-saturation hue across 0..359, repeated RainbowRepeat times. A non-finite
            // position records error 203 and leaves the colour as it was.
            hls = THls{Interp(u, 0, 359, RainbowRepeat), 0.5, 1};
        } else {
            RecordError(203);
        }
        break;
    }
    case TRecolour::None:
        break;
    }
    double target = hls.H;
    const double lo = std::min<double>(HueFromStart, HueFromEnd),
                 hi = std::max<double>(HueFromStart, HueFromEnd);
    // A hue inside lo..hi maps linearly onto HueToStart..HueToEnd. With SetCompleteHueMorph, hue
    // 90 targets 450, and at Progress 0.5 the result is Interp(0.5, 90, 450) = 270. Greys keep
    // their hue.
    if (hi - lo > 1e-6 && lo <= hls.H && hls.H <= hi)
        target = HueToStart + (hls.H - lo) / (hi - lo) * (HueToEnd - HueToStart);
    if (hls.S != 0) hls.H = WrapHue(Interp(Progress, hls.H, target, HueRepeat));
    double r, g, b;
    HlsToRgb(hls, r, g, b);

    const TDrawMode draw = Draw;
    if (draw != TDrawMode::All) {
        // DrawBack counts from the last point. In blanks points past DrawnCount and Out blanks
        // those before it; with DrawnCount 30, In lights indices 0..30.
        const int32_t k =
            DrawBack ? pointContext.PointCount - pointContext.PointIndex - 1 : pointContext.PointIndex;
        if ((draw == TDrawMode::In && k > DrawnCount) || (draw == TDrawMode::Out && k < DrawnCount))
            r = g = b = 0;
    }
    // A black colour or zero brightness makes the point blank even where the table lookup would
    // not give black.
    blank = (r == 0 && g == 0 && b == 0) || Brightness == 0;

    // Without a projector table the standard projector's tables are used. f holds master and
    // brightness, so each channel reaches the table as 0..255.
    const TProjectorSettings& t = table ? *table : StandardProjector();
    const double f = 255 * master * Brightness;
    return PackRgb(Lookup(t.Tables[TableRed], f * r), Lookup(t.Tables[TableGreen], f * g),
                   Lookup(t.Tables[TableBlue], f * b));
}

// Copies the parameters field by field; the scene link, Matrix and teach-ins stay as they are.
void TEffect::CopyFrom(const TEffect& o) {
    for (int i = 0; i < 3; ++i) {
        RotStart[i] = o.RotStart[i];
        RotEnd[i] = o.RotEnd[i];
        RotAxis[i] = o.RotAxis[i];
        RotCentre[i].Set(o.RotCentre[i].X, o.RotCentre[i].Y, o.RotCentre[i].Z);
        RotRepeat[i] = o.RotRepeat[i];
    }
    MoveXStart = o.MoveXStart, MoveXEnd = o.MoveXEnd, MoveYStart = o.MoveYStart, MoveYEnd = o.MoveYEnd;
    MoveZStart = o.MoveZStart, MoveZEnd = o.MoveZEnd;
    SizeXStart = o.SizeXStart, SizeXEnd = o.SizeXEnd, SizeYStart = o.SizeYStart, SizeYEnd = o.SizeYEnd;
    SizeZStart = o.SizeZStart, SizeZEnd = o.SizeZEnd;
    MoveXRepeat = o.MoveXRepeat, MoveYRepeat = o.MoveYRepeat;
    SizeXRepeat = o.SizeXRepeat, SizeYRepeat = o.SizeYRepeat, SizeZRepeat = o.SizeZRepeat;
    FadeIn = o.FadeIn, FadeOut = o.FadeOut;
    FlashOnFrom = o.FlashOnFrom, FlashOffFrom = o.FlashOffFrom, FlashOnTo = o.FlashOnTo,
    FlashOffTo = o.FlashOffTo;
    FlashRepeat = o.FlashRepeat;
    HueFromStart = o.HueFromStart, HueFromEnd = o.HueFromEnd, HueToStart = o.HueToStart,
    HueToEnd = o.HueToEnd;
    HueRepeat = o.HueRepeat, RainbowRepeat = o.RainbowRepeat;
    Recolour = o.Recolour, PickColour = o.PickColour, Draw = o.Draw, DrawBack = o.DrawBack;
    for (size_t i = 0; i < LayerHidden.size(); ++i)
        LayerHidden[i] = o.LayerHidden[i];
    FrameRepeat = o.FrameRepeat, ExportParameter = o.ExportParameter;
    ReservedMove = o.ReservedMove, ReservedHue = o.ReservedHue, ReservedRepeat = o.ReservedRepeat;
    ReservedExtension = o.ReservedExtension;
    SetSmooth(o.SmoothStart(), o.SmoothEnd());
}

namespace {
// A non-finite value becomes otherwise and anything else is clamped; e.g. a NaN size becomes 1 and
// 3 becomes 2.
void Limit(TShared<double>& v, double lo, double hi, double otherwise) {
    const double x = v;
    v = std::isfinite(x) ? std::clamp(x, lo, hi) : otherwise;
}
void Limit(TShared<int32_t>& v, int32_t lo, int32_t hi) {
    v = std::clamp<int32_t>(v, lo, hi);
}
} // namespace

void TEffect::Sanitise() {
    // Rotation and hue parameters are limited only by big, so they may turn any number of times.
    constexpr double big = 1e9; // angles and hues may turn any number of times
    for (int i = 0; i < 3; ++i) {
        Limit(RotStart[i], -big, big, 0);
        Limit(RotEnd[i], -big, big, 0);
        Limit(RotAxis[i], 0, 2);
        // 0 is allowed here because Interp treats a repeat of 0 as 1.
        Limit(RotRepeat[i], 0, 25, 0);
        for (TShared<float>* c : {&RotCentre[i].X, &RotCentre[i].Y, &RotCentre[i].Z})
            if (!std::isfinite(float(*c))) *c = 2048.0f;
    }
    for (auto* m : {&MoveXStart, &MoveXEnd, &MoveYStart, &MoveYEnd, &MoveZStart, &MoveZEnd})
        Limit(*m, -4095, 4095, 0);
    for (auto* z : {&SizeXStart, &SizeXEnd, &SizeYStart, &SizeYEnd, &SizeZStart, &SizeZEnd})
        Limit(*z, 0, 2, 1);
    for (auto* r : {&MoveXRepeat, &MoveYRepeat, &SizeXRepeat, &SizeYRepeat, &SizeZRepeat, &FlashRepeat,
                    &HueRepeat, &RainbowRepeat})
        Limit(*r, 1, 25, 1);
    Limit(FadeIn, 0, 1, 0);
    Limit(FadeOut, 0, 1, 1);
    Limit(FlashOnFrom, 0, big, 25);
    Limit(FlashOnTo, 0, big, 25);
    Limit(FlashOffFrom, 0, big, 0);
    Limit(FlashOffTo, 0, big, 0);
    for (auto* h : {&HueFromStart, &HueFromEnd, &HueToStart, &HueToEnd})
        Limit(*h, -big, big, 0);
    Limit(FrameRepeat, 1, 25);
    // Keeps the 24 colour bits, and resets out-of-range recolour and draw-mode values to None and
    // All.
    PickColour = uint32_t(PickColour) & 0xFFFFFF;
    if (uint8_t(TRecolour(Recolour)) > uint8_t(TRecolour::Rainbow)) Recolour = TRecolour::None;
    if (uint8_t(TDrawMode(Draw)) > uint8_t(TDrawMode::Out)) Draw = TDrawMode::All;
}

void TEffect::InvertRotations() {
    for (int i = 0; i < 3; ++i)
        Swap(RotStart[i], RotEnd[i]);
}

void TEffect::InvertMoveSize() {
    Swap(MoveXStart, MoveXEnd), Swap(MoveYStart, MoveYEnd), Swap(MoveZStart, MoveZEnd);
    Swap(SizeXStart, SizeXEnd), Swap(SizeYStart, SizeYEnd), Swap(SizeZStart, SizeZEnd);
}

void TEffect::SetAllToStartValues() {
    for (int i = 0; i < 3; ++i)
        RotEnd[i] = RotStart[i];
    MoveXEnd = MoveXStart, MoveYEnd = MoveYStart, MoveZEnd = MoveZStart;
    SizeXEnd = SizeXStart, SizeYEnd = SizeYStart, SizeZEnd = SizeZStart;
    // Mirrors the fade: FadeIn 0.2 gives FadeOut 0.8.
    FadeOut = 1 - FadeIn;
    FlashOnTo = FlashOnFrom, FlashOffTo = FlashOffFrom;
}

void TEffect::SetAllToEndValues() {
    for (int i = 0; i < 3; ++i)
        RotStart[i] = RotEnd[i];
    MoveXStart = MoveXEnd, MoveYStart = MoveYEnd, MoveZStart = MoveZEnd;
    SizeXStart = SizeXEnd, SizeYStart = SizeYEnd, SizeZStart = SizeZEnd;
    FadeIn = 1 - FadeOut;
    FlashOnFrom = FlashOnTo, FlashOffFrom = FlashOffTo;
}

void TEffect::ReverseAllEffects() {
    InvertRotations();
    InvertMoveSize();
    const double in = FadeIn, out = FadeOut;
    // Fades mirror in time: in 0.2 and out 0.9 become in 0.1 and out 0.8.
    FadeIn = 1 - out;
    FadeOut = 1 - in;
    Swap(FlashOnFrom, FlashOnTo);
    Swap(FlashOffFrom, FlashOffTo);
    const TDrawMode d = Draw;
    if (d != TDrawMode::All) {
        // In and Out trade places and the counting end flips.
        Draw = d == TDrawMode::In ? TDrawMode::Out : TDrawMode::In;
        DrawBack = !DrawBack;
    }
    if (Scene) Scene->ReverseFrameRange();
}

void TEffect::SetCompleteHueMorph() {
    // Maps every hue h onto h + 360, so over the effect each colour turns once through the whole
    // hue circle.
    HueFromStart = 0;
    HueFromEnd = 360;
    HueToStart = 360;
    HueToEnd = 720;
}

// ---- collections and single effects

TEffectCollection::TEffectCollection() {
    PanelWidth = 50;
    // The collection owns its scene, and Scene points into it for the TBaseEffect side.
    EffectScene = std::make_unique<TEffectScene>(this);
    Scene = EffectScene.get();
}

TEffectCollection::~TEffectCollection() = default;

void TEffectCollection::Prepare(int32_t pointCount, double time) {
    for (auto& e : Effects)
        e->Prepare(pointCount, time);
}

namespace {
// A collection on an effect track changes its list only while no play cycle walks it.
std::unique_lock<std::recursive_mutex> LockShow(TEffectCollection& c) {
    // Without a timeline no lock is held. The mutex is recursive, so CopyFrom's lock and
    // AddEffect's lock nest.
    TTimeline* t = c.EffectScene ? c.EffectScene->GetTimeline() : nullptr;
    return t ? t->StructureLock() : std::unique_lock<std::recursive_mutex>();
}
} // namespace

TSingleEffect* TEffectCollection::AddEffect(std::unique_ptr<TSingleEffect> effect) {
    if (!effect) return nullptr;
    auto lock = LockShow(*this);
    // The back links are set before the effect joins the list the play cycle walks.
    effect->Collection = this;
    effect->Scene = EffectScene.get();
    Effects.push_back(std::move(effect));
    return Effects.back().get();
}

bool TEffectCollection::RemoveEffect(TSingleEffect* effect) {
    auto lock = LockShow(*this);
    auto it = std::find_if(Effects.begin(), Effects.end(), [&](auto& e) { return e.get() == effect; });
    // An effect not in this collection records error 206 and leaves the list unchanged.
    if (it == Effects.end()) {
        RecordError(206);
        return false;
    }
    Effects.erase(it);
    return true;
}

void TEffectCollection::CopyFrom(const TEffectCollection& o) {
    Enabled = o.Enabled;
    // The span is set before the lock is taken; each effect is then cloned into this collection.
    EffectScene->SetStart(o.EffectScene->Start);
    EffectScene->SetLength(o.EffectScene->Length);
    auto lock = LockShow(*this);
    Effects.clear();
    for (auto& e : o.Effects)
        AddEffect(e->Clone(this));
}

// A kind not listed returns null. With a collection, the effect spans the collection's scene.
std::unique_ptr<TSingleEffect> TSingleEffect::Create(TSingleEffectKind kind, TEffectCollection* collection) {
    std::unique_ptr<TSingleEffect> e;
    switch (kind) {
    case TSingleEffectKind::Rotation:
        e = std::make_unique<TEffectRotation>();
        break;
    case TSingleEffectKind::Translate:
        e = std::make_unique<TEffectTranslate>();
        break;
    case TSingleEffectKind::Scale:
        e = std::make_unique<TEffectScale>();
        break;
    case TSingleEffectKind::Spiral:
        e = std::make_unique<TEffectSpiral>();
        break;
    case TSingleEffectKind::Sinus:
        e = std::make_unique<TEffectSinus>();
        break;
    }
    if (e && collection) {
        e->Collection = collection;
        e->Scene = collection->EffectScene.get();
    }
    return e;
}

bool TSingleEffect::Position(double time, double& p, double& elapsed, double& length) const {
    // The collection's span wins over the effect's own scene. Start 100, Length 50 and time 125
    // give p 0.5. p is not clamped, and a zero length or non-finite p returns false.
    const TScene* span = Collection ? Collection->EffectScene.get() : Scene;
    if (!span) return false;
    length = span->Length;
    elapsed = time - double(span->Start);
    if (length == 0) return false;
    p = elapsed / length;
    return std::isfinite(p);
}

namespace {
// Only Enabled is copied here; each Clone copies its own fields.
template <typename T> std::unique_ptr<TSingleEffect> CloneBase(const T& from, TEffectCollection* c) {
    auto e = TSingleEffect::Create(from.Kind(), c);
    e->Enabled = from.Enabled;
    return e;
}
} // namespace

void TEffectRotation::Prepare(int32_t, double time) {
    // When Position fails the matrix stays at identity, so the effect leaves points unchanged.
    Matrix.Reset();
    double p, elapsed, length;
    if (!Position(time, p, elapsed, length)) return;
    Progress = p;
    const double a = Interp(p, StartAngle, EndAngle) * DegToRad;
    TMatrix t;
    const int32_t axis = Axis;
    // The centre's coordinate along the rotation axis does not affect that rotation, so 0 there is
    // the same as 2048.
    const double cx = 2048, cy = axis == 1 ? 0 : 2048, cz = axis == 2 ? 0 : 2048;
    t.MakeTranslation(cx, cy, cz);
    Matrix.Multiply(t);
    if (axis == 0)
        t.MakeRotationX(a);
    else if (axis == 1)
        t.MakeRotationY(a);
    else
        t.MakeRotationZ(a);
    Matrix.Multiply(t);
    t.MakeTranslation(-cx, -cy, -cz);
    Matrix.Multiply(t);
}

std::unique_ptr<TSingleEffect> TEffectRotation::Clone(TEffectCollection* c) const {
    auto e = CloneBase(*this, c);
    auto& r = static_cast<TEffectRotation&>(*e);
    r.Axis = Axis, r.StartAngle = StartAngle, r.EndAngle = EndAngle;
    return e;
}

void TEffectRotation::Sanitise() {
    Limit(Axis, 0, 2);
}

void TEffectTranslate::Sanitise() {
    for (auto* v : {&XStart, &XEnd, &YStart, &YEnd})
        Limit(*v, -100, 100);
}

void TEffectScale::Sanitise() {
    for (auto* v : {&XStart, &XEnd, &YStart, &YEnd})
        Limit(*v, 10, 200);
}

void TEffectSpiral::Sanitise() {
    Limit(RadiusStart, 20, 80);
    Limit(SizeEnd, 0, 100);
}

void TEffectSinus::Sanitise() {
    Limit(Frequency, 80, 500);
    Limit(Amplitude, 0, 100);
}

void TEffectTranslate::Prepare(int32_t, double time) {
    Matrix.Reset();
    double p, elapsed, length;
    if (!Position(time, p, elapsed, length)) return;
    Progress = p;
    // Percent of half the 4096-unit range: 50 moves 1024 units.
    Matrix.MakeTranslation(20.48 * Interp(p, XStart, XEnd), 20.48 * Interp(p, YStart, YEnd), 0);
}

std::unique_ptr<TSingleEffect> TEffectTranslate::Clone(TEffectCollection* c) const {
    auto e = CloneBase(*this, c);
    auto& r = static_cast<TEffectTranslate&>(*e);
    r.XStart = XStart, r.XEnd = XEnd, r.YStart = YStart, r.YEnd = YEnd;
    return e;
}

void TEffectScale::Prepare(int32_t, double time) {
    Matrix.Reset();
    double p, elapsed, length;
    if (!Position(time, p, elapsed, length)) return;
    Progress = p;
    TMatrix t;
    t.MakeTranslation(2048, 2048, 2048);
    Matrix.Multiply(t);
    // Percent about the centre: 200 doubles and 50 halves, and z is unchanged.
    t.MakeScale(Interp(p, XStart, XEnd) / 100, Interp(p, YStart, YEnd) / 100, 1);
    Matrix.Multiply(t);
    t.MakeTranslation(-2048, -2048, -2048);
    Matrix.Multiply(t);
}

std::unique_ptr<TSingleEffect> TEffectScale::Clone(TEffectCollection* c) const {
    auto e = CloneBase(*this, c);
    auto& r = static_cast<TEffectScale&>(*e);
    r.XStart = XStart, r.XEnd = XEnd, r.YStart = YStart, r.YEnd = YEnd;
    return e;
}

void TEffectSpiral::Prepare(int32_t, double time) {
    Matrix.Reset();
    double p, elapsed, length;
    if (!Position(time, p, elapsed, length)) return;
    Progress = p;
    // Size runs from 50% to SizeEnd and radius from RadiusStart to 0. Every step is taken about
    // the centre: four turns, the scale, an offset of r percent (20.48 units each), then two turns
    // back.
    const double s = Interp(p, 50, SizeEnd) / 100, r = Interp(p, RadiusStart, 0);
    TMatrix c, cInv, t;
    c.MakeTranslation(2048, 2048, 2048);
    cInv.MakeTranslation(-2048, -2048, -2048);
    Matrix.Multiply(c);
    t.MakeRotationZ(8 * std::numbers::pi * p);
    Matrix.Multiply(t);
    Matrix.Multiply(cInv);
    Matrix.Multiply(c);
    t.MakeScale(s, s, 1);
    Matrix.Multiply(t);
    Matrix.Multiply(cInv);
    t.MakeTranslation(20.48 * r, 20.48 * r, 0);
    Matrix.Multiply(t);
    Matrix.Multiply(c);
    t.MakeRotationZ(-4 * std::numbers::pi * p);
    Matrix.Multiply(t);
    Matrix.Multiply(cInv);
}

std::unique_ptr<TSingleEffect> TEffectSpiral::Clone(TEffectCollection* c) const {
    auto e = CloneBase(*this, c);
    auto& r = static_cast<TEffectSpiral&>(*e);
    r.RadiusStart = RadiusStart, r.SizeEnd = SizeEnd;
    return e;
}

void TEffectSinus::Prepare(int32_t, double time) {
    Matrix.Reset();
    Phase = 0;
    double p, elapsed, length;
    if (!Position(time, p, elapsed, length)) return;
    Progress = p;
    // One full sine cycle over the span: elapsed equal to length gives a phase of 2π.
    Phase = elapsed * 2 * std::numbers::pi / length;
}

void TEffectSinus::TransformVector(const TVector& in, TVector& out) {
    // A frequency of 0 from a damaged file would divide by zero; the editor never goes below 80.
    const int32_t f = std::max<int32_t>(Frequency, 1);
    // Amplitude 100 shifts y by up to ±300 units. out's Z and W are kept, which in ProcessPoint
    // are the point's own, since in and out are the same vector there.
    const float y = float(in.Y + std::sin(in.X / f + Phase) * Amplitude * 3);
    out.SetXYZW(in.X, y, out.Z, out.W);
}

std::unique_ptr<TSingleEffect> TEffectSinus::Clone(TEffectCollection* c) const {
    auto e = CloneBase(*this, c);
    auto& r = static_cast<TEffectSinus&>(*e);
    r.Frequency = Frequency, r.Amplitude = Amplitude;
    return e;
}

bool IsActive(const TSingleEffect& e) {
    // A single effect is active only when it and its collection are both enabled.
    return e.Enabled && (!e.Collection || e.Collection->Enabled);
}

void TEffectList::Prepare(int32_t pointCount, double time) {
    for (TBaseEffect* e : Items)
        e->Prepare(pointCount, time);
}

uint32_t TEffectList::ProcessPoint(const TFramePoint& point, int32_t index, int32_t count,
                                   const TProjectorSettings* table, double master, TVector& v, bool& blank,
                                   uint8_t& intensity) {
    // Set before any effect runs, because Colour and the rainbow read them.
    pointContext.PointIndex = index;
    pointContext.PointCount = count;
    v.SetXYZW(point.X, point.Y, point.Z, 1);
    intensity = point.Intensity;
    // Without effects the point is only clipped; its colour and intensity pass through as they
    // are.
    if (Items.empty()) {
        ClipToScreen(v);
        blank = point.R == 0 && point.G == 0 && point.B == 0;
        return PackRgb(point.R, point.G, point.B);
    }
    TEffect* first = Items[0]->AsSceneEffect();
    for (size_t i = 0; i < Items.size(); ++i) {
        TBaseEffect* e = Items[i];
        // A scene effect first in the list gets the text offset added to x, and its brightness
        // replaces the point's intensity (1 gives 255).
        if (i == 0 && first) {
            v.SetX(v.X + float(first->TextOffset));
            e->TransformVector(v, v);
            intensity = static_cast<uint8_t>(std::clamp<int64_t>(Nearest(first->Brightness * 255), 0, 255));
            continue;
        }
        if (const TSingleEffect* single = e->AsSingle(); single && !IsActive(*single)) continue;
        e->TransformVector(v, v);
    }
    ClipToScreen(v);
    // The first item alone decides colour and blanking, after the whole transform and clipping.
    return Items[0]->Colour(table, point.R, point.G, point.B, blank, master);
}

} // namespace corva
