// Saves whatever a framelist reader loads, in the same format, and checks that a second round trip
// changes nothing: the frames read back are the same and the second save writes the same bytes.
// Loading and saving are taken to depend on nothing but the bytes and the save options.
// The first input byte picks the format (.flc, .fla, .flx, .flm, .ild, .fra).
// The seeds are short, at most about a kilobyte: libFuzzer's inputs start no longer than the longest
// seed, and every record of a native file can load as dozens of points, each saved and loaded up to
// three times. Between them they reach every line the full demo frames reach.
// fuzz-libs: corva_core corva_editor
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "core/Anim.h"
#include "editor/DisplayableObject.h"

namespace {

using namespace corva;

bool IsFra(const std::string& name) {
    return name.size() > 4 && name.compare(name.size() - 4, 4, ".fra") == 0;
}

bool Load(TAnim& anim, std::vector<uint8_t> bytes, const std::string& name) {
    TResult r = IsFra(name) ? LoadFraBytesIntoAnim(std::move(bytes), name, anim)
                            : anim.LoadFromBytes(std::move(bytes), name);
    return r && anim.LoadAll();
}

// Saves into bytes; false when the format refuses the frames.
bool Save(TAnim& anim, const std::string& name, const TAnim& options, std::vector<uint8_t>& bytes) {
    anim.IldaFormat = options.IldaFormat;
    anim.HasColorTable = options.HasColorTable;
    return bool(IsFra(name) ? SaveAnimAsFraBytes(anim, name, bytes) : anim.SaveToBytes(name, bytes));
}

bool Same(TAnim& a, TAnim& b) {
    if (a.GetFrameCount() != b.GetFrameCount()) return false;
    for (int32_t i = 0; i < a.GetFrameCount(); ++i) {
        const TFrameObj& f = *a.Frames[size_t(i)];
        const TFrameObj& g = *b.Frames[size_t(i)];
        if (f.Count != g.Count) return false;
        for (int32_t k = 0; k < f.Count; ++k) {
            const TFramePoint& p = f.Points[size_t(k)];
            const TFramePoint& q = g.Points[size_t(k)];
            // Bit for bit, so that a NaN compares too.
            if (std::memcmp(&p, &q, offsetof(TFramePoint, Reserved)) != 0) return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const char* const names[] = {"fuzz.flc", "fuzz.fla", "fuzz.flx", "fuzz.flm", "fuzz.ild", "fuzz.fra"};
    const std::string name = names[size > 0 ? data[0] % 6 : 0];
    if (size > 0) ++data, --size;
    TAnim loaded;
    if (!Load(loaded, std::vector<uint8_t>(data, data + size), name)) return 0;
    std::vector<uint8_t> first, second, third;
    TAnim once, twice;
    if (!Save(loaded, name, loaded, first) || !Load(once, first, name) || !Save(once, name, loaded, second))
        return 0;
    // Most saves are already their own round trip. Loading and saving the same bytes again would
    // repeat the steps just taken, to the byte.
    if (first == second) return 0;
    if (!Load(twice, second, name) || !Save(twice, name, loaded, third)) return 0;
    if (!Same(once, twice)) __builtin_trap();
    if (second != third) __builtin_trap();
    return 0;
}
