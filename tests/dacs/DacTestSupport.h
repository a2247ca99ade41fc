// Helpers for the DAC plug-in tests: loading a plug-in as the host does, frames, waiting.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "plugins/include/kvd.h"

namespace corva::test {

// A plug-in loaded through dlopen with its exports looked up by name. Each load works on a
// private copy of the file so that every test starts with fresh plug-in state.
class TLoadedPlugin {
public:
    explicit TLoadedPlugin(const std::string& name) {
        const std::filesystem::path src = std::filesystem::path(CORVA_DAC_PLUGIN_DIR) / (name + ".kvd");
        if (!std::filesystem::exists(src)) return;
        static int serial = 0;
        copy_ = std::filesystem::temp_directory_path() / ("corva-kvd-" + std::to_string(::getpid()) + "-" +
                                                          std::to_string(++serial) + "-" + name + ".kvd");
        std::filesystem::copy_file(src, copy_, std::filesystem::copy_options::overwrite_existing);
        lib_ = dlopen(copy_.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!lib_) return;
        Register = Sym<KVRegisterDriverFn>("KVRegisterDriver");
        DevicePresent = Sym<KVDevicePresentFn>("KVDevicePresent");
        Kind = Sym<KVKindFn>("KVKind");
        GetName = Sym<KVGetNameFn>("KVGetName");
        NumDevices = Sym<KVNumDevicesFn>("KVNumDevices");
        InitDevice = Sym<KVInitDeviceFn>("KVInitDevice");
        Halt = Sym<KVHaltFn>("KVHalt");
        InitShow = Sym<KVInitShowFn>("KVInitShow");
        HaltShow = Sym<KVHaltShowFn>("KVHaltShow");
        Params = Sym<KVParamsFn>("KVParams");
        Draw = Sym<KVDrawFn>("KVDraw");
        ChangeFrame = Sym<KVChangeFrameFn>("KVChangeFrame");
        GetError = Sym<KVGetErrorFn>("KVGetError");
        ChannelInfo = Sym<KVBool (*)(uint32_t, int32_t, char*, int32_t)>("KVChannelInfo");
    }
    ~TLoadedPlugin() {
        if (lib_ && Halt) Halt();
        if (lib_) dlclose(lib_);
        if (!copy_.empty()) std::filesystem::remove(copy_);
    }
    bool Loaded() const { return lib_ != nullptr; }
    // An export of our own plug-ins that the host's contract does not name.
    void* Symbol(const char* name) const { return lib_ ? dlsym(lib_, name) : nullptr; }

    // Registers as the host does; the driver id, or KV_NONE when refused.
    uint16_t RegisterAsHost() {
        if (!Register) return uint16_t(KV_NONE);
        char type[11] = {};
        const uint16_t id = Register(type);
        return std::string(type, 8) == "KVDevice" ? id : uint16_t(KV_NONE);
    }
    std::string Info(int channel) {
        char text[256] = {};
        return ChannelInfo && ChannelInfo(1, channel, text, sizeof text) ? std::string(text) : std::string();
    }
    void SetRate(uint16_t id, int channel, int32_t pps) {
        TDriverParams p{7, pps, 0};
        Params(id, channel, &p);
    }

    KVRegisterDriverFn Register = nullptr;
    KVDevicePresentFn DevicePresent = nullptr;
    KVKindFn Kind = nullptr;
    KVGetNameFn GetName = nullptr;
    KVNumDevicesFn NumDevices = nullptr;
    KVInitDeviceFn InitDevice = nullptr;
    KVHaltFn Halt = nullptr;
    KVInitShowFn InitShow = nullptr;
    KVHaltShowFn HaltShow = nullptr;
    KVParamsFn Params = nullptr;
    KVDrawFn Draw = nullptr;
    KVChangeFrameFn ChangeFrame = nullptr;
    KVGetErrorFn GetError = nullptr;
    KVBool (*ChannelInfo)(uint32_t, int32_t, char*, int32_t) = nullptr;

private:
    template <typename F> F Sym(const char* name) { return reinterpret_cast<F>(dlsym(lib_, name)); }
    void* lib_ = nullptr;
    std::filesystem::path copy_;
};

// Sets environment variables for the duration of a test.
class TEnv {
public:
    void Set(const char* name, const std::string& value) {
        names_.push_back(name);
        setenv(name, value.c_str(), 1);
    }
    ~TEnv() {
        for (const auto& n : names_)
            unsetenv(n.c_str());
    }

private:
    std::vector<std::string> names_;
};

// A lit square of n points (n a multiple of 4) around the centre, with one blanked point first.
inline std::vector<TDriverPoint> Square(size_t n, uint8_t repeat = 0) {
    std::vector<TDriverPoint> f(n);
    for (size_t i = 0; i < n; ++i) {
        const size_t side = i * 4 / n, t = i % (n / 4) * 2000 / (n / 4);
        TDriverPoint& p = f[i];
        p.X = uint16_t(side == 0 ? 1048 + t : side == 1 ? 3048 : side == 2 ? 3048 - t : 1048);
        p.Y = uint16_t(side == 0 ? 1048 : side == 1 ? 1048 + t : side == 2 ? 3048 : 3048 - t);
        p.Z = 2048;
        p.R = 255;
        p.G = uint8_t(i);
        p.B = 10;
        p.Intensity = i == 0 ? 0 : 255;
        p.Repeat = repeat;
    }
    return f;
}

// Polls cond until it holds or timeoutMs pass.
inline bool WaitUntil(const std::function<bool()>& cond, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        if (cond()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return cond();
}

// The standard output of a shell command.
inline std::string Shell(const std::string& command) {
    std::string text;
    if (FILE* f = popen(command.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0)
            text.append(buf, n);
        pclose(f);
    }
    return text;
}

inline int64_t MonoUs() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace corva::test
