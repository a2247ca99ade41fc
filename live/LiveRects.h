// The live player's pre and post rectangles (PanOuter/PanInner, prepanouter/prepaninner): the
// position and size of a slot's picture before and after the live rotations, edited like the
// scene effect's move and size boxes (show/MoveSizeBox.h). The outer rectangle stands for three
// screens each way; the position is in percent of 4095, the size in percent.
//
// Threads: user-interface thread; the values go to the live effect's shared fields, which the
// play thread reads at its next update.
#pragma once

#include <cstdint>

#include "live/LiveEffect.h"
#include "show/MoveSizeBox.h"

namespace corva {

struct TLiveRectValues {
    int32_t PosX = 0, PosY = 0;       // percent of 4095
    int32_t SizeX = 100, SizeY = 100; // percent
    bool operator==(const TLiveRectValues&) const = default;
};

enum class TLiveRectKind { Pre, Post };

TLiveRectValues LiveRect(const TLiveEffect& effect, TLiveRectKind kind);
void SetLiveRect(TLiveEffect& effect, TLiveRectKind kind, const TLiveRectValues& v);

// The values as move and size values and back (to whole percent).
TMoveSize LiveRectToMoveSize(const TLiveRectValues& v);
TLiveRectValues MoveSizeToLiveRect(const TMoveSize& m);

// A box of the given outer size showing the values, and the values its inner rectangle shows.
TMoveSizeBox LiveRectBox(double outerWidth, double outerHeight, const TLiveRectValues& v);
TLiveRectValues LiveRectOf(const TMoveSizeBox& box);

// A double click: a rectangle that is not at 100 % gets 100 % back, one at 100 % is centred.
TLiveRectValues LiveRectDoubleClick(TLiveRectValues v);
// One wheel notch over the post rectangle (forward: delta > 0): both sizes by 1 within 10..200.
TLiveRectValues LiveRectWheel(TLiveRectValues v, int32_t delta);

} // namespace corva
