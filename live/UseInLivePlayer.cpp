/*
 * Maps a menu's function key and page to a live slot. It also turns the show's selected scenes
 * into a recording, saved under the slot's file name and loaded into that slot. The recording is
 * written to a "new_" file first and renamed over the slot's file only after it has been saved and
 * the slot cleared.
 */
#include "live/UseInLivePlayer.h"

#include <algorithm>
#include <filesystem>

namespace corva {

int32_t UseInLiveSlot(const TLivePlayer& player, int32_t key, int32_t page) {
    // Key 0 skips the range checks and returns whatever NextFreeSlot gives.
    if (key == 0) return player.NextFreeSlot();
    if (key < 1 || key > LiveSlotsPerPage || page < 1 || page > LiveSlotCount / LiveSlotsPerPage) return -1;
    // Pages are consecutive blocks of LiveSlotsPerPage slots: key 3 on page 2 is slot
    // LiveSlotsPerPage + 2.
    return (page - 1) * LiveSlotsPerPage + key - 1;
}

TResult UseInLivePlayer(TLivePlayer& player, TTimeline& show, int32_t slot, const std::string& tempFolder,
                        TRecordOptions options) {
    if (slot < 0 || slot >= LiveSlotCount) return TResult::Fail("", -1, "no free slot in the live player");
    if (show.SelectedScenes.empty()) return TResult::Fail("", -1, "no scene is selected");
    int64_t from = INT64_MAX, to = INT64_MIN;
    for (const TScene* s : show.SelectedScenes) {
        from = std::min<int64_t>(from, s->Start);
        // Start is widened before Length is added, so the end cannot overflow a narrower type.
        to = std::max<int64_t>(to, int64_t(s->Start) + s->Length);
    }
    options.From = double(from);
    options.To = double(to);
    options.SelectedOnly = true;
    TAnim recorded;
    if (TResult r = RecordOutput(show, options, recorded); !r.Ok) return r;
    if (recorded.GetFrameCount() == 0) return TResult::Fail("", -1, "the selected scenes show nothing");

    const std::filesystem::path file =
        std::filesystem::path(tempFolder) /
        TLivePlayer::UseInLivePlayerFileName(slot % LiveSlotsPerPage + 1, slot / LiveSlotsPerPage + 1);
    std::filesystem::path fresh = file;
    fresh.replace_filename("new_" + file.filename().string());
    // A failed save removes the partial new file and returns before the slot is touched, so the
    // slot keeps its old recording.
    if (TResult r = recorded.SaveToFile(fresh.string()); !r.Ok) {
        std::error_code ignored;
        std::filesystem::remove(fresh, ignored);
        return r;
    }
    // The slot may still hold this file from an earlier use: let it go before the file is
    // replaced, so that no frame of the old recording is read from the new one.
    player.ClearSlot(slot);
    std::error_code e;
    std::filesystem::rename(fresh, file, e);
    // A failed rename returns after the slot has been cleared, so the slot is left empty.
    if (e) return TResult::Fail(file.string(), -1, "cannot replace the file: " + e.message());
    return player.LoadSlot(slot, file.string());
}

} // namespace corva
