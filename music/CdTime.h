// Audio-CD track positions: tracks, minutes, seconds and CD frames (75 per second), packed into one
// integer as the media players of audio CDs report them (track in the lowest byte, then minutes,
// seconds, frames), and their conversion to and from show ticks (1/100 s).
#pragma once

#include <cstdint>
#include <string>

namespace corva {

struct TTmsf {
    int32_t Track = 0, Minutes = 0, Seconds = 0, Frames = 0;
    bool operator==(const TTmsf&) const = default;
};

inline int64_t PackTmsf(const TTmsf& t) {
    return int64_t(uint32_t(t.Track & 0xff) | uint32_t(t.Minutes & 0xff) << 8 |
                   uint32_t(t.Seconds & 0xff) << 16 | uint32_t(t.Frames & 0xff) << 24);
}

inline TTmsf UnpackTmsf(int64_t packed) {
    const auto v = uint32_t(packed);
    return {int32_t(v & 0xff), int32_t(v >> 8 & 0xff), int32_t(v >> 16 & 0xff), int32_t(v >> 24 & 0xff)};
}

// The position in track `track` that a play cursor at `ticks` stands for. Ticks count in 25ths of a
// second, three CD frames each.
inline TTmsf TmsfFromTicks(int32_t track, int64_t ticks) {
    ticks = ticks < 0 ? 0 : ticks;
    return {track, int32_t((ticks / 6000) % 3600), int32_t((ticks / 100) % 60),
            int32_t(((ticks / 4) % 25) * 3)};
}

// The show time of a position reported by the CD player; 0 while the player is still in a track
// before the song's track.
inline int64_t TicksFromTmsf(const TTmsf& t, int32_t songTrack) {
    if (t.Track < songTrack) return 0;
    return int64_t(t.Frames) * 4 / 3 + int64_t(t.Seconds) * 100 + int64_t(t.Minutes) * 6000;
}

// The track number of a ".cda" file: the first run of decimal digits in its file name ("Track05.cda"
// is track 5), 0 when there is none or it is too large to be a track.
int32_t CdTrackFromName(const std::string& file);

} // namespace corva
