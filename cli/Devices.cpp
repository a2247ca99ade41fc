// corva-cli devices: the driver plug-ins found, their kinds and channel counts, and why a file in
// a plug-in folder was skipped; with --status, how each channel's DAC is doing. It waits for every
// plug-in's search for its devices, with the DAC settings of the user's corva.ini.
#ifdef HAVE_CORVA_DEVICES
#include <algorithm>
#include <iostream>

#include "cli/Command.h"
#include "core/Folders.h"
#include "core/Json.h"
#include "core/Settings.h"
#include "output/devices/LaserDevices.h"

namespace corva::cli {
namespace {

// Joins the kind words with ", ". A kind of 0 counts as "frame", so the text is never empty: the
// frame and transfer bits give "frame, transfer".
std::string KindText(uint16_t kind) {
    std::string text;
    auto add = [&](const char* word) { text += text.empty() ? word : std::string(", ") + word; };
    if ((kind & KV_KIND_FRAME) != 0 || kind == 0) add("frame");
    if ((kind & KV_KIND_REALTIME) != 0) add("real-time");
    if ((kind & KV_KIND_TRANSFER) != 0) add("transfer");
    return text;
}

// Status lines stop after this many channels of one plug-in: a plug-in may claim thousands.
constexpr int32_t StatusChannels = 64;

// Each listed device's channels with their status, asking DACs that are not streaming.
struct TChannelStatusRow {
    int32_t Channel;
    // True only when the plug-in answered; Status is meaningful only then, otherwise it is shown
    // as unknown.
    bool Told;
    TKVChannelStatus Status;
};
std::vector<TChannelStatusRow> StatusRows(TLaserDevice& device) {
    std::vector<TChannelStatusRow> rows;
    // Caps the rows at StatusChannels: a MaxValidChannel of 200 gives channels 0 to 63, and a
    // negative one gives no rows.
    const int32_t last = std::min(device.MaxValidChannel(), StatusChannels - 1);
    for (int32_t ch = 0; ch <= last; ++ch) {
        TChannelStatusRow row{ch, false, {}};
        row.Told = device.ChannelStatus(ch, row.Status, true);
        rows.push_back(row);
    }
    return rows;
}

// Parses the options, scans the plug-ins, and asks for every status before anything is printed. It
// then writes one of three outputs: the plain scan JSON, the scan JSON with a status list, or
// text.
int RunDevices(const Args& args) {
    bool json = false, status = false;
    std::vector<std::string> folders;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--json")
            json = true;
        else if (args[i] == "--status")
            status = true;
        else if (args[i] == "--folder" && i + 1 < args.size())
            folders.push_back(args[++i]);
        else
            return UsageError("devices: unexpected \"" + args[i] + "\"");
    }
    // Folders given on the command line replace the defaults entirely.
    if (folders.empty()) folders = DriverPluginFolders();

    TLaserDevices devices;
    // Set before ScanDrivers, because the plug-ins search for their DACs with these settings
    // during the scan.
    devices.DacSettings = DacSettingsFromFile();
    devices.ScanDrivers(folders);
    const auto& report = devices.ScanReport();
    // The scan report lists the devices in the order of Devices.
    std::vector<std::vector<TChannelStatusRow>> rows;
    if (status)
        for (const auto& d : devices.Devices)
            rows.push_back(StatusRows(*d.Device));
    if (json && !status) {
        std::cout << ScanReportJson(report);
        return 0;
    }
    if (json) {
        // The scan report with one more key: {"plugins": [...], "status": [{"device", "channel",
        // "state", ...}...]}.
        std::string out = ScanReportJson(report);
        // Cuts from the last closing brace to the end, so the "status" key lands inside the scan
        // object; the text appended below closes it again.
        out.erase(out.rfind('}'));
        out += ", \"status\": [";
        bool first = true;
        for (size_t d = 0; d < rows.size(); ++d)
            for (const auto& r : rows[d]) {
                std::string obj = DacStatusJson(r.Told ? &r.Status : nullptr);
                // Drops the status object's opening brace, so its keys continue the object opened
                // here with device and channel, and its closing brace ends that object.
                obj.erase(0, 1);
                out += std::string(first ? "\n  " : ",\n  ") +
                       "{\"device\": " + JsonQuote(devices.Devices[d].Name) +
                       ", \"channel\": " + std::to_string(r.Channel) + ", " + obj;
                first = false;
            }
        // An empty status list stays on one line as "]}".
        out += first ? "]}\n" : "\n]}\n";
        std::cout << out;
        return 0;
    }
    // With no plug-ins found, names the searched folders; the loop below then prints nothing.
    if (report.empty()) {
        std::cout << "no plug-ins (*.kvd) in";
        for (const auto& f : folders)
            std::cout << " " << f;
        std::cout << "\n";
    }
    size_t listed = 0;
    for (const auto& e : report) {
        std::cout << e.File << ": ";
        if (e.Listed)
            std::cout << "\"" << e.DeviceName << "\" " << KindText(e.Kind) << ", " << e.Channels
                      << (e.Channels == 1 ? " channel" : " channels");
        else
            std::cout << "skipped (" << e.Reason << ")";
        if (e.OutputChannels) std::cout << ", output channels";
        std::cout << "\n";
        // The status rows follow Devices, which holds only listed entries, so they are matched by
        // counting listed entries. Skipped files get no rows.
        if (!status || !e.Listed || listed >= rows.size()) continue;
        for (const auto& r : rows[listed])
            std::cout << "  channel " << r.Channel << ": " << DacStatusText(r.Told ? &r.Status : nullptr)
                      << "\n";
        // A plug-in with 100 channels shows 64 status lines, then "(36 channels more)".
        if (e.Channels > StatusChannels)
            std::cout << "  (" << e.Channels - StatusChannels << " channels more)\n";
        ++listed;
    }
    return 0;
}

// Registering at static initialisation puts the command into Commands() before main runs.
Register
    devices({"devices",
             "devices [--status] [--json] [--folder DIR]...",
             "lists the driver plug-ins found (kinds, channels) and why files were skipped; the DAC "
             "plug-ins look for DACs with the settings of corva.ini, section \"DACs\"",
             RunDevices,
             {{"--status", "also each channel's DAC: connected, lost, emergency stop (with the DAC's reason) "
                           "or refusing, its buffer fill, the rate it plays and the points it refused; "
                           "\"unknown\" for a plug-in that does not tell. DACs that are not playing are "
                           "asked, which can take up to a second each"},
              {"--json", "print the scan as JSON: one object per plug-in file (with --status, a \"status\" "
                         "list of one object per channel)"},
              {"--folder DIR", "search DIR instead of the program's plug-in folders; may be given more than "
                               "once"}},
             {{"corva-cli devices", "the plug-ins of the program folder and those shipped with the program"},
              {"corva-cli devices --status", "whether each DAC answers, and why one is in an emergency stop"},
              {"corva-cli devices --json --folder ~/my-plugins", "one folder only, for a script"}}});

} // namespace
} // namespace corva::cli
#endif
