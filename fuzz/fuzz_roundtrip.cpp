// Saves whatever a framelist reader loads, in the same format, and checks that a second round trip
// changes nothing: the frames read back are the same and the second save writes the same bytes.
// The first input byte picks the format (.flc, .fla, .flx, .flm, .ild, .fra).
// fuzz-libs: corva_core corva_editor
#include <cstddef>
#include <cstring>
#include <vector>

#include "editor/DisplayableObject.h"
#include "fuzz/FuzzSupport.h"

namespace {

using namespace corva;

bool IsFra(const std::string& path) {
    return path.size() > 4 && path.compare(path.size() - 4, 4, ".fra") == 0;
}

bool Load(TAnim& anim, const std::string& path) {
    TResult r = IsFra(path) ? LoadFraIntoAnim(path, anim) : anim.LoadFromFile(path);
    return r && anim.LoadAll();
}

// Saves and reads the bytes back; false when the format refuses the frames.
bool Save(TAnim& anim, const std::string& path, const TAnim& options, std::vector<uint8_t>& bytes) {
    anim.IldaFormat = options.IldaFormat;
    anim.HasColorTable = options.HasColorTable;
    if (!(IsFra(path) ? SaveAnimAsFra(anim, path) : anim.SaveToFile(path))) return false;
    bytes.clear();
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        uint8_t buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            bytes.insert(bytes.end(), buf, buf + n);
        std::fclose(f);
    }
    return true;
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
    static const char* const extensions[] = {".flc", ".fla", ".flx", ".flm", ".ild", ".fra"};
    const char* ext = extensions[size > 0 ? data[0] % 6 : 0];
    if (size > 0) ++data, --size;
    fuzz::TTempInput input(data, size, ext);
    TAnim loaded;
    if (!Load(loaded, input.Path())) return 0;
    const std::string out = input.Path() + "-out" + ext;
    std::vector<uint8_t> first, second, third;
    TAnim once, twice;
    const bool ok = Save(loaded, out, loaded, first) && Load(once, out) && Save(once, out, loaded, second) &&
                    Load(twice, out) && Save(twice, out, loaded, third);
    std::remove(out.c_str());
    if (!ok) return 0;
    if (!Same(once, twice)) __builtin_trap();
    if (second != third) __builtin_trap();
    return 0;
}
