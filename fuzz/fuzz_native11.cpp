// Fuzzes the 11-byte framelist reader (.flc, .fla, .flx): the first input byte picks the format.
// fuzz-libs: corva_core
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const char* const extensions[] = {".flc", ".fla", ".flx"};
    const char* ext = extensions[size > 0 ? data[0] % 3 : 0];
    if (size > 0) ++data, --size;
    corva::fuzz::TTempInput input(data, size, ext);
    corva::fuzz::LoadAndTouch(input.Path());
    return 0;
}
