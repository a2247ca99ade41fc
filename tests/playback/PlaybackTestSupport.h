// Playback tests: the shipped recorder plug-ins as the standard device, and small shows.
#pragma once

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../devices/DeviceTestSupport.h"
#include "../show/ShowFixtures.h"
#include "output/devices/LaserDevices.h"

namespace corva::test {

inline std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A plug-in folder with one device selected as the standard device on channel 0; the recorders
// write to Record. The device is closed (and the record complete) by Close().
struct TDeviceFixture {
    explicit TDeviceFixture(const std::string& plugin, bool shipped = true) {
        CopyPlugin(shipped ? ShippedPlugin(plugin) : TestPlugin(plugin), Dir.Path() / "plugins", plugin);
        Record = Dir / "record.txt";
        ::setenv("CORVA_RECORDER_FILE", Record.c_str(), 1);
        ::setenv("CORVA_RTRECORDER_FILE", Record.c_str(), 1);
        Devices.ScanDrivers((Dir.Path() / "plugins").string());
        Devices.SelectDevice(0, 0);
    }
    ~TDeviceFixture() {
        ::unsetenv("CORVA_RECORDER_FILE");
        ::unsetenv("CORVA_RTRECORDER_FILE");
    }
    TLaserDevice* Device() const { return Devices.CurrentDevice(); }
    std::vector<std::string> Close() {
        Devices.SelectDevice(-1, -1);
        return Lines(ReadText(Record));
    }
    ScratchDir Dir;
    std::string Record;
    TLaserDevices Devices;
};

// Lines of the record that start with prefix.
inline std::vector<std::string> Only(const std::vector<std::string>& lines, const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& l : lines)
        if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
}

} // namespace corva::test
