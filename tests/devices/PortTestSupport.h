// A parallel-port DAC board for the playback tests: x and y on a two-channel DAC, blanking on a
// 1-bit output, and a reader that turns the recorded register writes back into what the board
// showed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "output/devices/ParallelPort.h"

namespace corva::test {

// DAC 1 with "2" channels x and y, written on "Strobe (Pin 1)" and addressed by A0 on
// "Autofd (Pin 14)"; blanking on "Init (Pin 16)"; every range 0..255.
inline TDacConfig BoardConfig() {
    TDacConfig c;
    c.ChannelCount[0] = 2;
    c.DacSignal[0][0] = SignalX;
    c.DacSignal[0][1] = SignalY;
    c.WritePin[0] = 1;
    c.AddressPin[0] = 2;
    c.OneBitPin[3] = 3;
    for (size_t s = 1; s <= size_t(SignalCount); ++s)
        c.Hi[s] = 255;
    return c;
}

// One refresh of the board: the blanking pin (1 = beam on) and the two DAC levels.
struct TBoardState {
    int Blank, X, Y;
    bool operator==(const TBoardState&) const = default;
};

// The refreshes of port (0 or 1) in writes. Each is nine writes: the control byte, then per
// channel the address, the level on the data lines and the strobe pulse. Ok is false when the
// writes of that port do not follow this pattern.
struct TBoardLog {
    std::vector<TBoardState> States;
    bool Ok = true;
};
inline TBoardLog ReadBoard(const std::vector<TRecordingBackend::TWrite>& writes, int port = 0) {
    std::vector<TRecordingBackend::TWrite> own;
    for (const auto& w : writes)
        if (w.Port == port) own.push_back(w);
    TBoardLog log;
    static const std::string pattern = "CCDCCCDCC";
    log.Ok = own.size() % pattern.size() == 0;
    for (size_t i = 0; log.Ok && i + pattern.size() <= own.size(); i += pattern.size()) {
        for (size_t k = 0; k < pattern.size(); ++k)
            log.Ok = log.Ok && own[i + k].Register == pattern[k];
        const int control = own[i].Value ^ 0x0B;
        log.States.push_back({(control >> 2) & 1, own[i + 2].Value, own[i + 6].Value});
    }
    return log;
}

} // namespace corva::test
