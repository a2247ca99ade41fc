// The effect panels as data: what every value of a single effect shows (caption, range and the
// control that edits it), so that the window builds each single effect's panel from this table;
// and the rules of the scene effect panel that tie two values together (Shift-linked start and
// end sliders, the flash "to" values following "from").
//
// The edits here change effect fields directly; the workspace wraps them in commands that
// notify and take the undo step.
//
// Threads: user-interface thread.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "show/Effect.h"
#include "show/Manip.h"

namespace corva {

// The control that edits a value (see Manip.h).
enum class TManipKind { Dial, Slider, Select };

// One value of a single effect's panel.
struct TPanelValue {
    std::string_view Caption;         // shown above the control ("Start angle", "X start", ...)
    std::string_view Field;           // the value's name in the effect
    int32_t Minimum = 0, Maximum = 0; // the editor's range (a dial turns without limit)
    TManipKind Manip = TManipKind::Slider;
    // The edited value of an effect of this panel's kind.
    TShared<int32_t>& (*Value)(TSingleEffect&) = nullptr;
};

// A single effect's panel: the main window's name for it, its caption and its values.
struct TPanelInfo {
    std::string_view MenuName; // "Rotate", "Move", "Size", "Spiral", "Sine"
    std::string_view Caption;  // "Rotation", "Translation", ...
    TSingleEffectKind Kind;
    int32_t PanelWidth = 100;
    std::span<const TPanelValue> Values;
    // Items of a Select value, in index order.
    std::span<const std::string_view> Choices;
};

// The five panels in the order the main window offers them.
std::span<const TPanelInfo> SingleEffectPanels();
const TPanelInfo* FindPanel(std::string_view menuName);
const TPanelInfo& PanelOf(TSingleEffectKind kind);

// A value set from its panel, limited to the value's range (dials are not limited).
void SetPanelValue(TSingleEffect& effect, const TPanelValue& value, int32_t v);

// ---- the scene effect panel's linked values

// A start slider moved from oldStart to newStart: with Shift the end slider moves by the same
// amount, within minimum..maximum; without it the end stays.
int32_t LinkedEnd(int32_t oldStart, int32_t newStart, int32_t end, bool shift, int32_t minimum,
                  int32_t maximum);

// The move and size values of the scene effect's start or end, as the two boxes of "Adjust
// graphically" show them; setting them is what a box drag does after every step.
TMoveSize EffectMoveSize(const TEffect& effect, bool end);
// The move values are limited to +-4095 like the sliders'.
void SetEffectMoveSize(TEffect& effect, bool end, TMoveSize values);

// The flash times of the scene effect, in 25ths of a second. While the "to" box (FlashToCB) is
// unchecked the "to" values follow the "from" values.
void SetFlashFrom(TEffect& effect, double onTime, double offTime, bool toChecked);
void SetFlashTo(TEffect& effect, double onTime, double offTime);
// The "to" box changed: unchecking it makes the "to" values the "from" values at once.
void SetFlashToChecked(TEffect& effect, bool checked);

} // namespace corva
