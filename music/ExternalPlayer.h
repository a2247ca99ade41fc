// Remote control of a separately installed music player. The program hands it the song and follows
// its position instead of playing the song itself. On Linux any player that offers MPRIS on the
// D-Bus session bus will do (TMprisPlayer).
//
// Threads: calls go to the player over the bus and wait for its answer (a bounded time); they may
// come from any thread, one at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace corva {

class IExternalPlayer {
public:
    IExternalPlayer() = default;
    virtual ~IExternalPlayer() = default;
    IExternalPlayer(const IExternalPlayer&) = delete;
    IExternalPlayer& operator=(const IExternalPlayer&) = delete;

    // Looks for a player that answers; true when one does.
    virtual bool Find() = 0;
    // Starts the player program `program` (an executable, or a folder holding the known players)
    // in the background; true when it was started.
    virtual bool Start(const std::string& program) = 0;
    // Asks a player started here to quit.
    virtual bool Close() = 0;
    virtual bool ClearPlaylist() = 0;
    // Hands over a song file to play.
    virtual bool OpenFile(const std::string& file) = 0;
    virtual bool Play() = 0;
    virtual bool Stop() = 0;
    // The playback time in milliseconds; -1 when the player does not answer.
    virtual int64_t PositionMs() = 0;
    virtual bool SeekMs(int64_t ms) = 0;
    // The player's name on the bus, for messages.
    virtual std::string Name() const = 0;
    // What went wrong with the last call.
    virtual std::string LastError() const = 0;
};

// An MPRIS player on the session bus (or on the bus at busAddress when given).
std::unique_ptr<IExternalPlayer> MakeMprisPlayer(const std::string& busAddress = {});

} // namespace corva
