// fuzz-libs: corva_devices corva_core
// DAC configuration files: any text must parse without fault, and whatever it configures must
// drive the parallel-port output (through the recording backend) within its arrays.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "output/devices/ParallelPort.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    corva::TDacConfig config;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (!corva::ParseDacConfig(text, "fuzz.pds", config)) return 0;
    corva::DacDialog::ApplyRules(config);
    (void)corva::FormatDacConfig(config);
    static corva::TParallelOutput* output = [] {
        auto backend = std::make_unique<corva::TRecordingBackend>();
        backend->Open(0, "fuzz");
        return new corva::TParallelOutput(std::move(backend));
    }();
    output->ApplyDacConfig(0, config);
    output->SetOutputOn(true);
    output->ParallelPortPoint(size % 5000, 4095, 2048, 255, 255, 0, 1);
    output->ParallelPortPosition(-1, 99999);
    static_cast<corva::TRecordingBackend&>(output->Backend()).Writes.clear();
    return 0;
}
