// Song files of any kind (WAV, FLAC, Ogg, MP3 and the rest libsndfile reads) through the decoder
// and the amplitude curve.
// fuzz-libs: corva_music
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "music/SongDecoder.h"
#include "music/Waveform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    corva::TSongDecoder decoder;
    if (!decoder.OpenMemory(data, size, "fuzz").Ok) return 0;
    static auto curve = std::make_unique<corva::TWaveform>();
    if (!curve->Open(decoder.Rate(), decoder.Channels(), 16)) return 0;
    std::vector<float> pcm(size_t(1024 * decoder.Channels()));
    std::vector<uint8_t> bytes(pcm.size() * 2);
    // Bounded: a lying header must not make the fuzzer decode for ever.
    for (int block = 0; block < 256; ++block) {
        const int64_t got = decoder.ReadFloat(pcm.data(), 1024);
        if (got <= 0) break;
        for (size_t i = 0; i < size_t(got * decoder.Channels()); ++i) {
            const float x = std::isfinite(pcm[i]) ? std::clamp(pcm[i], -1.0f, 1.0f) : 0.0f;
            const auto v = uint16_t(int16_t(x * 32000.0f));
            bytes[2 * i] = uint8_t(v);
            bytes[2 * i + 1] = uint8_t(v >> 8);
        }
        curve->Write(bytes.data() + (block % 3), size_t(got * decoder.Channels()) * 2 - size_t(block % 3));
    }
    decoder.Seek(decoder.Frames() / 2);
    return 0;
}
