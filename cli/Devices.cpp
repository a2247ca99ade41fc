// corva-cli devices: the driver plug-ins found, their kinds and channel counts, and why a file in
// a plug-in folder was skipped. It waits for every plug-in's search for its devices, with the DAC
// settings of the user's corva.ini.
#ifdef HAVE_CORVA_DEVICES
#include <iostream>

#include "cli/Command.h"
#include "core/Folders.h"
#include "core/Settings.h"
#include "output/devices/LaserDevices.h"

namespace corva::cli {
namespace {

std::string KindText(uint16_t kind) {
    std::string text;
    auto add = [&](const char* word) { text += text.empty() ? word : std::string(", ") + word; };
    if ((kind & KV_KIND_FRAME) != 0 || kind == 0) add("frame");
    if ((kind & KV_KIND_REALTIME) != 0) add("real-time");
    if ((kind & KV_KIND_TRANSFER) != 0) add("transfer");
    return text;
}

int RunDevices(const Args& args) {
    bool json = false;
    std::vector<std::string> folders;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--json")
            json = true;
        else if (args[i] == "--folder" && i + 1 < args.size())
            folders.push_back(args[++i]);
        else
            return UsageError("devices: unexpected \"" + args[i] + "\"");
    }
    if (folders.empty()) folders = DriverPluginFolders();

    TLaserDevices devices;
    devices.DacSettings = DacSettingsFromFile();
    devices.ScanDrivers(folders);
    const auto& report = devices.ScanReport();
    if (json) {
        std::cout << ScanReportJson(report);
        return 0;
    }
    if (report.empty()) {
        std::cout << "no plug-ins (*.kvd) in";
        for (const auto& f : folders)
            std::cout << " " << f;
        std::cout << "\n";
    }
    for (const auto& e : report) {
        std::cout << e.File << ": ";
        if (e.Listed)
            std::cout << "\"" << e.DeviceName << "\" " << KindText(e.Kind) << ", " << e.Channels
                      << (e.Channels == 1 ? " channel" : " channels");
        else
            std::cout << "skipped (" << e.Reason << ")";
        if (e.OutputChannels) std::cout << ", output channels";
        std::cout << "\n";
    }
    return 0;
}

Register
    devices({"devices",
             "devices [--json] [--folder DIR]...",
             "lists the driver plug-ins found (kinds, channels) and why files were skipped; the DAC "
             "plug-ins look for DACs with the settings of corva.ini, section \"DACs\"",
             RunDevices,
             {{"--json", "print the scan as JSON: one object per plug-in file"},
              {"--folder DIR", "search DIR instead of the program's plug-in folders; may be given more than "
                               "once"}},
             {{"corva-cli devices", "the plug-ins of the program folder and those shipped with the program"},
              {"corva-cli devices --json --folder ~/my-plugins", "one folder only, for a script"}}});

} // namespace
} // namespace corva::cli
#endif
