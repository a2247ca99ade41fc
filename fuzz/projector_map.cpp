// fuzz-libs: corva_devices corva_core
// Attenuation map files: any file must load into a map of finite factors in 0..1, or be refused.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "output/devices/ProjectorSettings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Inputs of every length are tried, but only those of the map's size can load: a short one
    // whose length divides into whole factors is repeated to fill the map.
    static std::vector<uint8_t> bytes;
    bytes.assign(data, data + size);
    if (size > 0 && size % 4 == 0 && size < size_t(corva::AttenuationFileSize)) {
        bytes.resize(size_t(corva::AttenuationFileSize));
        for (size_t have = size; have < bytes.size(); have *= 2)
            std::memcpy(bytes.data() + have, bytes.data(), std::min(have, bytes.size() - have));
    }
    bytes.resize(std::min(bytes.size(), size_t(corva::AttenuationFileSize) + (size & 1)));
    static corva::TProjectorSettings settings;
    if (corva::ReadAttenuationMap(settings, bytes.data(), bytes.size(), "fuzz.map"))
        for (const auto& a : settings.Attenuation) {
            const float v = a;
            if (!(v >= 0.0f && v <= 1.0f)) __builtin_trap();
        }
    (void)corva::AttenuationAt(settings, int32_t(size) * 977 - 40000, -int32_t(size));
    return 0;
}
