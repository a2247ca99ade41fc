// fuzz-libs: corva_core
// The INI reader and the settings store on arbitrary text: no crash, no hang, and what the store
// writes back reads back to the same values.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/IniFile.h"
#include "core/SettingsStore.h"

using namespace corva;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    TIniFile ini;
    ini.Parse(text);
    // Untouched text comes back byte for byte.
    if (ini.Text() != text) __builtin_trap();
    for (const auto& section : ini.Sections())
        for (const auto& key : ini.Keys(section))
            (void)ini.Find(section, key);

    TSettingsStore store("/nonexistent/corva.ini", "/nonexistent/pardac.ini");
    store.File().Parse(text);
    TSettingsValues s;
    store.Read(s);
    store.Write(s);
    // Reading what was written gives the values that were written.
    TSettingsStore again("/nonexistent/a.ini", "/nonexistent/b.ini");
    again.File().Parse(store.File().Text());
    again.PardacFile().Parse(store.PardacFile().Text());
    TSettingsValues t;
    again.Read(t);
    // Writing the values read back changes nothing.
    again.Write(t);
    if (again.File().Text() != store.File().Text() || again.PardacFile().Text() != store.PardacFile().Text())
        __builtin_trap();
    return 0;
}
