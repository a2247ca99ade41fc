// fuzz-libs: corva_core
// The text-table reader on arbitrary bytes: no crash, no hang, bounded memory; what can be saved
// loads back with the same tables and values.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/TextTable.h"

using namespace corva;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CTextDB db;
    if (!db.LoadFromText(std::string_view(reinterpret_cast<const char*>(data), size))) return 0;
    for (auto& t : db.Tables) {
        for (t->First(); t->Current; t->Next()) {
            const int32_t n = t->GetFieldCount();
            for (int32_t i : {0, 1, n - 1, n}) {
                (void)t->Current->GetInt(i);
                (void)t->Current->GetFloat(i);
            }
        }
    }
    std::string saved;
    if (!db.SaveToText(saved)) return 0;
    CTextDB back;
    if (!back.LoadFromText(saved) || back.Tables.size() != db.Tables.size()) __builtin_trap();
    for (size_t k = 0; k < db.Tables.size(); ++k) {
        CTextTable& a = *db.Tables[k];
        CTextTable& b = *back.Tables[k];
        if (a.Name != b.Name || a.GetRecordCount() != b.GetRecordCount()) __builtin_trap();
        for (int32_t r = 0; r < a.GetRecordCount(); ++r)
            for (int32_t i = 0; i < a.GetFieldCount() && i < 8; ++i)
                if (a.Records[r]->GetString(i) != b.Records[r]->GetString(i)) __builtin_trap();
    }
    return 0;
}
