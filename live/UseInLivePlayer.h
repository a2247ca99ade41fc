// "Use in liveplayer" of the track context menu: the selected scenes of the show, recorded the
// way "Save output" records them, become a live player slot.
//
// Threads: user-interface thread, while the show does not play (the recording runs the effects
// and the output pipeline on the show's objects).
#pragma once

#include <cstdint>
#include <string>

#include "core/Result.h"
#include "live/LivePlayer.h"
#include "output/playback/Render.h"
#include "show/Timeline.h"

namespace corva {

// The slot a menu item names: function key key (1..12) on page (1..4: none, Shift, Ctrl,
// Shift+Ctrl), or with key 0 the next free location. -1 when the key or page is out of range or no
// slot is free.
int32_t UseInLiveSlot(const TLivePlayer& player, int32_t key, int32_t page = 1);

// Records the show's selected scenes over the span from their earliest start to their latest end
// (options gives the pipeline settings; its range and SelectedOnly are set here) into the file
// "F<key>_<page>.FLC" of tempFolder and loads that file into slot. The show is recorded as it
// stands, not the live player's output. Fails, leaving the slot as it was, when no scene is
// selected, the recording is empty or the file cannot be written; once the new file is in place
// the slot's old contents are gone even if loading it fails.
TResult UseInLivePlayer(TLivePlayer& player, TTimeline& show, int32_t slot, const std::string& tempFolder,
                        TRecordOptions options = {});

} // namespace corva
