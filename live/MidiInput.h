// MIDI input from the ALSA sequencer (through RtMidi).
//
// Lists the input ports by name, opens the one the user selected, and queues the incoming note,
// pitch-wheel and controller messages; the user-interface thread drains the queue (the live
// player's Poll). System messages (sysex, clock, active sensing) are dropped at the port.
//
// Without a MIDI system (no ALSA sequencer, as on a machine without /dev/snd/seq) creating the
// input fails: Available() is false, Error() says why, and error 148 is recorded; the player then
// switches MIDI off.
//
// Threads: RtMidi's own thread delivers messages into the queue under a mutex; everything else is
// called on the user-interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/Result.h"

namespace corva {

struct TMidiMessage;

class TMidiInput {
public:
    // Connects to the sequencer (recording 148 and leaving the input unavailable on failure).
    TMidiInput();
    ~TMidiInput();
    TMidiInput(const TMidiInput&) = delete;
    TMidiInput& operator=(const TMidiInput&) = delete;

    bool Available() const { return available_; }
    const std::string& Error() const { return error_; }

    // The names of the input ports (empty when unavailable; failures record 155).
    std::vector<std::string> DeviceNames();
    // Opens the input port of that name (a name that is no longer listed fails); closes first.
    // Failures record 152 (opening) or 155 (listing).
    TResult Open(const std::string& deviceName);
    // Closes the port (failures record 151); harmless when closed.
    void Close();
    bool IsOpen() const { return open_; }
    const std::string& OpenDevice() const { return openName_; }

    // Moves the queued messages into out (appended); returns how many.
    size_t Drain(std::vector<TMidiMessage>& out);
    // Called on the delivering thread after a message was queued, for the user interface to wake
    // its event loop (e.g. post an event); set before Open.
    std::function<void()> Arrived;

    // Queues a message as the port would (bytes as received); also used by tests.
    void Deliver(const unsigned char* bytes, size_t size);

    // At most this many messages wait in the queue; older ones are dropped beyond it (a stalled
    // window must not grow memory without bound).
    static constexpr size_t kMaxQueued = 4096;

private:
    struct TImpl;
    std::unique_ptr<TImpl> impl_;
    bool available_ = false;
    bool open_ = false;
    std::string error_, openName_;
    std::mutex lock_;
    std::vector<TMidiMessage> queue_;
};

} // namespace corva
