/*
 * Drives the built-in parallel-port output for "play". StartPorts copies the few port keys of
 * corva.ini into the global settings, opens the ports, then loads and applies each used port's DAC
 * configuration. Output is switched on only when no problem was found. StopAndReportPorts is
 * called after playing: it stops the output, prints each used port's write count and fails when a
 * used port took nothing. Only the last problem found is returned.
 */
#if defined(HAVE_CORVA_PLAYBACK)

#include "cli/ParallelPlay.h"

#include <cstdio>
#include <iostream>

#include "core/Settings.h"
#include "core/SettingsStore.h"
#include "output/devices/ParallelPort.h"

namespace corva::cli {

std::string StartPorts(const TPortDevices& devices, TParallelOutput& out) {
    TSettingsValues& s = Settings();
    // Only what the ports need is taken from the settings: the rest of the command's behaviour
    // does not depend on the user's corva.ini.
    TSettingsStore store;
    if (!store.Load()) std::cerr << "corva-cli: play: the settings could not be read\n";
    s.pardacconfigfile0 = store.File().ReadString("Settings", "pardacconfigfile0");
    s.pardacconfigfile1 = store.File().ReadString("Settings", "pardacconfigfile1");
    s.invertblanking = store.ReadBool("Color", "invertblanking", false);
    // A port counts as used exactly when a device was named for it; devices[0] is port 1.
    s.outputcollpt = !devices[0].empty();
    s.outputxyblpt = !devices[1].empty();

    out.DevicePath = devices;
    // The ports are opened before the configurations are read. A failed open is reported only when
    // no configuration problem was found, so that message is the fallback.
    const bool opened = out.Start();
    std::string problem;
    for (int port = 0; port < 2; ++port) {
        if (devices[size_t(port)].empty()) continue;
        const std::string& file = port == 0 ? s.pardacconfigfile0 : s.pardacconfigfile1;
        if (file.empty()) {
            problem = "parallel port " + std::to_string(port + 1) +
                      ": no DAC configuration (corva.ini, section " + "Settings, \"pardacconfigfile" +
                      std::to_string(port) + "\", names the .pds file)";
            continue;
        }
        TDacConfig config;
        if (TResult r = LoadDacConfig(file, config); !r) {
            problem = "parallel port " + std::to_string(port + 1) + ": " + r.Describe();
            continue;
        }
        out.ApplyDacConfig(port, config);
        // A configuration can load and still drive no pin; that also counts as a problem.
        if (!out.PortConfig(port).Active)
            problem = "parallel port " + std::to_string(port + 1) + ": the DAC configuration " + file +
                      " drives no pin";
    }
    if (!opened && problem.empty())
        problem = "a parallel port could not be opened (is the device there, and may you use it? "
                  "CORVA_PARPORT_TRACE=FILE plays into a trace instead)";
    // Any problem stops the ports again and leaves output off, so nothing half-configured plays.
    if (!problem.empty()) out.Stop();
    out.SetOutputOn(problem.empty());
    return problem;
}

bool StopAndReportPorts(const TPortDevices& devices, TParallelOutput& out) {
    out.Stop();
    bool all = true;
    for (int port = 0; port < 2; ++port) {
        if (devices[size_t(port)].empty()) continue;
        const long long writes = (long long)out.Writes(port);
        std::printf("parallel port %d \"%s\": %lld register writes\n", port + 1,
                    devices[size_t(port)].c_str(), writes);
        // Any used port with zero writes makes the result false; the other ports are still
        // reported.
        if (writes == 0) {
            std::fprintf(stderr, "corva-cli: play: parallel port %d took nothing\n", port + 1);
            all = false;
        }
    }
    return all;
}

} // namespace corva::cli

#endif
