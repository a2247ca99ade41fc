// Ether Dream broadcasts and command replies as they arrive from the network.
// fuzz-libs: corva_etherdream
#include <cstddef>
#include <cstdint>

#include "plugins/etherdream/EtherDreamProtocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace corva::dacs::etherdream;
    TBroadcast b;
    ParseBroadcast(data, size, b);
    TResponse r;
    ParseResponse(data, size, r);
    TStatus s;
    ParseStatus(data, size, s);
    return 0;
}
