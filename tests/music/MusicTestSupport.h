// Song fixtures written by the tests themselves with libsndfile.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include <sndfile.h>

namespace corva::test {

// Writes `seconds` of a song whose first channel holds `value(frame)` (as a float in -1..1) and
// whose other channels are silent. False when libsndfile cannot write the format.
template <typename F>
bool WriteSong(const std::string& path, int format, int rate, int channels, double seconds, F value) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) return false;
    const auto frames = int64_t(seconds * rate);
    std::vector<float> block(size_t(4096 * channels));
    for (int64_t done = 0; done < frames;) {
        const int64_t n = std::min<int64_t>(4096, frames - done);
        for (int64_t i = 0; i < n; ++i)
            for (int c = 0; c < channels; ++c)
                block[size_t(i * channels + c)] = c == 0 ? float(value(done + i)) : 0.0f;
        sf_writef_float(f, block.data(), n);
        done += n;
    }
    sf_close(f);
    return true;
}

inline bool WriteSine(const std::string& path, int format, int rate, int channels, double seconds,
                      double amp = 0.5) {
    return WriteSong(path, format, rate, channels, seconds,
                     [&](int64_t i) { return amp * std::sin(2 * M_PI * 441.0 * double(i) / rate); });
}

} // namespace corva::test
