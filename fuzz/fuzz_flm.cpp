// Fuzzes the 32-bit framelist reader (.flm).
// fuzz-libs: corva_core
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    corva::fuzz::TTempInput input(data, size, ".flm");
    corva::fuzz::LoadAndTouch(input.Path());
    return 0;
}
