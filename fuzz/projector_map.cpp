// fuzz-libs: corva_devices corva_core
// Attenuation map files: any file must load into a map of finite factors in 0..1, or be refused.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "output/devices/ProjectorSettings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = "/tmp/corva-fuzz-map-" + std::to_string(::getpid()) + ".map";
    // Inputs of every length are tried, but only those of the map's size can load.
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::vector<uint8_t> bytes(data, data + size);
    if (size > 0 && size % 4 == 0 && size < size_t(corva::AttenuationFileSize))
        while (bytes.size() < size_t(corva::AttenuationFileSize))
            bytes.insert(bytes.end(), data, data + size);
    bytes.resize(std::min(bytes.size(), size_t(corva::AttenuationFileSize) + (size & 1)));
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    static corva::TProjectorSettings settings;
    if (corva::LoadAttenuationMap(settings, path))
        for (const auto& a : settings.Attenuation) {
            const float v = a;
            if (!(v >= 0.0f && v <= 1.0f)) __builtin_trap();
        }
    (void)corva::AttenuationAt(settings, int32_t(size) * 977 - 40000, -int32_t(size));
    return 0;
}
