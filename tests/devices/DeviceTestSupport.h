// Plug-in folders for the device tests: copies of the built plug-ins in a scratch folder, so that
// each test loads fresh copies with their own state.
#pragma once

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <string>
#include <vector>

#include "../core/TestSupport.h"
#include "output/devices/LaserDevices.h"

namespace corva::test {

inline std::string BinaryDir() {
    const char* dir = std::getenv("CORVA_BINARY_DIR");
    return dir && *dir ? dir : CORVA_TEST_BINARY_DIR;
}
inline std::string ShippedPlugin(const std::string& name) {
    return BinaryDir() + "/plugins/" + name + ".kvd";
}
inline std::string TestPlugin(const std::string& name) {
    return BinaryDir() + "/tests/plugins/" + name + ".kvd";
}

// Copies each plug-in file into folder under the name given (with ".kvd").
inline void CopyPlugin(const std::string& from, const std::filesystem::path& folder, const std::string& as) {
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(from, folder / (as + ".kvd"),
                               std::filesystem::copy_options::overwrite_existing);
}

// The call log of a test plug-in.
inline std::string EventsOf(void* library) {
    using Fn = int (*)(char*, int);
    void* sym = dlsym(library, "CorvaTestEvents");
    if (!sym) return "<no log>";
    Fn fn;
    std::memcpy(&fn, &sym, sizeof fn);
    std::string text(1 << 16, '\0');
    fn(text.data(), int(text.size()));
    text.resize(std::strlen(text.c_str()));
    return text;
}
inline std::string Events(const TLaserDevice* device) {
    return EventsOf(device->Library());
}

inline void ClearEvents(const TLaserDevice* device) {
    using Fn = void (*)();
    void* sym = dlsym(device->Library(), "CorvaTestClear");
    Fn fn;
    std::memcpy(&fn, &sym, sizeof fn);
    if (sym) fn();
}

// The test plug-in's next count draws take ms milliseconds each.
inline void StallDraws(const TLaserDevice* device, int ms, int count) {
    using Fn = void (*)(int, int);
    void* sym = dlsym(device->Library(), "CorvaTestStallDraws");
    Fn fn;
    std::memcpy(&fn, &sym, sizeof fn);
    if (sym) fn(ms, count);
}

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

} // namespace corva::test
