// IDN unit replies (scan and service map) as they arrive from the network.
// fuzz-libs: corva_idn
#include <cstddef>
#include <cstdint>
#include <vector>

#include "plugins/idn/IdnProtocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace corva::dacs::idn;
    TScanReply reply;
    if (ParseScanReply(data, size, reply)) (void)reply.UnitIdText();
    std::vector<TServiceEntry> services;
    ParseServiceMap(data, size, services);
    return 0;
}
