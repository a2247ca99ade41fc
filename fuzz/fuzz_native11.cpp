// Fuzzes the 11-byte framelist reader (.flc, .fla, .flx): the first input byte picks the format.
// fuzz-libs: corva_core
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const char* const names[] = {"fuzz.flc", "fuzz.fla", "fuzz.flx"};
    const char* name = names[size > 0 ? data[0] % 3 : 0];
    if (size > 0) ++data, --size;
    corva::fuzz::LoadAndTouch(data, size, name);
    return 0;
}
