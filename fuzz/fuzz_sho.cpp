// The legacy ".SHO" reader: a file of any size. The first input byte picks how far the rest is
// padded with zeros, so that small inputs reach every record size.
// fuzz-libs: corva_show corva_core
#include <cstdint>
#include <vector>

#include "core/Frame.h"
#include "show/ShowFile.h"

using namespace corva;

namespace {
class TThreeFrames : public IFrameSource {
public:
    TFrameObj* GetFrame(int i) override { return i >= 0 && i < 3 ? &Frame : nullptr; }
    int GetFrameCount() override { return 3; }
    std::string GetFileName() const override { return "three.flx"; }
    TAnim* GetFramelist() override { return nullptr; }
    TFrameObj Frame;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static constexpr size_t padTo[] = {0, 18000, 18100, 18301, 20000, 38000, 38001, 40000};
    std::vector<uint8_t> bytes(data + 1, data + size);
    if (bytes.size() < padTo[data[0] % 8]) bytes.resize(padTo[data[0] % 8], 0);
    TTimeline show;
    TShowFile file(show);
    static TThreeFrames frames;
    file.CurrentFramelist = data[0] & 8 ? &frames : nullptr;
    file.ImportLegacyShowBytes(bytes.data(), bytes.size(), "fuzz.SHO");
    file.ShowBytes(TSaveMode::Full);
    return 0;
}
