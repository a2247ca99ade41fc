// Effects: what moves, scales, rotates and recolours a scene's points as the show time passes.
//
// Every scene owns one TEffect whose parameters run from a start to an end value over the scene.
// Effect tracks hold collections of single effects (rotation, translation, scale, spiral, sine)
// that act on every scene of their track while the collection's effect scene covers the time.
// For one frame playback gathers the effects into a TEffectList, prepares it for the time, then
// passes every point through it.
//
// Threads: the user-interface thread edits parameters while the play thread evaluates, so every
// parameter is a TShared value (an edit takes effect with the next Prepare). Prepare writes the
// working state (matrix, progress, brightness) that TransformVector and Colour read: one effect is
// prepared and walked by one thread at a time (the play cycle, or a thumbnail's private copy).
// TransformVector, TransformPoint and Colour allocate nothing.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/Geometry.h"
#include "core/Settings.h"
#include "output/devices/ProjectorSettings.h"

namespace corva {

class TScene;
class TEffectScene;
class TEffectCollection;
class TTeachIn;
class TBSpline;

// Frac(x) = x - Truncate(x).
double Frac(double x);
// The time interpolation of every effect value: start..end `repeat` times over p = 0..1, jumping
// back to start at each boundary, except that exactly p = 1 gives end. |repeat| < 1e-6 acts as 1.
double Interp(double p, double start, double end, double repeat = 1);

// Per point values the walk makes available to Colour: set by whoever walks the points on this
// thread (playback, thumbnails, tests).
struct TPointContext {
    int32_t CurrentX = 0; // Nearest of the last x that TransformVector saw
    int32_t PointIndex = 0;
    int32_t PointCount = 0;
};
TPointContext& PointContext();

// The main window's "Amount of perspective" (0..20); 0 gives a flat projection.
void SetPerspectiveAmount(int32_t q);
int32_t PerspectiveAmount();

// Hue, lightness, saturation (double hexcone). Hue in degrees; a grey has saturation 0 and the
// undefined hue 2^31.
struct THls {
    double H = 0, L = 0, S = 0;
};
constexpr double UndefinedHue = 2147483648.0;
THls RgbToHls(double r, double g, double b);
// Hue is reduced modulo 360 first (dials allow any number of turns).
void HlsToRgb(const THls& hls, double& r, double& g, double& b);

inline uint32_t PackRgb(uint8_t r, uint8_t g, uint8_t b) {
    return uint32_t(r) | (uint32_t(g) << 8) | (uint32_t(b) << 16);
}

class TBaseEffect {
public:
    TBaseEffect() = default;
    virtual ~TBaseEffect() = default;
    TBaseEffect(const TBaseEffect&) = delete;
    TBaseEffect& operator=(const TBaseEffect&) = delete;

    // Matrix := identity.
    virtual void Reset();
    // out := the matrix's projection of in (in and out may be the same vector); records the
    // current point's x for the rainbow of text.
    virtual void TransformVector(const TVector& in, TVector& out);
    // Matrix := Matrix x m.
    virtual void Compose(const TMatrix& m);
    virtual void TransformPoint(double x, double y, double z, int32_t& px, int32_t& py);
    virtual void Prepare(int32_t pointCount, double time) = 0;
    // Redraws the owning scene's box.
    virtual void Changed();
    // The output colour of a point (red in the low byte); blank when the point is to be dark.
    // table: the projector whose colour calibration applies; none for the standard projector.
    virtual uint32_t Colour(const TProjectorSettings* table, uint8_t red, uint8_t green, uint8_t blue,
                            bool& blank, double master);

    // Cheap type tests for the point path.
    virtual class TEffect* AsSceneEffect() { return nullptr; }
    virtual const class TSingleEffect* AsSingle() const { return nullptr; }

    TShared<uint8_t> Selected = 0;
    TScene* Scene = nullptr;
    TMatrix Matrix;
};

enum class TRecolour : uint8_t { None, Pick, Rainbow };
enum class TDrawMode : uint8_t { All, In, Out };

// A point of three shared coordinates (rotation centres).
struct TSharedPoint {
    TShared<float> X = 2048, Y = 2048, Z = 2048;
    void Set(float x, float y, float z) { X = x, Y = y, Z = z; }
};

// The scene effect.
class TEffect : public TBaseEffect {
public:
    explicit TEffect(TScene* scene = nullptr);
    ~TEffect() override;
    TEffect* AsSceneEffect() override { return this; }

    void Prepare(int32_t pointCount, double time) override;
    uint32_t Colour(const TProjectorSettings* table, uint8_t red, uint8_t green, uint8_t blue, bool& blank,
                    double master) override;

    // Every stored parameter of other (not the working state, not the teach-ins).
    void CopyFrom(const TEffect& other);
    // Values from a file brought into the editors' ranges; a value that is not a finite number
    // takes its default.
    void Sanitise();
    // Sets the smooth flags (the time curve follows).
    void SetSmooth(bool start, bool end);
    bool LayerMaskActive() const;

    // Bulk edits of the track's context menu.
    void InvertRotations();
    void InvertMoveSize();
    void SetAllToStartValues();
    void SetAllToEndValues();
    // Both inversions, fades and flash swapped, draw in/out exchanged, the frame range reversed.
    void ReverseAllEffects();
    // "Set complete morph": every hue once round the colour circle over the scene.
    void SetCompleteHueMorph();

    // Rotation i = 0..2 (the user's 1..3).
    std::array<TShared<double>, 3> RotStart{}, RotEnd{};
    std::array<TShared<int32_t>, 3> RotAxis{0, 1, 2};
    std::array<TSharedPoint, 3> RotCentre;
    std::array<TShared<double>, 3> RotRepeat{};
    TShared<double> MoveXStart = 0, MoveXEnd = 0, MoveYStart = 0, MoveYEnd = 0, MoveZStart = 0, MoveZEnd = 0;
    TShared<double> SizeXStart = 1, SizeXEnd = 1, SizeYStart = 1, SizeYEnd = 1, SizeZStart = 1, SizeZEnd = 1;
    TShared<double> MoveXRepeat = 1, MoveYRepeat = 1, SizeXRepeat = 1, SizeYRepeat = 1, SizeZRepeat = 1;
    TShared<double> FadeIn = 0, FadeOut = 1;
    TShared<double> FlashOnFrom = 25, FlashOffFrom = 0, FlashOnTo = 25, FlashOffTo = 0, FlashRepeat = 1;
    TShared<double> HueFromStart = 0, HueFromEnd = 0, HueToStart = 0, HueToEnd = 0, HueRepeat = 1;
    TShared<double> RainbowRepeat = 1;
    TShared<TRecolour> Recolour = TRecolour::None;
    TShared<uint32_t> PickColour = 0xFFFFFF;
    TShared<TDrawMode> Draw = TDrawMode::All;
    TShared<bool> DrawBack = false;
    std::array<TShared<bool>, 5> LayerHidden{};
    TShared<int32_t> FrameRepeat = 0;
    TShared<int32_t> ExportParameter = 5000;
    // Kept and stored unchanged.
    std::array<TShared<double>, 2> ReservedMove{0.0, 0.0};
    std::array<TShared<double>, 8> ReservedHue{1.0, 0.0, 1.0, 0.0, 1.0, 0.0, 1.0, 0.0};
    std::array<TShared<double>, 2> ReservedRepeat{1.0, 1.0};
    TShared<double> ReservedExtension = 1;

    bool SmoothStart() const { return SmoothStart_; }
    bool SmoothEnd() const { return SmoothEnd_; }

    // Working state, written by Prepare.
    double Progress = 0;
    double Brightness = 1;
    int32_t DrawnCount = 0;
    // The x offset of the letter being played; set by playback before Prepare.
    int32_t TextOffset = 0;
    bool HasTeachIns = false;

    // Teach-ins recorded on this effect (references: the editor object owns each path). Changed
    // under TeachInLock, which Prepare also takes.
    std::vector<TTeachIn*> TeachIns;
    std::mutex TeachInLock;

    // The time curve for a pair of smooth flags: a B-spline through (0, 0), (0.01, 0.007) when
    // smoothing the start, (0.5, 0.5), (0.99, 0.993) when smoothing the end, and (1, 1). Built
    // once and only read afterwards.
    static const TBSpline& TimeCurve(bool smoothStart, bool smoothEnd);

private:
    TShared<bool> SmoothStart_ = false, SmoothEnd_ = false;
};

class TPanelEffect : public TBaseEffect {
public:
    double Repeat = 1.0;
    int32_t PanelWidth = 150;
    TEffectCollection* Collection = nullptr;
};

class TSingleEffect;

// A time span on an effect track with its ordered single effects.
class TEffectCollection : public TPanelEffect {
public:
    TEffectCollection();
    ~TEffectCollection() override;

    void Prepare(int32_t pointCount, double time) override;
    // Appends an effect of the given kind; see TSingleEffect::Create.
    TSingleEffect* AddEffect(std::unique_ptr<TSingleEffect> effect);
    // Removes and frees the effect; false when it is not a member.
    bool RemoveEffect(TSingleEffect* effect);
    // Copies the span, the flag and the single effects of other.
    void CopyFrom(const TEffectCollection& other);

    std::vector<std::unique_ptr<TSingleEffect>> Effects;
    TShared<bool> Enabled = true;
    int32_t FirstPanelLeft = 50;
    std::unique_ptr<TEffectScene> EffectScene;
    bool Edited = false;
};

enum class TSingleEffectKind : int32_t { Rotation, Translate, Scale, Spiral, Sinus };

class TSingleEffect : public TPanelEffect {
public:
    // Makes a single effect of the kind with its defaults ("Rotate", "Move", "Size", "Spiral",
    // "Sine" in the main window).
    static std::unique_ptr<TSingleEffect> Create(TSingleEffectKind kind, TEffectCollection* collection);
    virtual TSingleEffectKind Kind() const = 0;
    const TSingleEffect* AsSingle() const override { return this; }
    virtual std::unique_ptr<TSingleEffect> Clone(TEffectCollection* collection) const = 0;
    // Values from a file brought into the editors' ranges.
    virtual void Sanitise() = 0;

    TShared<bool> Enabled = true;
    double Progress = 0;
    std::string Caption;

protected:
    // Position in the collection's effect scene, unlimited; false when the span has no length.
    bool Position(double time, double& p, double& elapsed, double& length) const;
};

class TEffectRotation : public TSingleEffect {
public:
    TEffectRotation() { Caption = "Rotation", PanelWidth = 100; }
    void Prepare(int32_t pointCount, double time) override;
    TSingleEffectKind Kind() const override { return TSingleEffectKind::Rotation; }
    std::unique_ptr<TSingleEffect> Clone(TEffectCollection* collection) const override;
    void Sanitise() override;
    TShared<int32_t> Axis = 0, StartAngle = 0, EndAngle = 0;
};

class TEffectTranslate : public TSingleEffect {
public:
    TEffectTranslate() { Caption = "Translation", PanelWidth = 100; }
    void Prepare(int32_t pointCount, double time) override;
    TSingleEffectKind Kind() const override { return TSingleEffectKind::Translate; }
    std::unique_ptr<TSingleEffect> Clone(TEffectCollection* collection) const override;
    void Sanitise() override;
    TShared<int32_t> XStart = 0, XEnd = 0, YStart = 0, YEnd = 0;
};

class TEffectScale : public TEffectTranslate {
public:
    TEffectScale() {
        Caption = "Scale";
        XStart = XEnd = YStart = YEnd = 100;
    }
    void Prepare(int32_t pointCount, double time) override;
    TSingleEffectKind Kind() const override { return TSingleEffectKind::Scale; }
    std::unique_ptr<TSingleEffect> Clone(TEffectCollection* collection) const override;
    void Sanitise() override;
};

class TEffectSpiral : public TSingleEffect {
public:
    TEffectSpiral() { Caption = "Spiral", PanelWidth = 100; }
    void Prepare(int32_t pointCount, double time) override;
    TSingleEffectKind Kind() const override { return TSingleEffectKind::Spiral; }
    std::unique_ptr<TSingleEffect> Clone(TEffectCollection* collection) const override;
    void Sanitise() override;
    TShared<int32_t> RadiusStart = 50, SizeEnd = 10;
};

class TEffectSinus : public TSingleEffect {
public:
    TEffectSinus() { Caption = "Sine", PanelWidth = 100; }
    void Prepare(int32_t pointCount, double time) override;
    // Bends y by a sine of x; no projection, no rounding.
    void TransformVector(const TVector& in, TVector& out) override;
    TSingleEffectKind Kind() const override { return TSingleEffectKind::Sinus; }
    std::unique_ptr<TSingleEffect> Clone(TEffectCollection* collection) const override;
    void Sanitise() override;
    TShared<int32_t> Frequency = 250, Amplitude = 50;
    double Phase = 0;
};

// A single effect acts when it and its collection are enabled.
bool IsActive(const TSingleEffect& effect);

// The ordered effects that act on one frame (references).
class TEffectList {
public:
    void Prepare(int32_t pointCount, double time);

    // One point through the list as playback does it: the text offset, the scene effect with its
    // brightness, the active single effects, clipping, then the first entry's colour. Sets the
    // point context; allocates nothing.
    uint32_t ProcessPoint(const struct TFramePoint& point, int32_t index, int32_t count,
                          const TProjectorSettings* table, double master, TVector& v, bool& blank,
                          uint8_t& intensity);

    std::vector<TBaseEffect*> Items;
};

} // namespace corva
