/*
 * Describes each single effect's panel as constant tables. Every value has a caption, a field
 * name, a range, a control kind and an accessor that reaches the matching integer field of a
 * concrete effect. The panel list ties each effect kind to its values and Select choices, and the
 * lookups walk that list by menu name or by kind. The remaining functions carry out the scene
 * effect panel's edits: setting a value within its range, Shift-linked start and end sliders,
 * clamped move and size writes, and flash "to" times that copy the "from" times while their box is
 * unchecked.
 */
#include "show/EffectPanelTable.h"

#include <algorithm>
#include <array>

namespace corva {

namespace {

// Turns a pointer to a member of the concrete effect type T into a plain function on
// TSingleEffect&, so that one TPanelValue type can reach fields of every effect kind. The
// static_cast is only valid when the effect really is a T, so a value must only be used with an
// effect of its own panel's kind.
template <typename T, TShared<int32_t> T::*Member> TShared<int32_t>& Field(TSingleEffect& e) {
    return static_cast<T&>(e).*Member;
}

// Indexed by the rotation's Axis value, whose Select range 0..2 matches these three entries.
constexpr std::string_view AxisChoices[] = {"X", "Y", "Z"};

// The dials' 0..0 range has no effect, because SetPanelValue never clamps a Dial value.
constexpr TPanelValue RotationValues[] = {
    {"Axis:", "Axis", 0, 2, TManipKind::Select, &Field<TEffectRotation, &TEffectRotation::Axis>},
    {"Start angle", "StartAngle", 0, 0, TManipKind::Dial,
     &Field<TEffectRotation, &TEffectRotation::StartAngle>},
    {"End angle", "EndAngle", 0, 0, TManipKind::Dial, &Field<TEffectRotation, &TEffectRotation::EndAngle>},
};

// Builds the four start and end sliders, all sharing one range Lo..Hi, so the two instances below
// differ only in their limits.
template <int32_t Lo, int32_t Hi> constexpr std::array<TPanelValue, 4> XYValues() {
    return {{
        {"X start", "XStart", Lo, Hi, TManipKind::Slider,
         &Field<TEffectTranslate, &TEffectTranslate::XStart>},
        {"X end", "XEnd", Lo, Hi, TManipKind::Slider, &Field<TEffectTranslate, &TEffectTranslate::XEnd>},
        {"Y start", "YStart", Lo, Hi, TManipKind::Slider,
         &Field<TEffectTranslate, &TEffectTranslate::YStart>},
        {"Y end", "YEnd", Lo, Hi, TManipKind::Slider, &Field<TEffectTranslate, &TEffectTranslate::YEnd>},
    }};
}
constexpr auto TranslateValues = XYValues<-100, 100>();
constexpr auto ScaleValues = XYValues<10, 200>();

constexpr TPanelValue SpiralValues[] = {
    {"Radius start", "RadiusStart", 20, 80, TManipKind::Slider,
     &Field<TEffectSpiral, &TEffectSpiral::RadiusStart>},
    {"Size end", "SizeEnd", 0, 100, TManipKind::Slider, &Field<TEffectSpiral, &TEffectSpiral::SizeEnd>},
};

constexpr TPanelValue SineValues[] = {
    {"Frequency", "Frequency", 80, 500, TManipKind::Slider, &Field<TEffectSinus, &TEffectSinus::Frequency>},
    {"Amplitude", "Amplitude", 0, 100, TManipKind::Slider, &Field<TEffectSinus, &TEffectSinus::Amplitude>},
};

// The main window offers the panels in this order; each one reserves a width of 100, and only the
// rotation panel has Select choices.
constexpr TPanelInfo Panels[] = {
    {"Rotate", "Rotation", TSingleEffectKind::Rotation, 100, RotationValues, AxisChoices},
    {"Move", "Translation", TSingleEffectKind::Translate, 100, TranslateValues, {}},
    {"Size", "Scale", TSingleEffectKind::Scale, 100, ScaleValues, {}},
    {"Spiral", "Spiral", TSingleEffectKind::Spiral, 100, SpiralValues, {}},
    {"Sine", "Sine", TSingleEffectKind::Sinus, 100, SineValues, {}},
};

} // namespace

std::span<const TPanelInfo> SingleEffectPanels() {
    return Panels;
}

// Exact, case-sensitive match on the menu name; nullptr when no panel has that name.
const TPanelInfo* FindPanel(std::string_view menuName) {
    for (const TPanelInfo& p : Panels)
        if (p.MenuName == menuName) return &p;
    return nullptr;
}

// A kind missing from the table falls back to the first panel (Rotate) rather than failing, so
// callers always get a panel.
const TPanelInfo& PanelOf(TSingleEffectKind kind) {
    for (const TPanelInfo& p : Panels)
        if (p.Kind == kind) return p;
    return Panels[0];
}

void SetPanelValue(TSingleEffect& effect, const TPanelValue& value, int32_t v) {
    // Sliders and selects are pinned to Minimum..Maximum. For example, 150 on a -100..100 move
    // slider stores 100, and 5 on the axis select stores 2.
    if (value.Manip != TManipKind::Dial) v = std::clamp(v, value.Minimum, value.Maximum);
    value.Value(effect) = v;
}

int32_t LinkedEnd(int32_t oldStart, int32_t newStart, int32_t end, bool shift, int32_t minimum,
                  int32_t maximum) {
    if (!shift) return end;
    // Computed in 64 bits so that the shift cannot overflow int32_t before clamping. For example,
    // start 10 -> 30 with end 50 gives 70; with end 90 on a 0..100 slider, 110 is clamped to 100.
    return int32_t(std::clamp<int64_t>(int64_t(end) + newStart - oldStart, minimum, maximum));
}

TMoveSize EffectMoveSize(const TEffect& e, bool end) {
    if (end) return {e.MoveXEnd, e.MoveYEnd, e.SizeXEnd, e.SizeYEnd};
    return {e.MoveXStart, e.MoveYStart, e.SizeXStart, e.SizeYStart};
}

void SetEffectMoveSize(TEffect& e, bool end, TMoveSize v) {
    // A box against its outer edge reads a little past one screen (whole pixels): the move keeps
    // to the sliders' limit.
    v.MoveX = std::clamp(v.MoveX, -4095.0, 4095.0);
    v.MoveY = std::clamp(v.MoveY, -4095.0, 4095.0);
    if (end) {
        e.MoveXEnd = v.MoveX, e.MoveYEnd = v.MoveY, e.SizeXEnd = v.SizeX, e.SizeYEnd = v.SizeY;
    } else {
        e.MoveXStart = v.MoveX, e.MoveYStart = v.MoveY, e.SizeXStart = v.SizeX, e.SizeYStart = v.SizeY;
    }
}

void SetFlashFrom(TEffect& e, double onTime, double offTime, bool toChecked) {
    e.FlashOnFrom = onTime;
    e.FlashOffFrom = offTime;
    // While the "to" box is unchecked, the "to" times are overwritten with the same new "from"
    // times; while it is checked, they are left alone.
    if (!toChecked) SetFlashTo(e, onTime, offTime);
}

void SetFlashTo(TEffect& e, double onTime, double offTime) {
    e.FlashOnTo = onTime;
    e.FlashOffTo = offTime;
}

void SetFlashToChecked(TEffect& e, bool checked) {
    // Checking the box keeps the current "to" values; only unchecking copies "from" into them.
    if (!checked) SetFlashTo(e, e.FlashOnFrom, e.FlashOffFrom);
}

} // namespace corva
