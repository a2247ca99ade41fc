// Fuzzes the 32-bit framelist reader (.flm).
// fuzz-libs: corva_core
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    corva::fuzz::LoadAndTouch(data, size, "fuzz.flm");
    return 0;
}
