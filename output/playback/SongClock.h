// The song as the show's clock.
//
// While music playback is on and a song is usable, the play loop takes the show time from the song
// instead of the steady clock, so that the laser and the sound agree. The music library implements
// this; the play loop only sees the interface.
//
// Threads: every operation may be called from the user-interface thread or the play thread; an
// implementation keeps them safe to call concurrently and never blocks for long (no waiting on the
// device or the decoder).
#pragma once

#include <cstdint>

namespace corva {

class ISongClock {
public:
    virtual ~ISongClock() = default;
    ISongClock() = default;
    ISongClock(const ISongClock&) = delete;
    ISongClock& operator=(const ISongClock&) = delete;

    // True when music playback is on and a song is usable: the show time then follows SongTicks().
    // Otherwise the play loop uses its own clock.
    virtual bool FollowsSong() const = 0;

    // The show time in ticks (1/100 s) at the sound that is heard right now, from the start of the
    // song. 0 when no song plays.
    virtual int64_t SongTicks() = 0;

    // Playback starts with the play cursor at cursorTicks: the song starts and is put at the
    // cursor. The play loop may move the cursor to at least 12 ticks and the range's end past it.
    virtual void StartMusic(int32_t& cursorTicks, int32_t& rangeEndTicks) = 0;

    // The play cursor jumped (a seek, or the play range restarted): the song follows it.
    virtual void SyncToCursor(int32_t& cursorTicks, int32_t& rangeEndTicks) = 0;

    // Playback stops: the song stops when playback started it.
    virtual void StopMusicIfPlaying() = 0;

    // True between StartMusic and StopMusicIfPlaying when the song was started.
    virtual bool IsMusicPlaying() const = 0;
};

} // namespace corva
