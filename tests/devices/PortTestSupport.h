// A parallel-port DAC board for the playback tests: x and y on a two-channel DAC, blanking on a
// 1-bit output, and a reader that turns the recorded register writes back into what the board
// showed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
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

// The same board as a user's DAC configuration file.
inline const char* BoardPds() {
    return "** DacChannels\n"
           "num;channels;ch1;ch2;ch3;ch4;ch5;ch6;ch7;ch8;write;12bit\n"
           "0;2;1;2;;;;;;;1;0\n"
           "0;0;0;0;0;0;;;;;0;0\n"
           "0;0;0;0;;;;;;;0;0\n"
           "0;0;0;;;;;;;;0;0\n"
           "** Adr\n"
           "A0;A1;A2\n"
           "2;0;0\n"
           "** 1bit\n"
           "red;green;blue;blank;shutter\n"
           "0;0;0;3;0\n"
           "** Range\n"
           "num;lo8;hi8;lo12;hi12\n"
           "1;0;255;0;4095\n"
           "2;0;255;0;4095\n"
           "3;0;255;0;4095\n"
           "4;0;255;0;4095\n"
           "5;0;255;0;4095\n"
           "6;0;255;0;4095\n"
           "7;0;255;0;4095\n"
           "8;0;255;0;4095\n"
           "** General\n"
           "popelscan;popelscanV2\n"
           "0;0\n";
}

// One refresh of the board: the blanking pin (1 = beam on) and the two DAC levels.
struct TBoardState {
    int Blank, X, Y;
    bool operator==(const TBoardState&) const = default;
};

// The refreshes of port (0 or 1) in writes. Each is nine writes: the control byte, then per
// channel the address, the level on the data lines and the strobe pulse. Ok is false when the
// writes of that port do not follow this pattern: the control register carries the pin levels
// inverted where the port inverts them (strobe, auto feed, select input), the strobe rests high
// and pulses low once per channel, and A0 (auto feed) is low for x and high for y.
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
        log.Ok = log.Ok && (control & ~0x04) == 0x01;
        for (int channel = 0; channel < 2 && log.Ok; ++channel) {
            const size_t at = i + 1 + size_t(channel) * 4;
            const int address = control | (channel ? 0x02 : 0);
            log.Ok = own[at].Value == (address ^ 0x0B) && own[at + 2].Value == ((address - 1) ^ 0x0B) &&
                     own[at + 3].Value == (address ^ 0x0B);
        }
        log.States.push_back({(control >> 2) & 1, own[i + 2].Value, own[i + 6].Value});
    }
    return log;
}

// A trace file of CORVA_PARPORT_TRACE read back, as far as its last whole line (it may be read
// while it is written). Ok is false when a line is not
// "W <microseconds> <1|2> <data|control> <two hex digits>" or the times go back; Bad holds it.
struct TTraceLog {
    std::vector<TRecordingBackend::TWrite> Writes; // ports 0 and 1
    std::vector<int64_t> Us;
    bool Ok = true;
    std::string Bad;
};
inline TTraceLog ReadTrace(const std::string& path) {
    TTraceLog log;
    std::ifstream file(path);
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    text.resize(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        long long us = 0;
        int port = 0, used = 0;
        char reg[8] = {};
        unsigned value = 0;
        const bool ok =
            std::sscanf(line.c_str(), "W %lld %d %7s %2x%n", &us, &port, reg, &value, &used) == 4 &&
            size_t(used) == line.size() && line.size() >= 4 && line[line.size() - 3] == ' ' &&
            (port == 1 || port == 2) && (std::string(reg) == "data" || std::string(reg) == "control") &&
            (log.Us.empty() || us >= log.Us.back());
        if (!ok) {
            log.Ok = false;
            log.Bad = line;
            break;
        }
        log.Us.push_back(us);
        log.Writes.push_back({port - 1, reg[0] == 'c' ? 'C' : 'D', uint8_t(value)});
    }
    return log;
}

} // namespace corva::test
