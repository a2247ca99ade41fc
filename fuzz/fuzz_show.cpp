// The show reader: any bytes must load in every mode without a fault, and a show once loaded
// must save, load and save again to the same bytes.
// fuzz-libs: corva_show corva_core
// Inputs up to 1 MB, each loaded four times within two seconds: a reader that is not linear in the
// number of tracks, projectors or collections shows up as a timeout. The many-tracks seed is small
// so that its mutations run by the thousand; the show tests load ten thousand such tracks and
// bound the work of laying them out.
// fuzz-flags: -timeout=2 -max_len=1048576
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/Frame.h"
#include "show/ShowFile.h"

using namespace corva;

namespace {

class TFuzzSource : public IFrameSource {
public:
    TFuzzSource() {
        for (int i = 0; i < 5; ++i) {
            auto f = std::make_unique<TFrameObj>();
            f->AddColorPoint(1, 0, float(100 * i), 2048, 2048, 255, 0, 0);
            Frames.push_back(std::move(f));
        }
    }
    TFrameObj* GetFrame(int i) override { return i >= 0 && i < 5 ? Frames[size_t(i)].get() : nullptr; }
    int GetFrameCount() override { return 5; }
    std::string GetFileName() const override { return "Editor"; }
    TAnim* GetFramelist() override { return nullptr; }
    std::vector<std::unique_ptr<TFrameObj>> Frames;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static TFuzzSource editor;
    const std::vector<uint8_t> bytes(data, data + size);
    auto finder = [](const TFramelistQuery& q) -> IFrameSource* {
        return q.Kind == TFramelistQuery::Editor ? &editor : nullptr;
    };
    TTimeline show;
    TShowFile file(show);
    file.FindFramelist = finder;
    file.LoadShowBytes(bytes, "", TLoadMode::Plain);
    const std::vector<uint8_t> first = file.ShowBytes(TSaveMode::Full);

    TTimeline again;
    TShowFile reader(again);
    reader.FindFramelist = finder;
    reader.LoadShowBytes(first, "", TLoadMode::Snapshot);
    const std::vector<uint8_t> second = reader.ShowBytes(TSaveMode::Full);
    if (second != first) {
        size_t at = 0;
        while (at < first.size() && at < second.size() && first[at] == second[at]) ++at;
        std::fprintf(stderr, "saved again differs at byte %zu of %zu/%zu\n", at, first.size(), second.size());
        std::abort();
    }

    // The same bytes added and pasted into the loaded show at offsets the input chooses.
    const int32_t time = size > 0 ? int32_t(data[0]) * 1000 - 50000 : 0;
    const int32_t track = size > 1 ? int32_t(data[1] % 8) - 2 : 0;
    file.LoadShowBytes(bytes, "", TLoadMode::Add, time, track);
    file.LoadShowBytes(bytes, "", TLoadMode::Paste, time, track);
    TShowSaveOptions o;
    o.Offset = time;
    file.ShowBytes(TSaveMode::Selection, o);
    file.ShowBytes(TSaveMode::Export);
    return 0;
}
