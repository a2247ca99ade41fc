// The built-in parallel-port output for "corva-cli play": the ports named on the command line,
// each driven with the DAC configuration file the settings name for it, as the program does.
#pragma once

#include <array>
#include <string>

namespace corva {
class TParallelOutput;
}

namespace corva::cli {

// Port 1 and port 2 devices; empty: the port is not used.
using TPortDevices = std::array<std::string, 2>;

// Opens the given ports on out and applies their configurations ("pardacconfigfile0" and
// "pardacconfigfile1" of corva.ini; "invertblanking" too). Empty when they can play, else what is
// wrong. A port whose device is missing plays into the trace alone when CORVA_PARPORT_TRACE is set.
std::string StartPorts(const TPortDevices& devices, TParallelOutput& out);
// Rests the ports blanked, closes them (the trace then holds every write) and prints one line per
// port. False when a port took no write.
bool StopAndReportPorts(const TPortDevices& devices, TParallelOutput& out);

} // namespace corva::cli
